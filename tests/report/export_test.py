#!/usr/bin/env python3
"""propset export read back by what its users read it with: Python's csv module, LibreOffice's
import (where LibreOffice is installed; the test says so and passes over it otherwise) and jq.

usage: export_test.py --propset P --harvestor H --fixture EXAMPLES.json --work DIR
"""

import argparse
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inventories  # noqa: E402

ARGS = None
# Names that a spreadsheet import gets wrong unless the quoting is right.
AWKWARD_NAMES = ['Finance, 3rd floor', 'The "big" one', "Two\nlines", "B\u00fcro \u5370\u5237\u6a5f \u2013 caf\u00e9",
                 "=1+2"]


def awkward_inventory(folder):
    records = []
    for index, name in enumerate(AWKWARD_NAMES):
        children = [inventories.element("Name", name), inventories.element("RawName", name),
                    inventories.element("Location", f"Room {index}, wing \"{index}\""),
                    inventories.element("Colordevice", index % 2, kind="ui4"),
                    inventories.element("PaperSizes", children=[inventories.element("Paper_9", "2100x2970")]),
                    inventories.element("PaperNames", children=[inventories.element("Paper_9", "A4")])]
        records.append(inventories.element(f"Printer{index:04d}", children=sorted(children)))
    os.makedirs(folder, exist_ok=True)
    return inventories.write_utf16(os.path.join(folder, "nuvprintersdata.xml"), inventories.document(records))


class ExportReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.examples = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "examples"), fixture=ARGS.fixture)
        cls.awkward = awkward_inventory(os.path.join(ARGS.work, "awkward"))

    def export(self, *arguments):
        result = subprocess.run([ARGS.propset, "export", *arguments], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")
        return result.stdout

    def rows(self, data):
        self.assertTrue(data.endswith(b"\r\n"), "RFC 4180 rows end in CR LF")
        return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))

    def test_printer_rows_read_back_with_the_csv_module(self):
        for inventory in (self.examples, self.awkward):
            with self.subTest(inventory=inventory):
                rows = self.rows(self.export("--csv", inventory))
                printers = json.loads(self.export("--json", inventory))["printers"]
                self.assertEqual(rows[0][:4], ["Printer", "Raw name", "Driver", "Location"])
                self.assertEqual(len(rows), 1 + len(printers))
                self.assertTrue(all(len(row) == len(rows[0]) for row in rows))
                self.assertEqual([row[0] for row in rows[1:]], [printer["name"] for printer in printers])
                self.assertEqual([row[3] for row in rows[1:]], [printer["location"] or "" for printer in printers])
        self.assertEqual([row[0] for row in self.rows(self.export("--csv", self.awkward))[1:]], AWKWARD_NAMES)

    def test_paper_rows_per_resolution(self):
        printers = json.loads(self.export("--json", "--all-resolutions", self.examples))["printers"]
        default = self.rows(self.export("--papers", self.examples))
        every = self.rows(self.export("--papers", "--all-resolutions", self.examples))
        header = default[0]
        self.assertEqual(header, every[0])
        self.assertEqual(len(default) - 1, sum(len(printer["papers"]) for printer in printers))
        self.assertEqual(len(every) - 1, sum(len(paper["resolutions"]) for printer in printers
                                             for paper in printer["papers"]))
        self.assertGreater(len(every), len(default))
        column = {name: header.index(name) for name in header}
        for row in every[1:]:
            width, left = float(row[column["Printable width (mm)"]]), float(row[column["Printable left (mm)"]])
            self.assertGreater(width, 0)
            self.assertLessEqual(left + width, float(row[column["Width (mm)"]]) + 0.01, row)

    def test_printers_on_one_dump_file_name_keep_their_own_geometry(self):
        # "a/b", "a\\b" and "a_b" all make "a_b": harvestor gives the later ones "a_b (2)", "a_b (3)",
        # and the export must read each printer's own files.
        with open(ARGS.fixture, encoding="utf-8") as stream:
            model = json.load(stream)["printers"][0]
        resolutions = {"a/b": [600, 600], "a\\b": [300, 300], "a_b": [1200, 1200]}
        printers = []
        for name, dpi in resolutions.items():
            printer = json.loads(json.dumps(model))
            printer["name"] = name
            printer["capabilities"]["DC_ENUMRESOLUTIONS"] = [dpi]
            printers.append(printer)
        folder = os.path.join(ARGS.work, "one-dump-name")
        os.makedirs(folder, exist_ok=True)
        fixture = os.path.join(folder, "printers.json")
        with open(fixture, "w", encoding="utf-8") as stream:
            json.dump({"printers": printers}, stream)
        inventory = inventories.harvest(ARGS.harvestor, folder, fixture=fixture)
        self.assertTrue(os.path.exists(os.path.join(folder, "a_b (3).standardpapers")))
        exported = json.loads(self.export("--json", "--all-resolutions", inventory))["printers"]
        for printer in exported:
            with self.subTest(printer=printer["rawName"]):
                seen = {tuple(resolution["dpi"]) for paper in printer["papers"] for resolution in paper["resolutions"]}
                self.assertEqual(seen, {tuple(resolutions[printer["rawName"]])})

    def test_json_for_jq(self):
        data = self.export("--json", self.examples)
        def jq(program):
            result = subprocess.run(["jq", "-r", program], input=data, capture_output=True, check=True)
            return result.stdout.decode().splitlines()
        printers = json.loads(data)["printers"]
        self.assertEqual(jq(".printers[].name"), [printer["name"] for printer in printers])
        self.assertEqual(jq("[.printers[] | select(.colour)] | length"), [str(sum(bool(p["colour"]) for p in printers))])
        self.assertEqual(jq('.printers[0].papers[0] | has("type")'), ["false"])
        self.assertEqual(jq(".printers[0].papers[0].widthMm | type"), ["number"])

    def test_libreoffice_import(self):
        office = shutil.which("soffice") or shutil.which("libreoffice")
        if not office:
            self.skipTest("LibreOffice is not installed")
        source = os.path.join(ARGS.work, "awkward.csv")
        with open(source, "wb") as stream:
            stream.write(self.export("--csv", self.awkward))
        out = os.path.join(ARGS.work, "office")
        # Import as comma-separated UTF-8 (76) with '"' quotes, every column as text, and write it
        # back as CSV: what LibreOffice read is what it writes.
        subprocess.run([office, "--headless", f"-env:UserInstallation=file://{ARGS.work}/office-profile",
                        "--infilter=CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2/6/2/7/2/8/2/9/2/10/2/11/2/12/2/13/2/14/2/15/2/16/2/17/2",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true", "--outdir", out,
                        source], check=True, capture_output=True, timeout=300)
        with open(os.path.join(out, "awkward.csv"), encoding="utf-8", newline="") as stream:
            imported = list(csv.reader(stream))
        self.assertEqual(imported, self.rows(self.export("--csv", self.awkward)))


def parse_arguments(argv):
    parser = argparse.ArgumentParser()
    for name in ("--propset", "--harvestor", "--fixture", "--work"):
        parser.add_argument(name, required=True)
    known, rest = parser.parse_known_args(argv)
    for name in ("propset", "harvestor", "fixture", "work"):
        setattr(known, name, os.path.abspath(getattr(known, name)))
    return known, rest


if __name__ == "__main__":
    ARGS, rest = parse_arguments(sys.argv[1:])
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
