"""quillotron-fleet without Slurm: its report on fixture folders, and its
submit, node and check commands against stand-in sbatch, scontrol and CLI
programs that record what they were asked. The report's figures come from
the quillotron-cli that QUILLOTRON_CLI names, as the fleet reads them.

  QUILLOTRON_CLI=build/release/quillotron-cli \
    python3 -m unittest discover -s scripts -p 'quillotron_fleet_test.py'
"""

import contextlib
import errno
import importlib.machinery
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import types
import unittest
import unittest.mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FLEET = os.path.join(HERE, "quillotron-fleet")
DATA = os.path.join(HERE, "fleet_test_data")
PYTHON = "/usr/bin/python3"
CLI = os.environ.get("QUILLOTRON_CLI")


def setUpModule():
    if not CLI:
        raise RuntimeError("QUILLOTRON_CLI must name the quillotron-cli whose report the fleet reads")


def load_fleet():
    module = types.ModuleType("quillotron_fleet")
    module.__file__ = FLEET
    importlib.machinery.SourceFileLoader(module.__name__, FLEET).exec_module(module)
    return module


def run_fleet(*arguments, env=None, cwd=None):
    return subprocess.run([PYTHON, FLEET, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env, cwd=cwd)


class StandIns:
    """A folder on PATH with programs that log their arguments (and standard
    input) as JSON lines to calls.jsonl, then act as told."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="fleet-test.")
        self.calls = os.path.join(self.folder, "calls.jsonl")
        self.env = dict(os.environ, PATH=self.folder + os.pathsep + os.environ["PATH"])

    def add(self, name, body, report=False):
        """REPORT: `report --json` is the real CLI's, whatever BODY does."""
        path = os.path.join(self.folder, name)
        with open(path, "w") as file:
            file.write(f"#!{PYTHON}\nimport json, os, sys\n")
            file.write(f"with open({self.calls!r}, 'a') as log:\n")
            file.write("    stdin = '' if sys.stdin is None or sys.stdin.isatty() else sys.stdin.read()\n")
            file.write(f"    log.write(json.dumps({{'program': {name!r}, 'argv': sys.argv[1:], 'stdin': stdin}}) + '\\n')\n")
            if report:
                file.write("if sys.argv[1] == 'report' and '--json' in sys.argv:\n")
                file.write(f"    os.execv({CLI!r}, [{CLI!r}] + sys.argv[1:])\n")
            file.write(textwrap.dedent(body))
        os.chmod(path, 0o755)
        return path

    def recorded(self, program):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as file:
            return [call for call in map(json.loads, file) if call["program"] == program]

    def drains(self):
        """The argument lists of every `scontrol update`."""
        return [call["argv"] for call in self.recorded("scontrol") if call["argv"][:1] == ["update"]]

    def remove(self):
        shutil.rmtree(self.folder)


# A stand-in scontrol that updates nothing and lists every node asked for
# by its name, but two: gpu07, an alias of the node gpu07-ib, and gpu08,
# which Slurm does not know.
SCONTROL = """\
if sys.argv[1:4] == ['--oneliner', 'show', 'node']:
    name = sys.argv[4]
    if name == 'gpu08':
        print(f'Node {name} not found')
        sys.exit(1)
    print(f"NodeName={'gpu07-ib' if name == 'gpu07' else name} Arch=x86_64 CoresPerSocket=1 State=IDLE")
"""


class Ordering(unittest.TestCase):
    def test_most_serious_status_wins(self):
        fleet = load_fleet()
        cases = [
            ([], 0),
            ([0, 0], 0),
            ([0, 3], 3),
            ([3, 4], 2),  # a node without a suitable device could not complete its test
            ([0, 4], 2),
            ([4, 4], 4),  # no suitable device anywhere
            ([4, 2], 2),
            ([2, 1, 4, 3, 0], 1),
            ([0, 99], 2),  # a status the CLI does not document is an error
            ([4, 99], 2),
        ]
        for statuses, expected in cases:
            with self.subTest(statuses=statuses):
                self.assertEqual(fleet.most_serious(statuses), expected)


def markdown_table(path, header):
    """The rows, as lists of cells, of the table in PATH whose first line is HEADER."""
    with open(path, encoding="utf-8") as file:
        lines = [line.strip() for line in file]
    at = lines.index(header) + 2  # past the header and its |---| line
    rows = []
    while at < len(lines) and lines[at].startswith("|"):
        rows.append([cell.strip() for cell in lines[at].strip("|").split("|")])
        at += 1
    return rows


class DocumentedOutcomes(unittest.TestCase):
    """The fleet's table of outcomes is a copy of quillotron-cli's: it must
    say what the documents of the CLI's say, so that a change to one shows."""

    def setUp(self):
        self.fleet = load_fleet()

    def test_the_same_rows_as_the_table_of_the_cli(self):
        with open(os.path.join(ROOT, "events", "outcomes.h"), encoding="utf-8") as file:
            header = file.read()
        statuses = {name: int(value) for name, value in re.findall(r"\b(kRun\w+) = (\d+),", header)}
        rows = [(statuses[status], outcome, int(rank), word, None if places == "nullptr" else places.strip('"'))
                for outcome, status, rank, word, places in re.findall(
                    r'\{Outcome\w+, "(\w+)", (kRun\w+), (\d+), "([A-Z ]+)", (nullptr|"[^"]*")\}', header)]
        self.assertEqual(len(rows), 6)
        self.assertEqual(rows, [(outcome.status, outcome.outcome, outcome.rank, outcome.word, outcome.places)
                                for outcome in self.fleet.OUTCOMES])

    def test_the_same_exit_statuses_as_the_readme(self):
        documented = {int(row[0]) for row in markdown_table(os.path.join(ROOT, "README.md"),
                                                             "| exit status | meaning |")}
        self.assertEqual(documented, {outcome.status for outcome in self.fleet.OUTCOMES} | {self.fleet.EXIT_USAGE})

    def test_the_same_outcome_names_as_the_end_event(self):
        documented = {int(row[0]): row[1].strip("`")
                      for row in markdown_table(os.path.join(ROOT, "docs", "json-lines.md"),
                                                "| exit status | `outcome` | events before `end` |")
                      if int(row[0]) not in (self.fleet.EXIT_USAGE, self.fleet.EXIT_RECORD_LOST)}
        # A lost record is told by the exit status alone: the `end`, when
        # there is one, tells how the tests went.
        self.assertEqual(documented, {outcome.status: outcome.outcome for outcome in self.fleet.OUTCOMES
                                      if outcome.status != self.fleet.EXIT_RECORD_LOST})

    def test_the_same_ranking_as_run_devices(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
            readme = " ".join(file.read().split())
        rule = re.search(r"With `--devices`, the exit status is the most serious of the devices': (.*?) no device "
                         r"could be chosen", readme).group(1)
        # "1 if any found a fault, else 2 if any ..., else 3 if any ..., else 0; and 4 when"
        ranked = [int(status) for status in re.findall(r"\b(\d) if any", rule)]
        ranked.append(int(re.search(r"else (\d);", rule).group(1)))
        no_device = int(re.search(r"and (\d) when$", rule).group(1))
        fleet = {outcome.status: outcome.rank for outcome in self.fleet.OUTCOMES}
        lost = self.fleet.EXIT_RECORD_LOST
        self.assertEqual(sorted((s for s in fleet if s not in (no_device, lost)), key=fleet.get), ranked)
        self.assertEqual(len(set(fleet[s] for s in ranked)), len(ranked))
        # Among devices, one without a suitable device, or whose record was
        # lost, is one that could not complete.
        self.assertEqual(fleet[no_device], fleet[ranked[1]])
        self.assertEqual(fleet[lost], fleet[ranked[1]])

    def test_the_verdicts_of_docs_fleet_md(self):
        documented = [(int(row[0]), row[1].strip("`"))
                      for row in markdown_table(os.path.join(ROOT, "docs", "fleet.md"),
                                                "| exit status | verdict | when |")]
        self.assertEqual(documented, [(outcome.status, outcome.word) for outcome in self.fleet.OUTCOMES])


class Report(unittest.TestCase):
    # folder: (exit status, verdict, rows as node, device, outcome, failing passes, bad words, GB/s, seconds)
    CASES = {
        "clean": (0, "OK: 3 devices on 2 nodes passed", [
            ("alpha", "1:1", "ok", 0, 0, 1.6, 1.4),
            ("alpha", "1:2", "ok", 0, 0, 2.0, 0.9),
            ("beta", "1:1", "ok", 0, 0, 2.0, 0.15),
        ]),
        "failing": (1, "FAILED: memory fault on alpha 1:2; 2 of 3 devices on 2 nodes OK", [
            ("alpha", "1:1", "ok", 0, 0, 1.0, 0.3),
            ("alpha", "1:2", "failed", 2, 3, 1.0, 0.32),
            ("beta", "1:1", "ok", 0, 0, 1.0, 0.15),
        ]),
        "unfinished": (2, "INCOMPLETE: incomplete on beta 1:1, delta, gamma; 1 of 4 devices on 4 nodes OK", [
            ("alpha", "1:1", "ok", 0, 0, 1.0, 0.15),
            ("beta", "1:1", "unfinished", 0, 0, 1.0, None),
            ("delta", None, "missing", 0, 0, None, None),
            ("gamma", None, "empty", 0, 0, None, None),
        ]),
        "truncated": (1, "FAILED: memory fault on alpha 1:1; 0 of 1 devices on 1 node OK", [
            ("alpha", "1:1", "unfinished", 1, 1, 1.0, None),
        ]),
        "nodevice": (2, "INCOMPLETE: no suitable device on alpha; 1 of 2 devices on 2 nodes OK", [
            ("alpha", None, "incomplete", 0, 0, None, 0.034),
            ("beta", "1:1", "ok", 0, 0, 1.0, 0.15),
        ]),
        "stopped": (3, "STOPPED: stopped on alpha 1:1; 1 of 2 devices on 2 nodes OK", [
            ("alpha", "1:1", "stopped", 0, 0, 1.0, 0.12),
            ("beta", "1:1", "ok", 0, 0, 1.0, 0.15),
        ]),
    }

    def test_json_rows_verdict_and_exit_status(self):
        for folder, (status, verdict, rows) in self.CASES.items():
            with self.subTest(folder=folder):
                done = run_fleet("report", "--json", os.path.join(DATA, folder))
                self.assertEqual(done.returncode, status, done.stderr)
                document = json.loads(done.stdout)
                self.assertEqual(document["verdict"], verdict)
                self.assertEqual(document["exitStatus"], status)
                got = [(d["node"], d["device"], d["outcome"], d["failingPasses"], d["badWords"],
                        d["gigabytesPerSecond"], d["seconds"]) for d in document["devices"]]
                self.assertEqual(got, rows)

    def test_table_and_verdict_as_text(self):
        for folder, (status, verdict, rows) in self.CASES.items():
            with self.subTest(folder=folder):
                done = run_fleet("report", os.path.join(DATA, folder))
                self.assertEqual(done.returncode, status, done.stderr)
                lines = done.stdout.splitlines()
                self.assertEqual(lines[0].split(), ["Node", "Device", "Outcome", "Failing", "passes",
                                                    "Bad", "words", "GB/s", "Tested", "GiB", "Share", "Seconds"])
                self.assertEqual(lines[-1], f"Verdict: {verdict}")
                for line, row in zip(lines[1:], rows):
                    self.assertEqual(line.split()[:3], [row[0], row[1] or "-", row[2]])

    def test_a_failing_device_has_its_diagnosis(self):
        # alpha 1:2 failed twice, at two addresses with the same bit wrong.
        done = run_fleet("report", os.path.join(DATA, "failing"))
        self.assertIn("Diagnosis on alpha 1:2: single cell, 2 addresses", done.stdout.splitlines())
        devices = json.loads(run_fleet("report", "--json", os.path.join(DATA, "failing")).stdout)["devices"]
        self.assertEqual([(d["diagnosis"], d["distinctAddresses"]) for d in devices],
                         [(None, 0), ("singleCell", 2), (None, 0)])

    def test_tested_memory_and_its_share_of_the_device(self):
        # A device that tested 243 MiB of 16 GiB, then kept only 128 MiB after
        # its driver took a chunk back, beside one that tested all of it; a
        # file of an older run whose start has no testedBytes sums its chunks.
        cases = {
            "partial": [("1:1", 134217728, 0.008, "0.12", "1%"), ("1:2", 17179869184, 1.0, "16.00", "100%")],
            "clean": [("1:1", 67108864, 1.0, "0.06", "100%"), ("1:2", 67108864, 1.0, "0.06", "100%"),
                      ("1:1", 67108864, 1.0, "0.06", "100%")],
        }
        for folder, rows in cases.items():
            with self.subTest(folder=folder):
                document = json.loads(run_fleet("report", "--json", os.path.join(DATA, folder)).stdout)
                self.assertEqual([(d["device"], d["testedBytes"], d["testedShare"]) for d in document["devices"]],
                                 [row[:3] for row in rows])
                lines = run_fleet("report", os.path.join(DATA, folder)).stdout.splitlines()
                self.assertEqual([line.split()[6:8] for line in lines[1:1 + len(rows)]],
                                 [list(row[3:]) for row in rows])

    def test_truncated_line_is_named_not_fatal(self):
        done = run_fleet("report", "--json", os.path.join(DATA, "truncated"))
        self.assertEqual(json.loads(done.stdout)["notes"], ["alpha.jsonl: 1 unreadable line skipped, the first at line 5"])
        self.assertEqual(done.stderr, "")

    def test_first_fault_of_a_device(self):
        document = json.loads(run_fleet("report", "--json", os.path.join(DATA, "failing")).stdout)
        failing = [d for d in document["devices"] if d["outcome"] == "failed"]
        self.assertEqual(failing[0]["firstFault"], {"loop": 1, "test": 1, "pass": 1, "chunk": 1,
                                                    "chunkOffset": 4096, "testedOffset": 16781312})

    def test_folder_errors(self):
        with tempfile.TemporaryDirectory() as empty:
            cases = [
                (["report", os.path.join(empty, "absent")], 64, "no such folder"),
                (["report", empty], 2, "Verdict: INCOMPLETE: no results"),
                (["report", empty, "--", "--loops", "2"], 64, "report takes no RUN-OPTIONS"),
                (["report"], 64, "DIR"),
            ]
            for arguments, status, text in cases:
                with self.subTest(arguments=arguments):
                    done = run_fleet(*arguments)
                    self.assertEqual(done.returncode, status)
                    self.assertIn(text, done.stdout + done.stderr)


def rounded(value):
    return None if value is None else round(value, 3)


class ShowsTheSummaries(unittest.TestCase):
    """For every fixture folder, each row of the fleet's report tells what
    quillotron-cli report --json says of that device."""

    FOLDERS = sorted(os.listdir(DATA))
    # the fleet's field: how it comes from the device's summary
    FIELDS = {
        "node": lambda line: line["node"],
        "device": lambda line: line["device"],
        "pciBusId": lambda line: line["pciBusId"],
        "uuid": lambda line: line["uuid"],
        "outcome": lambda line: line["outcome"],
        "failingPasses": lambda line: line["failingPasses"],
        "badWords": lambda line: line["badWords"],
        "gigabytesPerSecond": lambda line: rounded(line["gigabytesPerSecond"]),
        "testedBytes": lambda line: line["testedBytes"],
        "testedShare": lambda line: rounded(line["testedShare"]),
        "seconds": lambda line: None if line["milliseconds"] is None else line["milliseconds"] / 1000,
        "message": lambda line: line["message"],
        "firstFault": lambda line: None if line["firstFault"] is None else {
            key: line["firstFault"][key] for key in ("loop", "test", "pass", "chunk", "chunkOffset", "testedOffset")},
    }

    def test_each_row_is_the_devices_summary(self):
        for folder in self.FOLDERS:
            with self.subTest(folder=folder):
                path = os.path.join(DATA, folder)
                done = subprocess.run([CLI, "report", path, "--json"], stdout=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 0)
                # The cards' records follow the devices' summaries.
                lines = [line for line in map(json.loads, done.stdout.splitlines()) if "card" not in line]
                rows = json.loads(run_fleet("report", "--json", path).stdout)["devices"]
                self.assertTrue(rows)
                self.assertEqual([{field: row[field] for field in self.FIELDS} for row in rows],
                                 [{field: told(line) for field, told in self.FIELDS.items()} for line in lines])
                # Without an end's status the fleet judges the device itself.
                self.assertEqual([line["exitStatus"] for line in lines],
                                 [row["exitStatus"] if line["exitStatus"] is not None else None
                                  for row, line in zip(rows, lines)])


class HtmlPage(unittest.TestCase):
    """report --html has quillotron-cli write the page; the table, the
    verdict and the exit status stay the report's, whether the page could
    be written or not."""

    def test_the_cli_writes_the_page_of_the_folder(self):
        stand_ins = StandIns()
        self.addCleanup(stand_ins.remove)
        cli = stand_ins.add("fake-cli", "print('cannot open page.html', file=sys.stderr)\n"
                                        "sys.exit(int(os.environ['FAKE_CLI_STATUS']))\n", report=True)
        folder = os.path.join(DATA, "failing")
        for cli_status, complaint in ((0, ""), (64, "quillotron-fleet: could not write the page page.html: "
                                                    "quillotron-cli report exited with status 64: "
                                                    "cannot open page.html\n")):
            with self.subTest(cli_status=cli_status):
                done = run_fleet("report", folder, "--html", "page.html",
                                 env=dict(stand_ins.env, QUILLOTRON_CLI=cli, FAKE_CLI_STATUS=str(cli_status)))
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, complaint)
                self.assertTrue(done.stdout.endswith(
                    "Verdict: FAILED: memory fault on alpha 1:2; 2 of 3 devices on 2 nodes OK\n"))
                self.assertEqual(stand_ins.recorded("fake-cli")[-2:],
                                 [{"program": "fake-cli", "argv": argv, "stdin": ""} for argv in
                                  (["report", folder, "--html", "page.html"], ["report", folder, "--json"])])


END_OK = {"event": "end", "device": "1:1", "outcome": "ok", "exitStatus": 0, "failingPasses": 0,
          "milliseconds": 150}


class OddLines(unittest.TestCase):
    """Whatever a result file holds, the report reads what it can, counts
    the rest, and prints its table: a crash would exit 1, "memory fault"."""

    # file name, its lines: exit status, rows as device, outcome, failing passes, seconds; notes
    CASES = [
        ("deep.jsonl", ["[" * 100000, json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15)], ["deep.jsonl: 1 unreadable line skipped, the first at line 1"]),
        ("superscript.jsonl", [json.dumps(dict(END_OK, device="1:\u00b2")), json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15), ("1:\u00b2", "ok", 0, 0.15)], []),
        ("boolean.jsonl", [json.dumps(dict(END_OK, outcome="stopped", exitStatus=True, failingPasses=True,
                                           milliseconds=True))],
         3, [("1:1", "stopped", 0, None)], []),
        # A number beyond 64 bits is none a run writes: its line is not trusted.
        ("huge.jsonl", ['{"event":"pass","device":"1:1","bytes":%s,"milliseconds":1}' % ("9" * 400),
                        '{"event":"end","device":"1:1","outcome":{"nested":[[[]]]},"exitStatus":0,'
                        '"milliseconds":%s}' % ("9" * 400),
                        '{"event":"end","device":"1:2","outcome":{"nested":[[[]]]},"exitStatus":0}'],
         0, [("1:2", "unknown", 0, None)], ["huge.jsonl: 2 unreadable lines skipped, the first at line 1"]),
        ("\udcff.jsonl", [json.dumps(END_OK)], 0, [("1:1", "ok", 0, 0.15)], []),
        # Readers would disagree on which exitStatus counts: the line counts for none.
        ("twice.jsonl", ['{"event":"end","device":"1:1","outcome":"ok","exitStatus":0,"exitStatus":1}'],
         2, [(None, "empty", 0, None)], ["twice.jsonl: 1 unreadable line skipped, the first at line 1"]),
        ("bom.jsonl", [b"\xef\xbb\xbf" + json.dumps(END_OK).encode(),
                       b"\xef\xbb\xbf" + json.dumps(dict(END_OK, device="1:2")).encode()],
         0, [("1:1", "ok", 0, 0.15)], ["bom.jsonl: 1 unreadable line skipped, the first at line 2"]),
        ("latin1.jsonl", [json.dumps(dict(END_OK, device="1:X")).encode().replace(b"X", b"\xe9"),
                          json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15)], ["latin1.jsonl: 1 unreadable line skipped, the first at line 1"]),
        ("nan.jsonl", ['{"event":"pass","device":"1:1","bytes":NaN,"milliseconds":1}', json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15)], ["nan.jsonl: 1 unreadable line skipped, the first at line 1"]),
        # A chunk list that no run claims: too many chunks, one larger than
        # the device, sizes whose sum passes 2^64.
        ("chunks.jsonl", [json.dumps({"event": "start", "device": {"id": "1:1"}, "chunks": [1] * 1025}),
                          json.dumps({"event": "start", "device": {"id": "1:1", "globalMemory": 1024},
                                      "chunks": [512, 2048]}),
                          json.dumps({"event": "chunks", "device": "1:1", "chunks": [2**63, 2**63]}),
                          json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15)], ["chunks.jsonl: 3 unreadable lines skipped, the first at line 1"]),
        ("long.jsonl", [json.dumps(dict(END_OK, device="1:" + "1" * 20000)), json.dumps(END_OK)],
         0, [("1:1", "ok", 0, 0.15)], ["long.jsonl: 1 unreadable line skipped, the first at line 1"]),
    ]

    def test_odd_lines_and_names_end_in_a_report(self):
        for name, lines, status, rows, notes in self.CASES:
            with self.subTest(name=ascii(name)), tempfile.TemporaryDirectory() as folder:
                write_results(folder, {name: lines})
                # A strict encoding, as a UTF-8 locale has: the C locale's would hide a file name's odd bytes.
                env = dict(os.environ, PYTHONIOENCODING="utf-8")
                text = run_fleet("report", folder, env=env)
                self.assertEqual((text.returncode, text.stderr), (status, ""))
                done = run_fleet("report", "--json", folder, env=env)
                self.assertEqual((done.returncode, done.stderr), (status, ""))
                document = json.loads(done.stdout)
                self.assertEqual([(d["device"], d["outcome"], d["failingPasses"], d["seconds"])
                                  for d in document["devices"]], rows)
                self.assertEqual(document["notes"], notes)


