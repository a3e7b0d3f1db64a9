#!/usr/bin/env python3
"""Tests of the GPD fragment check: small inventories with one fault each.

Usage: check_gpd_test.py PATH_TO_check-gpd.py
"""

import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

CHECK = None


def standard_option(name, width, height, x, y):
    return (f"*Option: {name}\n{{\n*rcNameID: =RCID_DMPAPER_SYSTEM_NAME\n*PrintableArea: PAIR({width}, {height})\n"
            f"*PrintableOrigin: PAIR({x}, {y})\n*Command: CmdSelect\n{{\n*Order: DOC_SETUP.10\n*Cmd: \"\"\n}}\n}}\n\n")


def custom_option(number, page, area, origin):
    return (f"*Option: \"ZelCustom{number}\"\n{{\n*rcNameID: RESDLL.ZELRES.{number}\n"
            f"*PageDimensions: PAIR({page[0]}, {page[1]})\n*PrintableArea: PAIR({area[0]}, {area[1]})\n"
            f"*PrintableOrigin: PAIR({origin[0]}, {origin[1]})\n*Command: CmdSelect\n{{\n*Order: DOC_SETUP.10\n"
            f"*Cmd: \"\"\n}}\n}}\n\n")


# Letter as a 600-unit driver reports it: a page of 5100 x 6600 master units.
GOOD_PAPERS = ("*DefaultOption: LETTER\n" + standard_option("LETTER", 4900, 6400, 100, 100) +
               custom_option(0, (2362, 3543), (2162, 3343), (100, 100)))


def printer(raw_name, fragments, paper_sizes=None, master=(600, 600)):
    entries = [f'<GPDMasterUnitX dt:dt="ui4">{master[0]}</GPDMasterUnitX>',
               f'<GPDMasterUnitY dt:dt="ui4">{master[1]}</GPDMasterUnitY>',
               f'<RawName dt:dt="string">{escape(raw_name)}</RawName>']
    for name, text in fragments.items():
        entries.append(f'<{name} dt:dt="string">{escape(text)}</{name}>')
    if paper_sizes is not None:
        sizes = "".join(f'<Paper_{paper_id} dt:dt="string">{size}</Paper_{paper_id}>'
                        for paper_id, size in paper_sizes.items())
        entries.append(f"<PaperSizes>{sizes}</PaperSizes>")
    return "".join(sorted(entries))


def inventory(*printers):
    body = "".join(f"<Printer{index:04d}>{text}</Printer{index:04d}>" for index, text in enumerate(printers))
    printers_element = f"<Printers>{body}</Printers>" if printers else ""
    return f'<PrintersInfo xmlns:dt="urn:schemas-microsoft-com:datatypes">{printers_element}</PrintersInfo>'


