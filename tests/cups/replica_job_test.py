#!/usr/bin/env python3
"""A job printed to a replica queue reaches the original queue with its choices.

Two private CUPS servers: the original queue (a real PPD, disabled so that its jobs wait) on one;
on the other the replica queue, made from the original's inventory record by propset ppd, whose
device is harvestor-replica://HOST:PORT/printers/orig (our backend, given to that server through
HARVESTOR_CUPS_BACKENDS). Each job is printed to the replica with a paper, a tray, sides, color,
resolution, copies and collation chosen; the test reads what the original received with ipptool's
Get-Job-Attributes.

usage: replica_job_test.py --harvestor H --propset P --backend B --ppd PPD [--cache DIR]

PPD is a path, or openprinting:URI for a PPD of openprinting-ppds, extracted into the cache DIR.
"""

import argparse
import importlib.util
import os
import re
import shutil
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

GET_JOB = """{
    NAME "Get-Job-Attributes"
    OPERATION Get-Job-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR integer job-id $job
    ATTR name requesting-user-name root
    ATTR keyword requested-attributes media-col,job-template,document-format
    STATUS successful-ok
}
"""


def tiny_pdf():
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"]
    out, offsets = b"%PDF-1.4\n", []
    for number, text in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{text}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return out


def run(command, server=None, **kwargs):
    env = dict(os.environ, CUPS_SERVER=lab.socket_path(server)) if server else os.environ
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed: {result.stdout.strip()}")
    return result.stdout


class ReplicaJobs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="harvestor-replica-jobs-")
        os.chmod(cls.work, 0o755)  # the servers' filters and backends run as another user
        try:
            cls.set_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up(cls):
        cls.original = os.path.join(cls.work, "original")
        cls.replica = os.path.join(cls.work, "replica")
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                lab.start(cls.original)
                os.environ["HARVESTOR_CUPS_BACKENDS"] = os.path.abspath(ARGS.backend)
                try:
                    lab.start(cls.replica)
                finally:
                    del os.environ["HARVESTOR_CUPS_BACKENDS"]
            finally:
                sys.stdout = saved
        with open(os.path.join(cls.original, "port")) as stream:
            cls.port = int(stream.read())
        run(["lpadmin", "-p", "orig", "-E", "-v", "ipp://127.0.0.1:9/ipp/print", "-P", ARGS.ppd], cls.original)
        run(["cupsdisable", "orig"], cls.original)  # its jobs wait, to be read
        inventory = os.path.join(cls.work, "inventory")
        os.makedirs(inventory)
        home = os.path.join(cls.work, "home")
        os.makedirs(home)
        subprocess.run([ARGS.harvestor], cwd=inventory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True, env=dict(os.environ, CUPS_SERVER=lab.socket_path(cls.original), HOME=home,
                                            CUPS_SERVERROOT=home, HARVESTOR_FIXTURE=""))
        run([ARGS.propset, "ppd", os.path.join(inventory, "nuvprintersdata.xml"), os.path.join(cls.work, "ppd")])
        run(["lpadmin", "-p", "replica", "-E", "-v", f"harvestor-replica://127.0.0.1:{cls.port}/printers/orig",
             "-P", os.path.join(cls.work, "ppd", "orig.ppd")], cls.replica)
        cls.document = os.path.join(cls.work, "page.pdf")
        with open(cls.document, "wb") as stream:
            stream.write(tiny_pdf())
        with open(os.path.join(cls.work, "get-job.test"), "w") as stream:
            stream.write(GET_JOB)
        cls.jobs = 0

    @classmethod
    def tearDownClass(cls):
        for server in (cls.original, cls.replica):
            lab.stop(server)
        shutil.rmtree(cls.work, ignore_errors=True)

    def print_to_replica(self, options):
        """Prints the page to the replica with `options`; the job's attributes at the original."""
        arguments = []
        for option in options:
            arguments += ["-o", option]
        run(["lp", "-d", "replica"] + arguments + [self.document], self.replica)
        type(self).jobs += 1
        deadline = time.monotonic() + 60
        while True:
            # The replica's job is done once the original has its own.
            answer = subprocess.run(["ipptool", "-tv", "-d", f"job={self.jobs}",
                                     f"ipp://127.0.0.1:{self.port}/printers/orig",
                                     os.path.join(self.work, "get-job.test")],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
            if answer.returncode == 0:
                break
            if time.monotonic() > deadline:
                with open(os.path.join(self.replica, "log", "error_log")) as stream:
                    log = stream.read()[-2000:]
                self.fail(f"the original never received job {self.jobs}: {answer.stdout[-600:]}\n{log}")
            time.sleep(0.2)
        attributes = {}
        received = answer.stdout.split("RECEIVED:", 1)[-1]
        for name, value in re.findall(r"^\s+([a-z-]+) \([^)]*\) = (.*)$", received, re.M):
            attributes[name] = value
        return attributes

    def test_a_paper_of_the_drivers_own_reaches_the_original_by_its_size_with_every_choice(self):
        got = self.print_to_replica(["PageSize=B4JIS", "InputSlot=Tray2", "Duplex=DuplexNoTumble",
                                     "ColorModel=Gray", "Resolution=1200dpi", "copies=2", "Collate=True"])
        # B4 (JIS) is 729 x 1032 points in the original's PPD: 257.18 x 364.07 mm.
        self.assertEqual(got.get("media-col"),
                         "{media-size={x-dimension=25718 y-dimension=36407} media-source=tray-2}")
        self.assertEqual(got.get("sides"), "two-sided-long-edge")
        self.assertEqual(got.get("print-color-mode"), "monochrome")
        self.assertEqual(got.get("printer-resolution"), "1200dpi")
        self.assertEqual(got.get("copies"), "2")
        self.assertEqual(got.get("multiple-document-handling"), "separate-documents-collated-copies")
        self.assertEqual(got.get("document-format"), "application/pdf")

    def test_standard_papers_and_trays_and_the_defaults(self):
        got = self.print_to_replica(["PageSize=A4", "InputSlot=Auto", "Duplex=DuplexTumble"])
        self.assertEqual(got.get("media-col"),
                         "{media-size={x-dimension=20990 y-dimension=29704} media-source=auto}")
        self.assertEqual(got.get("sides"), "two-sided-short-edge")
        # The record's defaults: color, 600 dpi, one copy.
        self.assertEqual(got.get("print-color-mode"), "color")
        self.assertEqual(got.get("printer-resolution"), "600dpi")
        self.assertNotIn("copies", got)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--harvestor", "--propset", "--backend", "--ppd"):
        parser.add_argument(name, required=True)
    parser.add_argument("--cache", default=tempfile.gettempdir())
    ARGS, rest = parser.parse_known_args()
    if ARGS.ppd.startswith("openprinting:"):
        uri = ARGS.ppd[len("openprinting:"):]
        cache = os.path.join(os.path.abspath(ARGS.cache), "openprinting")
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                lab.openprinting_extract(cache, [uri])
            finally:
                sys.stdout = saved
        ARGS.ppd = os.path.join(cache, lab.cached_name(lab.openprinting_key(uri)))
    for name in ("harvestor", "propset", "backend", "ppd"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if not shutil.which("ipptool"):
        print("ipptool is not installed", file=sys.stderr)
        return 77
    return 0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
