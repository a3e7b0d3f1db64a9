#!/usr/bin/env python3
"""Tests of the comparison of a Linux and a Wine inventory: a small printer made to agree, then
changed one way at a time, each change either one of the known differences or a failure.

Usage: compare_with_wine_test.py PATH_TO_compare-with-wine.py
"""

import copy
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

COMPARE = None

PPD = """*PPD-Adobe: "4.3"
*LanguageEncoding: ISOLatin1
*ModelName: "Test Laser"
*ColorDevice: False
*LandscapeOrientation: Plus90
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *InputSlot: PickOne
*DefaultInputSlot: Auto
*InputSlot Tray1/Tray 1: ""
*InputSlot Auto/Auto Select: ""
*CloseUI: *InputSlot
*OpenUI *Resolution: PickOne
*DefaultResolution: 300dpi
*Resolution 300dpi/300 dpi: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 203dpi/203 dpi: "<</HWResolution[203 203]>>setpagedevice"
*CloseUI: *Resolution
"""

# What both sides report for the PPD above when they agree everywhere.
RECORD = {
    "RawName": "test", "Name": "test", "Comment": "test", "Location": "", "PrinterDatatype": "NT EMF 1.008",
    "OriginalDriverName": "Test Laser", "Collate": "0", "Duplex": "0", "Copies": "9999", "Colordevice": "0",
    "Orientation": "90", "Staple": "0", "MaxExtent": str((2970 << 16) | 2159), "MinExtent": str((2794 << 16) | 2100),
    "GPDMasterUnitX": "600", "GPDMasterUnitY": "600", "DefaultPaperSize": "9", "DefaultPaperBin": "7",
    "PaperNames": {"Paper_1": "US Letter", "Paper_9": "A4"},
    "PaperSizes": {"Paper_1": "2159x2794", "Paper_9": "2099x2970"},
    "Bins": {"Bin_256": "Tray 1", "Bin_7": "Auto Select"},
    "Resolutions": {"Resolution0000": "300x300"},
    "Nup": {f"Nup{i:04d}": n for i, n in enumerate(["1", "2", "4", "6", "9", "16"])},
    "MediaReady": {"MediaReady0000": "A4"},
    "DevMode": {"dmPaperSize": "9", "dmOrientation": "1", "dmCopies": "1", "dmScale": "100", "dmDefaultSource": "7",
                "dmPrintQuality": "300", "dmYResolution": "300", "dmColor": "1", "dmFormName": "A4",
                "dmNup": "1"},
}
# Paper geometry at 300 dpi in master units of 600: id -> (printable w, h, origin x, y).
DUMP = {1: (4800, 6300, 100, 100), 9: (4758, 6815, 100, 100)}


def xml_of(records):
    def value(name, text):
        return f'<{name} dt:dt="string">{escape(text)}</{name}>'

    printers = []
    for number, record in enumerate(records):
        entries = []
        for key in sorted(record):
            item = record[key]
            if isinstance(item, dict):
                entries.append(f"<{key}>" + "".join(value(k, v) for k, v in sorted(item.items())) + f"</{key}>")
            else:
                entries.append(value(key, item))
        printers.append(f"<Printer{number:04d}>{''.join(entries)}</Printer{number:04d}>")
    return f'<PrintersInfo xmlns:dt="urn:schemas-microsoft-com:datatypes"><Printers>{"".join(printers)}</Printers></PrintersInfo>'


def write_side(folder, record, dump):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "nuvprintersdata.xml"), "wb") as stream:
        stream.write(xml_of([record]).encode("utf-16-le"))
    names = record["PaperNames"]
    with open(os.path.join(folder, "test.standardpapers"), "w") as stream:
        for paper, (w, h, x, y) in sorted(dump.items()):
            stream.write(f"300, 300, {paper}, {names[f'Paper_{paper}']}, {w}, {h}, {x}, {y}\n")
    open(os.path.join(folder, "test.custompapers"), "w").close()


