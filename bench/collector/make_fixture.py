#!/usr/bin/env python3
"""Writes a large printer description file for the simulated spooler (HARVESTOR_FIXTURE).

usage: make_fixture.py N OUT.json [--seed S]

N printers, each with tens of papers (predefined and driver-defined), several bins and
resolutions, device modes, margins and the scalar capabilities. The same N and seed always give
the same file, byte for byte.
"""

import argparse
import json
import random
import sys

# Predefined papers: id, driver's display name, width and length in tenths of a millimetre.
STANDARD_PAPERS = [
    (1, "Letter", 2159, 2794),
    (2, "Letter Small", 2159, 2794),
    (3, "Tabloid", 2794, 4318),
    (4, "Ledger", 4318, 2794),
    (5, "Legal", 2159, 3556),
    (6, "Statement", 1397, 2159),
    (7, "Executive", 1842, 2667),
    (8, "A3", 2970, 4200),
    (9, "A4", 2100, 2970),
    (10, "A4 Small", 2100, 2970),
    (11, "A5", 1480, 2100),
    (12, "B4 (JIS)", 2570, 3640),
    (13, "B5 (JIS)", 1820, 2570),
    (14, "Folio", 2159, 3302),
    (15, "Quarto", 2150, 2750),
    (16, "10x14 in", 2540, 3556),
    (17, "11x17 in", 2794, 4318),
    (18, "Note", 2159, 2794),
    (19, "Envelope #9", 984, 2254),
    (20, "Envelope #10", 1048, 2413),
    (21, "Envelope #11", 1143, 2635),
    (22, "Envelope #12", 1206, 2794),
    (23, "Envelope #14", 1270, 2921),
    (27, "Envelope DL", 1100, 2200),
    (28, "Envelope C5", 1620, 2290),
    (29, "Envelope C3", 3240, 4580),
    (30, "Envelope C4", 2290, 3240),
    (31, "Envelope C6", 1140, 1620),
    (32, "Envelope C65", 1140, 2290),
    (33, "Envelope B4", 2500, 3530),
    (34, "Envelope B5", 1760, 2500),
    (35, "Envelope B6", 1760, 1250),
    (36, "Envelope Italy", 1100, 2300),
    (37, "Envelope Monarch", 984, 1905),
    (38, "Envelope 6 3/4", 921, 1651),
    (39, "US Std Fanfold", 3778, 2794),
    (40, "German Std Fanfold", 2159, 3048),
    (41, "German Legal Fanfold", 2159, 3302),
    (42, "B4 (ISO)", 2500, 3530),
    (43, "Japanese Postcard", 1000, 1480),
    (44, "9x11 in", 2286, 2794),
    (45, "10x11 in", 2540, 2794),
    (46, "15x11 in", 3810, 2794),
    (47, "Envelope Invite", 2200, 2200),
    (66, "A2", 4200, 5940),
    (70, "A6", 1050, 1480),
    (88, "B6 (JIS)", 1280, 1820),
]

CUSTOM_PAPER_KINDS = ["Label", "Index Card", "Photo", "Banner", "Receipt", "Custom", "Tag", "Ticket"]

# Bins: id and display name; ids from 256 up are the driver's own.
STANDARD_BINS = [
    (7, "Automatically Select"),
    (1, "Tray 1"),
    (2, "Tray 2"),
    (3, "Tray 3"),
    (4, "Manual Feed"),
    (5, "Envelope Feeder"),
    (8, "Tractor Feed"),
    (11, "Large Capacity Tray (2000 sheets)"),
    (14, "Cassette"),
    (15, "Printer Auto Select"),
]

RESOLUTIONS = [150, 200, 300, 360, 600, 720, 1200, 1440, 2400]

MODELS = [
    ("Office Laser", "Generic PCL 6 Laser"),
    ("Color Laser", "Generic PostScript Color Laser"),
    ("Photo Inkjet", "Generic Photo Inkjet"),
    ("Label Printer", "Generic Thermal Label"),
    ("Wide Format Plotter", "Generic HP-GL/2 Plotter"),
    ("Multifunction", "Generic PCL 5e Multifunction"),
    ("Dot Matrix", "Generic Impact Printer"),
]

LOCATIONS = ["Reception", "Finance", "Engineering", "Warehouse", "Studio", "Copy room", "Lab", "Library"]


