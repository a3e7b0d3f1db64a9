#!/usr/bin/env python3
"""Compares two inventories of the same CUPS queues: one taken by the Linux build (our CUPS backend
reads each PPD) and one by the Windows build under Wine (Wine's printer driver reads the same PPDs).

Usage: compare-with-wine.py LINUX_DIR WINE_DIR PPD_DIR

LINUX_DIR and WINE_DIR each hold a run's nuvprintersdata.xml, its .standardpapers/.custompapers
files and, as harvestor.log, what the program wrote to standard output. PPD_DIR holds the PPDs the
server serves (QUEUE.ppd), read for the few facts that explain a difference.

Printer by printer, every aspect (papers, printable areas, bins, resolutions, duplex, collate,
color, copies, orientation, extents, n-up, staple, media ready, default paper and bin, driver
name, comment and location) is either the same on both sides, or differs only in the ways listed in
KNOWN below, each checked against the PPD or the other side, each a row of
docs/windows-wine-comparison.md. Anything else fails. Prints one line per printer and aspect and a
summary; exit code 1 when anything failed, 2 on bad arguments.
"""

import importlib.util
import os
import re
import sys
import xml.etree.ElementTree as ET

# Known differences, by the key used in docs/windows-wine-comparison.md. "W" rows are Wine's doing,
# "O" rows a documented behaviour of ours (docs/cups-mapping.md).
KNOWN = {
    "W1": "Wine truncates paper sizes to whole tenths of a millimetre; we round to the nearest",
    "W2": "Wine truncates each printable edge to whole device pixels; we round each edge",
    "W3": "Wine reads PPD texts as Windows-1252 whatever *LanguageEncoding says",
    "O1": "we give manufacturers' spellings of standard sizes (DLEnv, Comm10, C5 ...) their DMPAPER id; "
          "Wine makes them custom papers",
    "W4": "Wine gives ARCH C, D, E the ids of the C, D, E sheets (17x22 in ...), which are other sizes, "
          "and makes the sheets of those sizes custom papers",
    "W5": "Wine lists \"Automatically Select\" (15) first for every printer",
    "W6": "Wine lists the *ManualFeed option as a bin \"Manual Feed\" (4)",
    "O2": "we give standard slot names (Auto, Manual, Envelope, Upper ...) their DMBIN ids; Wine numbers "
          "every slot from 256 in file order",
    "W7": "Wine's default source is always 7 (DMBIN_AUTO), a bin its own list does not hold",
    "O3": "we take a resolution from what its code sets (HWResolution); Wine from its keyword",
    "W8": "Wine misreads resolution keywords such as 203dpi, 1202dpi as 20x3, 120x2",
    "O4": "we also read JCLResolution, LXResolution ... and a lone *DefaultResolution; Wine only Resolution",
    "W9": "Wine's device mode always asks for 300 dpi; ours for the PPD's default resolution",
    "W10": "Wine ignores installable options: a duplexer that is not installed still counts",
    "W11": "Wine answers DC_COLLATE 0 for every printer and always sets dmCollate 0",
    "W12": "Wine's device mode always says color (dmColor 2); ours 1 for a monochrome printer or default",
    "O5": "without *LandscapeOrientation we answer 270 (CUPS turns landscape pages by -90); Wine 90",
    "W13": "for *LandscapeOrientation: Minus90 Wine answers -90, no DC_ORIENTATION value; we 270",
    "W14": "when *DefaultPageSize names no listed paper Wine's device mode takes Letter; ours names none",
    "O6": "where custom sizes are allowed our extents are the custom range (widened to every paper); "
          "Wine's the smallest and largest listed paper",
    "W15": "Wine answers DC_NUP -1 and sets no dmNup; we list 1, 2, 4, 6, 9, 16 and set dmNup 1",
    "W16": "Wine answers DC_STAPLE -1",
    "W17": "Wine answers no DC_MEDIAREADY list; we name the default paper",
    "W18": "Wine reports the queue name as the driver name; we the PPD's *ModelName",
    "W19": "a queue without a PPD gets a generic one from Wine; we skip it (no device mode)",
    "O7": "resolutions whose least common multiple exceeds 1000000 master units drop the printer; "
          "Wine misreads them and records it",
    "O8": "a standard name whose PPD size is not the size of its id (JIS B4, Folio 210 x 330 mm ...) is a "
          "paper of the driver's own for us (256 up); Wine gives it the standard id",
    "W20": "where the PPD offers no Resolution choice, Wine's device context measures at the PPD's "
           "default resolution while its device mode says 300 dpi, so its margins come out scaled",
}

