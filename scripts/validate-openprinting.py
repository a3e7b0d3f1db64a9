#!/usr/bin/env python3
"""Takes an inventory of a few hundred manufacturer PPDs from Debian's openprinting-ppds, one CUPS
queue each on a private CUPS server, and reports what became of every printer.

usage: validate-openprinting.py [--count N] [--harvestor PATH] [--work DIR] [--keep]

N PPDs (default 300) are picked evenly over the package's list, extracted once (cached in
DIR/ppds), and each is made a queue by lpadmin. harvestor then runs against that server. The
report says how many printers were recorded, which were dropped and why (PPD missing from the
package's archive, refused by lpadmin, unreadable for libcups, no device mode, no paper, master
units too large), lists every GPD fragment that scripts/check-gpd.py rejects, and lists the
standard page size names whose size in the PPDs is not the size of their paper id (those papers are
recorded as the driver's own: docs/cups-mapping.md). It is printed and written to DIR/report.txt.
Exit code 0 when the run itself worked, whatever it found.
"""

import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
spec = importlib.util.spec_from_file_location("cups_lab", os.path.join(ROOT, "scripts", "cups-lab.py"))
lab = importlib.util.module_from_spec(spec)
spec.loader.exec_module(lab)


def pick_uris(count):
    listing = subprocess.run([lab.OPENPRINTING_HELPER, "list"], stdout=subprocess.PIPE, check=True,
                             stdin=subprocess.DEVNULL, text=True).stdout
    uris, models = [], {}
    for line in listing.splitlines():
        found = re.match(r'"([^"]+)"\s+\S+\s+"[^"]*"\s+"([^"]*)"', line)
        if found and found.group(1) not in models:
            uris.append(found.group(1))
            models[found.group(1)] = found.group(2)
    uris.sort()
    step = max(1, len(uris) // count)
    picked = uris[::step][:count]
    return picked, models


def standard_papers():
    """The standard page size names with their paper ids, and the size of each id in tenths of a
    millimetre, read from the tables of the CUPS backend itself."""
    with open(os.path.join(ROOT, "platform", "spooler", "cups", "CupsNames.cpp")) as stream:
        source = stream.read()
    names_part, sizes_part = source.split("kStandardPaperSizes[] = {", 1)
    names = {}
    for name, number in re.findall(r'\{"([^"]+)", (\d+)\},', names_part.split("kPaperNames[] = {", 1)[1]):
        names.setdefault(name.lower(), int(number))
    sizes = [(int(w), int(h)) for w, h in re.findall(r"\{(\d+), (\d+)\}", sizes_part.split("};", 1)[0])]
    return names, sizes


def paper_id_census(paths):
    """(name, id, table size, PPD size) -> number of PPDs, for every PageSize choice with a standard
    name whose *PaperDimension differs from the size of its id by more than 1 mm on a side."""
    names, sizes = standard_papers()
    found = {}
    for path in paths:
        with open(path, "rb") as stream:
            text = stream.read().decode("latin-1")
        dimensions = {}
        for match in re.finditer(r'^\*PaperDimension\s+([^/:\s]+)[^:]*:\s*"\s*([\d.]+)\s+([\d.]+)', text, re.M):
            dimensions[match.group(1)] = (float(match.group(2)), float(match.group(3)))
        block = re.search(r"^\*OpenUI\s+\*PageSize[^\n]*\n(.*?)^\*CloseUI", text, re.M | re.S)
        keys = re.findall(r"^\*PageSize\s+([^/:\s]+)", block.group(1), re.M) if block else list(dimensions)
        seen = set()
        for key in keys:
            lower = key.lower()
            number = names.get(lower)
            if number is None and lower.endswith(".rotated"):
                number = names.get(lower[:-len(".rotated")] + "rotated")
            if number is None or key not in dimensions or key in seen or not sizes[number][0]:
                continue
            seen.add(key)
            width, length = (value * 25.4 / 72 for value in dimensions[key])
            table = sizes[number]
            if abs(width - table[0] / 10) > 1.0 + 1e-9 or abs(length - table[1] / 10) > 1.0 + 1e-9:
                entry = (key, number, table, (round(width, 1), round(length, 1)))
                found[entry] = found.get(entry, 0) + 1
    return found


def read_inventory(path):
    with open(path, "rb") as stream:
        data = stream.read()
    return ET.fromstring(data.decode("utf-16-le"))


def main(argv):
    parser = argparse.ArgumentParser(description="Inventory of openprinting PPDs, one queue each.")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--harvestor", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--work", default=os.path.join(ROOT, "out", "validate-openprinting"))
    parser.add_argument("--keep", action="store_true", help="leave the server's folder behind")
    args = parser.parse_args(argv)
    if not os.access(args.harvestor, os.X_OK):
        parser.error(f"no harvestor at {args.harvestor} (build it, or name it with --harvestor)")

    os.makedirs(args.work, exist_ok=True)
    uris, models = pick_uris(args.count)
    cache = os.path.join(args.work, "ppds")
    extracted = {}
    with open(os.devnull, "w") as quiet:
        saved_out, saved_err = sys.stdout, sys.stderr
        sys.stdout = sys.stderr = quiet
        try:
            lab.openprinting_extract(cache, uris)
        finally:
            sys.stdout, sys.stderr = saved_out, saved_err
    for uri in uris:
        path = os.path.join(cache, lab.cached_name(lab.openprinting_key(uri)))
        if os.path.exists(path):
            extracted[uri] = path

    dropped = {}   # queue or uri -> reason
    queue_of = {}  # queue -> uri
    server_dir = tempfile.mkdtemp(prefix="harvestor-validate-")
    home = os.path.join(args.work, "home")
    out = os.path.join(args.work, "inventory")
    for folder in (home, out):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    try:
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                lab.start(server_dir)
            finally:
                sys.stdout = saved
        env = dict(os.environ, CUPS_SERVER=lab.socket_path(server_dir))
        for number, uri in enumerate(uris):
            queue = "op%04d" % number
            queue_of[queue] = uri
            if uri not in extracted:
                dropped[queue] = "the package lists it, but its archive holds no such PPD"
                continue
            result = subprocess.run(["lpadmin", "-p", queue, "-E", "-v", "ipp://127.0.0.1:9/ipp/print", "-P",
                                     extracted[uri]], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0:
                dropped[queue] = "lpadmin refused it: " + result.stdout.strip().splitlines()[-1]
        run = subprocess.run([args.harvestor], cwd=out, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             env=dict(env, HOME=home, CUPS_SERVERROOT=home, HARVESTOR_FIXTURE=""))
    finally:
        lab.stop(server_dir)
        if not args.keep:
            shutil.rmtree(server_dir, ignore_errors=True)
    with open(os.path.join(args.work, "harvestor.out"), "w") as stream:
        stream.write(run.stdout)
    with open(os.path.join(args.work, "harvestor.err"), "w") as stream:
        stream.write(run.stderr)

    recorded = set()
    inventory = os.path.join(out, "nuvprintersdata.xml")
    if run.returncode == 0 and os.path.exists(inventory):
        printers = read_inventory(inventory).find("Printers")
        for record in (printers if printers is not None else []):
            recorded.add(record.findtext("RawName"))
    unreadable = {m.group(1): m.group(2) for m in re.finditer(r"printer (\S+): its PPD cannot be \w+ \((.*)\)",
                                                               run.stderr)}
    for queue in queue_of:
        if queue in recorded or queue in dropped:
            continue
        if queue in unreadable:
            dropped[queue] = "libcups cannot read its PPD: " + unreadable[queue]
        elif re.search(rf"Printer: {queue} has no default DEVMODE", run.stdout):
            dropped[queue] = "no device mode"
        elif re.search(rf"Printer: {queue}, has not system or custom paper sizes", run.stdout):
            dropped[queue] = "no paper with a printable area"
        elif re.search(rf"Printer: {queue}, has master units", run.stdout):
            found = re.search(rf"Printer: {queue}, has master units \((\d+), (\d+)\)", run.stdout)
            dropped[queue] = "master units %s x %s above 1000000" % found.groups() if found else "master units"
        else:
            dropped[queue] = "not in the inventory (no message)"

    check = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check-gpd.py"), inventory],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) \
        if os.path.exists(inventory) else None

    lines = [f"openprinting-ppds: {len(uris)} PPDs picked of {len(models)} listed; harvestor exit code "
             f"{run.returncode}",
             f"recorded: {len(recorded)} printers; dropped: {len(dropped)}"]
    reasons = {}
    for queue, reason in sorted(dropped.items()):
        reasons.setdefault(re.sub(r"\(.*|: .*", "", reason).strip(), []).append(queue)
    for reason, queues in sorted(reasons.items(), key=lambda item: -len(item[1])):
        lines.append(f"  {len(queues):4d} dropped: {reason}")
    lines.append("dropped printers:")
    for queue, reason in sorted(dropped.items()):
        uri = queue_of[queue]
        lines.append(f"  {queue} {models.get(uri, '')} [{uri.split(':', 1)[-1]}]: {reason}")
    if check is not None:
        lines.append("GPD check: " + (check.stdout.strip().splitlines() or ["(no output)"])[-1])
        for failure in check.stdout.strip().splitlines()[:-1]:
            queue = failure.split(":", 1)[0]
            lines.append(f"  {failure}  [{queue_of.get(queue, '?').split(':', 1)[-1]}]")
    census = paper_id_census(sorted(set(extracted.values())))
    lines.append("standard page size names whose size is not that of their paper id (recorded as the driver's own):")
    for (key, number, table, size), count in sorted(census.items(), key=lambda item: (item[0][1], -item[1])):
        lines.append(f"  {key} (id {number}, {table[0] / 10:g} x {table[1] / 10:g} mm): {size[0]:g} x {size[1]:g} mm "
                     f"in {count} PPD file{'s' if count > 1 else ''}")
    report = "\n".join(lines) + "\n"
    with open(os.path.join(args.work, "report.txt"), "w") as stream:
        stream.write(report)
    sys.stdout.write(report)
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
