#!/usr/bin/env python3
"""Takes an inventory of every model of the printer driver packages that CUPS lists (`lpinfo -m`),
one CUPS queue per model on a private CUPS server, and reports per package what became of them.

usage: validate-drivers.py [--package NAME]... [--count N] [--harvestor PATH] [--work DIR]
                           [--jobs N] [--list]

The models come from `lpinfo -m` of a private server (scripts/cups-lab.py), so from every driver
the machine has installed; each is put down to the Debian package that provides its driver helper,
its .drv file or its PPD file (dpkg -S). A model is a make-and-model name of one package; models
that a package lists several times (hplip under several device ids) are one. `--list` prints the
packages with their model counts and ends. Without `--package` every package is taken; `--count`
takes at most N models of each, picked evenly over its list.

Per package the PPDs are extracted once (cached in DIR/ppds: openprinting-ppds from its archive in
one pass, every other one through `cups-driverd cat`, JOBS at a time), a fresh server gets one
queue per model (lpadmin -P), harvestor takes the inventory (DIR/PACKAGE/inventory keeps it with
its dump files) and scripts/check-gpd.py checks it. The report has one row per package: models,
records, dropped (and why, below the table), records with no resolution, records with a GPD
failure, and the time taken (extraction, queues, harvestor). It is printed and written to
DIR/report.txt. Exit code 0 when every run itself worked, whatever it found.
"""

import argparse
import concurrent.futures
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("cups_lab", os.path.join(ROOT, "scripts", "cups-lab.py"))
lab = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(lab)

DRIVERD = "/usr/lib/cups/daemon/cups-driverd"


def list_models(env):
    """(uri, make-and-model) of every model the server offers, in its order."""
    listing = subprocess.run(["lpinfo", "-m"], env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             check=True, text=True, errors="replace").stdout
    models = []
    for line in listing.splitlines():
        uri, _, name = line.partition(" ")
        if uri and uri not in ("raw", "everywhere"):
            models.append((uri, name.strip()))
    return models


def provider_file(uri):
    """The file whose package provides a model: its driver helper, .drv file or PPD file."""
    if uri.startswith("drv:///"):
        return "/usr/share/cups/drv/" + uri[len("drv:///"):].split("/", 1)[0]
    if uri.startswith("lsb/usr/"):
        return "/usr/share/ppd/" + uri[len("lsb/usr/"):]
    if uri.startswith("/"):
        return uri
    scheme = re.match(r"([A-Za-z0-9.+_-]+):", uri)
    if scheme:
        return "/usr/lib/cups/driver/" + scheme.group(1)
    return os.path.join("/usr/share/ppd", uri)