class CliAnswers(unittest.TestCase):
    """The report is what quillotron-cli report --json answers: a CLI that
    cannot run, ends badly, takes too long or prints what is no summary ends
    the report with 2 and one line naming it, never with a table of nothing."""

    # what the stand-in CLI does, the fleet's bounds made small: its line on standard error
    CASES = [
        (None, {}, "cannot run {missing}: No such file or directory"),
        ("print('quillotron-cli: cannot read x: Permission denied', file=sys.stderr); sys.exit(64)\n", {},
         "quillotron-cli report exited with status 64: quillotron-cli: cannot read x: Permission denied"),
        ("os.kill(os.getpid(), 9)\n", {}, "quillotron-cli report was ended by signal 9"),
        ("print('Segmentation fault')\n", {},
         "quillotron-cli report printed a line that is no summary of schema 1: Segmentation fault"),
        ("print(json.dumps({'schema': 2, 'node': 'n1'}))\n", {},
         'quillotron-cli report printed a line that is no summary of schema 1: {"schema": 2, "node": "n1"}'),
        ("print(json.dumps({'schema': 1, 'node': 'n' * 2**20}))\n", {"LONGEST_SUMMARY": 2**20},
         "quillotron-cli report printed a summary longer than 1 MiB"),
        ("import time; time.sleep(300)\n", {"REPORT_SECONDS": 1, "REPORT_SECONDS_PER_FILE": 0},
         "quillotron-cli report did not finish within 1 s"),
    ]

    def test_a_cli_that_does_not_answer_is_named(self):
        stand_ins = StandIns()
        self.addCleanup(stand_ins.remove)
        for body, bounds, message in self.CASES:
            with self.subTest(body=body), tempfile.TemporaryDirectory() as folder:
                write_results(folder, {"n1.jsonl": [json.dumps(END_OK)]})
                missing = os.path.join(stand_ins.folder, "absent-cli")
                program = missing if body is None else stand_ins.add("odd-cli", body)
                fleet = load_fleet()
                for bound, value in bounds.items():
                    setattr(fleet, bound, value)
                stdout, stderr = io.StringIO(), io.StringIO()
                with unittest.mock.patch.dict(os.environ, QUILLOTRON_CLI=program), \
                        contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
                    self.assertEqual(fleet.main(["report", folder]), 2)
                self.assertEqual(stderr.getvalue(), "quillotron-fleet: " + message.replace("{missing}", missing) + "\n")
                self.assertEqual(stdout.getvalue(), "")

    def test_the_cli_beside_the_fleet_is_the_one_it_runs(self):
        with tempfile.TemporaryDirectory() as bin_folder, tempfile.TemporaryDirectory() as folder:
            shutil.copy(FLEET, bin_folder)
            os.symlink(CLI, os.path.join(bin_folder, "quillotron-cli"))
            write_results(folder, {"n1.jsonl": [json.dumps(END_OK)]})
            env = {key: value for key, value in os.environ.items() if key != "QUILLOTRON_CLI"}
            done = subprocess.run([PYTHON, os.path.join(bin_folder, "quillotron-fleet"), "report", folder],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  env=dict(env, PATH="/nonexistent"))
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            self.assertEqual(done.stdout.splitlines()[-1], "Verdict: OK: 1 device on 1 node passed")


