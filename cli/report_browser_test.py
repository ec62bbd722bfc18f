"""quillotron-cli report read by a real browser: a fleet's folder (a node
with four cards, one with a dead region, one with a stuck data line, one
with a single bad cell; a node killed in mid-line; a node that left no
file) becomes a page, which Debian's chromium, headless, loads from the
file: its DOM holds the grid of nodes with a link to each device's section,
the lit regions where the faults were, and 32 bars for each device. The
screenshot it takes is the page that docs/report.md and docs/cli.md show.

  python3 report_browser_test.py CLI SCREENSHOT.png

Every run of chromium is bounded by a timeout and started in a session of
its own, which is ended whole afterwards, so that none of its helper
processes outlives the test. Needs chromium: scripts/install-deps.sh --tests
installs it.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

CHROMIUM = "/usr/bin/chromium"
CHROMIUM_SECONDS = 90
GIB = 1 << 30
MIB = 1 << 20


def pass_events(device, loops, rate_of):
    """Every pass of LOOPS loops through the plan, as a run writes them."""
    plan = [("Random data, sequential", 4), ("Block copy", 2), ("Walking inversions, stride 5 bits", 6),
            ("Walking inversions, stride 1 bit", 32), ("Random data, random access", 2), ("Bit fade", 2),
            ("Moving inversions", 2), ("Modulo 20", 1)]
    for loop in range(1, loops + 1):
        yield {"event": "loop", "device": device, "loop": loop, "loops": loops, "seed": loop}
        for test, (name, passes) in enumerate(plan, 1):
            for number in range(1, passes + 1):
                rate = rate_of(loop, test, number)
                milliseconds = 800
                yield {"event": "pass", "device": device, "loop": loop, "test": test, "tests": 8, "pass": number,
                       "passes": passes, "name": name, "milliseconds": milliseconds,
                       "bytes": int(rate * 1e6 * milliseconds), "gigabytesPerSecond": rate}


def start(device, name, chunks, pci):
    return {"event": "start", "schema": 1, "version": "1.2", "time": "2026-12-16T02:30:36Z",
            "platform": {"name": "NVIDIA CUDA", "version": "OpenCL 3.0 CUDA 12.4"},
            "device": {"id": device, "name": name, "version": "OpenCL 3.0 CUDA", "driver": "550.54",
                       "globalMemory": sum(chunks), "pciBusId": pci, "errorCorrection": False},
            "seed": 1797388434, "chunks": chunks, "testedBytes": sum(chunks)}


def fault(device, loop, test, number, chunk, offset, chunk_bytes, bits, bad_words, regions=None, addresses=()):
    event = {"event": "fault", "device": device, "loop": loop, "test": test, "pass": number, "chunk": chunk,
             "chunkOffset": offset, "testedOffset": chunk * chunk_bytes + offset, "expected": 0, "found": 32,
             "badWords": bad_words, "bitCounts": bits}
    if regions is not None:
        event["map"] = [{"chunk": c, "regionBytes": chunk_bytes // 64, "badWords": counts}
                        for c, counts in sorted(regions.items())]
    if addresses:
        event["addresses"] = [{"chunk": c, "chunkOffset": at, "testedOffset": c * chunk_bytes + at, "expected": 0,
                               "found": 32} for c, at in addresses]
    return event


def gpu01_events():
    """Four cards of 16 GiB, in chunks of 512 MiB, 12 loops each, interleaved."""
    chunks = [512 * MIB] * 32
    devices = {}
    wobble = lambda loop, test, number: 700 + 40 * ((loop * 7 + test * 3 + number) % 5) - 60 * (test == 2)
    # 1:1, a dead region: regions 20 to 27 of chunk 11 wrong in every word.
    dead = [0] * 64
    for region in range(20, 28):
        dead[region] = (512 * MIB // 64) // 4
    dead_bits = [sum(dead) // 2] * 32
    # 1:2, a stuck data line: bit 13 wrong in words all over the memory.
    line = {c: [3 + (c * 64 + r) % 40 for r in range(64)] for c in range(32)}
    line_bits = [0] * 32
    line_bits[13] = sum(sum(counts) for counts in line.values())
    # Its event names the first failing byte of each chunk: byte 1 of a word, bit 5.
    line_bytes = [(c, 4096 * c + 5) for c in range(32)]
    # 1:3, a single bad cell in chunk 20 of 32, told without a map.
    cell_bits = [0] * 32
    cell_bits[5] = 1
    for device, name, pci in (("1:1", "NVIDIA RTX A4000", "0000:17:00.0"), ("1:2", "NVIDIA RTX A4000", "0000:65:00.0"),
                              ("1:3", "NVIDIA RTX A4000", "0000:b3:00.0"),
                              ("1:4", "NVIDIA <RTX> A4000 & \"friends\"", "0000:ca:00.0")):
        events = [start(device, name, chunks, pci)]
        for event in pass_events(device, 12, wobble):
            if event["event"] == "pass" and event["test"] == 3 and event["pass"] == 2:
                bad = {"1:1": fault(device, event["loop"], 3, 2, 11, 20 * 8 * MIB, 512 * MIB, dead_bits, sum(dead),
                                    {11: dead}),
                       "1:2": fault(device, event["loop"], 3, 2, 0, 5, 512 * MIB, line_bits, line_bits[13], line,
                                    line_bytes),
                       "1:3": fault(device, event["loop"], 3, 2, 20, 0x48010, 512 * MIB, cell_bits, 1)}.get(device)
                if bad:
                    events.append(bad)
            events.append(event)
        failing = device in ("1:1", "1:2", "1:3")
        events.append({"event": "end", "device": device, "outcome": "failed" if failing else "ok",
                       "exitStatus": 1 if failing else 0, "failingPasses": 12 if failing else 0,
                       "milliseconds": 12 * 51 * 800 + 900})
        devices[device] = events
    merged = []
    for at in range(max(len(events) for events in devices.values())):
        merged += [events[at] for events in devices.values() if at < len(events)]
    return merged


def write_fleet(folder):
    with open(os.path.join(folder, "gpu01.jsonl"), "w") as file:
        for event in gpu01_events():
            file.write(json.dumps(event, separators=(",", ":")) + "\n")
    # Killed in mid-line, in its second loop.
    with open(os.path.join(folder, "gpu02.jsonl"), "w") as file:
        file.write(json.dumps(start("1:1", "NVIDIA RTX A4000", [512 * MIB] * 32, "0000:17:00.0")) + "\n")
        for event in pass_events("1:1", 2, lambda loop, test, number: 650.0):
            file.write(json.dumps(event) + "\n")
        file.write('{"event":"pass","device":"1:1","loop":3,"te')
    with open(os.path.join(folder, "nodes.txt"), "w") as file:
        file.write("gpu01\ngpu02\ngpu03\n")


class ChromiumRendersTheReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(CHROMIUM):
            raise AssertionError(f"{CHROMIUM} is missing: scripts/install-deps.sh --tests installs it")
        cls.folder = tempfile.mkdtemp(prefix="quillotron-report.")
        cls.fleet = os.path.join(cls.folder, "fleet")
        os.mkdir(cls.fleet)
        write_fleet(cls.fleet)
        cls.page = os.path.join(cls.folder, "report.html")
        # The folder by its relative name, as the page names it: the same screenshot on every machine.
        done = subprocess.run([CLI, "report", "fleet", "--html", cls.page], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120, cwd=cls.folder)
        if done.returncode != 0:
            raise AssertionError(f"report exited with {done.returncode}: {done.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def chromium(self, *options):
        """Runs headless chromium on the page; its standard output."""
        profile = tempfile.mkdtemp(prefix="profile.", dir=self.folder)
        command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                   "--no-first-run", "--hide-scrollbars", f"--user-data-dir={profile}", *options,
                   "file://" + self.page]
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            output, _ = child.communicate(timeout=CHROMIUM_SECONDS)
        except subprocess.TimeoutExpired:
            output = None
        finally:
            # Its renderer, GPU and crash handler processes share its session.
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()
        self.assertIsNotNone(output, f"chromium did not end within {CHROMIUM_SECONDS} s")
        self.assertEqual(child.returncode, 0)
        return output

    def test_the_dom_holds_the_grid_the_lit_regions_and_32_bars_a_device(self):
        dom = self.chromium("--dump-dom")
        sections = re.findall(r'<section class="device (\w+)" id="(device-\d+)"><h2>([^<]*)<', dom)
        self.assertEqual([(outcome, title) for outcome, _, title in sections],
                         [("failed", "NVIDIA RTX A4000 · PCI 0000:17:00.0 · gpu01 1:1"),
                          ("failed", "NVIDIA RTX A4000 · PCI 0000:65:00.0 · gpu01 1:2"),
                          ("failed", "NVIDIA RTX A4000 · PCI 0000:b3:00.0 · gpu01 1:3"),
                          ("ok", 'NVIDIA &lt;RTX&gt; A4000 &amp; "friends" · PCI 0000:ca:00.0 · gpu01 1:4'),
                          ("unfinished", "NVIDIA RTX A4000 · PCI 0000:17:00.0 · gpu02 1:1"), ("missing", "gpu03")])
        # Each failing device's diagnosis, in the words of the run's summary.
        self.assertEqual(re.findall(r'<p class="diagnosis (\w+)">', dom), ["region", "dataBit", "singleCell"])
        # The grid: a row for each node, each cell a link to its device's section.
        grid = re.search(r'<table class="grid">(.*?)</table>', dom).group(1)
        links = re.findall(r'<td class="cell (\w+)"><a href="#(device-\d+)">', grid)
        self.assertEqual(sorted(links), sorted((outcome, anchor) for outcome, anchor, _ in sections))
        self.assertEqual(re.findall(r"<tr><th>([^<]*)</th>", grid), ["Node", "gpu01", "gpu02", "gpu03"])
        bodies = dict(zip([anchor for _, anchor, _ in sections], re.split(r'<section class="device', dom)[1:]))
        lit = lambda anchor: re.findall(r'<rect class="region lit shade\d" data-chunk="(\d+)" data-region="(\d+)"',
                                        bodies[anchor])
        # The dead region: regions 20 to 27 of chunk 11, and nothing else.
        self.assertEqual(lit("device-0"), [("11", str(region)) for region in range(20, 28)])
        # The stuck data line: every region of every chunk.
        self.assertEqual(len(lit("device-1")), 32 * 64)
        # The single bad cell: chunk 20, region 0x48010 / 8 MiB = 0.
        self.assertEqual(lit("device-2"), [("20", "0")])
        self.assertEqual(lit("device-3"), [])
        for anchor in ("device-0", "device-1", "device-2"):
            bits = re.findall(r'<rect class="bit[ a-z]*" data-bit="(\d+)"', bodies[anchor])
            self.assertEqual(sorted(map(int, bits)), list(range(32)), anchor)
        # The clean devices draw no empty histogram.
        for anchor in ("device-3", "device-4"):
            self.assertNotIn('class="bit', bodies[anchor], anchor)
        self.assertEqual(re.findall(r'<rect class="bit wrong" data-bit="(\d+)"', bodies["device-1"]), ["13"])
        # The name a driver gave is text, not markup.
        self.assertIn("NVIDIA &lt;RTX&gt; A4000 &amp; \"friends\"", bodies["device-3"])
        self.assertIn("gpu02.jsonl: 1 unreadable line skipped, the first at line 106", dom)

    def test_the_screenshot_shows_the_page(self):
        shot = os.path.join(self.folder, "page.png")
        self.chromium(f"--screenshot={shot}", "--window-size=1000,1500")
        with open(shot, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
        shutil.copyfile(shot, SCREENSHOT)


if __name__ == "__main__":
    CLI, SCREENSHOT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