STANDARD_ALIASES = {  # manufacturers' spellings of standard sizes, and their DMPAPER ids
    "dlenv": 27, "dl": 27, "comm10": 20, "com10": 20, "c5": 28, "c4": 30, "c6": 31, "monarch": 37,
}
ARCH_SHEETS = {"archc": 24, "archd": 25, "arche": 26}
# Sizes of the standard paper ids that PPDs name with papers of another size, in tenths of a
# millimetre (the standard paper table's): B4 is 250 x 354 mm, not JIS B4; Folio 8.5 x 13 inches.
STANDARD_SIZES = {4: (4318, 2794), 12: (2500, 3540), 14: (2159, 3302), 30: (2290, 3240), 35: (1760, 1250)}
RESOLUTION_OPTIONS = ("Resolution", "JCLResolution", "LXResolution", "OKResolution", "SetResolution")
DUPLEX_OPTIONS = ("Duplex", "JCLDuplex", "EFDuplex", "EFDuplexing", "KD03Duplex", "ARDuplex", "KMDuplex")
LATIN_ENCODINGS = ("", "isolatin1", "windowsansi", "isolatin2", "isolatin5")
PAPER_NAME_UNITS = 64
BIN_NAME_UNITS = 24
FORM_NAME_UNITS = 31
NUP_LIST = ["1", "2", "4", "6", "9", "16"]


# ---------------------------------------------------------------------------------------- reading

def read_inventory(path):
    """{RawName: {key: text, or {child key: text}}} of an inventory."""
    with open(path, "rb") as stream:
        data = stream.read()
    root = ET.fromstring(data.decode("utf-16-le"))
    printers = {}
    holder = root.find("Printers")
    for element in ([] if holder is None else holder):
        record = {}
        for child in element:
            record[child.tag] = {g.tag: (g.text or "") for g in child} if len(child) else (child.text or "")
        printers[record["RawName"]] = record
    return printers


def dump_file_name(printer):
    return printer.replace("\\", "_").replace("/", "_")


def read_dumps(folder, printer):
    """{(x dpi, y dpi, paper id): (printable w, printable h, origin x, origin y, page w, page h)} in
    master units; page w and h only for custom papers (else None)."""
    lines = {}
    for suffix, numbers in ((".standardpapers", 4), (".custompapers", 6)):
        path = os.path.join(folder, dump_file_name(printer) + suffix)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as stream:
            for raw in stream.read().decode("latin-1").splitlines():
                fields = raw.split(", ")
                head, tail = fields[:3], fields[len(fields) - numbers:]
                values = [int(v) for v in tail]
                if numbers == 6:
                    page_w, page_h, w, h, ox, oy = values
                else:
                    (w, h, ox, oy), page_w, page_h = values, None, None
                lines[(int(head[0]), int(head[1]), int(head[2]))] = (w, h, ox, oy, page_w, page_h)
    return lines


def read_log(folder):
    path = os.path.join(folder, "harvestor.log")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as stream:
        return stream.read().decode("utf-8", "replace")


class Ppd:
    """The few facts of a PPD file that explain a difference, read as a PPD is written: main
    keywords, options between *OpenUI and *CloseUI with their choices and code."""

    def __init__(self, path):
        self.exists = os.path.exists(path)
        self.keywords = {}  # main keyword -> value text (first seen)
        self.choices = {}   # option -> [(choice keyword, code text)]
        self.defaults = {}  # option -> default choice
        if not self.exists:
            return
        with open(path, "rb") as stream:
            text = stream.read().decode("latin-1")
        current = None  # the option whose *OpenUI block we are in
        lines = text.splitlines()
        i = 0
        while i < len(lines):
            line = lines[i]
            i += 1
            if not line.startswith("*") or line.startswith("*%"):
                continue
            # A quoted value may run over several lines.
            if line.count('"') == 1:
                while i < len(lines) and '"' not in lines[i]:
                    line += "\n" + lines[i]
                    i += 1
                if i < len(lines):
                    line += "\n" + lines[i]
                    i += 1
            head, _, value = line.partition(":")
            value = value.strip()
            found = re.match(r"\*(OpenUI|JCLOpenUI)\s+\*([^\s/:]+)", line)
            if found:
                current = found.group(2)
                self.choices.setdefault(current, [])
                continue
            if re.match(r"\*(CloseUI|JCLCloseUI)", line):
                current = None
                continue
            parts = head[1:].split(None, 1)
            if not parts:
                continue
            keyword = parts[0]
            if keyword.startswith("Default") and len(parts) == 1:
                self.defaults[keyword[len("Default"):]] = value
                continue
            if len(parts) == 2 and keyword == current:
                self.choices[current].append((parts[1].split("/", 1)[0].strip(), value))
                continue
            self.keywords.setdefault(keyword, value)

    def option(self, name):
        return self.choices.get(name)

    def encoding(self):
        return self.keywords.get("LanguageEncoding", "").strip().lower()

    def page_keywords(self):
        return [key.lower() for key, _ in self.choices.get("PageSize", [])]