class OddFolderEntries(unittest.TestCase):
    """Entries named like results that are no regular file are skipped with
    a note, without blocking, and the node that truly failed is drained."""

    def setUp(self):
        self.stand_ins = StandIns()
        self.stand_ins.add("scontrol", SCONTROL)
        self.addCleanup(self.stand_ins.remove)
        self.folder = tempfile.mkdtemp(prefix="fleet-dir.")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_only_regular_files_are_read(self):
        write_results(self.folder, {"failed.jsonl": [json.dumps(FAULT)]},
                      listed=["failed", "fifo", "loop", "sub", "locked"])
        os.mkfifo(os.path.join(self.folder, "fifo.jsonl"))
        os.symlink("loop.jsonl", os.path.join(self.folder, "loop.jsonl"))
        os.mkdir(os.path.join(self.folder, "sub.jsonl"))
        expected = ["fifo.jsonl: not read: not a regular file",
                    "loop.jsonl: not read: Too many levels of symbolic links",
                    "sub.jsonl: not read: a folder, not a file"]
        # Root reads a file whatever its mode: then locked has no file and is missing.
        if os.geteuid() != 0:
            write_results(self.folder, {"locked.jsonl": [json.dumps(END_OK)]})
            os.chmod(os.path.join(self.folder, "locked.jsonl"), 0)
            expected.insert(1, "locked.jsonl: not read: Permission denied")
        done = subprocess.run([PYTHON, FLEET, "report", "--json", "--drain-failed", self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.stand_ins.env,
                              timeout=120)
        self.assertEqual((done.returncode, done.stderr), (1, ""))
        document = json.loads(done.stdout)
        self.assertEqual(document["notes"], expected)
        outcomes = {d["node"]: d["outcome"] for d in document["devices"]}
        self.assertEqual(outcomes, {"failed": "unfinished", "fifo": "unreadable", "loop": "unreadable",
                                    "sub": "unreadable",
                                    "locked": "unreadable" if os.geteuid() != 0 else "missing"})
        self.assertEqual([argv[1] for argv in self.stand_ins.drains()], ["nodename=failed"])

    def test_a_node_list_that_is_no_regular_file_drains_nothing(self):
        write_results(self.folder, {"failed.jsonl": [json.dumps(FAULT)]})
        os.mkfifo(os.path.join(self.folder, "nodes.txt"))
        done = subprocess.run([PYTHON, FLEET, "report", "--json", "--drain-failed", self.folder],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.stand_ins.env,
                              timeout=120)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(json.loads(done.stdout)["notes"], ["nodes.txt: not read: not a regular file"])
        self.assertEqual(self.stand_ins.drains(), [])


class ExitStatus(unittest.TestCase):
    """1 says "memory fault": an error of the script itself must never end
    with it, nor with a traceback."""

    def test_what_ends_the_script_gives_its_status_and_one_line(self):
        fleet = load_fleet()
        cases = [
            (RecursionError("maximum recursion depth exceeded"), 2,
             "quillotron-fleet: unexpected error: RecursionError: maximum recursion depth exceeded\n"),
            (ValueError("invalid literal for int() with base 10: '\u00b2'"), 2,
             "quillotron-fleet: unexpected error: ValueError: invalid literal for int() with base 10: '\u00b2'\n"),
            (KeyError("device"), 2, "quillotron-fleet: unexpected error: KeyError: 'device'\n"),
            (AssertionError("first\nsecond"), 2, "quillotron-fleet: unexpected error: AssertionError: first second\n"),
            (PermissionError(errno.EACCES, "Permission denied", "/fleet/n1.jsonl"), 2,
             "quillotron-fleet: /fleet/n1.jsonl: Permission denied\n"),
            (BrokenPipeError(errno.EPIPE, "Broken pipe"), 2, "quillotron-fleet: Broken pipe\n"),
            (KeyboardInterrupt(), 3, "quillotron-fleet: stopped\n"),
            (fleet.UsageError("no such folder"), 64, "quillotron-fleet: no such folder\n"),
        ]
        for error, status, message in cases:
            with self.subTest(error=repr(error)), tempfile.TemporaryDirectory() as folder:
                def fail(*_):
                    raise error
                fleet.read_fleet = fail
                stderr = io.StringIO()
                with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(io.StringIO()):
                    self.assertEqual(fleet.main(["report", folder]), status)
                self.assertEqual(stderr.getvalue(), message)


class NamedCards(unittest.TestCase):
    """Devices whose drivers tell their card's PCI address and UUID: alpha's
    1:1 tells both, its failing 1:2 only its address, beta's 1:1 neither."""

    FOLDER = os.path.join(DATA, "named")

    def test_the_report_names_each_card(self):
        done = run_fleet("report", self.FOLDER)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0].split()[:4], ["Node", "Device", "PCI", "Outcome"])
        self.assertEqual([line.split()[:4] for line in lines[1:4]], [
            ["alpha", "1:1", "0000:17:00.0", "ok"],
            ["alpha", "1:2", "0000:65:00.0", "failed"],
            ["beta", "1:1", "-", "ok"],
        ])
        self.assertEqual(lines[-1], "Verdict: FAILED: memory fault on alpha 1:2 (PCI 0000:65:00.0); "
                                    "2 of 3 devices on 2 nodes OK")

        document = json.loads(run_fleet("report", "--json", self.FOLDER).stdout)
        self.assertEqual([(d["device"], d["pciBusId"], d["uuid"]) for d in document["devices"]], [
            ("1:1", "0000:17:00.0", "12345678-9abc-def0-0123-456789abcdef"),
            ("1:2", "0000:65:00.0", None),
            ("1:1", None, None),
        ])

    def test_a_drain_names_the_failing_card_by_its_address(self):
        stand_ins = StandIns()
        self.addCleanup(stand_ins.remove)
        stand_ins.add("scontrol", SCONTROL)
        done = run_fleet("report", "--drain-failed", self.FOLDER, env=stand_ins.env)
        reason = "quillotron-cli: memory fault on device 1:2 (PCI 0000:65:00.0) at 0x2001234"
        self.assertEqual(stand_ins.drains(),
                         [["update", "nodename=alpha", "state=drain", f"reason={reason}"]])
        self.assertIn(f"Drained alpha: {reason}", done.stdout)


