#!/usr/bin/env python3
"""Benchmark: harvestor's inventory of real CUPS queues against the limit of the job, and against
`lpoptions -p QUEUE -l` run once per queue, in the same runs, on the same private CUPS server.

usage: bench-cups.py [--queues N ...] [--rounds R] [--harvestor PATH] [--baseline PATH] [--limit PATH]
                     [--no-limit] [--connections C] [--no-lpoptions] [--cpus LIST] [--profile] [--work DIR]

For each N (default 200) the queues are made by lpadmin from N manufacturer PPDs of
openprinting-ppds (picked evenly over the package's list; N may be as large as the list, 7,000 and
more). Every side runs R times (default 3), in turn, the other way round every second round, and
the medians are compared, each with the CPU time the server spent while it ran (cupsd is
single-threaded and bounds whatever goes through it):

- harvestor does all its work: capabilities, device modes, measurements of every paper at every
  resolution, GPD fragments, the XML inventory and the geometry files;
- the limit is bench/cups/cups-limit (built with the benchmarks): it lists the queues, fetches every
  PPD on C connections (default 16) and opens each with ppdOpenFile and ppdMarkDefaults, the least
  that any reader of the PPDs' choices must do; `fetch-only` is the same without opening them.
  harvestor / limit and harvestor / fetch-only are printed; --no-limit leaves them out;
- `lpoptions -l` only lists the options of each queue (--no-lpoptions leaves it out; for thousands
  of queues it takes long).

With --baseline, another harvestor build (of main, say) runs in the same rounds: its wall time and
peak memory are printed beside, with the ratios, and the inventory and geometry files of both must
be the same byte for byte, and so must what they print on standard error. With --cpus (taskset -c
syntax, e.g. 0,1) everything runs on those CPUs only, the server included: a small machine.

With --profile, harvestor runs once more under `perf record` (call graphs through DWARF) after the
rounds, and where its time went is printed: its wall time, its CPU time in all threads, the CPU time
the server spent meanwhile, and its samples in stages (listing, PPD transfer, libcups parsing, our
mapping, measuring, GPD text, dump files, inventory text ...). Each sample goes to the first stage in
the table STAGES that one of its frames belongs to. perf's own report is kept in DIR/profile.
"""

import argparse
import collections
import re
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


# Whole runs are measured as bench/collector/bench_runs.py measures them (peak memory through GNU time).
spec = importlib.util.spec_from_file_location("bench_runs", os.path.join(ROOT, "bench", "collector", "bench_runs.py"))
bench_runs = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench_runs)
run_measured = bench_runs.run_measured
same_folders = bench_runs.same_files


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


