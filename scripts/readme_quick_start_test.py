"""The README's quick start runs as it stands: each command of the ```sh
blocks under "## Quick start", in order, in a fresh folder (as a newcomer
types them, anywhere), with the build folder's programs first on PATH
(QUILLOTRON_BUILD_DIR). Nothing of a command is changed; these rules say
which are run and what they must end with:

- `quillotron`, the window, needs a display: skipped.
- A `quillotron-cli run` without `--all-devices` tests a GPU. On a machine
  without a suitable one it must end with exit status 4 (no suitable
  device), which proves it a command the program takes; on one with a GPU
  it is skipped, as it would claim the card for minutes.
- A run with `--duration` is stopped once its first pass has ended, by
  Ctrl+C (SIGINT), and must end with exit status 3, "Stopped by user.".
- Every other command must end with exit status 0, a run with
  `All tests OK.`.
"""

import os
import re
import shlex
import signal
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMAND_TIMEOUT = 600
EXIT_OK, EXIT_STOPPED, EXIT_NO_DEVICE = 0, 3, 4


def quick_start_commands(readme):
    """Each command of the sh blocks of the section, as its words."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.MULTILINE | re.DOTALL).group(1)
    commands = []
    for block in re.findall(r"^```sh\n(.*?)^```", section, re.MULTILINE | re.DOTALL):
        for line in block.splitlines():
            words = shlex.split(line, comments=True)
            if words:
                commands.append(words)
    return commands


def is_gpu_run(words):
    return words[:2] == ["quillotron-cli", "run"] and "--all-devices" not in words


class QuickStartTest(unittest.TestCase):
    def setUp(self):
        build = os.environ["QUILLOTRON_BUILD_DIR"]
        self.folder = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", ""),
                        QUILLOTRON_LOCK_DIR=self.folder.name)
        devices = self.run_command(["quillotron-cli", "devices"])
        self.assertEqual(devices.returncode, EXIT_OK, devices.stderr)
        self.gpu_here = not re.search(r"^Suitable platforms count: 0$", devices.stdout, re.MULTILINE)

    def tearDown(self):
        self.folder.cleanup()

    def run_command(self, words):
        return subprocess.run(words, cwd=self.folder.name, env=self.env, capture_output=True, text=True,
                              timeout=COMMAND_TIMEOUT)

    def stop_after_first_pass(self, words):
        """Runs the command until its first pass has ended, then Ctrl+C."""
        process = subprocess.Popen(words, cwd=self.folder.name, env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            log = []
            for line in process.stdout:
                log.append(line)
                if line.strip().startswith("Test time:"):
                    process.send_signal(signal.SIGINT)
                    break
            rest, errors = process.communicate(timeout=COMMAND_TIMEOUT)
            return process.returncode, "".join(log) + rest, errors
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def test_each_command_runs_as_written(self):
        commands = quick_start_commands(os.path.join(ROOT, "README.md"))
        self.assertTrue(any(words[:2] == ["quillotron-cli", "run"] for words in commands), commands)
        for words in commands:
            with self.subTest(command=shlex.join(words)):
                if words[0] == "quillotron":
                    continue
                if is_gpu_run(words):
                    if self.gpu_here:
                        continue
                    result = self.run_command(words)
                    self.assertEqual(result.returncode, EXIT_NO_DEVICE, result.stdout + result.stderr)
                elif "--duration" in words:
                    status, log, errors = self.stop_after_first_pass(words)
                    self.assertEqual(status, EXIT_STOPPED, log + errors)
                    self.assertIn("Stopped by user.", log)
                else:
                    result = self.run_command(words)
                    self.assertEqual(result.returncode, EXIT_OK, result.stdout + result.stderr)
                    if words[:2] == ["quillotron-cli", "run"]:
                        self.assertIn("All tests OK.", result.stdout)


if __name__ == "__main__":
    unittest.main()