class RepeatOffenders(unittest.TestCase):
    """Two nights of one fleet: gpu01's card GPU-1 fails at region 3 of chunk
    0 on both, its 1:2 only on the second; gpu02's card, which tells no id,
    fails on both at different places. --earlier names the cards that failed
    again; the table and the verdict stay the last night's."""

    UUID = "12345678-9abc-def0-0123-456789abcdef"
    MIB = 2**20

    def night(self, folder, time, faults):
        """FAULTS maps a node and device to the offset in chunk 0 of its fault."""
        files = {}
        for node, device, card in (("gpu01", "1:1", {"uuid": self.UUID}), ("gpu01", "1:2", {"pciBusId": "0000:65:00.0"}),
                                   ("gpu02", "1:1", {})):
            lines = [{"event": "start", "schema": 1, "time": time, "device": dict(card, id=device, name="GPU",
                                                                                  globalMemory=2 * self.MIB),
                      "seed": 1, "chunks": [self.MIB, self.MIB], "testedBytes": 2 * self.MIB}]
            offset = faults.get((node, device))
            if offset is not None:
                lines.append({"event": "fault", "device": device, "loop": 1, "test": 1, "pass": 1, "chunk": 0,
                              "chunkOffset": offset, "testedOffset": offset, "expected": 0, "found": 32,
                              "badWords": 1})
            lines.append({"event": "end", "device": device, "outcome": "ok" if offset is None else "failed",
                          "exitStatus": 0 if offset is None else 1, "milliseconds": 3600000})
            files.setdefault(node + ".jsonl", []).extend(json.dumps(line) for line in lines)
        write_results(folder, files, listed=["gpu01", "gpu02"])

    def setUp(self):
        self.first, self.second = tempfile.mkdtemp(), tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.first)
        self.addCleanup(shutil.rmtree, self.second)
        region = self.MIB // 64
        self.night(self.first, "2026-12-14T02:00:00Z", {("gpu01", "1:1"): 3 * region + 8, ("gpu02", "1:1"): 0})
        self.night(self.second, "2026-12-15T02:00:00Z",
                   {("gpu01", "1:1"): 3 * region + 64, ("gpu01", "1:2"): 0, ("gpu02", "1:1"): 40 * region})

    def test_cards_that_failed_again_are_named(self):
        done = run_fleet("report", self.second, "--earlier", self.first)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual([line for line in lines if line.startswith("Repeat offender")], [
            f"Repeat offender: gpu01 1:1 (UUID {self.UUID}): failed in 2 of 2 runs; "
            "region 3 of chunk 0 failed in 2 of 2 runs",
            "Repeat offender: gpu02 1:1: failed in 2 of 2 runs",
        ])
        self.assertEqual(len([line for line in lines if line.startswith("gpu")]), 3)  # the last night's rows
        self.assertTrue(lines[-1].startswith("Verdict: FAILED: memory fault on gpu01 1:1, gpu01 1:2 "), lines[-1])

        document = json.loads(run_fleet("report", "--json", self.second, "--earlier", self.first).stdout)
        self.assertEqual([(card["node"], card["device"], card["uuid"], card["runs"], card["failingRuns"],
                           card["repeatedPlaces"]) for card in document["repeatOffenders"]], [
            ("gpu01", "1:1", self.UUID, 2, 2, [{"chunk": 0, "region": 3, "runs": 2}]),
            ("gpu02", "1:1", None, 2, 2, []),
        ])
        self.assertEqual(len(document["devices"]), 3)

    def test_one_night_alone_names_none(self):
        done = run_fleet("report", self.second)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertNotIn("Repeat offender", done.stdout)
        self.assertEqual(json.loads(run_fleet("report", "--json", self.second).stdout)["repeatOffenders"], [])

    def test_an_earlier_folder_that_is_none_is_a_usage_error(self):
        done = run_fleet("report", self.second, "--earlier", os.path.join(self.first, "absent"))
        self.assertEqual((done.returncode, done.stdout), (64, ""))
        self.assertIn("absent: no such folder", done.stderr)


