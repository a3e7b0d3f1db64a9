#!/usr/bin/env python3
"""The Windows build against real printers, under Wine: a private CUPS server with queues made from
real PPDs, a fresh Wine prefix, harvestor.exe run with CUPS_SERVER in Wine's environment (Wine's own
printer driver then answers the spooler and GDI calls from each queue's PPD), and the Linux build
run against the same server, the two inventories compared by compare-with-wine.py.

Usage: wine-e2e.py [--windows-build DIR] [--linux-program FILE] [--queues FILE] [--ppd-cache DIR]
                   [--work DIR] [--keep]

Defaults: build/windows, build/plain/tools/harvestor/harvestor, scripts/windows/wine-queues.txt,
build/ppd-cache, build/wine-e2e (emptied first). Checks, in order: harvestor.exe ends with 0 and
records every queue but those whose PPD the queues file breaks (!corrupt-ppd); its inventory
passes scripts/check-gpd.py; the Linux build's does too; the comparison finds nothing it cannot
explain. Prints the time of each stage. Exit code 0 when all checks pass, 1 when one fails, 77
(a skip, for CTest) when the Windows build, Wine or cupsd is missing.

Wine keeps state in its prefix (a printer's location and comment from the first time it saw the
printer, among others), so every run makes a new one under WORK; it lists CUPS queues only when
CUPS_SERVER is in its environment, and reads them again whenever a program loads winspool.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIP = 77
WINE_ENVIRONMENT = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
    "WINEARCH": "win64",
}


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def queue_names(path):
    """The queues the file makes, and those whose PPD it breaks."""
    names, broken = [], set()
    with open(path) as stream:
        for line in stream:
            words = shlex.split(line, comments=True)
            if not words:
                continue
            if words[0] == "!corrupt-ppd":
                broken.add(words[1])
            else:
                names.append(words[0])
    return names, broken


def recorded_printers(inventory):
    with open(inventory, "rb") as stream:
        root = ET.fromstring(stream.read().decode("utf-16-le"))
    holder = root.find("Printers")
    return [element.findtext("RawName") for element in ([] if holder is None else holder)]


class Stages:
    def __init__(self):
        self.times = []
        self.failures = []

    def run(self, label, function):
        start = time.monotonic()
        try:
            return function()
        finally:
            self.times.append((label, time.monotonic() - start))

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print(f"FAIL: {message}")
        return condition


def run_program(command, folder, environment, log_name="harvestor.log"):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, log_name), "wb") as log:
        return subprocess.run(command, cwd=folder, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT).returncode


def python_check(script, *arguments):
    result = subprocess.run([sys.executable, script, *arguments], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--linux-program", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--queues", default=os.path.join(ROOT, "scripts", "windows", "wine-queues.txt"))
    parser.add_argument("--ppd-cache", default=os.path.join(ROOT, "build", "ppd-cache"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "wine-e2e"))
    parser.add_argument("--keep", action="store_true", help="leave the CUPS server running and print its folder")
    options = parser.parse_args(argv[1:])

    program = os.path.join(options.windows_build, "tools", "harvestor", "harvestor.exe")
    if not os.path.exists(program):
        skip(f"no Windows build at {options.windows_build} (scripts/build-windows.sh makes it)")
    for tool in ("wine", "wineserver", "wineboot"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (scripts/install-deps.sh --windows)")
    if not (shutil.which("cupsd") or os.path.exists("/usr/sbin/cupsd")):
        skip("cupsd is not installed")
    if not os.access(options.linux_program, os.X_OK):
        skip(f"no Linux program at {options.linux_program}")

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    lab_script = os.path.join(ROOT, "scripts", "cups-lab.py")
    # cupsd's socket path must stay short: the lab lives under /tmp, not under the build folder.
    lab = tempfile.mkdtemp(prefix="harvestor-wine-")
    stages = Stages()
    wine_env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), CUPS_SERVER=os.path.join(lab, "cups.sock"),
                    **WINE_ENVIRONMENT)
    wine_env.pop("HARVESTOR_FIXTURE", None)
    server = None
    try:
        queues, broken = queue_names(options.queues)
        setup = stages.run("CUPS server and queues", lambda: subprocess.run(
            [sys.executable, lab_script, "setup", lab, options.ppd_cache, options.queues],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL))
        if setup.returncode != 0:
            stages.check(False, "the CUPS server with its queues could not be set up")
            return 1

        # A persistent wineserver, so that Wine's helpers do not outlive each program and hold
        # its output; its own output goes nowhere.
        server = subprocess.Popen(["wineserver", "-p"], env=wine_env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stages.run("Wine prefix", lambda: subprocess.run(["wineboot", "--init"], env=wine_env,
                                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                         stderr=subprocess.DEVNULL))
        wine_out = os.path.join(work, "wine")
        code = stages.run("harvestor.exe under Wine", lambda: run_program(
            [os.path.join(ROOT, "scripts", "windows", "wine-run.sh"), program], wine_out, wine_env))
        if stages.check(code == 0, f"harvestor.exe ended with {code} (see {wine_out}/harvestor.log)"):
            recorded = recorded_printers(os.path.join(wine_out, "nuvprintersdata.xml"))
            expected = [name for name in queues if name not in broken]
            missing = [name for name in expected if name not in recorded]
            stages.check(not missing, f"queues not recorded under Wine: {', '.join(missing)}")
            stages.check(all(name not in recorded for name in broken),
                         "a queue whose PPD the server serves broken was recorded under Wine")
            print(f"Wine recorded {len(recorded)} of {len(queues)} queues")
            status, text = python_check(os.path.join(ROOT, "scripts", "check-gpd.py"),
                                        os.path.join(wine_out, "nuvprintersdata.xml"))
            stages.check(status == 0, "the GPD check fails on Wine's inventory:\n" + text)

        linux_out = os.path.join(work, "linux")
        linux_env = dict(os.environ, CUPS_SERVER=os.path.join(lab, "cups.sock"))
        linux_env.pop("HARVESTOR_FIXTURE", None)
        code = stages.run("harvestor (Linux)", lambda: run_program([options.linux_program], linux_out, linux_env))
        stages.check(code == 0, f"the Linux program ended with {code}")
        status, text = python_check(os.path.join(ROOT, "scripts", "check-gpd.py"),
                                    os.path.join(linux_out, "nuvprintersdata.xml"))
        stages.check(status == 0, "the GPD check fails on the Linux inventory:\n" + text)

        # The server's own copies of the PPDs (defaults rewritten) explain the differences; kept.
        ppd_copy = os.path.join(work, "ppd")
        shutil.copytree(os.path.join(lab, "etc", "ppd"), ppd_copy)
        if os.path.exists(os.path.join(wine_out, "nuvprintersdata.xml")):
            status, text = stages.run("comparison", lambda: python_check(
                os.path.join(ROOT, "scripts", "windows", "compare-with-wine.py"), linux_out, wine_out, ppd_copy))
            with open(os.path.join(work, "comparison.txt"), "w") as stream:
                stream.write(text)
            print(text, end="")
            stages.check(status == 0, f"the comparison found unexplained differences ({work}/comparison.txt)")
    finally:
        if server is not None:
            subprocess.run(["wineserver", "-k"], env=wine_env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            server.wait()
        if options.keep:
            print(f"CUPS server left running in {lab}: CUPS_SERVER={lab}/cups.sock")
        else:
            subprocess.run([sys.executable, lab_script, "teardown", lab], stdin=subprocess.DEVNULL)
        shutil.rmtree(os.path.join(work, "prefix"), ignore_errors=True)  # ~0.7 GB, of no use afterwards
        print()
        for label, seconds in stages.times:
            print(f"time: {label}: {seconds:.1f} s")
    if stages.failures:
        print(f"{len(stages.failures)} check(s) failed; outputs in {work}")
        return 1
    print(f"All checks passed; outputs in {work}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