def package_of(path, known):
    if path not in known:
        result = subprocess.run(["dpkg", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, text=True)
        known[path] = result.stdout.split(":", 1)[0].strip() if result.returncode == 0 else "(no package)"
    return known[path]


def packages(models):
    """package -> [(uri, name)], one entry per distinct model name, in the server's order."""
    known, grouped, seen = {}, {}, set()
    for uri, name in models:
        package = package_of(provider_file(uri), known)
        if (package, name) in seen:
            continue
        seen.add((package, name))
        grouped.setdefault(package, []).append((uri, name))
    return grouped


def cached_path(cache, uri):
    return os.path.join(cache, re.sub(r"[^A-Za-z0-9._-]", "_", uri) + ".ppd")


def extract(cache, picked, jobs):
    """uri -> path of its PPD text, for the models whose PPD could be had; uri -> fault otherwise."""
    os.makedirs(cache, exist_ok=True)
    paths, faults = {}, {}
    openprinting = [uri for uri, _ in picked if uri.startswith("openprinting-ppds:")]
    if openprinting:
        folder = os.path.join(cache, "openprinting")
        lab.quietly(lab.openprinting_extract, folder, openprinting)
        for uri in openprinting:
            path = os.path.join(folder, lab.cached_name(lab.openprinting_key(uri)))
            if os.path.exists(path):
                paths[uri] = path
            else:
                faults[uri] = "the package lists it, but its archive holds no such PPD"

    def fetch(uri):
        path = cached_path(cache, uri)
        if os.path.exists(path):
            return uri, path, None
        result = subprocess.run([DRIVERD, "cat", uri], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 0 or not result.stdout.startswith(b"*PPD-Adobe"):
            lines = result.stderr.decode("utf-8", "replace").strip().splitlines()
            return uri, None, "cups-driverd gives no PPD" + (": " + lines[-1] if lines else "")
        with open(path + ".part", "wb") as stream:
            stream.write(result.stdout)
        os.replace(path + ".part", path)
        return uri, path, None

    others = [uri for uri, _ in picked if not uri.startswith("openprinting-ppds:")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for uri, path, fault in pool.map(fetch, others):
            if path:
                paths[uri] = path
            else:
                faults[uri] = fault
    return paths, faults


def read_records(inventory):
    """queue -> whether the record lists a resolution, for every printer of the inventory."""
    with open(inventory, "rb") as stream:
        root = ET.fromstring(stream.read().decode("utf-16-le"))
    printers = root.find("Printers")
    records = {}
    for record in (printers if printers is not None else []):
        resolutions = record.find("Resolutions")
        records[record.findtext("RawName")] = resolutions is not None and len(resolutions) > 0
    return records


def drop_reason(queue, stdout, unreadable):
    if queue in unreadable:
        return "libcups cannot read its PPD: " + unreadable[queue]
    if re.search(rf"Printer: {queue} has no default DEVMODE", stdout):
        return "no device mode"
    if re.search(rf"Printer: {queue}, has not system or custom paper sizes", stdout):
        return "no paper with a printable area"
    found = re.search(rf"Printer: {queue}, has master units \((\d+), (\d+)\)", stdout)
    if found:
        return "master units %s x %s above 1000000" % found.groups()
    return "not in the inventory (no message)"


def add_queues(server, queues, jobs):
    """Makes the queues (name -> PPD path); name -> lpadmin's complaint for those it refused."""
    env = dict(os.environ, CUPS_SERVER=lab.socket_path(server))

    def add(item):
        queue, path = item
        result = subprocess.run(["lpadmin", "-p", queue, "-E", "-v", "ipp://127.0.0.1:9/ipp/print", "-P", path],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        lines = result.stdout.strip().splitlines()
        return queue, None if result.returncode == 0 else "lpadmin refused it: " + (lines[-1] if lines else "")

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return {queue: fault for queue, fault in pool.map(add, queues.items()) if fault}


def validate(package, picked, args, cache):
    """One package: its row of the report and the lines that explain it."""
    started = time.monotonic()
    paths, dropped_uri = extract(cache, picked, args.jobs)
    extracted = time.monotonic()
    work = os.path.join(args.work, re.sub(r"[^A-Za-z0-9.+_-]", "_", package))
    home, out = os.path.join(work, "home"), os.path.join(work, "inventory")
    for folder in (home, out):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    queue_of = {}  # queue -> (uri, name)
    dropped = {}   # queue -> reason
    queues = {}
    for number, (uri, name) in enumerate(picked):
        queue = "q%05d" % number
        queue_of[queue] = (uri, name)
        if uri in paths:
            queues[queue] = paths[uri]
        else:
            dropped[queue] = dropped_uri.get(uri, "no PPD")
    server = tempfile.mkdtemp(prefix="harvestor-drivers-")
    try:
        lab.quietly(lab.start, server)
        dropped.update(add_queues(server, queues, min(args.jobs, 4)))
        made = time.monotonic()
        env = dict(os.environ, CUPS_SERVER=lab.socket_path(server), HOME=home, CUPS_SERVERROOT=home,
                   HARVESTOR_FIXTURE="")
        run = subprocess.run([args.harvestor], cwd=out, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, errors="replace", env=env)
        harvested = time.monotonic()
    finally:
        lab.quietly(lab.stop, server)
        shutil.rmtree(server, ignore_errors=True)
    with open(os.path.join(work, "harvestor.out"), "w") as stream:
        stream.write(run.stdout)
    with open(os.path.join(work, "harvestor.err"), "w") as stream:
        stream.write(run.stderr)
    with open(os.path.join(work, "queues.txt"), "w") as stream:
        for queue, (uri, name) in queue_of.items():
            stream.write(f"{queue}\t{uri}\t{name}\n")

    inventory = os.path.join(out, "nuvprintersdata.xml")
    records = read_records(inventory) if run.returncode == 0 and os.path.exists(inventory) else {}
    unreadable = {m.group(1): m.group(2)
                  for m in re.finditer(r"printer (\S+): its PPD cannot be \w+ \((.*)\)", run.stderr)}
    for queue in queue_of:
        if queue not in records and queue not in dropped:
            dropped[queue] = drop_reason(queue, run.stdout, unreadable)
    failing = set()
    check_line = "no inventory"
    if os.path.exists(inventory):
        check = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check-gpd.py"), inventory],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = check.stdout.strip().splitlines()
        check_line = lines[-1] if lines else "(no output)"
        failing = {line.split(":", 1)[0] for line in lines[:-1]}
    warned = {m.group(1) for m in re.finditer(r"^harvestor: printer (\S+): ", run.stderr, re.M)}
    row = {
        "package": package, "models": len(picked), "records": len(records), "dropped": len(dropped),
        "no resolution": sum(1 for has in records.values() if not has), "GPD failures": len(failing),
        "warned": len(warned), "exit": run.returncode,
        "time": f"{extracted - started:.1f} + {made - extracted:.1f} + {harvested - made:.1f} s",
    }
    notes = []
    reasons = {}
    for queue, reason in sorted(dropped.items()):
        reasons.setdefault(re.sub(r"\(.*|: .*", "", reason).strip(), []).append(queue)
    for reason, queues_dropped in sorted(reasons.items(), key=lambda item: -len(item[1])):
        examples = ", ".join(queue_of[q][1] for q in queues_dropped[:3])
        notes.append(f"  {package}: {len(queues_dropped)} dropped: {reason} (e.g. {examples})")
    if failing:
        notes.append(f"  {package}: GPD check: {check_line}; e.g. " +
                     ", ".join(queue_of.get(q, (q, q))[1] for q in sorted(failing)[:3]))
    without = [queue_of[q][1] for q, has in sorted(records.items()) if not has]
    if without:
        notes.append(f"  {package}: no resolution in {len(without)} records, e.g. " + ", ".join(without[:3]))
    if run.returncode != 0:
        notes.append(f"  {package}: harvestor ended with {run.returncode}")
    return row, notes


def main(argv):
    parser = argparse.ArgumentParser(description="Inventory of every driver package's models, one queue each.")
    parser.add_argument("--package", action="append", default=[], help="only this package (repeatable)")
    parser.add_argument("--count", type=int, default=0, help="at most N models of each package (0: all)")
    parser.add_argument("--harvestor", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--work", default=os.path.join(ROOT, "out", "validate-drivers"))
    parser.add_argument("--jobs", type=int, default=6, help="PPD extractions and lpadmin calls at once")
    parser.add_argument("--list", action="store_true", help="list the packages and their model counts")
    args = parser.parse_args(argv)
    if not args.list and not os.access(args.harvestor, os.X_OK):
        parser.error(f"no harvestor at {args.harvestor} (build it, or name it with --harvestor)")
    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)

    server = tempfile.mkdtemp(prefix="harvestor-drivers-")
    try:
        lab.quietly(lab.start, server)
        models = list_models(dict(os.environ, CUPS_SERVER=lab.socket_path(server)))
    finally:
        lab.quietly(lab.stop, server)
        shutil.rmtree(server, ignore_errors=True)
    grouped = packages(models)
    if args.list:
        for package, entries in sorted(grouped.items()):
            print(f"{len(entries):6d} {package}")
        return 0
    unknown = [name for name in args.package if name not in grouped]
    if unknown:
        parser.error("no models of " + ", ".join(unknown) + " (see --list)")
    chosen = args.package or sorted(grouped)

    rows, notes = [], []
    for package in chosen:
        entries = grouped[package]
        if args.count and len(entries) > args.count:
            step = len(entries) / args.count
            entries = [entries[int(i * step)] for i in range(args.count)]
        print(f"{package}: {len(entries)} models ...", file=sys.stderr, flush=True)
        row, lines = validate(package, entries, args, os.path.join(args.work, "ppds"))
        rows.append(row)
        notes.extend(lines)

    columns = ["package", "models", "records", "dropped", "no resolution", "GPD failures", "warned", "time"]
    total = {"package": "all", "time": ""}
    for column in columns[1:-1]:
        total[column] = sum(row[column] for row in rows)
    lines = ["| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]
    for row in rows + [total]:
        lines.append("| " + " | ".join(str(row[column]) for column in columns) + " |")
    lines.append("time: PPD extraction + queues + harvestor; warned: records whose printer got a line on "
                 "standard error")
    lines.extend(notes)
    report = "\n".join(lines) + "\n"
    with open(os.path.join(args.work, "report.txt"), "w") as stream:
        stream.write(report)
    sys.stdout.write(report)
    return 0 if all(row["exit"] == 0 for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