class CardHealth(unittest.TestCase):
    """alpha's two NVIDIA cards told their own word: 1:1 stayed clean, 1:2
    counted an uncorrectable error during a run that found no fault; beta's
    card has no source, and its row stays as it was."""

    FOLDER = os.path.join(DATA, "health")
    REASON = "the card counted 1 uncorrectable memory error during the run"

    def test_the_report_names_the_cards_reason(self):
        done = run_fleet("report", self.FOLDER)
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[4], f"Card health on alpha 1:2 (PCI 0000:65:00.0): {self.REASON}")
        # The card found no memory fault of the tests: its own word failed it.
        self.assertEqual(lines[-1], "Verdict: FAILED: card health failed on alpha 1:2 (PCI 0000:65:00.0); "
                                    "2 of 3 devices on 2 nodes OK")

        devices = json.loads(run_fleet("report", "--json", self.FOLDER).stdout)["devices"]
        self.assertEqual(devices[1]["health"], {
            "source": "nvml", "reason": self.REASON, "correctedDuringRun": 7, "uncorrectedDuringRun": 1,
            "badPagesAdded": None, "highestTemperatureC": 61.0, "highestMemoryTemperatureC": None})
        self.assertIsNone(devices[0]["health"]["reason"])
        self.assertNotIn("health", devices[2])

    def test_a_drain_names_the_cards_reason(self):
        stand_ins = StandIns()
        self.addCleanup(stand_ins.remove)
        stand_ins.add("scontrol", SCONTROL)
        done = run_fleet("report", "--drain-failed", self.FOLDER, env=stand_ins.env)
        reason = f"quillotron-cli: device 1:2 (PCI 0000:65:00.0): {self.REASON}"
        self.assertEqual(stand_ins.drains(), [["update", "nodename=alpha", "state=drain", f"reason={reason}"]])
        self.assertIn(f"Drained alpha: {reason}", done.stdout)

    def test_a_fault_and_the_cards_word_both_name_the_drain_and_odd_fields_count_as_unknown(self):
        stand_ins = StandIns()
        self.addCleanup(stand_ins.remove)
        stand_ins.add("scontrol", SCONTROL)
        end = {"event": "end", "device": "1:1", "outcome": "failed", "exitStatus": 1, "failingPasses": 1,
               "milliseconds": 10, "healthReason": "row remapping failed:\x1b the card's memory cannot be repaired"}
        odd = {"event": "health", "device": "1:1", "when": "end", "source": 7, "correctedErrors": -1,
               "temperatureC": "hot"}
        with tempfile.TemporaryDirectory() as folder:
            write_results(folder, {"alpha.jsonl": [json.dumps(FAULT), json.dumps(end)],
                                   "beta.jsonl": [json.dumps(odd), json.dumps({**end, "healthReason": 5,
                                                                               "failingPasses": 0})]},
                          listed=["alpha", "beta"])
            done = run_fleet("report", "--json", "--drain-failed", folder, env=stand_ins.env)
            devices = json.loads(done.stdout)["devices"]
        self.assertEqual(stand_ins.drains(), [[
            "update", "nodename=alpha", "state=drain",
            "reason=quillotron-cli: memory fault on device 1:1 at 0x10; "
            "row remapping failed:\\x1b the card's memory cannot be repaired"]])
        self.assertEqual(devices[1]["health"], {key: None for key in devices[1]["health"]})


