#!/usr/bin/env python3
"""propset replicate against a private CUPS server of the test's own: the replica queues it makes,
leaves alone, replaces and removes; queue names mapped from printer names; device URIs from the
template with the names percent-encoded; and the one line of each refusal, with no queue left.

usage: replicate_test.py --harvestor H --propset P --backend B --example DESCRIPTION.json
"""

import argparse
import copy
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("cups_lab", os.path.join(ROOT, "scripts", "cups-lab.py"))
lab = importlib.util.module_from_spec(spec)
spec.loader.exec_module(lab)

ARGS = None
TEMPLATE = "harvestor-replica://print.example:631/printers/%s"
# The printers of the inventory: a name a queue takes, two that map to the same queue name, a
# printer connection, and one with characters a shell or a URI would read.
NAMES = ["Office", "Lab Printer", "Lab/Printer", "\\\\srv\\Front desk", "a b;rm -rf /?#"]


class Replicate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="harvestor-replicate-")
        os.chmod(cls.work, 0o755)
        cls.server = os.path.join(cls.work, "server")
        try:
            with open(os.devnull, "w") as quiet:
                saved, sys.stdout = sys.stdout, quiet
                os.environ["HARVESTOR_CUPS_BACKENDS"] = ARGS.backend  # for harvestor-replica:// devices
                try:
                    lab.start(cls.server)
                finally:
                    sys.stdout = saved
                    del os.environ["HARVESTOR_CUPS_BACKENDS"]
            cls.make_inventory()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def make_inventory(cls):
        made = os.path.join(cls.work, "made")
        os.makedirs(made)
        subprocess.run([ARGS.harvestor], cwd=made, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, env=dict(os.environ, HARVESTOR_FIXTURE=ARGS.example))
        shown = json.loads(cls.propset(["show", os.path.join(made, "nuvprintersdata.xml")]).stdout)
        printers = shown["PrintersInfo"]["value"]["Printers"]["value"]
        record = next(iter(printers.values()))
        records = {}
        for number, name in enumerate(NAMES):
            copied = copy.deepcopy(record)
            copied["value"]["RawName"]["value"] = name
            copied["value"]["Name"]["value"] = name.rsplit("\\", 1)[-1]
            copied["value"]["Comment"] = {"type": "PT_WSTRING", "value": "Replica of " + name}
            records["Printer%04d" % number] = copied
        shown["PrintersInfo"]["value"]["Printers"]["value"] = records
        with open(os.path.join(cls.work, "inventory.json"), "w") as stream:
            json.dump(shown, stream)
        cls.inventory = os.path.join(cls.work, "nuvprintersdata.xml")
        result = cls.propset(["write", os.path.join(cls.work, "inventory.json"), cls.inventory])
        assert result.returncode == 0, result.stderr

    @classmethod
    def tearDownClass(cls):
        lab.stop(cls.server)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def propset(cls, arguments, server=None):
        env = dict(os.environ, CUPS_SERVER=server or lab.socket_path(cls.server))
        return subprocess.run([ARGS.propset] + arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def devices(self):
        listed = subprocess.run(["lpstat", "-v"], env=dict(os.environ, CUPS_SERVER=lab.socket_path(self.server)),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        devices = {}
        for line in listed.stdout.splitlines():
            if line.startswith("device for "):
                queue, device = line[len("device for "):].split(": ", 1)
                devices[queue] = device
        return devices

    def replicate(self, *arguments, server=None):
        return self.propset(["replicate", self.inventory] + list(arguments), server)

    def test_1_queues_are_made_named_from_the_printers_and_left_alone_replaced_removed(self):
        made = self.replicate("--device-uri", TEMPLATE)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(made.stderr, "")
        lines = made.stdout.splitlines()
        self.assertIn("Lab Printer: queue Lab_Printer (a queue name cannot hold every character of the "
                      "printer's name)", lines)
        self.assertIn("Lab/Printer: queue Lab_Printer-2 (Lab_Printer is another printer's)", lines)
        self.assertEqual(self.devices(), {
            "Office": "harvestor-replica://print.example:631/printers/Office",
            "Lab_Printer": "harvestor-replica://print.example:631/printers/Lab%20Printer",
            "Lab_Printer-2": "harvestor-replica://print.example:631/printers/Lab%2FPrinter",
            "Front_desk": "harvestor-replica://print.example:631/printers/Front%20desk",
            "a_b_rm_-rf____": "harvestor-replica://print.example:631/printers/a%20b%3Brm%20-rf%20%2F%3F%23",
        })
        # The queue has the replica's PPD.
        with open(os.path.join(self.server, "etc", "ppd", "Office.ppd")) as stream:
            ppd = stream.read()
        self.assertIn("*OpenUI *PageSize", ppd)
        self.assertIn('*cupsFilter2: "application/pdf application/pdf 0 -"', ppd)

        again = self.replicate("--device-uri", "ipp://elsewhere/printers/%s", "Office")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, "Office: queue Office exists: left as it is (--replace replaces it)\n")
        self.assertEqual(self.devices()["Office"], "harvestor-replica://print.example:631/printers/Office")
        replaced = self.replicate("--device-uri", "ipp://elsewhere/printers/%s", "--replace", "Office")
        self.assertEqual(replaced.returncode, 0, replaced.stderr)
        self.assertEqual(self.devices()["Office"], "ipp://elsewhere/printers/Office")

        removed = self.replicate("--remove")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertIn("Office: queue Office removed", removed.stdout.splitlines())
        self.assertEqual(self.devices(), {})
        gone = self.replicate("--remove", "Office")
        self.assertEqual((gone.returncode, gone.stdout), (0, "Office: no queue Office to remove\n"))

    def setUp(self):
        self.replicate("--remove")

    def test_2_refusals_get_one_line_and_leave_no_queue(self):
        with open(os.path.join(self.work, "other.xml"), "w") as stream:
            stream.write("<Settings/>")
        cases = [
            (["--device-uri", "printers/%s"], 2, "the device URI template is no URI"),
            (["--device-uri", "ipp://h/%d"], 2, "may hold only %s"),
            (["--device-uri", "ipp://h/a b/%s"], 2, "white space"),
            (["--device-uri", TEMPLATE, "--replace", "--remove"], 2, "usage: propset replicate"),
            ([], 2, "usage: propset replicate"),
            (["--device-uri", TEMPLATE, "Nobody"], 1, "no printer named \"Nobody\""),
        ]
        for arguments, status, words in cases:
            with self.subTest(arguments=arguments):
                run = self.replicate(*arguments)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(words, run.stderr)
        other = self.propset(["replicate", os.path.join(self.work, "other.xml"), "--device-uri", TEMPLATE])
        self.assertEqual(other.returncode, 1)
        self.assertIn("not PrintersInfo", other.stderr)
        # A device the server has no backend for: refused, and no queue of it is left.
        refused = self.replicate("--device-uri", "nosuchbackend://h/%s", "Office")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("refuses to make queue Office: ", refused.stderr)
        unreachable = self.replicate("--device-uri", TEMPLATE, server=os.path.join(self.work, "no.sock"))
        self.assertEqual(unreachable.returncode, 1)
        self.assertIn("cannot be reached", unreachable.stderr)
        self.assertEqual(self.devices(), {})

    def test_3_without_the_servers_admin_rights_it_says_so(self):
        # The server wants a login for making and removing queues; asked over its network port (a
        # root peer on its socket would be let in) and with nobody to give one.
        config = os.path.join(self.server, "cupsd.conf")
        with open(config) as stream:
            text = stream.read()
        with open(config, "w") as stream:
            stream.write(text.replace("  <Limit All>", "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer>\n"
                                      "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n"
                                      "  </Limit>\n  <Limit All>"))
        os.kill(lab.running_pid(self.server), signal.SIGHUP)
        with open(os.path.join(self.server, "port")) as stream:
            address = "127.0.0.1:" + stream.read().strip()
        deadline = time.monotonic() + 30
        while not lab.server_answers(self.server) and time.monotonic() < deadline:
            time.sleep(0.1)
        run = self.replicate("--device-uri", TEMPLATE, "Office", server=address)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        self.assertIn(f"the CUPS server {address} refuses to make queue Office: it takes that only with its "
                      "administrator's rights", run.stderr)
        self.assertEqual(self.devices(), {})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--harvestor", "--propset", "--backend", "--example"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("harvestor", "propset", "backend", "example"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
