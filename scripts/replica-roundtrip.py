#!/usr/bin/env python3
"""The round trip of printer records through replica PPDs: inventory the queues of one private
CUPS server, make a PPD of every record (propset ppd), make queues of those PPDs on a second
private server (lpadmin -P, with the record's comment and location), inventory that server and
compare each printer's second record with its first, dump files included.

usage: replica-roundtrip.py [--queues FILE] [--openprinting N|all] [--drivers N|all]
                            [--work DIR] [--cache DIR] [--harvestor PATH] [--propset PATH]
                            [--allow KIND]...

--queues FILE        queues as tests/cups/queues.txt lists them (scripts/cups-lab.py setup)
--openprinting N     N PPDs picked evenly over Debian's openprinting-ppds ("all": every one)
--drivers N          N models of the other installed CUPS drivers (lpinfo -m: gutenprint,
                     foomatic, hplip ...; "all": every one), made with lpadmin -m
--allow KIND         a kind of difference that does not fail the run (see docs/replicas.md)

Prints how many printers round-trip exactly and every kind of difference left, with the printers
of each; writes the same to WORK/report.txt and keeps both inventories and the PPDs in WORK.
Exit code 0 when every printer round-trips (or differs only as --allow lets it), 1 when one
differs otherwise, 2 when the run itself failed.
"""

import argparse
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
spec = importlib.util.spec_from_file_location("cups_lab", os.path.join(ROOT, "scripts", "cups-lab.py"))
lab = importlib.util.module_from_spec(spec)
spec.loader.exec_module(lab)

DEVICE = "ipp://127.0.0.1:9/ipp/print"


def fail(message):
    print("replica-roundtrip: " + message, file=sys.stderr)
    sys.exit(2)