class DrainFailed(unittest.TestCase):
    def setUp(self):
        self.stand_ins = StandIns()

    def tearDown(self):
        self.stand_ins.remove()

    def test_drains_only_nodes_with_a_fault_naming_device_and_address(self):
        self.stand_ins.add("scontrol", SCONTROL)
        for folder, drained in [
            ("failing", [["update", "nodename=alpha", "state=drain",
                          "reason=quillotron-cli: memory fault on device 1:2 at 0x1001000"]]),
            ("truncated", [["update", "nodename=alpha", "state=drain",
                            "reason=quillotron-cli: memory fault on device 1:1 at 0x10"]]),
            ("unfinished", []),
            ("clean", []),
        ]:
            with self.subTest(folder=folder):
                before = len(self.stand_ins.drains())
                done = run_fleet("report", "--drain-failed", os.path.join(DATA, folder), env=self.stand_ins.env)
                self.assertEqual(self.stand_ins.drains()[before:], drained)
                if drained:
                    self.assertIn("Drained alpha: quillotron-cli: memory fault", done.stdout)

    def test_a_refused_drain_is_reported_and_the_fault_still_decides(self):
        self.stand_ins.add("scontrol", "print('Invalid node name specified'); sys.exit(1)\n")
        done = run_fleet("report", "--json", "--drain-failed", os.path.join(DATA, "failing"),
                         env=self.stand_ins.env)
        self.assertEqual(done.returncode, 1)
        self.assertIn("could not drain alpha: scontrol exited with status 1: Invalid node name specified",
                      done.stderr)
        self.assertEqual(json.loads(done.stdout)["drained"], [])


NOT_A_HOST_NAME = ("is not a host name (labels of 1 to 63 letters, digits and hyphens, joined by dots, "
                   "no label beginning or ending with a hyphen)")

FAULT = {"event": "fault", "device": "1:1", "loop": 1, "test": 1, "pass": 1, "chunk": 1, "chunkOffset": 16,
         "testedOffset": 16, "badWords": 1}


def write_results(folder, files, listed=None):
    """FILES maps a file name to its lines, as text or as bytes; LISTED, when
    given, is nodes.txt's."""
    for name, lines in files.items():
        with open(os.path.join(folder, name), "wb") as file:
            file.writelines((line if isinstance(line, bytes) else line.encode()) + b"\n" for line in lines)
    if listed is not None:
        with open(os.path.join(folder, "nodes.txt"), "w") as file:
            file.writelines(name + "\n" for name in listed)


class DrainOnlyListedNodes(unittest.TestCase):
    """A result file's name is not enough to drain a node: scontrol would
    drain 64 nodes for a file named gpu[01-64].jsonl."""

    def setUp(self):
        self.stand_ins = StandIns()
        self.stand_ins.add("scontrol", SCONTROL)
        self.folder = tempfile.mkdtemp(prefix="fleet-dir.")

    def tearDown(self):
        self.stand_ins.remove()
        shutil.rmtree(self.folder)

    def drain(self):
        done = run_fleet("report", "--drain-failed", self.folder, env=self.stand_ins.env)
        drained = [argv[1] for argv in self.stand_ins.drains()]
        return done, drained

    def test_only_plain_names_from_nodes_txt_are_drained(self):
        fault = [json.dumps(FAULT)]
        write_results(self.folder, {
            "gpu[01-64].jsonl": fault,
            "gpu01,gpu02.jsonl": fault,
            "gpu01 gpu02.jsonl": fault,
            "gpu99.jsonl": fault,
            "gpu01.jsonl": fault,
            "gpu02.jsonl": [],
        }, listed=["gpu01", "gpu02", "gpu[01-64]"])
        done, drained = self.drain()
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(drained, ["nodename=gpu01"])
        self.assertEqual(done.stderr.splitlines(), [
            f"quillotron-fleet: --drain-failed ignores gpu01 gpu02.jsonl: its name {NOT_A_HOST_NAME}",
            f"quillotron-fleet: --drain-failed ignores gpu01,gpu02.jsonl: its name {NOT_A_HOST_NAME}",
            "quillotron-fleet: --drain-failed ignores gpu99.jsonl: gpu99 is not listed in nodes.txt",
            f"quillotron-fleet: --drain-failed ignores gpu[01-64].jsonl: its name {NOT_A_HOST_NAME}",
        ])

    def test_without_nodes_txt_nothing_is_drained(self):
        write_results(self.folder, {"gpu01.jsonl": [json.dumps(FAULT)]})
        done, drained = self.drain()
        self.assertEqual((done.returncode, drained), (1, []))
        self.assertEqual(done.stderr, "quillotron-fleet: --drain-failed ignores gpu01.jsonl: "
                                      "there is no nodes.txt to find the node in\n")

    def test_a_name_with_a_line_break_is_named_on_one_line(self):
        write_results(self.folder, {"gpu01\ngpu02.jsonl": [json.dumps(FAULT)]}, listed=["gpu01"])
        done, drained = self.drain()
        self.assertEqual(drained, [])
        self.assertEqual(done.stderr, "quillotron-fleet: --drain-failed ignores gpu01\\ngpu02.jsonl: "
                                      f"its name {NOT_A_HOST_NAME}\n")


