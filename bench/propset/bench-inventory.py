#!/usr/bin/env python3
"""propset show, report and check-gpd on a big inventory, against an earlier build and against
Python's ElementTree over the same file, in the same run: peak resident memory over the inventory's
size, and time over ElementTree's whole parse (xml.etree.ElementTree.parse) and its streaming one
(iterparse, each element cleared once read), as medians over rounds that take turns.

usage: bench-inventory.py --propset P --baseline-propset OLD_P --harvestor H [--printers N]
                          [--rounds R] [--work DIR]

The inventory is harvestor's of N simulated printers (bench/collector/make_fixture.py; 5,700 give
about 185 MB). It is kept in DIR and made again only for another N. The outputs of the two builds
must be the same byte for byte (standard output and the report file); the script fails otherwise.
"""

import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FIXTURE = os.path.join(HERE, "..", "collector", "make_fixture.py")
# The peak memory of a child as the kernel counts it includes what its parent held when it forked,
# so GNU time, a small program, starts the measured one and reports its peak.
GNU_TIME = "/usr/bin/time"

ELEMENT_TREE = {
    "parse": "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
    "iterparse": "import sys, xml.etree.ElementTree as E\n"
                 "for _, element in E.iterparse(sys.argv[1]): element.clear()",
}


def run_measured(argv, stdout=subprocess.DEVNULL, cwd=None):
    """Wall time and peak resident bytes of `argv`, which must exit with 0 (check-gpd: 0 or 1)."""
    with tempfile.NamedTemporaryFile(prefix="bench-propset-peak-") as peak_file:
        started = time.perf_counter()
        result = subprocess.run([GNU_TIME, "-f", "%M", "-o", peak_file.name] + argv, stdout=stdout,
                                stderr=subprocess.PIPE, cwd=cwd)
        wall = time.perf_counter() - started
        if result.returncode not in (0, 1) or (result.returncode == 1 and "check-gpd" not in argv):
            sys.exit(f"{' '.join(argv)} exited with {result.returncode}: {result.stderr.decode()[-2000:]}")
        with open(peak_file.name) as stream:
            return wall, int(stream.read().split()[-1]) * 1024


def make_inventory(args):
    inventory = os.path.join(args.work, "nuvprintersdata.xml")
    stamp = os.path.join(args.work, "printers")
    if os.path.exists(inventory) and os.path.exists(stamp) and open(stamp).read() == str(args.printers):
        return inventory
    fixture = os.path.join(args.work, "fixture.json")
    subprocess.run([sys.executable, MAKE_FIXTURE, str(args.printers), fixture], check=True)
    subprocess.run([args.harvestor], cwd=args.work, env=dict(os.environ, HARVESTOR_FIXTURE=fixture), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(stamp, "w") as stream:
        stream.write(str(args.printers))
    return inventory


def command(propset, name, inventory, report):
    return {"show": [propset, "show", inventory], "report": [propset, "report", inventory, report],
            "check-gpd": [propset, "check-gpd", inventory]}[name]


def same_outputs(args, inventory):
    """Runs each command of both builds once more, keeping what they write, and compares."""
    for name in ("show", "report", "check-gpd"):
        outputs = []
        for build, propset in (("old", args.baseline_propset), ("new", args.propset)):
            out = os.path.join(args.work, f"{build}-{name}.out")
            report = os.path.join(args.work, f"{build}.html")
            with open(out, "wb") as stream:
                subprocess.run(command(propset, name, inventory, report), stdout=stream)
            outputs.append(report if name == "report" else out)
        if not filecmp.cmp(outputs[0], outputs[1], shallow=False):
            return name
        for path in outputs:
            os.remove(path)
    return None


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--propset", required=True)
    parser.add_argument("--baseline-propset", required=True)
    parser.add_argument("--harvestor", required=True)
    parser.add_argument("--printers", type=int, default=5700)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "bench-propset-inventory"))
    args = parser.parse_args(argv)
    if not os.access(GNU_TIME, os.X_OK):
        print(f"bench-inventory: {GNU_TIME} (GNU time) is needed to measure peak memory", file=sys.stderr)
        return 1
    for name in ("propset", "baseline_propset", "harvestor", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    os.makedirs(args.work, exist_ok=True)
    inventory = make_inventory(args)
    size = os.path.getsize(inventory)
    report = os.path.join(args.work, "measured.html")

    runs = {}
    for round_number in range(args.rounds):
        jobs = [(("ElementTree", kind), [sys.executable, "-c", code, inventory])
                for kind, code in ELEMENT_TREE.items()]
        for name in ("show", "report", "check-gpd"):
            builds = [("old", args.baseline_propset), ("new", args.propset)]
            if round_number % 2:
                builds.reverse()
            jobs += [((name, build), command(propset, name, inventory, report)) for build, propset in builds]
        for key, job in jobs:
            runs.setdefault(key, []).append(run_measured(job))

    def median(key, index):
        return statistics.median(run[index] for run in runs[key])

    parse = median(("ElementTree", "parse"), 0)
    iterparse = median(("ElementTree", "iterparse"), 0)
    print(f"inventory of {args.printers} printers: {size / 1e6:.1f} MB; medians of {args.rounds} round(s)")
    print(f"ElementTree parse {parse:.2f} s, peak {median(('ElementTree', 'parse'), 1) / size:.2f} x size; "
          f"iterparse {iterparse:.2f} s, peak {median(('ElementTree', 'iterparse'), 1) / size:.2f} x size")
    print(f"{'':10}{'old s':>8}{'new s':>8}{'new/old':>9}{'new/parse':>11}{'new/iterparse':>15}"
          f"{'old peak/size':>15}{'new peak/size':>15}")
    for name in ("show", "report", "check-gpd"):
        old, new = median((name, "old"), 0), median((name, "new"), 0)
        old_peak, new_peak = median((name, "old"), 1), median((name, "new"), 1)
        print(f"{name:10}{old:8.2f}{new:8.2f}{new / old:9.2f}{new / parse:11.2f}{new / iterparse:15.2f}"
              f"{old_peak / size:15.2f}{new_peak / size:15.2f}")
    if os.path.exists(report):
        os.remove(report)
    different = same_outputs(args, inventory)
    if different:
        print(f"bench-inventory: the builds' outputs of {different} differ", file=sys.stderr)
        return 1
    print("outputs of both builds the same byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