def lpadmin(server, arguments):
    result = subprocess.run(["lpadmin"] + arguments, env=dict(os.environ, CUPS_SERVER=lab.socket_path(server)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode == 0, result.stdout.strip()


def pick_evenly(items, count):
    if count == "all":
        return items
    count = int(count)
    step = max(1, len(items) // max(count, 1))
    return items[::step][:count]


def openprinting_queues(count, cache):
    listing = subprocess.run([lab.OPENPRINTING_HELPER, "list"], stdout=subprocess.PIPE, check=True,
                             stdin=subprocess.DEVNULL, text=True).stdout
    uris = sorted({m.group(1) for m in re.finditer(r'^"([^"]+)"', listing, re.M)})
    uris = pick_evenly(uris, count)
    lab.quietly(lab.openprinting_extract, cache, uris)
    queues = []
    for number, uri in enumerate(uris):
        path = os.path.join(cache, lab.cached_name(lab.openprinting_key(uri)))
        if os.path.exists(path):
            queues.append(("op%04d" % number, ["-P", path]))
    return queues


def driver_models(server, count):
    result = subprocess.run(["lpinfo", "-m"], env=dict(os.environ, CUPS_SERVER=lab.socket_path(server)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    models = sorted({line.split(" ", 1)[0] for line in result.stdout.splitlines() if line.strip()})
    # openprinting-ppds comes through --openprinting; driverless and raw are no drivers.
    models = [m for m in models if not m.startswith(("openprinting-ppds:", "driverless", "everywhere", "raw"))]
    return [("drv%05d" % number, ["-m", model]) for number, model in enumerate(pick_evenly(models, count))]


def harvest(harvestor, server, folder, home):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run = subprocess.run([harvestor], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, CUPS_SERVER=lab.socket_path(server), HOME=home, CUPS_SERVERROOT=home,
                                  HARVESTOR_FIXTURE=""))
    if run.returncode != 0:
        fail(f"harvestor ended with {run.returncode} in {folder}: {run.stderr.strip()}")
    return os.path.join(folder, "nuvprintersdata.xml")


def records(propset, inventory):
    shown = subprocess.run([propset, "show", inventory], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    if shown.returncode != 0:
        fail(f"propset show {inventory}: {shown.stderr.strip()}")
    printers = json.loads(shown.stdout)["PrintersInfo"]["value"]
    printers = (printers or {}).get("Printers", {}).get("value") or {}
    return {entry["value"]["RawName"]["value"]: entry["value"] for entry in printers.values()}


# The kind of a change that propset diff reports: its field without the numbers of entries.
def kind_of(field):
    return re.sub(r"\d+", "N", field)


def main(argv):
    parser = argparse.ArgumentParser(description="Round trip of printer records through replica PPDs.")
    parser.add_argument("--queues")
    parser.add_argument("--openprinting")
    parser.add_argument("--drivers")
    parser.add_argument("--work", default=os.path.join(ROOT, "out", "replica-roundtrip"))
    parser.add_argument("--harvestor", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--propset", default=os.path.join(ROOT, "build", "plain", "tools", "propset", "propset"))
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("--cache", help="where extracted PPDs are kept (default WORK/ppd-cache)")
    args = parser.parse_args(argv)
    if not (args.queues or args.openprinting or args.drivers):
        parser.error("name the printers: --queues, --openprinting or --drivers")
    args.harvestor, args.propset = os.path.abspath(args.harvestor), os.path.abspath(args.propset)
    for program in (args.harvestor, args.propset):
        if not os.access(program, os.X_OK):
            parser.error(f"no program at {program} (build it, or name it)")

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    cache = os.path.abspath(args.cache) if args.cache else os.path.join(work, "ppd-cache")
    first_server = tempfile.mkdtemp(prefix="harvestor-replica-a-")
    second_server = tempfile.mkdtemp(prefix="harvestor-replica-b-")
    refused = {}
    try:
        # The originals.
        if args.queues:
            setup = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "cups-lab.py"), "setup",
                                    first_server, cache, os.path.abspath(args.queues)],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
            if setup.returncode != 0:
                fail("the first server could not be set up: " + setup.stdout.strip())
        else:
            lab.quietly(lab.start, first_server)
        queues = []
        if args.openprinting:
            queues += openprinting_queues(args.openprinting, os.path.join(cache, "openprinting"))
        if args.drivers:
            queues += driver_models(first_server, args.drivers)
        for queue, source in queues:
            made, said = lpadmin(first_server, ["-p", queue, "-E", "-v", DEVICE] + source)
            if not made:
                refused[queue] = said.splitlines()[-1] if said else "refused"
        first = harvest(args.harvestor, first_server, os.path.join(work, "first"), home)
        lab.stop(first_server)

        # The replicas.
        ppd_dir = os.path.join(work, "ppd")
        shutil.rmtree(ppd_dir, ignore_errors=True)
        made = subprocess.run([args.propset, "ppd", first, ppd_dir], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if made.returncode != 0:
            fail("propset ppd: " + made.stderr.strip())
        originals = records(args.propset, first)
        lab.quietly(lab.start, second_server)
        failing_test = {}
        for name, record in originals.items():
            path = os.path.join(ppd_dir, name + ".ppd")
            tested = subprocess.run(["cupstestppd", "-W", "none", path], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if tested.returncode != 0 and "FAIL" in tested.stdout:
                failing_test[name] = [l.strip() for l in tested.stdout.splitlines() if "FAIL" in l][-1]
            extra = []
            for key, option in (("Comment", "-D"), ("Location", "-L")):
                if key in record:
                    extra += [option, record[key]["value"]]
            ok, said = lpadmin(second_server, ["-p", name, "-E", "-v", DEVICE, "-P", path] + extra)
            if not ok:
                refused[name + " (replica)"] = said
        second = harvest(args.harvestor, second_server, os.path.join(work, "second"), home)
        lab.stop(second_server)
    finally:
        for server in (first_server, second_server):
            lab.stop(server)
            shutil.rmtree(server, ignore_errors=True)

    compared = subprocess.run([args.propset, "diff", "--json", first, second], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if compared.returncode not in (0, 1):
        fail("propset diff: " + compared.stderr.strip())
    diff = json.loads(compared.stdout)
    kinds = {}  # kind -> printers
    for printer in diff["changed"]:
        for change in printer["changes"]:
            kinds.setdefault(kind_of(change["field"]), set()).add(printer["name"])
    for name in diff["removed"]:
        kinds.setdefault("printer missing from the replicas", set()).add(name if isinstance(name, str) else name.get("name"))
    for name in diff["added"]:
        kinds.setdefault("printer only among the replicas", set()).add(name if isinstance(name, str) else name.get("name"))
    for name in originals:
        stem = name.replace("\\", "_").replace("/", "_")
        for extension in ("standardpapers", "custompapers"):
            files = [os.path.join(work, side, stem + "." + extension) for side in ("first", "second")]
            texts = []
            for path in files:
                try:
                    with open(path, "rb") as stream:
                        texts.append(stream.read())
                except OSError:
                    texts.append(None)
            if texts[0] != texts[1]:
                kinds.setdefault(extension + " dump file", set()).add(name)
    for name, line in failing_test.items():
        kinds.setdefault("cupstestppd FAIL", set()).add(name)

    differing = set().union(*kinds.values()) if kinds else set()
    lines = [f"{len(originals)} printers recorded, {len(originals) - len(differing & set(originals))} round-trip exactly"]
    if refused:
        lines.append(f"{len(refused)} queues refused by lpadmin: " +
                     "; ".join(f"{q}: {why}" for q, why in sorted(refused.items())[:10]))
    failed = False
    for kind, printers in sorted(kinds.items(), key=lambda item: (-len(item[1]), item[0])):
        allowed = kind in args.allow
        failed = failed or not allowed
        examples = ", ".join(sorted(printers)[:8]) + (" ..." if len(printers) > 8 else "")
        lines.append(f"difference{' (allowed)' if allowed else ''}: {kind}: {len(printers)} printers ({examples})")
    for name, line in sorted(failing_test.items())[:10]:
        lines.append(f"cupstestppd {name}: {line}")
    report = "\n".join(lines) + "\n"
    sys.stdout.write(report)
    with open(os.path.join(work, "report.txt"), "w") as stream:
        stream.write(report)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