def wine_text(ours, ppd, units):
    """How Wine shows a text that we decoded: the file's bytes read as Windows-1252 (bytes it
    does not define become the character of the same number), cut to the element."""
    codec = {"jis83-rksj": "cp932", "utf-8": "utf-8", "euc-jp": "euc_jp", "euc-kr": "euc_kr",
             "big5": "big5", "gb2312": "gb2312"}.get(ppd.encoding())
    if codec is None:
        return ours[:units]
    try:
        data = ours.encode(codec)
    except UnicodeEncodeError:
        return None
    shown = "".join(bytes([b]).decode("cp1252", "ignore") or chr(b) for b in data)
    return shown[:units]


# --------------------------------------------------------------------------------------- checking

class Verdict:
    def __init__(self):
        self.known = []  # rule keys that explain a difference
        self.failures = []

    def explain(self, key):
        if key not in self.known:
            self.known.append(key)

    def fail(self, what):
        self.failures.append(what)


def as_int(text):
    return None if text is None or text == "" else int(text)


def signed(text):
    value = as_int(text)
    return value - (1 << 32) if value is not None and value >= 1 << 31 else value


def match_by_name(ours, wine, expected_name):
    """Pairs (our id, Wine's id) of entries with the same name, as Wine would show our name; equal
    names pair in id order. Returns (pairs, ours unmatched, Wine's unmatched)."""
    wine_left = sorted(wine.items(), key=lambda item: int(item[0]))
    pairs = []
    ours_left = []
    for ours_id, name in sorted(ours.items(), key=lambda item: int(item[0])):
        shown = expected_name(name)
        for position, (wine_id, wine_name) in enumerate(wine_left):
            if wine_name == shown:
                pairs.append((int(ours_id), int(wine_id), name))
                del wine_left[position]
                break
        else:
            ours_left.append((int(ours_id), name))
    return pairs, ours_left, [(int(i), n) for i, n in wine_left]


def id_children(record, child, prefix):
    return {key[len(prefix):]: value for key, value in record.get(child, {}).items()}


def check_custom_numbering(pairs, verdict, what):
    """Both sides number their custom entries from 256 in file order: where the sets agree, so do
    the ids; an entry that is custom on one side only shifts the numbers after it."""
    ours_custom = sorted((o, name) for o, w, name in pairs if o >= 256)
    wine_custom = sorted((w, name) for o, w, name in pairs if w >= 256)
    for side, custom in (("ours", ours_custom), ("Wine's", wine_custom)):
        if [i for i, _ in custom] != list(range(256, 256 + len(custom))):
            verdict.fail(f"{what}: {side} custom ids are not 256 up without gaps: {[i for i, _ in custom]}")
    both = {name for o, w, name in pairs if o >= 256 and w >= 256}
    if [n for _, n in ours_custom if n in both] != [n for _, n in wine_custom if n in both]:
        verdict.fail(f"{what}: the custom entries are not in the same order")


def size_agrees(size_text, paper_id):
    """Whether a size ("WIDTHxLENGTH" in tenths of a millimetre) is that of a standard paper id
    within 1 mm, the same way round; true when the id's size is not known here."""
    standard = STANDARD_SIZES.get(paper_id)
    if standard is None or not size_text:
        return True
    size = [int(v) for v in size_text.split("x")]
    return all(abs(a - b) <= 10 for a, b in zip(size, standard))


