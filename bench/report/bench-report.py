#!/usr/bin/env python3
"""The report of a big inventory against an earlier build's, in the same run: its size per printer
and how long headless Chromium takes to show its first screen (a screenshot of the window) and to
load it whole (its DOM dumped).

usage: bench-report.py --propset P --baseline-propset OLD_P --harvestor H [--printers N] [--repeats R]
                       [--work DIR] [--chromium PROGRAM]

The inventory is harvestor's of N simulated printers (bench/collector/make_fixture.py, the same N
and seed give the same printers). OLD_P is propset of the build to compare with (for instance one
built from an earlier commit); each figure is the median of R runs, and the ratios are new / old.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FIXTURE = os.path.join(HERE, "..", "collector", "make_fixture.py")
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--mute-audio"]


def chromium_seconds(chromium, report, *flags):
    profile = tempfile.mkdtemp(prefix="bench-report-profile-")
    try:
        started = time.monotonic()
        subprocess.run([chromium, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", *flags, "file://" + report],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=profile, timeout=900)
        return time.monotonic() - started
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def measure(args, propset, inventory, name):
    report = os.path.join(args.work, name + ".html")
    started = time.monotonic()
    subprocess.run([propset, "report", inventory, report], check=True)
    made = time.monotonic() - started
    shots, loads = [], []
    for _ in range(args.repeats):
        shots.append(chromium_seconds(args.chromium, report, f"--screenshot={args.work}/{name}.png",
                                      "--window-size=1280,900"))
        loads.append(chromium_seconds(args.chromium, report, "--dump-dom"))
    return {"size": os.path.getsize(report), "made": made, "shot": statistics.median(shots),
            "load": statistics.median(loads)}


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--propset", required=True)
    parser.add_argument("--baseline-propset", required=True)
    parser.add_argument("--harvestor", required=True)
    parser.add_argument("--printers", type=int, default=2000)
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "bench-report"))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    args = parser.parse_args(argv)
    if not args.chromium:
        print("bench-report: no chromium to run", file=sys.stderr)
        return 1
    for name in ("propset", "baseline_propset", "harvestor", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    fixture = os.path.join(args.work, "fixture.json")
    subprocess.run([sys.executable, MAKE_FIXTURE, str(args.printers), fixture], check=True)
    subprocess.run([args.harvestor], cwd=args.work, env=dict(os.environ, HARVESTOR_FIXTURE=fixture), check=True,
                   stdout=subprocess.DEVNULL)
    inventory = os.path.join(args.work, "nuvprintersdata.xml")
    old = measure(args, args.baseline_propset, inventory, "old")
    new = measure(args, args.propset, inventory, "new")
    n = args.printers
    print(f"{n} printers, median of {args.repeats} run(s)")
    print(f"{'':28}{'old':>12}{'new':>12}{'new/old':>10}")
    rows = [("report size (MB)", old["size"] / 1e6, new["size"] / 1e6),
            ("size per printer (KB)", old["size"] / n / 1024, new["size"] / n / 1024),
            ("propset report (s)", old["made"], new["made"]),
            ("chromium first screen (s)", old["shot"], new["shot"]),
            ("chromium whole DOM (s)", old["load"], new["load"])]
    for label, before, after in rows:
        print(f"{label:28}{before:12.2f}{after:12.2f}{after / before:10.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