class HostNames(unittest.TestCase):
    """One rule for every node name, whether nodes.txt, a result file or
    SLURMD_NODENAME gives it: only a host name that Slurm lists as exactly
    that node reaches `scontrol update`."""

    LONGEST = ".".join(["a" * 63] * 3 + ["a" * 61])  # 253 bytes
    # name, whether it is drained: else the reason the check gives
    CASES = [
        ("gpu01", None),
        ("gpu-01.rack2", None),
        ("a" * 63, None),
        (LONGEST, None),
        ("ALL", "is a Slurm keyword for many nodes"),
        ("all", "is a Slurm keyword for many nodes"),
        ("gpu[01-64]", NOT_A_HOST_NAME),
        ("a,b", NOT_A_HOST_NAME),
        ("a b", NOT_A_HOST_NAME),
        ("a" * 64, NOT_A_HOST_NAME),
        (LONGEST + "a", "is longer than 253 bytes"),
        ("n.", NOT_A_HOST_NAME),
        ("dot..dot", NOT_A_HOST_NAME),
        ("-gpu", NOT_A_HOST_NAME),
        ("gpu-", NOT_A_HOST_NAME),
        ("gpu_01", NOT_A_HOST_NAME),
        ("gp\u00fc", NOT_A_HOST_NAME),
        ("../x", NOT_A_HOST_NAME),
        ("/abs", NOT_A_HOST_NAME),
        ("gpu\x1b[2J", NOT_A_HOST_NAME),
        ("gpu\r01", NOT_A_HOST_NAME),
    ]

    def setUp(self):
        self.stand_ins = StandIns()
        self.stand_ins.add("scontrol", SCONTROL)
        self.addCleanup(self.stand_ins.remove)

    def test_the_check_drains_only_its_node_by_a_host_name(self):
        env = dict(self.stand_ins.env, QUILLOTRON_CLI=self.stand_ins.add("fake-cli", FAKE_CLI, report=True),
                   FAKE_CLI_EVENTS=os.path.join(DATA, "failing", "alpha.jsonl"), FAKE_CLI_STATUS="1")
        for name, refusal in self.CASES:
            with self.subTest(name=ascii(name)):
                before = (len(self.stand_ins.recorded("scontrol")), len(self.stand_ins.recorded("fake-cli")))
                done = run_fleet("check", env=dict(env, SLURMD_NODENAME=name))
                calls = self.stand_ins.recorded("scontrol")[before[0]:]
                if refusal is None:
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertEqual([call["argv"][:2] for call in calls],
                                     [["--oneliner", "show"], ["update", f"nodename={name}"]])
                else:
                    # Nothing runs or is written under a name that is no host name.
                    self.assertEqual(done.returncode, 64)
                    shown = name if name.isprintable() else name.encode("unicode_escape").decode()
                    self.assertEqual(done.stderr, f"quillotron-fleet: this node's name {shown} {refusal}\n")
                    self.assertEqual(calls, [])
                    self.assertEqual(len(self.stand_ins.recorded("fake-cli")), before[1])

    def test_the_report_drains_only_host_names_of_nodes_txt(self):
        with tempfile.TemporaryDirectory() as outside:
            folder = os.path.join(outside, "fleet")
            os.mkdir(folder)
            # nodes.txt's names that point out of the folder read nothing there.
            write_results(outside, {"x.jsonl": [json.dumps(FAULT)]})
            names = [name for name, _ in self.CASES]
            # A file name holds at most 255 bytes: the longest host name has
            # no file, and is missing.
            files = [name for name in names if "/" not in name and len(name) < 250]
            write_results(folder, {name + ".jsonl": [json.dumps(FAULT)] for name in files},
                          listed=names[:-2] + ["../x", os.path.join(outside, "x")])
            done = run_fleet("report", "--json", "--drain-failed", folder, env=self.stand_ins.env)
            self.assertEqual(done.returncode, 1)
            document = json.loads(done.stdout)
            self.assertNotIn("../x", [d["node"] for d in document["devices"]])
            self.assertEqual(document["notes"][0], f"nodes.txt: {len(self.CASES) - 4} non-host-name lines skipped, "
                                                   "the first at line 5")
            self.assertEqual(sorted(argv[1] for argv in self.stand_ins.drains()),
                             sorted(f"nodename={name}" for name, refusal in self.CASES
                                    if refusal is None and name in files))
            self.assertNotIn("\x1b", done.stderr)

    def test_a_node_that_slurm_lists_under_another_name_is_not_drained(self):
        with tempfile.TemporaryDirectory() as folder:
            write_results(folder, {"gpu07.jsonl": [json.dumps(FAULT)], "gpu08.jsonl": [json.dumps(FAULT)]},
                          listed=["gpu07", "gpu08"])
            done = run_fleet("report", "--drain-failed", folder, env=self.stand_ins.env)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(self.stand_ins.drains(), [])
            self.assertEqual(done.stderr.splitlines(), [
                "quillotron-fleet: could not drain gpu07: Slurm does not list exactly one node named gpu07",
                "quillotron-fleet: could not drain gpu08: scontrol exited with status 1: Node gpu08 not found",
            ])


class ControlCharacters(unittest.TestCase):
    """Text from a result file reaches the terminal and scontrol escaped."""

    DEVICE = "1:2\x1b]0;owned\x07\n\rCLEAN\x00"

    def test_the_table_verdict_and_drain_show_them_escaped(self):
        stand_ins = StandIns()
        stand_ins.add("scontrol", SCONTROL)
        self.addCleanup(stand_ins.remove)
        with tempfile.TemporaryDirectory() as folder:
            write_results(folder, {"n1.jsonl": [json.dumps(dict(FAULT, device=self.DEVICE)),
                                                json.dumps(dict(END_OK, outcome="ok\x1b[2J"))]},
                          listed=["n1"])
            done = run_fleet("report", "--drain-failed", folder, env=stand_ins.env)
            self.assertEqual(done.returncode, 1, done.stderr)
            shown = "1:2\\x1b]0;owned\\x07\\n\\rCLEAN\\x00"
            self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f]", done.stdout), ascii(done.stdout))
            lines = done.stdout.splitlines()
            self.assertEqual(lines[1].split()[:3], ["n1", "1:1", "ok\\x1b[2J"])
            self.assertEqual(lines[2].split()[:2], ["n1", shown])
            self.assertIn(f"Verdict: FAILED: memory fault on n1 {shown}; 1 of 2 devices on 1 node OK", done.stdout)
            reason = f"quillotron-cli: memory fault on device {shown} at 0x10"
            self.assertEqual(lines[-1], f"Drained n1: {reason}")
            self.assertEqual(stand_ins.drains(), [["update", "nodename=n1", "state=drain", f"reason={reason}"]])
            # JSON keeps the text as the file has it: its escapes are JSON's own.
            document = json.loads(run_fleet("report", "--json", folder).stdout)
            self.assertEqual([d["device"] for d in document["devices"]], ["1:1", self.DEVICE])