def check_papers(ours, wine, ppd, verdict, context):
    ours_names = id_children(ours, "PaperNames", "Paper_")
    wine_names = id_children(wine, "PaperNames", "Paper_")
    pairs, ours_left, wine_left = match_by_name(ours_names, wine_names,
                                                lambda n: wine_text(n, ppd, PAPER_NAME_UNITS))
    for _, name in ours_left:
        verdict.fail(f"paper {name!r} only in ours")
    for _, name in wine_left:
        verdict.fail(f"paper {name!r} only in Wine's")
    if any(wine_text(n, ppd, PAPER_NAME_UNITS) != n for _, _, n in pairs):
        verdict.explain("W3")
    keywords = ppd.page_keywords()
    ours_sizes = id_children(ours, "PaperSizes", "Paper_")
    wine_sizes = id_children(wine, "PaperSizes", "Paper_")
    for ours_id, wine_id, name in pairs:
        if ours_id != wine_id:
            if ours_id < 256 <= wine_id and any(STANDARD_ALIASES.get(k) == ours_id for k in keywords):
                verdict.explain("O1")
            elif (wine_id in ARCH_SHEETS.values() and ours_id >= 256 and any(
                    ARCH_SHEETS.get(k) == wine_id for k in keywords)) or (
                    ours_id in ARCH_SHEETS.values() and wine_id >= 256 and any(
                    ARCH_SHEETS.get(k) == ours_id for k in keywords)):
                # The ARCH sheet takes the id, so the ANSI sheet of that id becomes custom.
                verdict.explain("W4")
            elif wine_id < 256 <= ours_id and not size_agrees(ours_sizes.get(str(ours_id)), wine_id):
                verdict.explain("O8")
            elif ours_id < 256 or wine_id < 256:
                verdict.fail(f"paper {name!r}: id {ours_id} in ours, {wine_id} in Wine's")
        size_ours = [int(v) for v in ours_sizes.get(str(ours_id), "0x0").split("x")]
        size_wine = [int(v) for v in wine_sizes.get(str(wine_id), "0x0").split("x")]
        if size_ours != size_wine:
            if all(o - 1 <= w <= o for o, w in zip(size_ours, size_wine)):
                verdict.explain("W1")
            else:
                verdict.fail(f"paper {name!r}: size {size_ours} in ours, {size_wine} in Wine's")
    check_custom_numbering(pairs, verdict, "papers")
    context["papers"] = {o: w for o, w, _ in pairs}
    return f"{len(pairs)} papers"


def check_printable_areas(ours, wine, ppd, linux_dir, wine_dir, verdict, context):
    ours_lines = read_dumps(linux_dir, ours["RawName"])
    wine_lines = read_dumps(wine_dir, wine["RawName"])
    mux, muy = int(ours.get("GPDMasterUnitX", "600")), int(ours.get("GPDMasterUnitY", "600"))
    mwx, mwy = int(wine.get("GPDMasterUnitX", "600")), int(wine.get("GPDMasterUnitY", "600"))
    shared = {(x, y) for x, y, _ in ours_lines} & {(x, y) for x, y, _ in wine_lines}
    papers = context.get("papers", {})
    compared = 0
    for x, y in sorted(shared):
        for ours_id, wine_id in papers.items():
            a = ours_lines.get((x, y, ours_id))
            b = wine_lines.get((x, y, wine_id))
            if a is None and b is None:
                continue
            if a is None or b is None:
                verdict.fail(f"paper {ours_id}/{wine_id} at {x}x{y}: measured on one side only")
                continue
            compared += 1
            # In inches. One device pixel per edge, one tenth of a millimetre of paper size, and
            # the master unit each side truncates to.
            slack = 1 / mux + 1 / mwx, 1 / muy + 1 / mwy
            limits = (2 / x + 1 / 254 + slack[0], 2 / y + 1 / 254 + slack[1], 1 / x + slack[0], 1 / y + slack[1])
            ours_inches = [a[0] / mux, a[1] / muy, a[2] / mux, a[3] / muy]
            wine_inches = [b[0] / mwx, b[1] / mwy, b[2] / mwx, b[3] / mwy]
            if ours_inches == wine_inches:
                continue
            if all(abs(o - w) <= limit + 1e-9 for o, w, limit in zip(ours_inches, wine_inches, limits)):
                verdict.explain("W2" if ours_inches[2:] != wine_inches[2:] else "W1")
                continue
            verdict.fail(f"paper {ours_id}/{wine_id} at {x}x{y}: {a[:4]} ({mux}) in ours, {b[:4]} ({mwx}) in Wine's")
    if not shared:
        return compare_paper_fragments(ours, wine, ppd, verdict, context)
    return f"{compared} measurements at {len(shared)} shared resolutions"


