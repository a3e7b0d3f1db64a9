#!/usr/bin/env python3
"""Checks the GPD fragments of a printer inventory written by harvestor.

Usage: check-gpd.py [INVENTORY]     (default: nuvprintersdata.xml in the current folder)

The inventory is UTF-16LE XML. For every printer record and each of its fragments GPDPaperSizes,
GPDPaperBins, GPDResolutions, GPDCollate, GPDDuplex, GPDColor and GPDOrientation it checks:

- braces balance: no '}' closes more than was opened, and every '{' is closed;
- at most one *DefaultOption line;
- in GPDPaperSizes, every option that gives *PrintableArea and *PrintableOrigin lies inside its
  page: origin not negative, area positive, origin plus area within the page. A custom option's
  page is its *PageDimensions; a standard option's page is the driver's size of that paper, the
  record's "PaperSizes" entry "Paper_<id>" ("WxL" in tenths of a millimetre), converted to master
  units with GPDMasterUnitX/Y the way the collector converts it. An option whose page cannot be
  found fails, since nothing vouches for it.

The document is read as the property-set reader reads it: of sibling elements with one name the
last counts, printers are taken in the byte order of their names, an element with child elements
is a set and holds no text. White space is ASCII white space and digits are 0 to 9. `propset
check-gpd` applies the same rules (tools/propset/GpdRules.h); tests/report checks that both give
the same lines.

Prints one line per failure ("<printer>: <fragment>: <what>"), then a summary line. Exit code 1
when anything failed (a file that cannot be read included), 0 otherwise.
"""

import math
import re
import sys
import xml.etree.ElementTree as ET

FRAGMENTS = ("GPDPaperSizes", "GPDPaperBins", "GPDResolutions", "GPDCollate", "GPDDuplex", "GPDColor",
             "GPDOrientation")

# GPD names of the predefined papers; position + 1 is the paper id.
STANDARD_PAPER_NAMES = [
    "LETTER", "LETTERSMALL", "TABLOID", "LEDGER", "LEGAL", "STATEMENT", "EXECUTIVE", "A3", "A4",
    "A4SMALL", "A5", "B4", "B5", "FOLIO", "QUARTO", "10X14", "11X17", "NOTE", "ENV_9", "ENV_10",
    "ENV_11", "ENV_12", "ENV_14", "CSHEET", "DSHEET", "ESHEET", "ENV_DL", "ENV_C5", "ENV_C3",
    "ENV_C4", "ENV_C6", "ENV_C65", "ENV_B4", "ENV_B5", "ENV_B6", "ENV_ITALY", "ENV_MONARCH",
    "ENV_PERSONAL", "FANFOLD_US", "FANFOLD_STD_GERMAN", "FANFOLD_LGL_GERMAN", "ISO_B4",
    "JAPANESE_POSTCARD", "9X11", "10X11", "15X11", "ENV_INVITE", "RESERVED_48", "RESERVED_49",
    "LETTER_EXTRA", "LEGAL_EXTRA", "TABLOID_EXTRA", "A4_EXTRA", "LETTER_TRANSVERSE",
    "A4_TRANSVERSE", "LETTER_EXTRA_TRANSVERSE", "A_PLUS", "B_PLUS", "LETTER_PLUS", "A4_PLUS",
    "A5_TRANSVERSE", "B5_TRANSVERSE", "A3_EXTRA", "A5_EXTRA", "B5_EXTRA", "A2", "A3_TRANSVERSE",
    "A3_EXTRA_TRANSVERSE", "DBL_JAPANESE_POSTCARD", "A6", "JENV_KAKU2", "JENV_KAKU3", "JENV_CHOU3",
    "JENV_CHOU4", "LETTER_ROTATED", "A3_ROTATED", "A4_ROTATED", "A5_ROTATED", "B4_JIS_ROTATED",
    "B5_JIS_ROTATED", "JAPANESE_POSTCARD_ROTATED", "DBL_JAPANESE_POSTCARD_ROTATED", "A6_ROTATED",
    "JENV_KAKU2_ROTATED", "JENV_KAKU3_ROTATED", "JENV_CHOU3_ROTATED", "JENV_CHOU4_ROTATED",
    "B6_JIS", "B6_JIS_ROTATED", "12X11", "JENV_YOU4", "JENV_YOU4_ROTATED", "P16K", "P32K",
    "P32KBIG", "PENV_1", "PENV_2", "PENV_3", "PENV_4", "PENV_5", "PENV_6", "PENV_7", "PENV_8",
    "PENV_9", "PENV_10", "P16K_ROTATED", "P32K_ROTATED", "P32KBIG_ROTATED", "PENV_1_ROTATED",
    "PENV_2_ROTATED", "PENV_3_ROTATED", "PENV_4_ROTATED", "PENV_5_ROTATED", "PENV_6_ROTATED",
    "PENV_7_ROTATED", "PENV_8_ROTATED", "PENV_9_ROTATED", "PENV_10_ROTATED",
]
PAPER_ID_BY_NAME = {name: index + 1 for index, name in enumerate(STANDARD_PAPER_NAMES)}

PAIR = re.compile(r"PAIR\(\s*(-?\d+)\s*,\s*(-?\d+)\s*\)", re.ASCII)
OPTION = re.compile(r"\*Option:\s*(.*?)\s*$", re.ASCII)
DEFAULT_OPTION = re.compile(r"\*DefaultOption:")
SIZE = re.compile(r"(-?\d+)x(-?\d+)", re.ASCII)
NUMBER = re.compile(r"\s*([+-]?\d+)\s*", re.ASCII)