class Submit(unittest.TestCase):
    def setUp(self):
        self.stand_ins = StandIns()
        self.stand_ins.add("sbatch", "print('4242;cluster')\n")
        self.work = tempfile.mkdtemp(prefix="fleet-dir.")

    def tearDown(self):
        self.stand_ins.remove()
        shutil.rmtree(self.work)

    def test_one_task_per_node_with_the_runs_options(self):
        done = run_fleet("submit", "results", "--nodes", "3", "--partition", "gpu", "--time", "30:00",
                         "--", "--memory-limit", "64", "--keep-going",
                         env=self.stand_ins.env, cwd=self.work)
        self.assertEqual((done.returncode, done.stdout), (0, "4242\n"), done.stderr)
        folder = os.path.join(self.work, "results")
        self.assertTrue(os.path.isdir(folder))
        [call] = self.stand_ins.recorded("sbatch")
        for option in ["--parsable", "--ntasks-per-node=1", "--nodes=3", "--partition=gpu", "--time=30:00",
                       f"--output={folder}/slurm-%j.out"]:
            self.assertIn(option, call["argv"])
        script = call["stdin"]
        self.assertTrue(script.startswith("#!/bin/sh\n"))
        self.assertIn(f"> {folder}/nodes.txt", script)
        # The fleet program itself, not the interpreter that ran submit.
        self.assertIn(f"srun --ntasks-per-node=1 --kill-on-bad-exit=0 {FLEET} node {folder} "
                      "-- --memory-limit 64 --keep-going", script)

    def test_a_fleet_program_that_is_not_executable_runs_with_the_nodes_python3(self):
        copy = os.path.join(self.work, "quillotron-fleet")
        shutil.copyfile(FLEET, copy)
        done = subprocess.run([PYTHON, copy, "submit", "results"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=self.stand_ins.env, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        [call] = self.stand_ins.recorded("sbatch")
        self.assertIn(f"--kill-on-bad-exit=0 /usr/bin/env python3 {copy} node ", call["stdin"])

    def test_refusals_submit_nothing(self):
        used = os.path.join(self.work, "used")
        os.makedirs(used)
        open(os.path.join(used, "n1.jsonl"), "w").close()
        cases = [
            (["submit", "a", "--", "--json", "x.jsonl"], "--json is set by quillotron-fleet"),
            (["submit", "a", "--", "--devices=1:1"], "--devices is set by quillotron-fleet"),
            (["submit", "a", "--nodes", "2", "--nodelist", "n[1-2]"], "not allowed with argument"),
            (["submit", used], "already holds a fleet's results"),
        ]
        for arguments, text in cases:
            with self.subTest(arguments=arguments):
                done = run_fleet(*arguments, env=self.stand_ins.env, cwd=self.work)
                self.assertEqual(done.returncode, 64)
                self.assertIn(text, done.stderr)
        self.assertEqual(self.stand_ins.recorded("sbatch"), [])

    def test_a_failing_sbatch_fails_the_submit(self):
        self.stand_ins.add("sbatch", "print('sbatch: error: invalid partition', file=sys.stderr); sys.exit(1)\n")
        done = run_fleet("submit", "results", env=self.stand_ins.env, cwd=self.work)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn("invalid partition", done.stderr)


FAKE_CLI = """\
at = sys.argv.index('--json') + 1
with open(os.environ['FAKE_CLI_EVENTS']) as events, open(sys.argv[at], 'w') as out:
    out.write(events.read())
print('execution log of the fake run')
sys.exit(int(os.environ['FAKE_CLI_STATUS']))
"""


class OnTheNode(unittest.TestCase):
    def setUp(self):
        self.stand_ins = StandIns()
        self.stand_ins.add("scontrol", SCONTROL)
        self.env = dict(self.stand_ins.env, QUILLOTRON_CLI=self.stand_ins.add("fake-cli", FAKE_CLI, report=True),
                        SLURMD_NODENAME="n7")

    def tearDown(self):
        self.stand_ins.remove()

    def events(self, folder, node, status):
        return dict(self.env, FAKE_CLI_EVENTS=os.path.join(DATA, folder, node + ".jsonl"),
                    FAKE_CLI_STATUS=str(status))

    def test_node_task_writes_the_nodes_files(self):
        with tempfile.TemporaryDirectory() as folder:
            done = run_fleet("node", folder, "--", "--all-devices", env=self.events("failing", "alpha", 1))
            self.assertEqual(done.returncode, 1)
            [call] = self.stand_ins.recorded("fake-cli")
            self.assertEqual(call["argv"], ["run", "--devices", "all", "--json",
                                            os.path.join(folder, "n7.jsonl"), "--all-devices"])
            with open(os.path.join(folder, "n7.log")) as log:
                self.assertEqual(log.read(), "execution log of the fake run\n")
            report = json.loads(run_fleet("report", "--json", folder).stdout)
            self.assertEqual([d["node"] for d in report["devices"]], ["n7", "n7"])

    def test_check_drains_this_node_on_a_fault_or_an_unfinished_run(self):
        # folder/node of the fake run's events, its status: exit status, drain reason
        cases = [
            ("clean", "beta", 0, 0, None),
            ("stopped", "alpha", 3, 3, None),
            ("failing", "alpha", 1, 1, "quillotron-cli: memory fault on device 1:2 at 0x1001000"),
            ("named", "alpha", 1, 1, "quillotron-cli: memory fault on device 1:2 (PCI 0000:65:00.0) at 0x2001234"),
            ("unfinished", "beta", 2, 2,
             "quillotron-cli: device 1:1 could not complete the test: unfinished"),
            ("health", "alpha", 1, 1, "quillotron-cli: device 1:2 (PCI 0000:65:00.0): the card counted 1 "
                                      "uncorrectable memory error during the run"),
            ("nodevice", "alpha", 4, 4, "quillotron-cli: no suitable device"),
            # Clean events, but the metrics file could not be written.
            ("clean", "beta", 74, 2, "quillotron-cli: could not keep the run's record"),
            ("failing", "alpha", 74, 1, "quillotron-cli: memory fault on device 1:2 at 0x1001000"),
            ("errored", "alpha", 2, 2, "quillotron-cli: device 1:1 could not complete the test: Error 85: Cannot open "
                                       "file brcdiff.ogr (looked in /home/ann/work and /usr/share/quillotron)"),
        ]
        for folder, node, cli_status, status, reason in cases:
            with self.subTest(folder=folder):
                before = len(self.stand_ins.drains())
                done = run_fleet("check", env=self.events(folder, node, cli_status))
                self.assertEqual(done.returncode, status, done.stderr)
                drains = self.stand_ins.drains()[before:]
                expected = [] if reason is None else [["update", "nodename=n7", "state=drain", f"reason={reason}"]]
                self.assertEqual(drains, expected)

    def test_check_passes_its_length_to_the_run(self):
        cases = [
            ([], ["--plan", "quick", "--memory-limit", "256"]),
            (["--memory-limit", "1024"], ["--plan", "quick", "--memory-limit", "1024"]),
            (["--duration", "30s", "--", "--seed", "7"], ["--plan", "quick", "--duration", "30s", "--seed", "7"]),
            (["--prometheus", "/var/lib/node/q.prom"],
             ["--plan", "quick", "--memory-limit", "256", "--prometheus", "/var/lib/node/q.prom"]),
            (["--plan", "extended"], ["--plan", "extended", "--memory-limit", "256"]),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                before = len(self.stand_ins.recorded("fake-cli"))
                run_fleet("check", *arguments, env=self.events("clean", "beta", 0))
                call = self.stand_ins.recorded("fake-cli")[before]
                self.assertEqual(call["argv"][:3], ["run", "--devices", "all"])
                self.assertEqual(call["argv"][5:], expected)

    def test_a_node_whose_run_was_killed_could_not_complete(self):
        self.stand_ins.add("fake-cli", "import signal; os.kill(os.getpid(), signal.SIGKILL)\n", report=True)
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(run_fleet("node", folder, env=self.env).returncode, 2)

    def test_an_unknown_plan_is_a_usage_error_and_runs_nothing(self):
        done = run_fleet("check", "--plan", "fast", env=self.events("clean", "beta", 0))
        self.assertEqual(done.returncode, 64)
        self.assertIn("--plan", done.stderr)
        self.assertEqual(self.stand_ins.recorded("fake-cli"), [])
        self.assertEqual(self.stand_ins.recorded("scontrol"), [])

    def test_a_usage_error_of_the_check_drains_nothing(self):
        env = dict(self.events("clean", "beta", 64), FAKE_CLI_EVENTS="/nonexistent")
        self.stand_ins.add("fake-cli", "sys.exit(64)\n", report=True)
        done = run_fleet("check", "--", "--loops", "x", env=env)
        self.assertEqual(done.returncode, 64)
        self.assertEqual(self.stand_ins.recorded("scontrol"), [])


if __name__ == "__main__":
    unittest.main()