def load_check_gpd():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-gpd.py")
    spec = importlib.util.spec_from_file_location("check_gpd", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def fragment_areas(record, check_gpd):
    """{paper id: (w, h, x, y)} of the GPD paper fragment, in inches at the record's master units.
    Custom options are found by their name among the string resources."""
    mx, my = int(record.get("GPDMasterUnitX", "600")), int(record.get("GPDMasterUnitY", "600"))
    resources = [record.get("StringResources", {}).get(f"StringResources{i:04d}")
                 for i in range(len(record.get("StringResources", {})))]
    names = id_children(record, "PaperNames", "Paper_")
    areas = {}
    text = record.get("GPDPaperSizes", "")
    for option in check_gpd.paper_options(text):
        area, origin = option.get("PrintableArea"), option.get("PrintableOrigin")
        if not area or not origin:
            continue
        paper = check_gpd.PAPER_ID_BY_NAME.get(option["name"])
        if paper is None:
            block = text[text.find(f"*Option: {option['name']}"):]
            found = re.search(r"RESDLL\.ZELRES\.(\d+)", block)
            name = resources[int(found.group(1))] if found and int(found.group(1)) < len(resources) else None
            paper = next((int(i) for i, n in names.items() if n == name), None)
        if paper is not None:
            areas[paper] = (area[0] / mx, area[1] / my, origin[0] / mx, origin[1] / my)
    return areas


def compare_paper_fragments(ours, wine, ppd, verdict, context):
    """Where the two sides list no resolution in common their dump files share nothing; the GPD
    paper fragments, each measured at its own device mode's resolution, still compare."""
    check_gpd = load_check_gpd()
    ours_areas, wine_areas = fragment_areas(ours, check_gpd), fragment_areas(wine, check_gpd)
    dpi = min(int(ours.get("DevMode", {}).get("dmPrintQuality") or 300),
              int(wine.get("DevMode", {}).get("dmPrintQuality") or 300))
    if dpi <= 0:
        dpi = 300
    compared = 0
    ours_sizes = id_children(ours, "PaperSizes", "Paper_")
    wine_scale = None
    default = re.match(r"(\d+)", ppd.defaults.get("Resolution", ""))
    wine_dpi = int(wine.get("DevMode", {}).get("dmPrintQuality") or 0)
    if not ppd.option("Resolution") and default and wine_dpi > 0 and int(default.group(1)) != wine_dpi:
        wine_scale = int(default.group(1)) / wine_dpi
    for ours_id, wine_id in context.get("papers", {}).items():
        a, b = ours_areas.get(ours_id), wine_areas.get(wine_id)
        if a is None or b is None:
            continue  # measured at different resolutions, a paper may qualify on one side only
        compared += 1
        limits = (2 / dpi + 1 / 254 + 2 / 600, 2 / dpi + 1 / 254 + 2 / 600, 1 / dpi + 2 / 600, 1 / dpi + 2 / 600)
        if a == b:
            continue
        if all(abs(o - w) <= limit + 1e-9 for o, w, limit in zip(a, b, limits)):
            verdict.explain("W2")
            continue
        # Wine's device context measured at the PPD's default resolution while its device mode
        # said 300 dpi, so its margins came out scaled by default / 300: scaled back, they agree.
        if wine_scale is not None:
            page = [int(v) / 254 for v in ours_sizes.get(str(ours_id), "0x0").split("x")]
            back = (page[0] - (page[0] - b[0]) / wine_scale, page[1] - (page[1] - b[1]) / wine_scale,
                    b[2] / wine_scale, b[3] / wine_scale)
            if all(abs(o - w) <= limit + 1e-9 for o, w, limit in zip(a, back, limits)):
                verdict.explain("W20")
                continue
        verdict.fail(f"paper {ours_id}/{wine_id} in the GPD fragment: {a} in ours, {b} in Wine's (inches)")
    if compared == 0 and ours_areas and wine_areas:
        verdict.fail("no paper of the GPD fragments in common")
    return f"{compared} papers of the GPD fragments (no resolution in common)"


def check_bins(ours, wine, ppd, verdict, context):
    ours_bins = id_children(ours, "Bins", "Bin_")
    wine_bins = id_children(wine, "Bins", "Bin_")
    pairs, ours_left, wine_left = match_by_name(ours_bins, wine_bins, lambda n: wine_text(n, ppd, BIN_NAME_UNITS))
    for _, name in ours_left:
        verdict.fail(f"bin {name!r} only in ours")
    manual_feed = ppd.option("ManualFeed") is not None or "ManualFeed" in ppd.keywords
    for wine_id, name in wine_left:
        if wine_id == 15 and name == "Automatically Select":
            verdict.explain("W5")
        elif wine_id == 4 and name == "Manual Feed" and manual_feed:
            verdict.explain("W6")
        else:
            verdict.fail(f"bin {name!r} only in Wine's")
    if any(wine_text(n, ppd, BIN_NAME_UNITS) != n for _, _, n in pairs):
        verdict.explain("W3")
    for ours_id, wine_id, name in pairs:
        if ours_id != wine_id:
            if ours_id < 256 <= wine_id:
                verdict.explain("O2")
            elif ours_id < 256 or wine_id < 256:
                verdict.fail(f"bin {name!r}: id {ours_id} in ours, {wine_id} in Wine's")
    check_custom_numbering(pairs, verdict, "bins")
    context["bins"] = {o: w for o, w, _ in pairs}
    return f"{len(pairs)} bins"


def resolution_list(record):
    pairs = []
    for key, value in sorted(record.get("Resolutions", {}).items()):
        x, _, y = value.partition("x")
        pairs.append((int(x), int(y)))
    return pairs


def resolution_pairs(record):
    return set(resolution_list(record))


def check_resolutions(ours, wine, ppd, verdict, context):
    ours_set, wine_set = resolution_pairs(ours), resolution_pairs(wine)
    # Both list the resolutions in file order.
    ours_order = [p for p in resolution_list(ours) if p in wine_set]
    wine_order = [p for p in resolution_list(wine) if p in ours_set]
    if ours_order != wine_order:
        verdict.fail(f"the resolutions in common come in another order: {ours_order} and {wine_order}")
    choices = ppd.option("Resolution") or []
    keyword_numbers = []  # (keyword pair, code pair or None, digits of the keyword)
    for keyword, code in choices:
        found = re.match(r"(\d+)(?:x(\d+))?", keyword)
        if not found:
            continue
        kx = int(found.group(1))
        kp = (kx, int(found.group(2)) if found.group(2) else kx)
        hw = re.search(r"/HWResolution\s*\[\s*(\d+)\s+(\d+)\s*\]", code)
        cp = (int(hw.group(1)), int(hw.group(2))) if hw else None
        keyword_numbers.append((kp, cp, found.group(0)))

    def split_of(pair):
        return any(digits == f"{pair[0]}{pair[1]}" and "x" not in digits for _, _, digits in keyword_numbers)

    for pair in sorted(wine_set - ours_set):
        if split_of(pair):
            verdict.explain("W8")
        elif any(kp == pair and cp is not None and cp != kp for kp, cp, _ in keyword_numbers):
            verdict.explain("O3")
        else:
            verdict.fail(f"{pair[0]}x{pair[1]} only in Wine's")
    for pair in sorted(ours_set - wine_set):
        if any(cp == pair and kp != cp for kp, cp, _ in keyword_numbers):
            verdict.explain("O3")
        elif any((cp or kp) == pair and split_of((int(d[:-1]), int(d[-1]))) for kp, cp, d in keyword_numbers
                 if len(d) > 1):
            verdict.explain("W8")
        elif not choices and (any(ppd.option(o) for o in RESOLUTION_OPTIONS[1:]) or "Resolution" in ppd.defaults):
            verdict.explain("O4")
        else:
            verdict.fail(f"{pair[0]}x{pair[1]} only in ours")
    # The default: Wine asks for 300 dpi whatever the PPD says.
    for key in ("DefaultXResolution", "DefaultYResolution"):
        compare_value(ours.get(key), wine.get(key), verdict, key,
                      lambda o, w: w in (None, "300") and ("W9" if o is not None else "O4"))
    for key in ("dmPrintQuality", "dmYResolution"):
        compare_value(ours.get("DevMode", {}).get(key), wine.get("DevMode", {}).get(key), verdict, key,
                      lambda o, w: w == "300" and "W9")
    return f"{len(ours_set & wine_set)} resolutions in common"


def compare_value(ours_value, wine_value, verdict, what, explain):
    """Agreement, or the rule key `explain(ours, wine)` returns, or a failure."""
    if ours_value == wine_value:
        return
    key = explain(ours_value, wine_value)
    if key:
        verdict.explain(key)
    else:
        verdict.fail(f"{what}: {ours_value!r} in ours, {wine_value!r} in Wine's")


def check_duplex(ours, wine, ppd, verdict, context):
    has_option = any(ppd.option(o) for o in DUPLEX_OPTIONS)
    compare_value(ours.get("Duplex"), wine.get("Duplex"), verdict, "DC_DUPLEX",
                  lambda o, w: o == "0" and w == "1" and has_option and "W10")
    compare_value(ours.get("DevMode", {}).get("dmDuplex"), wine.get("DevMode", {}).get("dmDuplex"), verdict,
                  "dmDuplex", lambda o, w: None)
    return f"DC_DUPLEX {ours.get('Duplex')}"


def check_collate(ours, wine, ppd, verdict, context):
    compare_value(ours.get("Collate"), wine.get("Collate"), verdict, "DC_COLLATE",
                  lambda o, w: w == "0" and "W11")
    compare_value(ours.get("DevMode", {}).get("dmCollate"), wine.get("DevMode", {}).get("dmCollate"), verdict,
                  "dmCollate", lambda o, w: w == "0" and "W11")
    return f"DC_COLLATE {ours.get('Collate')}"


def check_color(ours, wine, ppd, verdict, context):
    compare_value(ours.get("Colordevice"), wine.get("Colordevice"), verdict, "DC_COLORDEVICE", lambda o, w: None)
    compare_value(ours.get("DevMode", {}).get("dmColor"), wine.get("DevMode", {}).get("dmColor"), verdict,
                  "dmColor", lambda o, w: o == "1" and w == "2" and "W12")
    return f"DC_COLORDEVICE {ours.get('Colordevice')}"


def check_copies(ours, wine, ppd, verdict, context):
    compare_value(ours.get("Copies"), wine.get("Copies"), verdict, "DC_COPIES", lambda o, w: None)
    compare_value(ours.get("DevMode", {}).get("dmCopies"), wine.get("DevMode", {}).get("dmCopies"), verdict,
                  "dmCopies", lambda o, w: None)
    compare_value(ours.get("DevMode", {}).get("dmScale"), wine.get("DevMode", {}).get("dmScale"), verdict,
                  "dmScale", lambda o, w: None)
    return f"DC_COPIES {ours.get('Copies')}"


def check_orientation(ours, wine, ppd, verdict, context):
    landscape = ppd.keywords.get("LandscapeOrientation", "").strip()

    def explain(o, w):
        if o == "270" and signed(w) == -90 and landscape == "Minus90":
            return "W13"
        if o == "270" and w == "90" and landscape not in ("Plus90", "Minus90"):
            return "O5"
        return None

    compare_value(ours.get("Orientation"), wine.get("Orientation"), verdict, "DC_ORIENTATION", explain)
    compare_value(ours.get("DevMode", {}).get("dmOrientation"), wine.get("DevMode", {}).get("dmOrientation"),
                  verdict, "dmOrientation", lambda o, w: None)
    return f"DC_ORIENTATION {ours.get('Orientation')}"


def check_default_paper(ours, wine, ppd, verdict, context):
    papers = context.get("papers", {})
    default = ppd.defaults.get("PageSize", "").lower()
    unknown_default = default not in ppd.page_keywords()

    def explain(o, w):
        if o in (None, "0") and w == "1" and unknown_default:
            return "W14"
        if o not in (None, "0") and w is not None and papers.get(int(o)) == int(w) and int(o) != int(w):
            if int(o) < 256:
                return "O1"
            return "W4" if int(w) in ARCH_SHEETS.values() else "O8"
        return None

    compare_value(ours.get("DefaultPaperSize"), wine.get("DefaultPaperSize"), verdict, "DefaultPaperSize", explain)
    ours_dm, wine_dm = ours.get("DevMode", {}), wine.get("DevMode", {})
    compare_value(ours_dm.get("dmPaperSize"), wine_dm.get("dmPaperSize"), verdict, "dmPaperSize", explain)
    ours_form = ours_dm.get("dmFormName")
    compare_value(None if ours_form is None else wine_text(ours_form, ppd, FORM_NAME_UNITS),
                  wine_dm.get("dmFormName"), verdict, "dmFormName",
                  lambda o, w: o is None and unknown_default and "W14")
    if ours_form is not None and wine_text(ours_form, ppd, FORM_NAME_UNITS) != ours_form:
        verdict.explain("W3")
    return f"paper {ours.get('DefaultPaperSize')}"


def check_default_bin(ours, wine, ppd, verdict, context):
    bins = context.get("bins", {})

    def explain(o, w):
        if w == "7":
            return "W7"
        if o is not None and w is not None and bins.get(int(o)) == int(w):
            return "O2"
        return None

    compare_value(ours.get("DefaultPaperBin"), wine.get("DefaultPaperBin"), verdict, "DefaultPaperBin", explain)
    compare_value(ours.get("DevMode", {}).get("dmDefaultSource"), wine.get("DevMode", {}).get("dmDefaultSource"),
                  verdict, "dmDefaultSource", explain)
    return f"bin {ours.get('DefaultPaperBin')}"


def check_extents(ours, wine, ppd, verdict, context):
    custom = "CustomPageSize" in ppd.keywords or "ParamCustomPageSize" in ppd.keywords

    def explain(o, w):
        if custom:
            return "O6"
        ov, wv = int(o), int(w)
        halves = [(ov & 0xFFFF, wv & 0xFFFF), (ov >> 16, wv >> 16)]
        return all(a - 1 <= b <= a for a, b in halves) and "W1"

    for key in ("MaxExtent", "MinExtent"):
        compare_value(ours.get(key), wine.get(key), verdict, key, explain)
    return "custom sizes" if custom else "no custom sizes"


def check_features(ours, wine, ppd, verdict, context):
    """n-up, staple, media ready: lists and values Wine's driver does not offer."""
    ours_nup = list(ours.get("Nup", {}).values())
    if ours_nup != (list(wine.get("Nup", {}).values())):
        if ours_nup == NUP_LIST and not wine.get("Nup"):
            verdict.explain("W15")
        else:
            verdict.fail(f"Nup: {ours_nup} in ours, {list(wine.get('Nup', {}).values())} in Wine's")
    compare_value(ours.get("DevMode", {}).get("dmNup"), wine.get("DevMode", {}).get("dmNup"), verdict, "dmNup",
                  lambda o, w: o == "1" and w is None and "W15")
    compare_value(ours.get("Staple"), wine.get("Staple"), verdict, "DC_STAPLE",
                  lambda o, w: w == "4294967295" and "W16")
    ours_ready = list(ours.get("MediaReady", {}).values())
    if ours_ready != list(wine.get("MediaReady", {}).values()):
        if len(ours_ready) == 1 and not wine.get("MediaReady"):
            verdict.explain("W17")
        else:
            verdict.fail(f"MediaReady: {ours_ready} in ours, {list(wine.get('MediaReady', {}).values())} in Wine's")
    return "n-up, staple, media ready"


def check_identity(ours, wine, ppd, verdict, context):
    compare_value(ours.get("OriginalDriverName"), wine.get("OriginalDriverName"), verdict, "driver name",
                  lambda o, w: w == wine["RawName"] and "W18")
    for key in ("Name", "Comment", "Location", "PrinterDatatype"):
        compare_value(ours.get(key), wine.get(key), verdict, key, lambda o, w: None)
    return "name, comment, location"


ASPECTS = (
    ("papers", check_papers),
    ("printable areas", None),
    ("bins", check_bins),
    ("resolutions", check_resolutions),
    ("duplex", check_duplex),
    ("collate", check_collate),
    ("color", check_color),
    ("copies", check_copies),
    ("orientation", check_orientation),
    ("default paper", check_default_paper),
    ("default bin", check_default_bin),
    ("extents", check_extents),
    ("n-up, staple, media ready", check_features),
    ("identity", check_identity),
)


def check_one_sided(name, ours_present, linux_log, ppd):
    """A printer recorded on one side only: why, or None."""
    if not ours_present:
        if not ppd.exists:
            return "W19"
        if re.search(rf"Printer: {re.escape(name)}, has master units \(\d+, \d+\) exceeded", linux_log):
            return "O7"
    return None


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    linux_dir, wine_dir, ppd_dir = argv[1:]
    ours_all = read_inventory(os.path.join(linux_dir, "nuvprintersdata.xml"))
    wine_all = read_inventory(os.path.join(wine_dir, "nuvprintersdata.xml"))
    linux_log = read_log(linux_dir)
    failures = 0
    used = {}
    for name in sorted(set(ours_all) | set(wine_all)):
        ppd = Ppd(os.path.join(ppd_dir, dump_file_name(name) + ".ppd"))
        if name not in ours_all or name not in wine_all:
            reason = check_one_sided(name, name in ours_all, linux_log, ppd)
            side = "ours" if name in ours_all else "Wine's"
            if reason:
                used.setdefault(reason, []).append(name)
                print(f"{name}: recorded in {side} only: {reason}")
            else:
                failures += 1
                print(f"{name}: recorded in {side} only: FAIL")
            continue
        ours, wine = ours_all[name], wine_all[name]
        context = {}
        for aspect, check in ASPECTS:
            verdict = Verdict()
            if check is None:
                summary = check_printable_areas(ours, wine, ppd, linux_dir, wine_dir, verdict, context)
            else:
                summary = check(ours, wine, ppd, verdict, context)
            for key in verdict.known:
                used.setdefault(key, [])
                if name not in used[key]:
                    used[key].append(name)
            if verdict.failures:
                failures += len(verdict.failures)
                for failure in verdict.failures:
                    print(f"{name}: {aspect}: FAIL: {failure}")
            elif verdict.known:
                print(f"{name}: {aspect}: differs as known ({', '.join(verdict.known)}); {summary}")
            else:
                print(f"{name}: {aspect}: agrees; {summary}")
    # Printers that neither side recorded: both skipped them.
    print()
    print("Known differences seen:")
    for key in sorted(used, key=lambda k: (k[0], int(k[1:]))):
        print(f"  {key}: {KNOWN[key]} ({', '.join(used[key]) or '-'})")
    print()
    print(f"{len(set(ours_all) | set(wine_all))} printers compared, "
          f"{failures} unexplained difference{'s' if failures != 1 else ''}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
