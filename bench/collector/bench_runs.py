#!/usr/bin/env python3
"""Times whole harvestor runs on generated printer descriptions.

For each printer count it generates a description file (make_fixture.py, cached beside the build),
runs harvestor on it in a scratch folder, and reports wall time, peak resident memory of the run
and the size of the inventory it wrote. The per-printer time and the memory-to-output ratio show
whether the cost grows linearly and memory stays within bounds.

With --baseline, another build (of main, say) runs on the same files in the same rounds, taking
turns with the one measured; its inventory and geometry files must be the same byte for byte, and
the ratios measured / baseline of time and peak memory are printed.

usage: bench_runs.py [--baseline BINARY] [--rounds R] HARVESTOR_BINARY [COUNT ...]
       (default counts: 1000 10000; default rounds: 1, the median of the rounds is reported)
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


# The peak memory of a child as the kernel counts it includes what its parent held when it forked
# (Python forks the child from its own memory), so a small program that starts the measured one is
# asked for it where there is one: GNU time.
GNU_TIME = "/usr/bin/time"


def run_measured(argv, **kwargs):
    """Runs `argv` (Popen arguments in `kwargs`); returns wall time, peak resident bytes, exit code."""
    with tempfile.NamedTemporaryFile(prefix="harvestor-peak-") as peak_file:
        measured = [GNU_TIME, "-f", "%M", "-o", peak_file.name] + argv if os.access(GNU_TIME, os.X_OK) else argv
        start = time.perf_counter()
        child = subprocess.Popen(measured, **kwargs)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        peak = usage.ru_maxrss * 1024
        if measured is not argv:
            with open(peak_file.name) as stream:
                lines = stream.read().split()
            peak = int(lines[-1]) * 1024 if lines and lines[-1].isdigit() else peak
        return wall, peak, os.waitstatus_to_exitcode(status)


def run_once(binary, fixture, folder):
    env = dict(os.environ, HARVESTOR_FIXTURE=fixture)
    wall, peak, code = run_measured([binary], cwd=folder, env=env, stdout=subprocess.DEVNULL)
    if code != 0:
        sys.exit(f"{binary} exited with {code} on {fixture}")
    output = os.path.join(folder, "nuvprintersdata.xml")
    size = os.path.getsize(output) if os.path.exists(output) else 0
    dumps = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)
                if name.endswith("papers"))
    return wall, peak, size, dumps


def same_files(first, second):
    names = sorted(os.listdir(first))
    if names != sorted(os.listdir(second)):
        return False
    _, mismatch, errors = filecmp.cmpfiles(first, second, names, shallow=False)
    return not mismatch and not errors


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", help="another harvestor build to compare with, run in the same rounds")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("binary")
    parser.add_argument("counts", nargs="*", type=int)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    counts = args.counts or [1000, 10000]
    cache = os.path.join(tempfile.gettempdir(), "harvestor-bench-fixtures")
    os.makedirs(cache, exist_ok=True)
    header = (f"{'printers':>9} {'wall s':>8} {'ms/printer':>11} {'peak MiB':>9} {'output MiB':>11} "
              f"{'peak/output':>12} {'dumps MiB':>10}")
    if baseline:
        header += f" {'base wall s':>12} {'base peak MiB':>14} {'wall ratio':>11} {'peak ratio':>11}"
    print(header, flush=True)
    for count in sorted(counts):
        fixture = os.path.join(cache, f"printers-{count}.json")
        if not os.path.exists(fixture):
            subprocess.run([sys.executable, os.path.join(HERE, "make_fixture.py"), str(count), fixture], check=True)
        measured, based = [], []
        for _ in range(args.rounds):
            with tempfile.TemporaryDirectory(prefix="harvestor-bench-") as folder:
                ours = os.path.join(folder, "measured")
                os.mkdir(ours)
                measured.append(run_once(binary, fixture, ours))
                if baseline:
                    theirs = os.path.join(folder, "baseline")
                    os.mkdir(theirs)
                    based.append(run_once(baseline, fixture, theirs))
                    if not same_files(ours, theirs):
                        sys.exit(f"the files written for {count} printers differ from the baseline's")
        wall = statistics.median(m[0] for m in measured)
        peak = statistics.median(m[1] for m in measured)
        size, dumps = measured[0][2], measured[0][3]
        line = (f"{count:>9} {wall:>8.2f} {1000 * wall / count:>11.3f} {peak / 2**20:>9.1f} {size / 2**20:>11.1f} "
                f"{peak / size if size else float('nan'):>12.2f} {dumps / 2**20:>10.1f}")
        if baseline:
            base_wall = statistics.median(b[0] for b in based)
            base_peak = statistics.median(b[1] for b in based)
            line += (f" {base_wall:>12.2f} {base_peak / 2**20:>14.1f} {wall / base_wall:>11.3f}"
                     f" {peak / base_peak:>11.3f}")
        print(line, flush=True)


if __name__ == "__main__":
    main()
