"""Every relative link of the README and of docs/*.md leads somewhere: to a
file of the repository and, with a #anchor, to a heading of that file as
GitHub names it. A section moved or renamed breaks the links to it; this
names each one broken."""

import glob
import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`+[^`]*`+")
# [text](target) and ![alt](target); a target may carry a "title".
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(path):
    """The file's lines outside fenced code, with inline code blanked."""
    inside = False
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line.rstrip("\n")


def github_anchor(heading):
    """GitHub's rule: lowercase, drop punctuation but '-' and '_', spaces
    to '-'. Inline code keeps its text; a link keeps its text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors_of(path):
    anchors = set()
    seen = {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = github_anchor(match.group(2))
        # GitHub numbers a heading's repeats: name, name-1, name-2.
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def documents():
    return [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))


def broken_links(path):
    """Each relative link of `path` that leads nowhere, as 'file:line: target (why)'."""
    broken = []
    for number, line in prose_lines(path):
        for match in LINK.finditer(INLINE_CODE.sub("", line)):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue  # https:, mailto: and the like
            file_part, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            where = f"{os.path.relpath(path, ROOT)}:{number}: {target}"
            if not os.path.exists(linked):
                broken.append(f"{where} (no such file)")
            elif anchor and linked.endswith(".md") and anchor not in anchors_of(linked):
                broken.append(f"{where} (no such heading in {os.path.relpath(linked, ROOT)})")
    return broken


class AnchorRuleTest(unittest.TestCase):
    def test_headings_are_named_as_github_names_them(self):
        cases = [
            ("Which card is which", "which-card-is-which"),
            ("GPU drivers' memory", "gpu-drivers-memory"),
            ("`--drain-failed`", "--drain-failed"),
            ("`start`: memory was claimed and the tests begin", "start-memory-was-claimed-and-the-tests-begin"),
            ("A card's record", "a-cards-record"),
            ("PoCL 3.1 (`pocl-opencl-icd`)", "pocl-31-pocl-opencl-icd"),
            ("rusticl, Mesa 22.3.6", "rusticl-mesa-2236"),
            ("snake_case stays", "snake_case-stays"),
        ]
        for heading, anchor in cases:
            self.assertEqual(github_anchor(heading), anchor, heading)


class LinksTest(unittest.TestCase):
    def test_every_relative_link_and_anchor_resolves(self):
        broken = [entry for path in documents() for entry in broken_links(path)]
        self.assertEqual(broken, [], "\n" + "\n".join(broken))

    def test_a_link_to_a_missing_heading_or_file_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.md")
            with open(os.path.join(folder, "other.md"), "w", encoding="utf-8") as file:
                file.write("# Other\n\n## Its part\n\n## Its part\n")
            with open(page, "w", encoding="utf-8") as file:
                file.write("# Page\n\n[ok](other.md#its-part-1) [here](#page) [gone](other.md#nothing)\n"
                           "[lost](missing.md) `[code](missing.md)`\n\n```text\n[fenced](missing.md)\n```\n"
                           "[web](https://example.org/) ![picture](other.md)\n")
            self.assertEqual([entry.split(": ", 1)[1] for entry in broken_links(page)],
                             ["other.md#nothing (no such heading in " + os.path.relpath(
                                 os.path.join(folder, "other.md"), ROOT) + ")",
                              "missing.md (no such file)"])


if __name__ == "__main__":
    unittest.main()