def read_inventory(path):
    with open(path, "rb") as stream:
        data = stream.read()
    if data.startswith(b"\xff\xfe"):
        data = data[2:]
    if len(data) % 2:
        raise ValueError("odd number of bytes for UTF-16 text")
    return ET.fromstring(data.decode("utf-16-le"))


def last_child(element, name):
    children = element.findall(name)
    return children[-1] if children else None


def entries(element):
    """The child elements by name, the last of each name, in the byte order of the names."""
    by_name = {child.tag: child for child in element}
    return [by_name[name] for name in sorted(by_name)]


def child_text(element, name):
    child = last_child(element, name)
    if child is None:
        return None
    return "" if len(child) else (child.text or "")


def tenths_to_master_units(tenths, master_units):
    return math.trunc(((tenths / 2.54) * master_units) / 100)


def check_braces(text):
    depth = 0
    for line_number, line in enumerate(text.split("\n"), 1):
        for char in line:
            if char == "{":
                depth += 1
            elif char == "}":
                depth -= 1
                if depth < 0:
                    return f"'}}' without an open brace on line {line_number}"
    if depth > 0:
        return f"{depth} brace(s) left open"
    return None


def paper_options(text):
    """The options of a paper-size fragment: name and the PAIR values of their keywords."""
    options = []
    for line in text.split("\n"):
        match = OPTION.search(line)
        if match:
            options.append({"name": match.group(1)})
            continue
        if not options:
            continue
        for keyword in ("PageDimensions", "PrintableArea", "PrintableOrigin"):
            if f"*{keyword}:" in line:
                pair = PAIR.search(line)
                options[-1][keyword] = (int(pair.group(1)), int(pair.group(2))) if pair else None
    return options


class PrinterRecord:
    def __init__(self, element):
        self.element = element
        self.label = child_text(element, "RawName") or element.tag
        self.master_x = self._number("GPDMasterUnitX")
        self.master_y = self._number("GPDMasterUnitY")

    def _number(self, name):
        match = NUMBER.fullmatch(child_text(self.element, name) or "")
        return int(match.group(1)) if match else None

    def driver_paper_size(self, paper_id):
        """Width and length in tenths of a millimetre from the record's PaperSizes, or None."""
        sizes = last_child(self.element, "PaperSizes")
        if sizes is None:
            return None
        match = SIZE.fullmatch(child_text(sizes, f"Paper_{paper_id}") or "")
        return (int(match.group(1)), int(match.group(2))) if match else None

    def standard_page(self, name):
        paper_id = PAPER_ID_BY_NAME.get(name)
        if paper_id is None:
            return None, f"option {name}: not a standard paper name"
        size = self.driver_paper_size(paper_id)
        if size is None:
            return None, f"option {name}: no PaperSizes entry Paper_{paper_id} to find its page"
        if self.master_x is None or self.master_y is None:
            return None, f"option {name}: no GPDMasterUnitX/Y to convert its page"
        return (tenths_to_master_units(size[0], self.master_x), tenths_to_master_units(size[1], self.master_y)), None


def check_paper_options(record, text):
    failures = []
    for option in paper_options(text):
        name = option["name"]
        area = option.get("PrintableArea")
        origin = option.get("PrintableOrigin")
        if ("PrintableArea" in option and area is None) or ("PrintableOrigin" in option and origin is None):
            failures.append(f"option {name}: printable area or origin is not a PAIR of integers")
            continue
        if area is None or origin is None:
            continue
        if name.startswith('"'):
            page = option.get("PageDimensions")
            if page is None:
                failures.append(f"option {name}: custom option without *PageDimensions")
                continue
        else:
            page, problem = record.standard_page(name)
            if problem:
                failures.append(problem)
                continue
        (width, height), (x, y), (page_width, page_height) = area, origin, page
        if width <= 0 or height <= 0:
            failures.append(f"option {name}: printable area {width} x {height} is empty")
        elif x < 0 or y < 0 or x + width > page_width or y + height > page_height:
            failures.append(f"option {name}: printable area {width} x {height} at ({x}, {y}) "
                            f"leaves the page {page_width} x {page_height}")
    return failures


def check_fragment(record, fragment, text):
    failures = []
    brace_problem = check_braces(text)
    if brace_problem:
        failures.append(brace_problem)
    defaults = len(DEFAULT_OPTION.findall(text))
    if defaults > 1:
        failures.append(f"{defaults} *DefaultOption lines")
    if fragment == "GPDPaperSizes":
        failures.extend(check_paper_options(record, text))
    return failures


def main(argv):
    path = argv[1] if len(argv) > 1 else "nuvprintersdata.xml"
    try:
        root = read_inventory(path)
    except (OSError, ValueError, ET.ParseError) as error:
        print(f"{path}: cannot read the inventory: {error}")
        return 1

    printers = last_child(root, "Printers")
    records = [PrinterRecord(element) for element in (entries(printers) if printers is not None else [])]
    fragments = 0
    failures = 0
    for record in records:
        for fragment in FRAGMENTS:
            text = child_text(record.element, fragment)
            if text is None:
                continue
            fragments += 1
            for problem in check_fragment(record, fragment, text):
                print(f"{record.label}: {fragment}: {problem}")
                failures += 1
    print(f"{len(records)} printers, {fragments} GPD fragments checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
