#!/usr/bin/env python3
"""The report in a real browser: Debian's chromium, headless, renders the report of an inventory;
its DOM must hold every printer of the inventory with one figure per paper (a printable area for
each paper the GPD text offers) and an index that links to each, and its screenshot must not be
blank.

usage: browser_test.py --propset P --harvestor H --check CHECK_GPD --fixture EXAMPLES.json --work DIR
                       [--cups-socket SOCKET] [--chromium PROGRAM] [--keep-screenshot PNG]

Exit code 77 when there is no chromium to run (CTest reports the test as skipped).
"""

import argparse
import html.parser
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inventories  # noqa: E402

ARGS = None
SKIPPED = 77
# A private browser: no sandbox (we may be root), no GPU, and nothing that reaches the network.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--mute-audio"]


def load_module(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run_chromium(url, profile, *flags):
    command = [ARGS.chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *flags, url]
    result = subprocess.run(command, capture_output=True, timeout=180)
    if result.returncode != 0:
        raise AssertionError(f"chromium exited with {result.returncode}: {result.stderr.decode()[-2000:]}")
    return result.stdout.decode("utf-8")


class ReportDom(html.parser.HTMLParser):
    """What the dumped DOM shows of the report: per printer its heading and its figures. A figure's
    drawing is a symbol of the document's shared drawings, which holds a printable area or not."""

    def __init__(self):
        super().__init__()
        self.rows = []          # data-entry of each row of the printers table
        self.sections = []      # {"entry", "name", "figures", "svgs", "uses"}
        self.printer_count = None
        self.scripts = 0
        self.index = []         # the targets of the index's links
        self.ids = set()
        self._symbols = {}      # symbol id -> whether it draws a printable area
        self._symbol = None
        self._in_heading = False
        self._in_count = False
        self._in_index = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        classes = (attributes.get("class") or "").split()
        section = self.sections[-1] if self.sections else None
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "script":
            self.scripts += 1
        elif tag == "symbol":
            self._symbol = attributes.get("id")
            self._symbols[self._symbol] = False
        elif tag == "rect" and "printable" in classes and self._symbol is not None:
            self._symbols[self._symbol] = True
        elif tag == "nav" and "index" in classes:
            self._in_index = True
        elif tag == "a" and self._in_index:
            self.index.append(attributes.get("href"))
        elif tag == "tr" and "printer-row" in classes:
            self.rows.append(attributes.get("data-entry"))
        elif tag == "details" and "printer" in classes:
            self.sections.append({"entry": attributes.get("data-entry"), "name": "", "figures": 0, "svgs": 0,
                                  "uses": []})
        elif tag == "h2" and section is not None:
            self._in_heading = True
        elif tag == "figure" and "paper" in classes and section is not None:
            section["figures"] += 1
        elif tag == "svg" and section is not None and "drawings" not in classes:
            section["svgs"] += 1
        elif tag == "use" and section is not None and self._symbol is None:
            section["uses"].append((attributes.get("href") or "").lstrip("#"))
        elif tag == "span" and attributes.get("id") == "printer-count":
            self._in_count = True

    def printable(self, section):
        """How many of the section's figures draw a printable area (the symbols come at the end)."""
        return sum(self._symbols.get(symbol, False) for symbol in section["uses"])

    def handle_endtag(self, tag):
        if tag == "h2":
            self._in_heading = False
        if tag == "span":
            self._in_count = False
        if tag == "symbol":
            self._symbol = None
        if tag == "nav":
            self._in_index = False

    def handle_data(self, data):
        if self._in_heading:
            self.sections[-1]["name"] += data
        if self._in_count:
            self.printer_count = int(data)


def expected_printers(check, inventory):
    """Per record of the inventory, read with check-gpd.py's reader: its name, its papers (the
    driver's paper ids) and the papers its GPD text offers with a printable area."""
    root = check.read_inventory(inventory)
    printers = check.last_child(root, "Printers")
    result = []
    for element in check.entries(printers) if printers is not None else []:
        record = check.PrinterRecord(element)
        ids = set()
        for listing in ("PaperSizes", "PaperNames"):
            child = check.last_child(element, listing)
            if child is not None:
                ids.update(entry.tag for entry in child)
        offered = 0
        for option in check.paper_options(check.child_text(element, "GPDPaperSizes") or ""):
            area, origin = option.get("PrintableArea"), option.get("PrintableOrigin")
            if not area or not origin or area[0] <= 0 or area[1] <= 0:
                continue
            page = option.get("PageDimensions") if option["name"].startswith('"') else \
                record.standard_page(option["name"])[0]
            offered += page is not None
        result.append({"entry": element.tag, "name": check.child_text(element, "Name"), "papers": len(ids),
                       "offered": offered})
    return result


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlace, decoded with zlib alone: one
    bytes object per row."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG file")
    position, compressed, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise AssertionError(f"unexpected PNG form: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(b"".join(compressed))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def colour_counts(path):
    width, height, channels, rows = png_pixels(path)
    counts = {}
    for row in rows:
        for x in range(0, width * channels, channels):
            pixel = row[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    return width * height, counts


class ReportInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.check = load_module("check_gpd", ARGS.check)
        cls.timings = []

    @classmethod
    def tearDownClass(cls):
        for what, seconds in cls.timings:
            print(f"{what}: {seconds:.1f} s", file=sys.stderr)

    def render(self, name, inventory, screenshot=True):
        folder = os.path.join(ARGS.work, name)
        os.makedirs(folder, exist_ok=True)
        report = os.path.join(folder, "report.html")
        # Run where the inventory lies, as a user would: the report names it "nuvprintersdata.xml".
        subprocess.run([ARGS.propset, "report", os.path.basename(inventory), report], check=True,
                       cwd=os.path.dirname(inventory))
        started = time.monotonic()
        dom = run_chromium("file://" + report, os.path.join(folder, "profile-dom"), "--dump-dom")
        picture = None
        if screenshot:
            picture = os.path.join(folder, "screenshot.png")
            run_chromium("file://" + report, os.path.join(folder, "profile-shot"), f"--screenshot={picture}",
                         "--window-size=1024,768")
        self.timings.append((f"chromium on the {name} report", time.monotonic() - started))
        return dom, picture

    def check_report(self, name, inventory):
        dom, screenshot = self.render(name, inventory)
        parsed = ReportDom()
        parsed.feed(dom)
        expected = expected_printers(self.check, inventory)
        self.assertTrue(expected, "the inventory holds printers")
        self.assertEqual(parsed.scripts, 0)
        self.assertEqual(parsed.printer_count, len(expected))
        self.assertEqual(parsed.rows, [printer["entry"] for printer in expected])
        shown = [(s["entry"], s["name"], s["figures"], s["svgs"], parsed.printable(s)) for s in parsed.sections]
        wanted = [(p["entry"], p["name"], p["papers"], p["papers"], p["offered"]) for p in expected]
        self.assertEqual(shown, wanted)
        # The index links to every printer, in the inventory's order.
        self.assertEqual(parsed.index, [f"#printer-{i + 1}" for i in range(len(expected))])
        self.assertTrue(all(target[1:] in parsed.ids for target in parsed.index))

        pixels, counts = colour_counts(screenshot)
        background = max(counts.values())
        self.assertGreaterEqual(len(counts), 16, "a blank or nearly blank screenshot")
        self.assertLess(background / pixels, 0.97, "one colour fills the screenshot")
        return screenshot

    def test_report_of_the_example_printers(self):
        inventory = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "examples-inventory"),
                                        fixture=ARGS.fixture)
        self.check_report("examples", inventory)
        if ARGS.keep_screenshot:
            # The picture for the documentation: the top, the table and the first printer opened.
            folder = os.path.join(ARGS.work, "examples")
            with open(os.path.join(folder, "report.html"), encoding="utf-8") as stream:
                page = stream.read().replace('<details class="printer"', '<details open class="printer"', 1)
            with open(os.path.join(folder, "opened.html"), "w", encoding="utf-8") as stream:
                stream.write(page)
            run_chromium("file://" + os.path.join(folder, "opened.html"), os.path.join(folder, "profile-doc"),
                         f"--screenshot={ARGS.keep_screenshot}", "--window-size=1400,1500")

    def test_names_are_shown_as_text(self):
        # Markup, right-to-left and non-BMP names, a record without GPD text, and one whose GPD
        # text fails its checks: the browser shows each name as it is, and builds no element of it.
        names = ["<b>Bold</b> & \"quoted\" <script>x</script>", "\u05de\u05d3\u05e4\u05e1\u05ea \u05e7\u05d5\u05de\u05d4 2",
                 "Plotter \U0001F5A8 \U0001D11E"]
        records = []
        for index, name in enumerate(names):
            children = [inventories.element("Name", name), inventories.element("RawName", name),
                        inventories.element("PaperSizes", children=[inventories.element("Paper_9", "2100x2970")])]
            if index == 2:
                children.append(inventories.element("GPDColor", "}"))
            records.append(inventories.element(f"Printer{index:04d}", children=sorted(children)))
        folder = os.path.join(ARGS.work, "names-inventory")
        os.makedirs(folder, exist_ok=True)
        inventory = inventories.write_utf16(os.path.join(folder, "nuvprintersdata.xml"),
                                            inventories.document(records))
        dom, _ = self.render("names", inventory, screenshot=False)
        parsed = ReportDom()
        parsed.feed(dom)
        self.assertEqual([section["name"] for section in parsed.sections], names)
        self.assertEqual(parsed.scripts, 0)
        self.assertNotIn("<b>Bold", dom)
        self.assertIn("&lt;b&gt;Bold&lt;/b&gt;", dom)
        self.assertIn("\u2717 1 failure", dom)
        self.assertEqual(dom.count("no fragments"), 2)

    def test_report_of_a_cups_server(self):
        if not ARGS.cups_socket:
            self.skipTest("no CUPS server given")
        inventory = inventories.harvest(ARGS.harvestor, os.path.join(ARGS.work, "cups-inventory"),
                                        cups_socket=ARGS.cups_socket)
        self.check_report("cups", inventory)


def parse_arguments(argv):
    parser = argparse.ArgumentParser()
    for name in ("--propset", "--harvestor", "--check", "--fixture", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--cups-socket")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--keep-screenshot")
    known, rest = parser.parse_known_args(argv)
    for name in ("propset", "harvestor", "check", "fixture", "work", "keep_screenshot"):
        if getattr(known, name):
            setattr(known, name, os.path.abspath(getattr(known, name)))
    return known, rest


if __name__ == "__main__":
    ARGS, rest = parse_arguments(sys.argv[1:])
    if not ARGS.chromium or not os.access(ARGS.chromium, os.X_OK):
        print("chromium is not installed (scripts/install-deps.sh installs it)", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0]] + rest)
