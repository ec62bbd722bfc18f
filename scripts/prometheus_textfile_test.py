"""quillotron-cli run --prometheus as monitoring reads it: a run on two
devices, a fault on the second (through the fault-injection shim, which also
gives both cards an identity), writes its file; Debian's promtool accepts
it, and Debian's node_exporter, started here on 127.0.0.1 on a free port
with the file's folder as its textfile directory, serves every series with
the values and labels the run found. node_exporter is stopped at the end,
whatever happened. promtool also checks the alert rules that
docs/monitoring.md gives. Two runs at once, one device each, one of them
failing, share one file, as one job per GPU does: both devices' series are
there at the end.

  python3 prometheus_textfile_test.py CLI SHIM

CLI's folder must hold brcdiff.ogr. Needs prometheus-node-exporter and
prometheus (for promtool): scripts/install-deps.sh --tests installs them.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
PROMTOOL = "/usr/bin/promtool"
UUID = "12345678-9abc-def0-0123-456789abcdef"
NAMED = {"1:1": ("0000:65:00.0", UUID), "1:2": ("0000:b3:00.0", "")}
REQUIRED = ["quillotron_last_run_timestamp_seconds", "quillotron_last_success_timestamp_seconds",
            "quillotron_outcome", "quillotron_bad_words", "quillotron_failing_passes", "quillotron_tested_bytes",
            "quillotron_bandwidth_bytes_per_second", "quillotron_run_duration_seconds"]
SERIES = re.compile(r'^(\w+)\{(.*)\} (\S+)$')
LABEL = re.compile(r'(\w+)="((?:[^"\\]|\\.)*)"')


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def series_of(text):
    """{(metric, frozenset of labels): value} of every quillotron_ series."""
    found = {}
    for line in text.splitlines():
        match = SERIES.match(line)
        if match and match.group(1).startswith("quillotron_"):
            labels = frozenset(LABEL.findall(match.group(2)))
            found[(match.group(1), labels)] = float(match.group(3))
    return found


def labels(device, **more):
    pci, uuid = NAMED[device]
    return frozenset({"device": device, "name": NAMES[device], "pci_bus_id": pci, "uuid": uuid, **more}.items())


def label_text(device):
    pci, uuid = NAMED[device]
    return f'device="{device}",name="{NAMES[device]}",pci_bus_id="{pci}",uuid="{uuid}"'


NAMES = {}
EARLIER_SUCCESS = 1797000000.5


def shim_environment(lock_folder):
    """Two small GPUs with PCI addresses, the second with a memory fault; the
    runs' device locks in `lock_folder`, apart from other tests' runs and from
    the metrics' folder."""
    return dict(os.environ, LD_PRELOAD=SHIM, POCL_DEVICES="pthread pthread", QUILLOTRON_SHIM_AS_GPU="1",
                QUILLOTRON_SHIM_GLOBAL_MEM_MIB="64", QUILLOTRON_SHIM_MAX_ALLOC_MIB="32",
                QUILLOTRON_SHIM_IDENTITY=f"1:1,style=nv,pci=0000:65:00.0,uuid={UUID};1:2,style=khr,pci=0000:b3:00.0",
                QUILLOTRON_SHIM_CORRUPT="chunk=2,offset=65536,bit=5,mode=flip,kernel=RandomFill,device=2",
                ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0", QUILLOTRON_LOCK_DIR=lock_folder)


def promtool_check_metrics(test, path):
    with open(path) as file:
        checked = subprocess.run([PROMTOOL, "check", "metrics"], stdin=file, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
    test.assertEqual(checked.returncode, 0, checked.stdout)


class NodeExporterServesTheRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in (NODE_EXPORTER, PROMTOOL):
            if not os.path.exists(tool):
                raise AssertionError(f"{tool} is missing: scripts/install-deps.sh --tests installs it")
        cls.folder = tempfile.mkdtemp(prefix="quillotron-prometheus.")
        cls.path = os.path.join(cls.folder, "quillotron.prom")
        cls.locks = tempfile.mkdtemp(prefix="quillotron-locks.")
        env = shim_environment(cls.locks)
        listed = subprocess.run([CLI, "devices", "--json"], env=env, stdout=subprocess.PIPE, text=True, check=True)
        NAMES.update((device["id"], device["name"]) for device in map(json.loads, listed.stdout.splitlines()))
        # An earlier run's file: the card that fails now keeps its last success.
        with open(cls.path, "w") as earlier:
            earlier.write(f"quillotron_last_success_timestamp_seconds{{{label_text('1:2')}}} {EARLIER_SUCCESS}\n")
        cls.started = time.time()
        cls.result = subprocess.run([CLI, "run", "--devices", "all", "--prometheus", cls.path],
                                 cwd=os.path.dirname(CLI), env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=120)
        cls.ended = time.time()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.locks, ignore_errors=True)

    def test_the_run_writes_a_file_promtool_accepts(self):
        self.assertEqual(self.result.returncode, 1, self.result.stdout)
        self.assertEqual(sorted(os.listdir(self.folder)), ["quillotron.prom", "quillotron.prom.lock"],
                         "no temporary file stays behind, only the writers' lock")
        promtool_check_metrics(self, self.path)

    def test_node_exporter_serves_every_series_with_its_values_and_labels(self):
        served = series_of(self.scrape())
        for metric in REQUIRED:
            self.assertEqual(len([key for key in served if key[0] == metric]),
                             8 if metric == "quillotron_outcome" else 2, metric)
        expected = {
            ("quillotron_bad_words", "1:1"): 0, ("quillotron_bad_words", "1:2"): 1,
            ("quillotron_failing_passes", "1:1"): 0, ("quillotron_failing_passes", "1:2"): 1,
            ("quillotron_tested_bytes", "1:1"): 64 << 20, ("quillotron_tested_bytes", "1:2"): 64 << 20,
            ("quillotron_last_success_timestamp_seconds", "1:2"): EARLIER_SUCCESS,
        }
        for (metric, device), value in expected.items():
            self.assertEqual(served[(metric, labels(device))], value, (metric, device))
        for device, outcome in (("1:1", "ok"), ("1:2", "failed")):
            for other in ("ok", "failed", "stopped", "incomplete"):
                self.assertEqual(served[("quillotron_outcome", labels(device, outcome=other))],
                                 1 if other == outcome else 0, (device, other))
        for device in NAMED:
            ran = served[("quillotron_last_run_timestamp_seconds", labels(device))]
            self.assertTrue(self.started <= ran <= self.ended, (device, ran))
            self.assertGreater(served[("quillotron_bandwidth_bytes_per_second", labels(device))], 0)
            self.assertTrue(0 < served[("quillotron_run_duration_seconds", labels(device))] <= self.ended - self.started)
        self.assertEqual(served[("quillotron_last_success_timestamp_seconds", labels("1:1"))],
                         served[("quillotron_last_run_timestamp_seconds", labels("1:1"))])

    def test_the_alert_rules_of_docs_monitoring_md_are_valid(self):
        with open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs",
                               "monitoring.md")) as document:
            [rules] = re.findall(r"```yaml\n(.*?)```", document.read(), re.S)
        path = os.path.join(tempfile.mkdtemp(prefix="quillotron-rules."), "quillotron.rules.yml")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        with open(path, "w") as file:
            file.write(rules)
        checked = subprocess.run([PROMTOOL, "check", "rules", path], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertIn("SUCCESS: 3 rules found", checked.stdout)

    def scrape(self):
        return scrape(self, self.folder)


class TwoRunsShareOneFile(unittest.TestCase):
    """Two jobs, one GPU each, started together with the same --prometheus
    path; the second card fails. Each job sees its card as it is numbered
    here, and each card has its own PCI address."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillotron-prometheus-shared.")
        cls.path = os.path.join(cls.folder, "node.prom")
        cls.locks = tempfile.mkdtemp(prefix="quillotron-locks.")
        env = shim_environment(cls.locks)
        runs = [subprocess.Popen([CLI, "run", "--platform", "1", "--device", device, "--loops", "2",
                                  "--prometheus", cls.path],
                                 cwd=os.path.dirname(CLI), env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True) for device in ("1", "2")]
        cls.results = [(run.communicate(timeout=300)[0], run.returncode) for run in runs]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        shutil.rmtree(cls.locks, ignore_errors=True)

    def test_both_devices_series_stay_and_the_failing_one_shows(self):
        self.assertEqual([status for _, status in self.results], [0, 1], self.results)
        promtool_check_metrics(self, self.path)
        text = scrape(self, self.folder)
        self.assertIn("\nnode_textfile_scrape_error 0\n", text)
        served = series_of(text)
        for device, pci, outcome in (("1:1", "0000:65:00.0", "ok"), ("1:2", "0000:b3:00.0", "failed")):
            found = {dict(labels)["outcome"]: value for (metric, labels), value in served.items()
                     if metric == "quillotron_outcome" and dict(labels)["pci_bus_id"] == pci}
            self.assertEqual(found, {"ok": 0, "failed": 0, "stopped": 0, "incomplete": 0, outcome: 1}, (device, served))
        bad_words = {dict(labels)["pci_bus_id"]: value for (metric, labels), value in served.items()
                     if metric == "quillotron_bad_words"}
        self.assertEqual(bad_words, {"0000:65:00.0": 0, "0000:b3:00.0": 1})


def scrape(test, folder):
    """/metrics of a node_exporter of our own reading FOLDER, stopped
    before returning."""
    log = tempfile.TemporaryFile(mode="w+")
    test.addCleanup(log.close)
    for _ in range(3):  # another program may take the free port first
        port = free_port()
        exporter = subprocess.Popen(
            [NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
             "--collector.textfile", f"--collector.textfile.directory={folder}"],
            stdout=subprocess.DEVNULL, stderr=log)
        try:
            deadline = time.monotonic() + 20
            while exporter.poll() is None and time.monotonic() < deadline:
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as answer:
                        return answer.read().decode()
                except OSError:
                    time.sleep(0.2)
        finally:
            exporter.terminate()
            try:
                exporter.wait(timeout=10)
            except subprocess.TimeoutExpired:
                exporter.kill()
                exporter.wait()
    log.seek(0)
    test.fail(f"node_exporter served nothing: {log.read()}")


if __name__ == "__main__":
    CLI, SHIM = (os.path.realpath(path) for path in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