class CheckGpd(unittest.TestCase):
    def run_check(self, xml_text=None, raw=None):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "nuvprintersdata.xml")
            with open(path, "wb") as stream:
                stream.write(raw if raw is not None else xml_text.encode("utf-16-le"))
            result = subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True)
        lines = result.stdout.splitlines()
        self.assertTrue(lines, "the check prints at least its summary")
        return result.returncode, lines[:-1], lines[-1]

    def test_sound_fragments_pass(self):
        status, failures, summary = self.run_check(inventory(printer("Office", {
            "GPDPaperSizes": GOOD_PAPERS,
            "GPDOrientation": "*DefaultOption: PORTRAIT\n*Option: PORTRAIT\n{\n}*Option: LANDSCAPE_CC90\n{\n}",
            "GPDCollate": ""}, {1: "2159x2794"})))
        self.assertEqual((status, failures), (0, []))
        self.assertEqual(summary, "1 printers, 3 GPD fragments checked, 0 failures")

    def test_each_fault_is_named_with_printer_and_fragment(self):
        cases = [
            ("unbalanced", {"GPDDuplex": "*Feature: Duplex\n{\n*Option: NONE\n{\n}\n"}, None,
             "Lab: GPDDuplex: 1 brace(s) left open"),
            ("closing first", {"GPDColor": "}\n{\n"}, None, "Lab: GPDColor: '}' without an open brace on line 1"),
            ("two defaults", {"GPDPaperBins": "*DefaultOption: Bin2\n*DefaultOption: Bin1\n"}, None,
             "Lab: GPDPaperBins: 2 *DefaultOption lines"),
            ("standard too wide", {"GPDPaperSizes": standard_option("LETTER", 5001, 6400, 100, 100)},
             {1: "2159x2794"}, "Lab: GPDPaperSizes: option LETTER: printable area 5001 x 6400 at (100, 100) "
                               "leaves the page 5100 x 6600"),
            ("negative origin", {"GPDPaperSizes": standard_option("A4", 100, 100, -1, 0)}, {9: "2100x2970"},
             "Lab: GPDPaperSizes: option A4: printable area 100 x 100 at (-1, 0) leaves the page 4960 x 7015"),
            ("empty area", {"GPDPaperSizes": standard_option("A4", 0, 100, 0, 0)}, {9: "2100x2970"},
             "Lab: GPDPaperSizes: option A4: printable area 0 x 100 is empty"),
            ("custom too tall", {"GPDPaperSizes": custom_option(0, (1000, 1000), (900, 901), (0, 100))}, None,
             'Lab: GPDPaperSizes: option "ZelCustom0": printable area 900 x 901 at (0, 100) '
             "leaves the page 1000 x 1000"),
            ("no page for a standard option", {"GPDPaperSizes": standard_option("LEGAL", 10, 10, 0, 0)},
             {1: "2159x2794"}, "Lab: GPDPaperSizes: option LEGAL: no PaperSizes entry Paper_5 to find its page"),
            ("unknown standard name", {"GPDPaperSizes": standard_option("LETTERS", 10, 10, 0, 0)}, {1: "2159x2794"},
             "Lab: GPDPaperSizes: option LETTERS: not a standard paper name"),
        ]
        for what, fragments, sizes, expected in cases:
            with self.subTest(what):
                status, failures, summary = self.run_check(inventory(printer("Lab", fragments, sizes)))
                self.assertEqual(status, 1)
                self.assertEqual(failures, [expected])
                self.assertTrue(summary.endswith(", 1 failures"), summary)

    def test_standard_pages_follow_the_master_units(self):
        # At 1200 x 600 units Letter is 10200 x 6600: an area that fits only the wider page.
        fragments = {"GPDPaperSizes": standard_option("LETTER", 9800, 6400, 200, 100)}
        status, failures, _ = self.run_check(inventory(printer("P", fragments, {1: "2159x2794"}, (1200, 600))))
        self.assertEqual((status, failures), (0, []))
        status, failures, _ = self.run_check(inventory(printer("P", fragments, {1: "2159x2794"}, (600, 600))))
        self.assertEqual(status, 1)

    def test_failures_of_every_printer_are_counted(self):
        bad = {"GPDResolutions": "*DefaultOption: Option1\n*DefaultOption: Option2\n{\n"}
        status, failures, summary = self.run_check(inventory(printer("A", bad), printer("B", {}), printer("C", bad)))
        self.assertEqual(status, 1)
        self.assertEqual([line.split(":")[0] for line in failures], ["A", "A", "C", "C"])
        self.assertEqual(summary, "3 printers, 2 GPD fragments checked, 4 failures")

    def test_an_inventory_without_printers_passes(self):
        status, failures, summary = self.run_check(inventory())
        self.assertEqual((status, failures, summary), (0, [], "0 printers, 0 GPD fragments checked, 0 failures"))

    def test_an_unreadable_inventory_fails(self):
        for what, raw in [("not XML", "plain text".encode("utf-16-le")), ("odd length", b"<\x00A")]:
            with self.subTest(what):
                status, failures, summary = self.run_check(raw=raw)
                self.assertEqual((status, failures), (1, []))
                self.assertIn("cannot read the inventory", summary)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    CHECK = sys.argv.pop(1)
    unittest.main()
