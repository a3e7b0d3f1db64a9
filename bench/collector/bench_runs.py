#!/usr/bin/env python3
"""Times whole harvestor runs on generated printer descriptions.

For each printer count it generates a description file (make_fixture.py, cached beside the build),
runs harvestor on it in a scratch folder, and reports wall time, peak resident memory of the run
and the size of the inventory it wrote. The per-printer time and the memory-to-output ratio show
whether the cost grows linearly and memory stays within bounds.

usage: bench_runs.py HARVESTOR_BINARY [COUNT ...]   (default counts: 1000 10000)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_once(binary, fixture):
    with tempfile.TemporaryDirectory(prefix="harvestor-bench-") as folder:
        env = dict(os.environ, HARVESTOR_FIXTURE=fixture)
        start = time.perf_counter()
        child = subprocess.Popen([binary], cwd=folder, env=env, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)  # this child's own peak, not any earlier one's
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        output = os.path.join(folder, "nuvprintersdata.xml")
        size = os.path.getsize(output) if os.path.exists(output) else 0
        dumps = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)
                    if name.endswith("papers"))
        if child.returncode != 0:
            sys.exit(f"harvestor exited with {child.returncode} on {fixture}")
        return wall, usage.ru_maxrss * 1024, size, dumps


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    counts = [int(c) for c in sys.argv[2:]] or [1000, 10000]
    cache = os.path.join(tempfile.gettempdir(), "harvestor-bench-fixtures")
    os.makedirs(cache, exist_ok=True)
    print(f"{'printers':>9} {'wall s':>8} {'ms/printer':>11} {'peak MiB':>9} {'output MiB':>11} "
          f"{'peak/output':>12} {'dumps MiB':>10}")
    for count in sorted(counts):
        fixture = os.path.join(cache, f"printers-{count}.json")
        if not os.path.exists(fixture):
            subprocess.run([sys.executable, os.path.join(HERE, "make_fixture.py"), str(count), fixture], check=True)
        wall, peak, size, dumps = run_once(binary, fixture)
        print(f"{count:>9} {wall:>8.2f} {1000 * wall / count:>11.3f} {peak / 2**20:>9.1f} {size / 2**20:>11.1f} "
              f"{peak / size if size else float('nan'):>12.2f} {dumps / 2**20:>10.1f}")


if __name__ == "__main__":
    main()
