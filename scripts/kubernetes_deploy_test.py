"""deploy/kubernetes/ as Kubernetes and Node Problem Detector read it:
kubernetes-validate (pinned, in a venv of the build folder) checks every
manifest against Kubernetes 1.31 in strict mode; the monitor's configuration
holds only fields NPD knows, with its limits, and its rules run the program
and read the folders where the DaemonSet mounts them; the Job writes its
result where the plugin reads it, with options `run` has. Then
`quillotron-cli status` runs as NPD's plugin runner runs it, with the rule's
args and timeout, on the results of real runs on two GPUs of the
fault-injection shim, one clean and one with a memory fault, and on the
cases docs/kubernetes.md lists: one line of at most max_output_length bytes
and the exit status of each case.

  python3 kubernetes_deploy_test.py CLI SHIM VENV

CLI's folder must hold brcdiff.ogr; VENV is made, or reused, with pip.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

KUBERNETES_VALIDATE = "kubernetes-validate==1.37.0"
KUBERNETES_VERSION = "1.31.0"
DEPLOY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "deploy", "kubernetes")
CLEAN, FAULTY = "0000:65:00.0", "0000:b3:00.0"
DAY = 24 * 3600

# The fields of NPD's custom plugin monitor (pkg/custompluginmonitor/types).
MONITOR_KEYS = {"plugin", "pluginConfig", "source", "metricsReporting", "conditions", "rules"}
PLUGIN_CONFIG_KEYS = {"invoke_interval", "timeout", "max_output_length", "concurrency",
                      "enable_message_change_based_condition_update", "skip_initial_status"}
CONDITION_KEYS = {"type", "reason", "message"}
RULE_KEYS = {"type", "condition", "reason", "path", "args", "timeout"}


def seconds(text):
    """NPD's durations as this configuration writes them: "30s"."""
    assert text.endswith("s") and text[:-1].isdigit(), text
    return int(text[:-1])


def venv_tool(name):
    return os.path.join(VENV, "bin", name)


def ensure_kubernetes_validate():
    """The pinned kubernetes-validate in VENV; Debian's python is externally
    managed, so it goes in a venv of its own."""
    if not os.path.exists(venv_tool("python3")):
        subprocess.run([sys.executable, "-m", "venv", VENV], check=True)
    listed = subprocess.run([venv_tool("pip"), "show", "kubernetes-validate"], stdout=subprocess.PIPE, text=True)
    if "Version: " + KUBERNETES_VALIDATE.split("==")[1] not in listed.stdout:
        subprocess.run([venv_tool("pip"), "install", "--quiet", KUBERNETES_VALIDATE], check=True)


def documents(name):
    """The YAML documents of a manifest, read by the venv's PyYAML (which
    kubernetes-validate brings)."""
    read = subprocess.run([venv_tool("python3"), "-c",
                           "import json, sys, yaml; print(json.dumps(list(yaml.safe_load_all(open(sys.argv[1])))))",
                           os.path.join(DEPLOY, name)], stdout=subprocess.PIPE, text=True, check=True)
    return [document for document in json.loads(read.stdout) if document]


def pod_spec(document):
    workload = document["spec"]
    if document["kind"] == "CronJob":
        workload = workload["jobTemplate"]["spec"]
    return workload["template"]["spec"]


def host_paths(pod, container):
    """{mountPath: host path} of the container's hostPath volumes."""
    hosts = {volume["name"]: volume["hostPath"]["path"] for volume in pod["volumes"] if "hostPath" in volume}
    return {mount["mountPath"]: hosts[mount["name"]] for mount in container["volumeMounts"] if mount["name"] in hosts}