def compare(ours, wine, ours_dump=DUMP, wine_dump=DUMP, ppd=PPD):
    with tempfile.TemporaryDirectory() as folder:
        write_side(os.path.join(folder, "linux"), ours, ours_dump)
        write_side(os.path.join(folder, "wine"), wine, wine_dump)
        os.makedirs(os.path.join(folder, "ppd"))
        with open(os.path.join(folder, "ppd", "test.ppd"), "w", encoding="latin-1") as stream:
            stream.write(ppd)
        result = subprocess.run([sys.executable, COMPARE, os.path.join(folder, "linux"), os.path.join(folder, "wine"),
                                 os.path.join(folder, "ppd")], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        return result.returncode, result.stdout


def changed(**changes):
    """RECORD with top-level values replaced; a dict value merges into the child (None removes)."""
    record = copy.deepcopy(RECORD)
    for key, value in changes.items():
        if isinstance(value, dict):
            child = record.setdefault(key, {})
            for name, text in value.items():
                if text is None:
                    child.pop(name, None)
                else:
                    child[name] = text
        elif value is None:
            record.pop(key, None)
        else:
            record[key] = value
    return record


class CompareWithWineTest(unittest.TestCase):
    def test_identical_inventories_agree(self):
        code, output = compare(RECORD, RECORD)
        self.assertEqual(code, 0, output)
        self.assertNotIn("differs", output)
        self.assertIn("0 unexplained differences", output)

    def test_known_differences_pass_and_are_named(self):
        cases = [
            ("W1", changed(PaperSizes={"Paper_9": "2098x2969"}), DUMP),
            ("W2", RECORD, {1: (4800, 6300, 98, 98), 9: (4760, 6817, 98, 98)}),
            ("W5", changed(Bins={"Bin_15": "Automatically Select", "Bin_257": "Auto Select", "Bin_7": None}), DUMP),
            ("W8", changed(Resolutions={"Resolution0001": "20x3"}), DUMP),
            ("W12", changed(DevMode={"dmColor": "2"}), DUMP),
            ("W15", changed(Nup=None, DevMode={"dmNup": None}), DUMP),
            ("W16", changed(Staple="4294967295"), DUMP),
            ("W18", changed(OriginalDriverName="test"), DUMP),
        ]
        for key, wine, wine_dump in cases:
            with self.subTest(key):
                code, output = compare(RECORD, wine, wine_dump=wine_dump)
                self.assertEqual(code, 0, output)
                self.assertIn(key, output.split("Known differences seen:")[0])

    def test_other_differences_fail(self):
        cases = [
            ("copies", changed(Copies="99"), DUMP),
            ("a paper two tenths of a millimetre smaller", changed(PaperSizes={"Paper_9": "2097x2970"}), DUMP),
            ("a paper larger", changed(PaperSizes={"Paper_9": "2100x2970"}), DUMP),
            ("a paper missing", changed(PaperNames={"Paper_1": None}, PaperSizes={"Paper_1": None}), {9: DUMP[9]}),
            ("a paper under another standard id", changed(PaperNames={"Paper_1": None, "Paper_2": "US Letter"},
                                                          PaperSizes={"Paper_1": None, "Paper_2": "2159x2794"}),
             {2: DUMP[1], 9: DUMP[9]}),
            ("a printable area three pixels narrower", RECORD, {1: (4788, 6300, 100, 100), 9: DUMP[9]}),
            ("a bin renamed", changed(Bins={"Bin_256": "Tray One"}), DUMP),
            ("a resolution no keyword explains", changed(Resolutions={"Resolution0001": "150x150"}), DUMP),
            ("duplex", changed(Duplex="1"), DUMP),
            ("color device", changed(Colordevice="1"), DUMP),
            ("orientation where the PPD says Plus90", changed(Orientation="270"), DUMP),
            ("default paper", changed(DefaultPaperSize="1", DevMode={"dmPaperSize": "1"}), DUMP),
            ("comment", changed(Comment="elsewhere"), DUMP),
            ("monochrome where we say color", RECORD, DUMP),
        ]
        for what, wine, wine_dump in cases:
            with self.subTest(what):
                ours = RECORD
                if what == "monochrome where we say color":
                    ours = changed(DevMode={"dmColor": "2"})
                    wine = changed(DevMode={"dmColor": "1"})
                code, output = compare(ours, wine, wine_dump=wine_dump)
                self.assertEqual(code, 1, output)
                self.assertIn("FAIL", output)

    def test_printer_on_one_side_only_fails_without_a_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            write_side(os.path.join(folder, "linux"), RECORD, DUMP)
            other = changed(RawName="other", Name="other")
            write_side(os.path.join(folder, "wine"), other, {})
            os.makedirs(os.path.join(folder, "ppd"))
            for name in ("test", "other"):
                with open(os.path.join(folder, "ppd", f"{name}.ppd"), "w") as stream:
                    stream.write(PPD)
            result = subprocess.run([sys.executable, COMPARE, os.path.join(folder, "linux"),
                                     os.path.join(folder, "wine"), os.path.join(folder, "ppd")],
                                    stdout=subprocess.PIPE, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("other: recorded in Wine's only: FAIL", result.stdout)
            self.assertIn("test: recorded in ours only: FAIL", result.stdout)


if __name__ == "__main__":
    COMPARE = sys.argv.pop(1)
    unittest.main()