def harvest(binary, env, folder, cpus=None):
    """One harvestor run in a fresh `folder` (on `cpus` when given): wall time, peak memory in bytes,
    standard error."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with tempfile.TemporaryFile() as err:
        elapsed, peak, code = run_measured(pinned([binary], cpus), cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=err)
        if code != 0:
            sys.exit(f"bench-cups: {binary} failed ({code})")
        err.seek(0)
        said = err.read()
    return elapsed, peak, said


# Stages of a run, in the order they are tried: a sample belongs to the first stage one of whose
# patterns matches a function of its call chain (so libcups' parsing inside our mapping counts as
# libcups', our mapping in the fetching threads as ours, and a memory allocation to the stage that
# asked for it).
STAGES = [
    ("libcups: PPD parsing and marking", r"^(_?ppd|cupsMarkOptions|cupsResolveConflicts|cupsGetConflicts|_cupsConvertOptions)"),
    ("our PPD mapping: device model", r"ReadDriverModel|CupsDriverModel|CupsJobOptions|ApplyJobOptions|RenameDriverModel|FindDriver|CupsPpdFetcher::Read$"),
    ("PPD transfer: HTTP requests, store", r"CupsPpdFetcher|CupsGet|CupsIppRequest|CupsPpdStore|^http|^cupsGetFd"),
    ("queue listing: IPP, lpoptions", r"LoadQueues|^ipp|^cups(Do|Send|Get)Request|^cupsGetResponse|ReadUserOptions|CupsUserOptions"),
    ("measuring pages", r"MeasureDriverPage|MeasurePage|CreateDeviceContext|CreateDC|GetDeviceCaps|ResetDC"),
    ("GPD text", r"Gpd"),
    ("dump files", r"PaperGeometryDumps|WriteDumpFile"),
    ("inventory text and file", r"InventoryFile|WinXml|XmlContainerText|WholeFile"),
    ("device mode and capabilities", r"DevMode|Capabilit|CollectPapers|CollectBins|CollectResolutions|CollectNup|DocumentProperties"),
    ("property sets", r"PropertySet|SetProperty|MultiType"),
    ("start and end of the process", r"^_dl_|^exit$|^__libc_start|_init$|^_fini"),
]


def cpu_ticks(pid):
    """User and system clock ticks of process `pid` so far, 0 when it cannot be read."""
    try:
        with open(f"/proc/{pid}/stat") as stream:
            fields = stream.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return 0


def count_stages(data, raw_path):
    """Samples of perf data file `data` by stage, and by thread; each sample's stage and first
    frames are written to `raw_path`."""
    samples = collections.Counter()
    threads = collections.Counter()
    with open(raw_path, "w") as raw:
        script = subprocess.Popen(["perf", "script", "--no-inline", "-i", data, "-F", "tid,ip,sym"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, errors="replace")
        frames, tid = [], None
        patterns = [(name, re.compile(pattern)) for name, pattern in STAGES]

        def count():
            if tid is None:
                return
            stage = next((name for name, pattern in patterns if any(pattern.search(f) for f in frames)), "other")
            samples[stage] += 1
            threads[tid] += 1
            raw.write(f"{tid} {stage}: {' <- '.join(frames[:12])}\n")

        for line in script.stdout:
            if not line.strip():
                count()
                frames, tid = [], None
            elif not line.startswith("\t"):  # perf pads the thread id with spaces, indents frames with a tab
                tid = line.split()[0]
            else:
                parts = line.split(None, 1)
                if len(parts) == 2:
                    frames.append(re.sub(r"(\+0x[0-9a-f]+)?( \(inlined\))?$", "", parts[1].strip()))
        count()
        script.wait()
    return samples, threads


def profile(command, env, folder, report_dir, server_pid):
    """Runs harvestor once under perf; prints and returns where its time went."""
    if shutil.which("perf") is None:
        sys.exit("bench-cups: --profile needs perf (the linux-perf package)")
    os.makedirs(report_dir, exist_ok=True)
    data = os.path.join(report_dir, "harvestor.perf")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    ticks = os.sysconf("SC_CLK_TCK")
    server_before = cpu_ticks(server_pid)
    start = time.perf_counter()
    child = subprocess.Popen(["perf", "record", "-q", "-F", "250", "--call-graph", "dwarf,16384", "-o", data]
                             + command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    server_cpu = (cpu_ticks(server_pid) - server_before) / ticks
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench-cups: {command[-1]} failed under perf")

    samples, threads = count_stages(data, os.path.join(report_dir, "samples.txt"))
    total = sum(samples.values()) or 1
    cpu = usage.ru_utime + usage.ru_stime
    lines = [f"profile: harvestor {wall:.2f} s wall, {cpu:.2f} s CPU in {len(threads)} threads "
             f"(user {usage.ru_utime:.2f}, system {usage.ru_stime:.2f}); the server {server_cpu:.2f} s CPU meanwhile",
             f"harvestor's CPU time by stage ({total} samples at 250 Hz):"]
    for name, number in samples.most_common():
        lines.append(f"  {100 * number / total:5.1f} %  {cpu * number / total:7.2f} s  {name}")
    with open(os.path.join(report_dir, "report.txt"), "w") as stream:
        stream.write("\n".join(lines) + "\n")
    print("\n".join(lines))


def pinned(command, cpus):
    return ["taskset", "-c", cpus] + command if cpus else command


def limit_run(binary, env, arguments, cpus):
    """One run of the yardstick program: wall time, peak memory in bytes."""
    elapsed, peak, code = run_measured(pinned([binary] + arguments, cpus), env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if code != 0:
        sys.exit(f"bench-cups: {binary} {' '.join(arguments)} failed ({code})")
    return elapsed, peak


def median_line(label, times, peaks=None, cpu=None, queues=1):
    text = (f"{label:<40} {statistics.median(times):8.3f} s median ({', '.join(f'{t:.3f}' for t in times)}), "
            f"{1000 * statistics.median(times) / queues:.2f} ms per queue")
    if peaks:
        text += f", peak {statistics.median(peaks) / 2**20:.1f} MiB"
    if cpu:
        text += f", cupsd CPU {statistics.median(cpu):.2f} s"
    return text


def bench_count(args, count):
    """Sets up a private server with `count` queues and measures every side on it; prints the figures."""
    ppds = pick_ppds(count, os.path.join(args.work, "ppds"))
    if len(ppds) < count:
        sys.exit(f"bench-cups: only {len(ppds)} PPDs could be extracted")
    server_dir = tempfile.mkdtemp(prefix="harvestor-bench-")
    home = os.path.join(args.work, "home")
    out = os.path.join(args.work, "inventory")
    base_out = os.path.join(args.work, "baseline-inventory")
    for folder in (home, out):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    times = collections.defaultdict(list)
    peaks = collections.defaultdict(list)
    server_cpu = collections.defaultdict(list)
    ticks = os.sysconf("SC_CLK_TCK")
    try:
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                lab.start(server_dir)
            finally:
                sys.stdout = saved
        server_pid = lab.running_pid(server_dir)
        if args.cpus:
            subprocess.run(["taskset", "-a", "-p", "-c", args.cpus, str(server_pid)], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        env = dict(os.environ, CUPS_SERVER=lab.socket_path(server_dir), HOME=home, CUPS_SERVERROOT=home,
                   HARVESTOR_FIXTURE="")
        queues, refused = [], 0
        for number, ppd in enumerate(ppds):
            queue = "bench%04d" % number
            made = subprocess.run(["lpadmin", "-p", queue, "-E", "-v", "ipp://127.0.0.1:9/ipp/print", "-P", ppd],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            if made.returncode == 0:
                queues.append(queue)
            else:
                refused += 1  # a PPD lpadmin does not take (a few of the whole package)

        def lpoptions():
            start = time.perf_counter()
            for queue in queues:
                _, code = timed(pinned(["lpoptions", "-p", queue, "-l"], args.cpus), env=env)
                if code != 0:
                    sys.exit(f"bench-cups: lpoptions -p {queue} -l failed ({code})")
            return time.perf_counter() - start, None

        said = {}

        def harvestor(binary, folder, key):
            def run():
                elapsed, peak, said[key] = harvest(binary, env, folder, args.cpus)
                return elapsed, peak
            return run

        sides = [("harvestor", harvestor(args.harvestor, out, "harvestor"))]
        if args.baseline:
            sides.append(("baseline build", harvestor(args.baseline, base_out, "baseline")))
        if args.limit:
            connections = ["--connections", str(args.connections)]
            sides.append(("limit", lambda: limit_run(args.limit, env, connections, args.cpus)))
            sides.append(("fetch-only", lambda: limit_run(args.limit, env, connections + ["--fetch-only"],
                                                          args.cpus)))
        if not args.no_lpoptions:
            sides.append(("lpoptions", lpoptions))
        for round_number in range(args.rounds):
            # In turn, and the other way round every second round, so that no side always runs
            # after the same one (a server that has just sent every PPD has them in its caches).
            for name, run in sides if round_number % 2 == 0 else reversed(sides):
                before = cpu_ticks(server_pid)
                elapsed, peak = run()
                server_cpu[name].append((cpu_ticks(server_pid) - before) / ticks)
                times[name].append(elapsed)
                if peak is not None:
                    peaks[name].append(peak)
            if args.baseline and (not same_folders(out, base_out) or said["harvestor"] != said["baseline"]):
                sys.exit("bench-cups: the files or messages differ from the baseline build's")
        if args.profile:
            profile(pinned([args.harvestor], args.cpus), env, os.path.join(args.work, "profiled-inventory"),
                    os.path.join(args.work, "profile"), server_pid)
    finally:
        lab.stop(server_dir)
        shutil.rmtree(server_dir, ignore_errors=True)

    recorded = len([name for name in os.listdir(out) if name.endswith(".standardpapers")])
    print(f"queues: {len(queues)} (openprinting PPDs{f', {refused} refused by lpadmin' if refused else ''}); "
          f"rounds: {args.rounds}; printers recorded: {recorded}"
          f"{f'; on CPUs {args.cpus}' if args.cpus else ''}"
          f"{f'; limit on {args.connections} connections' if args.limit else ''}")
    labels = {"harvestor": "harvestor, whole inventory:", "baseline build": f"baseline build {args.baseline}:",
              "limit": "limit, fetch + ppdOpenFile + marking:", "fetch-only": "limit, fetch only:",
              "lpoptions": "lpoptions -p QUEUE -l once per queue:"}
    for name, _ in sides:
        print(median_line(labels[name], times[name], peaks.get(name), server_cpu[name], len(queues)))
    harvest_time = statistics.median(times["harvestor"])
    for name in ("limit", "fetch-only", "baseline build", "lpoptions"):
        if times.get(name):
            print(f"ratio harvestor / {name}: {harvest_time / statistics.median(times[name]):.3f}")
    if args.baseline:
        for name in ("limit", "fetch-only"):
            if times.get(name):
                print(f"ratio baseline build / {name}: "
                      f"{statistics.median(times['baseline build']) / statistics.median(times[name]):.3f}")
        print(f"ratio harvestor / baseline build, peak memory: "
              f"{statistics.median(peaks['harvestor']) / statistics.median(peaks['baseline build']):.3f}; "
              f"same files and messages")


def main(argv):
    parser = argparse.ArgumentParser(description="harvestor against the limit of the job on real CUPS queues")
    parser.add_argument("--queues", type=int, nargs="+", default=[200], help="one benchmark per count")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--harvestor", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--baseline", help="another harvestor build, run in the same rounds and compared")
    parser.add_argument("--limit", default=os.path.join(ROOT, "build", "plain", "bench", "cups", "cups-limit"),
                        help="the yardstick program (bench/cups/cups-limit.c)")
    parser.add_argument("--no-limit", action="store_true", help="leave out the yardstick")
    parser.add_argument("--connections", type=int, default=16, help="the yardstick's connections")
    parser.add_argument("--no-lpoptions", action="store_true", help="leave out the lpoptions side")
    parser.add_argument("--cpus", help="run everything, cupsd included, on these CPUs (taskset -c, e.g. 0,1)")
    parser.add_argument("--profile", action="store_true", help="one more run under perf: where the time goes")
    parser.add_argument("--work", default=os.path.join(ROOT, "out", "bench-cups"))
    args = parser.parse_args(argv)
    # Harvestor runs in a folder of its own, so the paths must not depend on the current one.
    args.harvestor = os.path.abspath(args.harvestor)
    args.baseline = args.baseline and os.path.abspath(args.baseline)
    args.limit = None if args.no_limit else os.path.abspath(args.limit)
    if not os.access(args.harvestor, os.X_OK):
        parser.error(f"no harvestor at {args.harvestor} (build it, or name it with --harvestor)")
    if args.baseline and not os.access(args.baseline, os.X_OK):
        parser.error(f"no harvestor at {args.baseline}")
    if args.limit and not os.access(args.limit, os.X_OK):
        parser.error(f"no yardstick at {args.limit} (build the benchmarks, or --no-limit)")
    if args.cpus and shutil.which("taskset") is None:
        parser.error("--cpus needs taskset (util-linux)")
    os.makedirs(args.work, exist_ok=True)
    for count in args.queues:
        bench_count(args, count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
