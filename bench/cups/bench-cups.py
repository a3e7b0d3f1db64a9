#!/usr/bin/env python3
"""Benchmark: harvestor's inventory of 200 real CUPS queues against `lpoptions -p QUEUE -l` run
once per queue, in the same run, on the same private CUPS server.

usage: bench-cups.py [--queues N] [--rounds R] [--harvestor PATH] [--work DIR]

The queues are made by lpadmin from N manufacturer PPDs of openprinting-ppds (default 200, picked
evenly over the package's list). Both sides fetch and parse every queue's PPD from the server;
`lpoptions -l` only lists the options, while harvestor does all its work: capabilities, device
modes, measurements of every paper at every resolution, GPD fragments, the XML inventory and the
geometry files. Each side runs R times (default 3) in turn; the medians are compared. Prints the
wall times, the ratio harvestor / baseline (below 1: harvestor is faster) and the time per printer.
"""

import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
spec = importlib.util.spec_from_file_location("cups_lab", os.path.join(ROOT, "scripts", "cups-lab.py"))
lab = importlib.util.module_from_spec(spec)
spec.loader.exec_module(lab)


def pick_ppds(count, cache):
    listing = subprocess.run([lab.OPENPRINTING_HELPER, "list"], stdout=subprocess.PIPE, check=True,
                             stdin=subprocess.DEVNULL, text=True).stdout
    uris = sorted({line.split('"')[1] for line in listing.splitlines() if line.startswith('"')})
    # Every k-th PPD, starting half a step in, so that the set differs from the validation's.
    step = max(1, len(uris) // (count + count // 10))
    candidates = uris[step // 2::step]
    with open(os.devnull, "w") as quiet:
        saved_out, saved_err = sys.stdout, sys.stderr
        sys.stdout = sys.stderr = quiet
        try:
            lab.openprinting_extract(cache, candidates)
        finally:
            sys.stdout, sys.stderr = saved_out, saved_err
    paths = [os.path.join(cache, lab.cached_name(lab.openprinting_key(uri))) for uri in candidates]
    return [path for path in paths if os.path.exists(path)][:count]


def timed(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start, result.returncode


def main(argv):
    parser = argparse.ArgumentParser(description="harvestor against lpoptions -l on real CUPS queues")
    parser.add_argument("--queues", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--harvestor", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--work", default=os.path.join(ROOT, "out", "bench-cups"))
    args = parser.parse_args(argv)
    if not os.access(args.harvestor, os.X_OK):
        parser.error(f"no harvestor at {args.harvestor} (build it, or name it with --harvestor)")

    os.makedirs(args.work, exist_ok=True)
    ppds = pick_ppds(args.queues, os.path.join(args.work, "ppds"))
    if len(ppds) < args.queues:
        sys.exit(f"bench-cups: only {len(ppds)} PPDs could be extracted")
    server_dir = tempfile.mkdtemp(prefix="harvestor-bench-")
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
        env = dict(os.environ, CUPS_SERVER=lab.socket_path(server_dir), HOME=home, CUPS_SERVERROOT=home,
                   HARVESTOR_FIXTURE="")
        queues = []
        for number, ppd in enumerate(ppds):
            queue = "bench%03d" % number
            subprocess.run(["lpadmin", "-p", queue, "-E", "-v", "ipp://127.0.0.1:9/ipp/print", "-P", ppd], env=env,
                           check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            queues.append(queue)

        baseline_times, harvestor_times = [], []
        for _ in range(args.rounds):
            start = time.perf_counter()
            for queue in queues:
                _, code = timed(["lpoptions", "-p", queue, "-l"], env=env)
                if code != 0:
                    sys.exit(f"bench-cups: lpoptions -p {queue} -l failed ({code})")
            baseline_times.append(time.perf_counter() - start)
            elapsed, code = timed([args.harvestor], env=env, cwd=out)
            if code != 0:
                sys.exit(f"bench-cups: harvestor failed ({code})")
            harvestor_times.append(elapsed)
    finally:
        lab.stop(server_dir)
        shutil.rmtree(server_dir, ignore_errors=True)

    recorded = len([name for name in os.listdir(out) if name.endswith(".standardpapers")])
    baseline = statistics.median(baseline_times)
    harvest = statistics.median(harvestor_times)
    print(f"queues: {len(queues)} (openprinting PPDs); rounds: {args.rounds}; printers recorded: {recorded}")
    print(f"baseline, lpoptions -p QUEUE -l once per queue: {baseline:.3f} s median "
          f"({', '.join(f'{t:.3f}' for t in baseline_times)}), {1000 * baseline / len(queues):.2f} ms per printer")
    print(f"harvestor, whole inventory:                      {harvest:.3f} s median "
          f"({', '.join(f'{t:.3f}' for t in harvestor_times)}), {1000 * harvest / len(queues):.2f} ms per printer")
    print(f"ratio harvestor / baseline: {harvest / baseline:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