class Manifests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        ensure_kubernetes_validate()
        with open(os.path.join(DEPLOY, "quillotron-monitor.json")) as file:
            cls.monitor_text = file.read()
        cls.monitor = json.loads(cls.monitor_text)
        cls.daemonset = next(d for d in documents("node-problem-detector.yaml") if d["kind"] == "DaemonSet")

    def test_every_manifest_is_valid_in_strict_mode(self):
        manifests = sorted(name for name in os.listdir(DEPLOY) if name.endswith(".yaml"))
        self.assertEqual(manifests, ["node-problem-detector.yaml", "npd-config.yaml", "quillotron-cronjob.yaml",
                                     "quillotron-job.yaml"])
        checked = subprocess.run([venv_tool("kubernetes-validate"), "--strict", "--kubernetes-version",
                                  KUBERNETES_VERSION] + [os.path.join(DEPLOY, name) for name in manifests],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertNotIn("WARN", checked.stdout)

    def test_strict_validation_rejects_a_field_kubernetes_does_not_know(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "job.yaml")
            with open(os.path.join(DEPLOY, "quillotron-job.yaml")) as file:
                text = file.read().replace("  backoffLimit: 0\n", "  backoffLimit: 0\n  backofLimit: 1\n")
            with open(path, "w") as file:
                file.write(text)
            checked = subprocess.run([venv_tool("kubernetes-validate"), "--strict", "--kubernetes-version",
                                      KUBERNETES_VERSION, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
            self.assertNotEqual(checked.returncode, 0, checked.stdout)

    def test_the_monitor_holds_only_fields_npd_knows_within_its_limits(self):
        monitor = self.monitor
        self.assertEqual(set(monitor) - MONITOR_KEYS, set())
        self.assertEqual(monitor["plugin"], "custom")
        config = monitor["pluginConfig"]
        self.assertEqual(set(config) - PLUGIN_CONFIG_KEYS, set())
        self.assertEqual(config["max_output_length"], 80)
        self.assertLess(seconds(config["timeout"]), seconds(config["invoke_interval"]))
        self.assertEqual([c["type"] for c in monitor["conditions"]], ["GPUMemoryProblem"])
        for condition in monitor["conditions"]:
            self.assertEqual(set(condition), CONDITION_KEYS)
        self.assertEqual(sorted(rule["type"] for rule in monitor["rules"]), ["permanent", "temporary"])
        for rule in monitor["rules"]:
            self.assertEqual(set(rule) - RULE_KEYS, set())
            self.assertLessEqual(seconds(rule["timeout"]), seconds(config["timeout"]))
            if rule["type"] == "permanent":
                self.assertEqual(rule["condition"], "GPUMemoryProblem")
            else:
                self.assertNotIn("condition", rule)

    def test_the_config_map_carries_the_monitor_the_daemonset_reads(self):
        config_map = documents("npd-config.yaml")[0]
        self.assertEqual(config_map["data"]["quillotron-monitor.json"], self.monitor_text)
        pod = self.daemonset["spec"]["template"]["spec"]
        container = pod["containers"][0]
        volume = next(v for v in pod["volumes"] if "configMap" in v)
        self.assertEqual(volume["configMap"]["name"], config_map["metadata"]["name"])
        mount = next(m for m in container["volumeMounts"] if m["name"] == volume["name"])
        self.assertIn(f"--config.custom-plugin-monitor={mount['mountPath']}/quillotron-monitor.json",
                      container["command"])

    def test_the_rules_run_the_program_on_what_the_daemonset_mounts(self):
        pod = self.daemonset["spec"]["template"]["spec"]
        mounts = host_paths(pod, pod["containers"][0])
        for rule in self.monitor["rules"]:
            args = rule["args"]
            self.assertEqual(args[0], "status")
            self.assertTrue(any(rule["path"].startswith(mount + "/") for mount in mounts), rule["path"])
            self.assertEqual(mounts[args[1]], "/var/lib/quillotron")
            self.assertEqual(mounts[args[args.index("--sysfs") + 1]], "/sys")

    def test_the_job_writes_where_the_plugin_reads_with_options_run_has(self):
        run_help = subprocess.run([CLI, "run", "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout
        results = self.monitor["rules"][0]["args"][1]
        daemon_spec = self.daemonset["spec"]["template"]["spec"]
        results_on_host = host_paths(daemon_spec, daemon_spec["containers"][0])[results]
        for name in ("quillotron-job.yaml", "quillotron-cronjob.yaml"):
            pod = pod_spec(documents(name)[0])
            container = pod["containers"][0]
            args = container["args"]
            self.assertEqual(args[:3], ["run", "--devices", "all"], name)
            for option in (arg for arg in args if arg.startswith("--")):
                self.assertIn(option + " ", run_help, option)
            json_path = args[args.index("--json") + 1]
            folder = os.path.dirname(json_path)
            self.assertEqual(host_paths(pod, container)[folder], results_on_host, name)
            self.assertEqual(host_paths(pod, container)[args[args.index("--sysfs") + 1]], "/sys", name)
            self.assertIn("nvidia.com/gpu", container["resources"]["limits"], name)


def shim_environment(lock_folder, corrupt):
    """Two small GPUs with PCI addresses; with `corrupt`, the second's memory
    has a bit that flips."""
    environment = dict(os.environ, LD_PRELOAD=SHIM, POCL_DEVICES="pthread pthread", QUILLOTRON_SHIM_AS_GPU="1",
                       QUILLOTRON_SHIM_GLOBAL_MEM_MIB="64", QUILLOTRON_SHIM_MAX_ALLOC_MIB="32",
                       QUILLOTRON_SHIM_IDENTITY=f"1:1,style=khr,pci={CLEAN};1:2,style=khr,pci={FAULTY}",
                       ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0", QUILLOTRON_LOCK_DIR=lock_folder)
    if corrupt:
        environment["QUILLOTRON_SHIM_CORRUPT"] = "chunk=1,offset=4096,bit=5,mode=flip,kernel=RandomFill,device=2"
    return environment


def rewritten(lines, change):
    """The lines with `change` made to each `end` event."""
    events = [json.loads(line) for line in lines]
    for event in events:
        if event["event"] == "end":
            change(event)
    return [json.dumps(event) for event in events]


class PluginRuns(unittest.TestCase):
    """`status` as NPD runs it: the permanent rule's args with this test's
    folders for the results and sysfs, within the rule's timeout."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillotron-kubernetes-")
        with open(os.path.join(DEPLOY, "quillotron-monitor.json")) as file:
            monitor = json.load(file)
        cls.rule = next(rule for rule in monitor["rules"] if rule["type"] == "permanent")
        cls.most_bytes = monitor["pluginConfig"]["max_output_length"]
        cls.runs = {}
        for name, corrupt in (("clean", False), ("faulty", True)):
            path = os.path.join(cls.folder, name + ".jsonl")
            lock_folder = os.path.join(cls.folder, "locks-" + name)
            os.mkdir(lock_folder)
            run = subprocess.run([CLI, "run", "--devices", "all", "--plan", "quick", "--memory-limit", "64",
                                  "--json", path], cwd=os.path.dirname(CLI),
                                 env=shim_environment(lock_folder, corrupt), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=300)
            assert run.returncode == (1 if corrupt else 0), run.stdout
            with open(path) as file:
                cls.runs[name] = file.read().splitlines()
        lowest = min(event["testedOffset"] for event in map(json.loads, cls.runs["faulty"])
                     if event["event"] == "fault")
        day = next(json.loads(line)["time"][:10] for line in cls.runs["faulty"]
                   if json.loads(line)["event"] == "start")
        cls.fault_line = f"GPU {FAULTY}: memory fault at {hex(lowest)}, {day}"
        cls.day = day

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def results(self, name, files):
        """A results folder of `files`: {name: (lines, age in seconds)}."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        now = time.time()
        for file, (lines, age) in files.items():
            path = os.path.join(folder, file)
            with open(path, "w") as out:
                out.write("".join(line + "\n" for line in lines))
            os.utime(path, (now - age, now - age))
        return folder

    def sysfs(self, name, umc_err_count):
        """A made-up sysfs in which amdgpu drives the clean card and counts
        `umc_err_count`."""
        root = os.path.join(self.folder, name + "-sys")
        device = os.path.join(root, "bus/pci/devices", CLEAN)
        os.makedirs(os.path.join(device, "ras"))
        os.makedirs(os.path.join(root, "bus/pci/drivers/amdgpu"))
        os.symlink("../../../bus/pci/drivers/amdgpu", os.path.join(device, "driver"))
        with open(os.path.join(device, "ras/umc_err_count"), "w") as file:
            file.write(umc_err_count)
        return root

    def plugin(self, results, sysfs):
        args = list(self.rule["args"])
        args[1] = results
        args[args.index("--sysfs") + 1] = sysfs
        return subprocess.run([CLI] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=seconds(self.rule["timeout"]))

    def test_each_case_gives_one_short_line_and_its_exit_status(self):
        clean, faulty = self.runs["clean"], self.runs["faulty"]
        no_sysfs = os.path.join(self.folder, "no-sys")
        hung = rewritten(clean, lambda end: end.update(outcome="incomplete", exitStatus=2, hung=True))
        stopped = rewritten(clean, lambda end: end.update(outcome="stopped", exitStatus=3))
        # name, results (a folder's files, or a path made by `make`), sysfs, exit, line
        cases = [
            ("every card passed", {"gpu-node-07.jsonl": (clean, 3 * 3600)}, None, 0,
             "all 2 GPUs passed 3 h ago"),
            ("a memory fault", {"gpu-node-07.jsonl": (faulty, 60)}, None, 1, self.fault_line),
            ("the newest file counts", {"a.jsonl": (faulty, 2 * DAY), "b.jsonl": (clean, 3600)}, None, 0,
             "all 2 GPUs passed 1 h ago"),
            ("an older clean file does not hide a fault",
             {"a.jsonl": (faulty, 3600), "b.jsonl": (clean, 2 * DAY)}, None, 1, self.fault_line),
            ("files of other kinds are passed over",
             {"gpu-node-07.jsonl": (clean, 3600), "notes.txt": (["garbage"], 0)}, None, 0,
             "all 2 GPUs passed 1 h ago"),
            ("a stale result", {"gpu-node-07.jsonl": (faulty, 8 * DAY)}, None, 2, "no result younger than 7d"),
            ("uncorrectable errors now", {"gpu-node-07.jsonl": (clean, 3600)}, "ue: 2\nce: 0\n", 1,
             f"GPU {CLEAN}: 2 uncorrectable memory errors now"),
            ("the card's word now, both cards failing", {"gpu-node-07.jsonl": (faulty, 3600)}, "ue: 1\nce: 0\n",
             1, f"GPU {CLEAN}: 1 uncorrectable memory error now (+1 more)"),
            ("a card that counts nothing now", {"gpu-node-07.jsonl": (clean, 3600)}, "ue: 0\nce: 3\n", 0,
             "all 2 GPUs passed 1 h ago"),
            ("a hang", {"gpu-node-07.jsonl": (hung, 3600)}, None, 1,
             f"GPU {CLEAN}: hung during the test, {self.day} (+1 more)"),
            ("a run stopped by the user", {"gpu-node-07.jsonl": (stopped, 3600)}, None, 2,
             f"GPU {CLEAN}: test stopped before its end, {self.day} (+1 more)"),
            ("a run still going", {"gpu-node-07.jsonl": ([l for l in clean if '"end"' not in l], 0)}, None, 2,
             f"GPU {CLEAN}: test without its end: still running, or killed, {self.day}"),
            ("an empty folder", {}, None, 2, "no result: no .jsonl file in the folder"),
            ("a file of no events", {"gpu-node-07.jsonl": (["not JSON"] * 3, 0)}, None, 2,
             "the result holds no event of a run"),
        ]
        for number, (name, files, umc_err_count, status, line) in enumerate(cases):
            with self.subTest(name):
                results = self.results(f"case{number}", files)
                sysfs = self.sysfs(f"case{number}", umc_err_count) if umc_err_count else no_sysfs
                ran = self.plugin(results, sysfs)
                self.assertLessEqual(len(ran.stdout), self.most_bytes + 1)
                self.assertEqual((ran.returncode, ran.stdout.decode()), (status, line + "\n"))

    def test_results_that_cannot_be_read_are_unknown(self):
        hostile = os.path.join(self.folder, "hostile")
        os.mkdir(hostile)
        fifo = os.path.join(hostile, "fifo.jsonl")
        os.mkfifo(fifo)
        huge = os.path.join(hostile, "huge.jsonl")
        with open(huge, "wb") as file:
            file.truncate((16 << 20) + 1)
        cases = [
            (os.path.join(self.folder, "missing"), "no result: no such file or folder"),
            (fifo, "result not read: not a regular file"),
            (huge, "result not read: larger than 16 MiB"),
        ]
        for path, line in cases:
            with self.subTest(path):
                ran = self.plugin(path, os.path.join(self.folder, "no-sys"))
                self.assertEqual((ran.returncode, ran.stdout.decode()), (2, line + "\n"))


if __name__ == "__main__":
    CLI, SHIM, VENV = (os.path.abspath(argument) for argument in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
