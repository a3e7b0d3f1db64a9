#!/usr/bin/env python3
"""propset diff on the inventories of a real CUPS server, taken before and after its queues were
added, removed and changed with lpadmin. The server is a private one of this test (cups-lab.py),
so the shared test server keeps its queues.

usage: diff_cups_test.py --propset P --harvestor H --cups-lab CUPS_LAB_PY --work DIR
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inventories  # noqa: E402

ARGS = None


def lab(*arguments, env=None):
    subprocess.run([sys.executable, ARGS.cups_lab, *arguments], check=True, stdout=subprocess.DEVNULL, env=env)


class DiffOfACupsServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        # The server's socket must have a short path: below /tmp, not below the build folder.
        cls.lab = tempfile.mkdtemp(prefix="harvestor-diff-", dir="/tmp")
        cls.socket = os.path.join(cls.lab, "cups.sock")
        cls.ppds = os.path.join(ARGS.work, "ppds")
        lab("sample-ppds", cls.ppds)
        lab("start", cls.lab)

    @classmethod
    def tearDownClass(cls):
        lab("teardown", cls.lab)

    def lpadmin(self, *arguments):
        environment = dict(os.environ, CUPS_SERVER=self.socket)
        result = subprocess.run(["lpadmin", *arguments], env=environment, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def ppd(self, name):
        return os.path.join(self.ppds, name)

    def propset(self, *arguments):
        return subprocess.run([ARGS.propset, *arguments], cwd=ARGS.work, capture_output=True, text=True)

    def test_queues_added_removed_and_changed(self):
        uri = ["-v", "ipp://127.0.0.1:9/ipp/print"]
        self.lpadmin("-p", "laserjet", "-E", *uri, "-P", self.ppd("laserjet.ppd"), "-L", "Floor 2")
        self.lpadmin("-p", "deskjet", "-E", *uri, "-P", self.ppd("deskjet.ppd"))
        self.lpadmin("-p", "zebra", "-E", *uri, "-P", self.ppd("zebra.ppd"))
        before = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "before"), cups_socket=self.socket)
        again = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "again"), cups_socket=self.socket)

        # A queue whose name sorts first renumbers every record; one goes; one moves and gets A4.
        self.lpadmin("-p", "annex", "-E", *uri, "-P", self.ppd("laserjet.ppd"))
        self.lpadmin("-x", "zebra")
        self.lpadmin("-p", "laserjet", "-L", "Floor 3", "-o", "PageSize=A4")
        after = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "after"), cups_socket=self.socket)

        same = self.propset("diff", before, again)
        self.assertEqual((same.returncode, same.stderr), (0, ""), same.stdout)
        self.assertEqual(same.stdout, "no differences: 3 printers the same\n")

        text = self.propset("diff", before, after)
        self.assertEqual((text.returncode, text.stderr), (1, ""), text.stdout)
        lines = text.stdout.splitlines()
        self.assertIn("added: annex", lines)
        self.assertIn("removed: zebra", lines)
        self.assertIn("changed: laserjet", lines)
        self.assertNotIn("changed: deskjet", lines)
        self.assertIn('  Location: "Floor 2" -> "Floor 3"', lines)
        self.assertEqual(lines[-1], "1 added, 1 removed, 1 changed, 1 the same")

        result = self.propset("diff", "--json", before, after)
        self.assertEqual(result.returncode, 1, result.stderr)
        diff = json.loads(result.stdout)
        self.assertEqual((diff["added"], diff["removed"], diff["unchanged"]), (["annex"], ["zebra"], 1))
        self.assertEqual([printer["name"] for printer in diff["changed"]], ["laserjet"])
        changes = {change["field"]: change for change in diff["changed"][0]["changes"]}
        self.assertEqual(changes["Default paper"]["new"], "A4")
        self.assertNotEqual(changes["Default paper"]["old"], "A4")
        # The default option of the paper-size fragment moved with it, shown as lines.
        fragment = changes["GPDPaperSizes"]["diff"]
        self.assertTrue(fragment[0].startswith("@@ -"), fragment)
        self.assertIn("+*DefaultOption: A4", fragment)
        self.assertEqual(len([line for line in fragment if line.startswith("-*DefaultOption:")]), 1)


def parse_arguments(argv):
    parser = argparse.ArgumentParser()
    for name in ("--propset", "--harvestor", "--cups-lab", "--work"):
        parser.add_argument(name, required=True)
    known, rest = parser.parse_known_args(argv)
    for name in ("propset", "harvestor", "cups_lab", "work"):
        setattr(known, name, os.path.abspath(getattr(known, name)))
    return known, rest


if __name__ == "__main__":
    ARGS, rest = parse_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + rest)
