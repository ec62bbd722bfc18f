"""quillotron-cli report DIR --json beside quillotron-fleet report --json
for the same folders: each device's summary line tells what the fleet's
row tells, and the cells of the --devices table (GB/s, tested GiB, share)
come out the same from either.

  python3 report_json_test.py QUILLOTRON-CLI
"""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "fleet_test_data")
FLEET = os.path.join(HERE, "quillotron-fleet")
CLI = None


def summaries(folder):
    done = subprocess.run([CLI, "report", folder, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


def fleet_rows(folder):
    done = subprocess.run([sys.executable, FLEET, "report", "--json", folder], stdout=subprocess.PIPE, text=True)
    return json.loads(done.stdout)["devices"]


def cell(value, digits):
    return "-" if value is None else f"{value:.{digits}f}"


class SummariesAgree(unittest.TestCase):
    # Every fixture folder: clean, failing, unfinished (missing and empty
    # nodes), truncated (a fault without an end), nodevice, stopped,
    # partial (chunks taken back), named (PCI addresses), errored.
    FOLDERS = sorted(os.listdir(DATA))

    def test_each_device_is_told_alike(self):
        for folder in self.FOLDERS:
            with self.subTest(folder=folder):
                lines = summaries(os.path.join(DATA, folder))
                rows = fleet_rows(os.path.join(DATA, folder))
                self.assertTrue(lines)
                for line in lines:
                    self.assertEqual(line["schema"], 1)
                key = lambda d: (d["node"], d["device"] or "")
                self.assertEqual(sorted(map(key, lines)), sorted(map(key, rows)))
                by_device = {key(row): row for row in rows}
                for line in lines:
                    row = by_device[key(line)]
                    with self.subTest(device=key(line)):
                        self.assertEqual(line["outcome"], row["outcome"])
                        self.assertEqual(line["failingPasses"], row["failingPasses"])
                        self.assertEqual(line["badWords"], row["badWords"])
                        self.assertEqual(line["pciBusId"], row["pciBusId"])
                        self.assertEqual(line["testedBytes"], row["testedBytes"])
                        # Without an end's status the fleet gives one of its own.
                        if line["exitStatus"] is not None:
                            self.assertEqual(line["exitStatus"], row["exitStatus"])
                        seconds = None if line["milliseconds"] is None else line["milliseconds"] / 1000
                        self.assertEqual(seconds, row["seconds"])
                        # The table's cells, as --devices and the fleet print them.
                        self.assertEqual(cell(line["gigabytesPerSecond"], 2), cell(row["gigabytesPerSecond"], 2))
                        tested = None if line["testedBytes"] is None else line["testedBytes"] / 2**30
                        self.assertEqual(cell(tested, 2), cell(None if row["testedBytes"] is None
                                                               else row["testedBytes"] / 2**30, 2))
                        share = lambda value: "-" if value is None else f"{value * 100:.0f}%"
                        self.assertEqual(share(line["testedShare"]), share(row["testedShare"]))
                        if row["firstFault"] is not None:
                            self.assertEqual({k: line["firstFault"][k] for k in row["firstFault"]},
                                             row["firstFault"])


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