def make_papers(rng):
    standard = rng.sample(STANDARD_PAPERS, rng.randint(15, 35))
    standard.sort(key=lambda paper: paper[0])
    papers = list(standard)
    for k in range(rng.randint(3, 15)):
        width = rng.randint(500, 3300)
        length = rng.randint(width // 2 + 300, 6000)
        name = "%s %dx%d mm" % (rng.choice(CUSTOM_PAPER_KINDS), width // 10, length // 10)
        papers.append((256 + k, name, width, length))
    return papers


def make_bins(rng, index):
    count = rng.randint(3, 7)
    bins = rng.sample(STANDARD_BINS, count)
    for k in range(rng.randint(0, 2)):
        bins.append((256 + k, "Optional Feeder %d (550-sheet unit %d)" % (k + 1, index)))
    return bins


def make_resolutions(rng):
    picked = sorted(rng.sample(RESOLUTIONS, rng.randint(2, 5)))
    pairs = [[dpi, dpi] for dpi in picked]
    if rng.random() < 0.3:
        pairs.append([picked[-1] * 2, picked[-1]])
    return pairs


def make_devmode(rng, papers, bins, resolutions, color, duplex):
    paper = rng.choice(papers)
    resolution = rng.choice(resolutions)
    devmode = {
        "dmOrientation": rng.choice([1, 1, 1, 2]),
        "dmPaperSize": paper[0],
        "dmScale": 100,
        "dmCopies": rng.choice([1, 1, 1, 2, 3]),
        "dmDefaultSource": rng.choice(bins)[0],
        "dmPrintQuality": resolution[0],
        "dmColor": 2 if color and rng.random() < 0.7 else 1,
        "dmDuplex": rng.choice([1, 2, 3]) if duplex else 1,
        "dmCollate": rng.choice([0, 1]),
        "dmFormName": paper[1][:31],
    }
    if resolution[1] != resolution[0]:
        devmode["dmYResolution"] = resolution[1]
    if rng.random() < 0.5:
        devmode["dmNup"] = rng.choice([1, 2, 4])
    return devmode


def make_printer(rng, index):
    model, driver = rng.choice(MODELS)
    papers = make_papers(rng)
    bins = make_bins(rng, index)
    resolutions = make_resolutions(rng)
    color = rng.random() < 0.5
    duplex = rng.random() < 0.6
    collate = rng.random() < 0.7
    queue = "%s %04d" % (model, index)
    connection = index % 5 == 4
    if connection:
        server = "printsrv%02d" % (index % 7 + 1)
        name = "\\\\%s\\%s" % (server, queue)
        port = "ipp://%s.example.com:631/printers/%s" % (server, queue.replace(" ", "-"))
        attributes = 0x10
    else:
        name = queue
        port = "socket://10.%d.%d.%d:9100" % (index // 65536 % 256, index // 256 % 256, index % 256)
        attributes = 0x40

    margin = rng.choice([0, 9, 12, 14, 18])
    margins = {}
    for paper in rng.sample(papers, min(len(papers), rng.randint(0, 4))):
        margins[str(paper[0])] = [rng.randint(0, 36) for _ in range(4)]

    printer = {
        "name": name,
        "port": port,
        "driver": driver,
        "comment": "%s for %s" % (model, rng.choice(LOCATIONS).lower()),
        "location": "%s, floor %d" % (rng.choice(LOCATIONS), rng.randint(0, 9)),
        "attributes": attributes,
        "devmode": make_devmode(rng, papers, bins, resolutions, color, duplex),
    }
    if rng.random() < 0.5:
        printer["userDevmode"] = make_devmode(rng, papers, bins, resolutions, color, duplex)
    if rng.random() < 0.7:
        printer["printerDevmode"] = make_devmode(rng, papers, bins, resolutions, color, duplex)
    printer["capabilities"] = {
        "DC_COLLATE": 1 if collate else 0,
        "DC_DUPLEX": 1 if duplex else 0,
        "DC_COPIES": rng.choice([1, 99, 999, 9999]),
        "DC_COLORDEVICE": 1 if color else 0,
        "DC_MAXEXTENT": (max(p[3] for p in papers) << 16) | max(p[2] for p in papers),
        "DC_MINEXTENT": (min(p[3] for p in papers) << 16) | min(p[2] for p in papers),
        "DC_ORIENTATION": rng.choice([0, 90, 90, 270]),
        "DC_STAPLE": 1 if rng.random() < 0.2 else 0,
        "DC_PAPERS": [p[0] for p in papers],
        "DC_PAPERNAMES": [p[1] for p in papers],
        "DC_PAPERSIZE": [[p[2], p[3]] for p in papers],
        "DC_BINS": [b[0] for b in bins],
        "DC_BINNAMES": [b[1] for b in bins],
        "DC_ENUMRESOLUTIONS": resolutions,
        "DC_NUP": [1, 2, 4, 6, 9, 16][: rng.randint(1, 6)],
        "DC_MEDIAREADY": [p[1] for p in rng.sample(papers, rng.randint(1, 3))],
    }
    printer["defaultMargins"] = [margin, margin, margin, margin]
    if margins:
        printer["margins"] = margins
    return printer


def write_fixture(count, path, seed):
    rng = random.Random(seed)
    printers = [make_printer(rng, index) for index in range(count)]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write('{"enumFails": false, "printers": [\n')
        out.write(",\n".join(json.dumps(printer, ensure_ascii=False) for printer in printers))
        out.write("\n]}\n")


def main(argv):
    parser = argparse.ArgumentParser(description="Write a large printer description file.")
    parser.add_argument("count", metavar="N", type=int, help="number of printers")
    parser.add_argument("out", metavar="OUT.json", help="file to write")
    parser.add_argument("--seed", metavar="S", type=int, default=1, help="random seed (default 1)")
    args = parser.parse_args(argv)
    if args.count < 0:
        parser.error("N must not be negative")
    try:
        write_fixture(args.count, args.out, args.seed)
    except OSError as error:
        print("make_fixture.py: %s: %s" % (args.out, error.strerror), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
