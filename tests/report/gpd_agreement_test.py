#!/usr/bin/env python3
"""scripts/check-gpd.py and `propset check-gpd` apply one set of rules: on the same inventory they
print the same lines and end with the same exit code.

usage: gpd_agreement_test.py --propset P --check CHECK_GPD --harvestor H --examples DIR
                             [--make-fixture SCRIPT] [--cups-socket SOCKET] --work DIR

The inventories: small documents with one fault or oddity each (among them every case of the
check's own tests), one standard option for every paper name, the inventories harvestor writes for
the example printers and for a generated fixture of many printers, and, with --cups-socket, the
inventory of a real CUPS server.
"""

import argparse
import contextlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inventories  # noqa: E402
from inventories import document, element  # noqa: E402

ARGS = None


def load_module(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def option(name, area=None, origin=None, page=None, extra=""):
    lines = [f"*Option: {name}", "{"]
    if page is not None:
        lines.append(f"*PageDimensions: PAIR({page[0]}, {page[1]})")
    if area is not None:
        lines.append(f"*PrintableArea: PAIR({area[0]}, {area[1]})")
    if origin is not None:
        lines.append(f"*PrintableOrigin: PAIR({origin[0]}, {origin[1]})")
    if extra:
        lines.append(extra)
    lines += ["}", ""]
    return "\n".join(lines) + "\n"


def record(name, entries, raw_name=None, units=("600", "600"), units_kind="ui4", sizes=None):
    """A printer record element: `entries` maps fragment names to their texts."""
    children = []
    if units is not None:
        children += [element("GPDMasterUnitX", units[0], units_kind), element("GPDMasterUnitY", units[1], units_kind)]
    if raw_name is not None:
        children.append(element("RawName", raw_name))
    for fragment, text in entries.items():
        children.append(element(fragment, text))
    if sizes is not None:
        children.append(element("PaperSizes", children=[element(f"Paper_{paper_id}", size)
                                                        for paper_id, size in sizes.items()]))
    return element(name, children=sorted(children))


LETTER = {1: "2159x2794"}


def small_documents():
    """(what, document text) pairs: each an inventory that shows one rule or one way of writing."""
    one = lambda entries, **kw: document([record("Printer0000", entries, raw_name="Lab", **kw)])  # noqa: E731
    papers = lambda text, **kw: one({"GPDPaperSizes": text}, **kw)  # noqa: E731
    cases = [
        ("no printers", document(None)),
        ("empty Printers", document([])),
        ("sound", papers("*DefaultOption: LETTER\n" + option("LETTER", (4900, 6400), (100, 100)), sizes=LETTER)),
        ("open brace", one({"GPDDuplex": "*Feature: Duplex\n{\n{\n}\n"})),
        ("closing first on line 3", one({"GPDColor": "a\nb\n}\n{\n"})),
        ("three defaults", one({"GPDPaperBins": "*DefaultOption: A\n*DefaultOption: B *DefaultOption: C\n"})),
        ("braces and defaults together", one({"GPDOrientation": "*DefaultOption: A\n*DefaultOption: B\n{"})),
        ("too wide", papers(option("LETTER", (5001, 6400), (100, 100)), sizes=LETTER)),
        ("negative origin", papers(option("A4", (10, 10), (-1, 0)), sizes={9: "2100x2970"})),
        ("empty area", papers(option("A4", (0, 10), (0, 0)), sizes={9: "2100x2970"})),
        ("negative area", papers(option("A4", (10, -10), (0, 0)), sizes={9: "2100x2970"})),
        ("custom too tall", papers(option('"ZelCustom0"', (900, 901), (0, 100), page=(1000, 1000)))),
        ("custom fits", papers(option('"ZelCustom0"', (900, 900), (0, 100), page=(1000, 1000)))),
        ("custom without page", papers(option('"ZelCustom0"', (9, 9), (0, 0)))),
        ("no page entry", papers(option("LEGAL", (10, 10), (0, 0)), sizes=LETTER)),
        ("no PaperSizes", papers(option("LEGAL", (10, 10), (0, 0)))),
        ("unknown name", papers(option("LETTERS", (10, 10), (0, 0)), sizes=LETTER)),
        ("lower-case name", papers(option("letter", (10, 10), (0, 0)), sizes=LETTER)),
        ("no master units", papers(option("LETTER", (10, 10), (0, 0)), sizes=LETTER, units=None)),
        ("area without origin", papers(option("LETTER", (99999, 10)), sizes=LETTER)),
        ("keyword without a pair", papers(option("LETTER", None, (0, 0), extra="*PrintableArea: 10, 10"),
                                          sizes=LETTER)),
        ("origin not a pair", papers(option("LETTER", (10, 10), None, extra="*PrintableOrigin: PAIR(1 2)"),
                                     sizes=LETTER)),
        # The numbers of the text, as written.
        ("leading zeros and minus zero", papers(option("LETTER", ("0099999", "010"), ("-0", "007")), sizes=LETTER)),
        ("beyond 64 bits", papers(option("LETTER", ("123456789012345678901234567890", 1), (0, 0)), sizes=LETTER)),
        ("beyond 64 bits, negative origin",
         papers(option("LETTER", (1, 1), ("-99999999999999999999999", 0)), sizes=LETTER)),
        ("space inside PAIR", papers("*Option: LETTER\n*PrintableArea: PAIR( 9000 ,\t10 )\n"
                                     "*PrintableOrigin: PAIR(0,0)\n", sizes=LETTER)),
        ("the first good PAIR of the line", papers("*Option: LETTER\n*PrintableArea: PAIR(x, 1) PAIR(-, 2) "
                                                   "PAIR(9000, 3)\n*PrintableOrigin: PAIR(0, 0)\n", sizes=LETTER)),
        ("two keywords on one line", papers("*Option: LETTER\n*PrintableArea: PAIR(6000, 10) "
                                            "*PrintableOrigin: PAIR(1, 1)\n", sizes=LETTER)),
        ("the last keyword line counts", papers("*Option: LETTER\n*PrintableArea: PAIR(1, 1)\n"
                                                "*PrintableArea: PAIR(9000, 1)\n*PrintableOrigin: PAIR(0, 0)\n",
                                                sizes=LETTER)),
        ("keyword lines before any option", papers("*PrintableArea: PAIR(-5, 1)\n*PrintableOrigin: PAIR(0, 0)\n",
                                                   sizes=LETTER)),
        ("option line keywords are not read", papers("*Option: LETTER *PrintableArea: PAIR(-5, 1)\n"
                                                     "*PrintableOrigin: PAIR(0, 0)\n", sizes=LETTER)),
        ("carriage returns", papers(option("LETTER", (9000, 10), (0, 0)).replace("\n", "\r\n") + "}\r\n",
                                    sizes=LETTER)),
        ("white space around the name", papers("*Option: \t LETTER \t\r\n*PrintableArea: PAIR(9000, 1)\n"
                                               "*PrintableOrigin: PAIR(0, 0)\n", sizes=LETTER)),
        ("digits other than 0-9", papers("*Option: LETTER\n*PrintableArea: PAIR(\u0663, 4)\n"
                                         "*PrintableOrigin: PAIR(0, 0)\n", sizes=LETTER)),
        ("white space other than ASCII", papers("*Option: LETTER\n*PrintableArea: PAIR(\u00a09000, 4)\n"
                                                "*PrintableOrigin: PAIR(0, 0)\n", sizes=LETTER)),
        ("text names and non-ASCII option", papers(option("L\u00c9TTER \U0001d11e", (1, 1), (0, 0)), sizes=LETTER)),
        # How the record's own numbers read.
        ("master units as text with spaces", papers(option("LETTER", (9000, 1), (0, 0)), sizes=LETTER,
                                                    units=(" 1200 ", "+600"), units_kind="string")),
        ("master units not whole numbers",
         papers(option("LETTER", (9000, 1), (0, 0)), sizes=LETTER, units=("6_00", "\u0666\u0660\u0660"),
                units_kind="string")),
        ("master units beyond 64 bits", papers(option("LETTER", (1, 1), (0, 0)), sizes=LETTER,
                                               units=("1" + "0" * 30, "600"), units_kind="string")),
        ("negative master units", papers(option("LETTER", (1, 1), (0, 0)), sizes=LETTER,
                                         units=("-600", "600"), units_kind="string")),
        ("paper size forms", papers(option("LETTER", (1, 1), (0, 0)) + option("A4", (1, 1), (0, 0)) +
                                    option("A5", (1, 1), (0, 0)) + option("B5", (1, 1), (0, 0)),
                                    sizes={1: "+2159x2794", 9: "2100 x 2970", 11: "-1480x2100",
                                           13: "99999999999999999999999x2570"})),
        # The document's shape.
        ("raw name missing", document([record("Printer0000", {"GPDColor": "}"})])),
        ("raw name empty", document([record("Printer0000", {"GPDColor": "}"}, raw_name="")])),
        ("raw name with markup and other scripts",
         document([record("Printer0000", {"GPDColor": "}"}, raw_name="<b>&amp; \u05e9\u05dc\u05d5\u05dd \U0001f5a8")])),
        ("printer that is a value", document([element("Printer0000", "x"), record("Printer0001", {"GPDColor": "{"})])),
        ("fragment that is a set", document([record("Printer0000", {}, raw_name="S")[:-len("</Printer0000>")] +
                                             element("GPDColor", children=[element("a", "}")]) + "</Printer0000>"])),
        ("printers out of order", document([record("Printer0002", {"GPDColor": "}"}, raw_name="C"),
                                            record("Printer0000", {"GPDColor": "}"}, raw_name="A"),
                                            record("Printer0001", {"GPDColor": "}"}, raw_name="B")])),
        ("the last of two records of one name", document([record("Printer0000", {"GPDColor": "}"}, raw_name="A"),
                                                          record("Printer0000", {"GPDColor": "{"}, raw_name="B")])),
        ("another root", document([record("Printer0000", {"GPDColor": "}"}, raw_name="A")], root="Inventory")),
        ("many printers", document([record(f"Printer{i:04d}", {"GPDPaperBins": "{" * (i % 3)}, raw_name=f"P{i}")
                                    for i in range(40)])),
    ]
    return cases


def every_paper_name(check):
    """One standard option for each paper name, on a page of 1000 x 1000 tenths of a millimetre at
    1200 by 600 units, each printable area one unit too wide."""
    text = ""
    sizes = {}
    for paper_id, name in enumerate(check.STANDARD_PAPER_NAMES, 1):
        width = check.tenths_to_master_units(1000, 1200)
        text += option(name, (width, 10), (1, 0))
        sizes[paper_id] = "1000x1000"
    return document([record("Printer0000", {"GPDPaperSizes": text}, raw_name="All", units=("1200", "600"),
                            sizes=sizes)])


class Agreement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.check = load_module("check_gpd", ARGS.check)

    def assert_agree(self, path):
        # The script's main runs in this process (a Python start per inventory would cost more
        # than the checks themselves); its printed lines are what its command line prints.
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = self.check.main(["check-gpd.py", path])
        propset = subprocess.run([ARGS.propset, "check-gpd", path], capture_output=True)
        self.assertEqual(propset.stderr.decode(), "", path)
        self.assertEqual(propset.stdout.decode(), printed.getvalue(), path)
        self.assertEqual(propset.returncode, status, path)
        return printed.getvalue()

    def write(self, name, text):
        return inventories.write_utf16(os.path.join(self.work, name), text)

    def test_small_documents(self):
        failing = 0
        for index, (what, text) in enumerate(small_documents()):
            with self.subTest(what):
                out = self.assert_agree(self.write(f"case{index:02d}.xml", text))
                failing += not out.endswith(" 0 failures\n")
        # The table is meant to exercise the failure lines, not only the passing summary.
        self.assertGreater(failing, len(small_documents()) // 2)

    def test_every_standard_paper_name(self):
        out = self.assert_agree(self.write("every-name.xml", every_paper_name(self.check)))
        self.assertIn("option PENV_10_ROTATED: printable area", out)
        self.assertTrue(out.endswith(f"{len(self.check.STANDARD_PAPER_NAMES)} failures\n"), out[-200:])

    def test_the_cases_of_the_checks_own_tests(self):
        # check_gpd_test.py builds its inventories with these helpers; the same builders feed both.
        cases = load_module("check_gpd_test", ARGS.check_tests)
        good = cases.inventory(cases.printer("Office", {"GPDPaperSizes": cases.GOOD_PAPERS}, {1: "2159x2794"}))
        bad = cases.inventory(cases.printer("A", {"GPDResolutions": "*DefaultOption: Option1\n"
                                                                    "*DefaultOption: Option2\n{\n"}),
                              cases.printer("B", {}),
                              cases.printer("C", {"GPDPaperSizes": cases.custom_option(0, (1000, 1000), (900, 901),
                                                                                         (0, 100))}))
        self.assert_agree(self.write("tests-good.xml", good))
        self.assert_agree(self.write("tests-bad.xml", bad))

    def test_inventories_of_the_example_printers(self):
        for name in sorted(os.listdir(ARGS.examples)):
            if not name.endswith(".json"):
                continue
            with self.subTest(name):
                folder = os.path.join(self.work, "examples-" + name[:-5])
                path = inventories.harvest(ARGS.harvestor, folder, fixture=os.path.join(ARGS.examples, name))
                self.assert_agree(path)

    def test_inventory_of_many_generated_printers(self):
        if not ARGS.make_fixture:
            self.skipTest("no fixture generator given")
        fixture = os.path.join(self.work, "generated.json")
        subprocess.run([sys.executable, ARGS.make_fixture, "60", fixture, "--seed", "18"], check=True,
                       capture_output=True)
        path = inventories.harvest(ARGS.harvestor, os.path.join(self.work, "generated"), fixture=fixture)
        out = self.assert_agree(path)
        self.assertTrue(out.startswith("60 printers") or "\n60 printers" in out, out[-200:])

    def test_inventory_of_a_cups_server(self):
        if not ARGS.cups_socket:
            self.skipTest("no CUPS server given")
        path = inventories.harvest(ARGS.harvestor, os.path.join(self.work, "cups"), cups_socket=ARGS.cups_socket)
        self.assert_agree(path)


def parse_arguments(argv):
    parser = argparse.ArgumentParser()
    for name in ("--propset", "--check", "--check-tests", "--harvestor", "--examples", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--make-fixture")
    parser.add_argument("--cups-socket")
    known, rest = parser.parse_known_args(argv)
    for name, value in vars(known).items():
        if value and name != "cups_socket":
            setattr(known, name, os.path.abspath(value))
    return known, rest


if __name__ == "__main__":
    ARGS, rest = parse_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + rest)
