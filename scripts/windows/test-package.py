#!/usr/bin/env python3
"""Tries the Windows release as a user would: unpacked into a fresh folder (with a space in its
name) of a fresh Wine prefix, its programs run from there.

Usage: test-package.py [ZIP] [--windows-build DIR] [--linux-program FILE] [--work DIR]

Without ZIP, one is made first from the programs of DIR (default build/windows) with
scripts/package-windows.sh --no-build. Checks:
  - the archive holds one folder with harvestor.exe, propset.exe, hlog.exe, README.txt and the
    example description files in examples/, and README.txt names no file the archive lacks;
  - harvestor.exe on a printer description file (HARVESTOR_FIXTURE, examples/all-printers.json)
    ends with 0 and writes the same inventory and paper geometry files, byte for byte, as the
    Linux program on the same file;
  - harvestor.exe on a description file that does not exist ends with -1;
  - harvestor.exe on the printers of a private CUPS server (CUPS_SERVER in Wine's environment)
    ends with 0 and records each of its queues, and the inventory passes scripts/check-gpd.py;
  - propset.exe reads that inventory back, hlog.exe logs into a file and dumps it.
Exit code 0 when all pass, 1 otherwise, 77 (a skip) when the programs, Wine or cupsd are missing.
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIP = 77
QUEUES = """laserjet sample:laserjet.ppd -D "Office laser" -L "Floor 2"
deskjet sample:deskjet.ppd -o PageSize=A4
zebra sample:zebra.ppd
"""
PROGRAMS = {"harvestor.exe", "propset.exe", "hlog.exe", "README.txt"}


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, condition, message):
        print(("ok: " if condition else "FAIL: ") + message)
        if not condition:
            self.failures += 1
        return condition


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("zip", nargs="?")
    parser.add_argument("--windows-build", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--linux-program", default=os.path.join(ROOT, "build", "plain", "tools", "harvestor", "harvestor"))
    parser.add_argument("--ppd-cache", default=os.path.join(ROOT, "build", "ppd-cache"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "package-test"))
    options = parser.parse_args(argv[1:])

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
    archive = options.zip
    if archive is None:
        if not os.path.exists(os.path.join(options.windows_build, "tools", "harvestor", "harvestor.exe")):
            skip(f"no Windows build at {options.windows_build} (scripts/build-windows.sh makes it)")
        made = subprocess.run([os.path.join(ROOT, "scripts", "package-windows.sh"), "--no-build", "--windows-build",
                               options.windows_build, "--out", work], stdout=subprocess.PIPE, text=True)
        if made.returncode != 0:
            print("FAIL: scripts/package-windows.sh could not make the archive")
            return 1
        archive = made.stdout.strip().splitlines()[-1]
    elif not os.path.exists(archive):
        skip(f"no archive at {archive} (scripts/package-windows.sh makes it)")

    checks = Checks()
    with zipfile.ZipFile(archive) as opened:
        names = opened.namelist()
    tops = {name.split("/")[0] for name in names}
    files = {name.split("/", 1)[1] for name in names if "/" in name and name.split("/", 1)[1]}
    examples = {"examples/"} | {"examples/" + name for name in os.listdir(os.path.join(ROOT, "examples"))
                                 if name.endswith(".json")}
    checks.check(len(tops) == 1 and files == PROGRAMS | examples,
                 f"the archive holds one folder with {sorted(PROGRAMS)} and examples/ ({sorted(files)})")
    top = sorted(tops)[0]
    with zipfile.ZipFile(archive) as opened:
        readme = opened.read(top + "/README.txt").decode("utf-8")
    named = set(re.findall(r"examples\\[\w.-]+", readme))
    checks.check(named and all(name.replace("\\", "/") in files for name in named),
                 f"README.txt names example files that the archive holds ({sorted(named)})")
    checks.check("propset.exe report" in readme and "propset.exe check-gpd" in readme,
                 "README.txt tells of propset report and check-gpd")

    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    for name in ("HARVESTOR_FIXTURE", "CUPS_SERVER"):
        env.pop(name, None)
    lab = tempfile.mkdtemp(prefix="harvestor-package-")
    lab_script = os.path.join(ROOT, "scripts", "cups-lab.py")
    server = subprocess.Popen(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        # A folder of the user's choosing on drive C:, the archive unpacked into it.
        home = os.path.join(prefix, "drive_c", "Harvestor test")
        os.makedirs(home)
        subprocess.run(["unzip", "-q", archive, "-d", home], check=True)
        programs = f"C:\\Harvestor test\\{top}"

        wine_run = os.path.join(ROOT, "scripts", "windows", "wine-run.sh")

        def run(folder, program, arguments=(), extra=None):
            os.makedirs(folder, exist_ok=True)
            # Through wine-run.sh, which starts a program again when Wine ended it silently at start.
            result = subprocess.run([wine_run, f"{programs}\\{program}", *arguments], cwd=folder,
                                    env=dict(env, **(extra or {})), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            with open(os.path.join(folder, program + ".log"), "wb") as log:
                log.write(result.stdout)
            return result.returncode, result.stdout.decode("utf-8", "replace")

        # A description file, beside the inventory, named relative to the folder run in.
        fixture_run = os.path.join(home, "with a description file")
        os.makedirs(fixture_run)
        shutil.copy(os.path.join(ROOT, "examples", "all-printers.json"), fixture_run)
        code, _ = run(fixture_run, "harvestor.exe", extra={"HARVESTOR_FIXTURE": "all-printers.json"})
        checks.check(code == 0, f"harvestor.exe with a description file ends with 0 (got {code})")
        linux_run = os.path.join(work, "linux")
        os.makedirs(linux_run)
        subprocess.run([options.linux_program], cwd=linux_run, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, HARVESTOR_FIXTURE=os.path.join(ROOT, "examples", "all-printers.json")))
        written = sorted(f for f in os.listdir(linux_run))
        checks.check(written and sorted(f for f in os.listdir(fixture_run) if f in written) == written,
                     f"it writes the files the Linux program writes ({len(written)})")
        same = [f for f in written if os.path.exists(os.path.join(fixture_run, f)) and
                filecmp.cmp(os.path.join(linux_run, f), os.path.join(fixture_run, f), shallow=False)]
        checks.check(same == written, f"byte for byte the same as the Linux program's (differ: "
                                      f"{sorted(set(written) - set(same)) or 'none'})")
        code, text = run(os.path.join(home, "with a missing file"), "harvestor.exe",
                         extra={"HARVESTOR_FIXTURE": "no-such-file.json"})
        checks.check(code == 255 and "no-such-file.json" in text,
                     f"a description file that does not exist ends the run with -1 after a line naming it (got {code})")

        queues = os.path.join(work, "queues.txt")
        with open(queues, "w") as stream:
            stream.write(QUEUES)
        subprocess.run([sys.executable, lab_script, "setup", lab, options.ppd_cache, queues], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        cups_run = os.path.join(home, "with CUPS printers")
        code, _ = run(cups_run, "harvestor.exe", extra={"CUPS_SERVER": os.path.join(lab, "cups.sock")})
        checks.check(code == 0, f"harvestor.exe on CUPS printers ends with 0 (got {code})")
        inventory = os.path.join(cups_run, "nuvprintersdata.xml")
        if checks.check(os.path.exists(inventory), "it writes an inventory"):
            with open(inventory, "rb") as stream:
                text = stream.read().decode("utf-16-le")
            for queue in ("laserjet", "deskjet", "zebra"):
                checks.check(f'<RawName dt:dt="string">{queue}</RawName>' in text, f"queue {queue} is recorded")
            gpd = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check-gpd.py"), inventory],
                                 stdout=subprocess.PIPE, text=True)
            checks.check(gpd.returncode == 0, "the inventory passes the GPD check")
            code, shown = run(cups_run, "propset.exe", ["show", "nuvprintersdata.xml"])
            checks.check(code == 0 and '"PrintersInfo"' in shown and "laserjet" in shown,
                         "propset.exe shows the inventory")
        code, _ = run(cups_run, "hlog.exe", ["write", "--component", "Trial", "--file", "trial.log", "hello"])
        checks.check(code == 0 and os.path.exists(os.path.join(cups_run, "trial.log")), "hlog.exe writes a log file")
        code, dump = run(cups_run, "hlog.exe", ["hexdump", "trial.log"])
        # The log is UTF-16: "hello" is 68 00 65 00 6C 00 6C 00 6F 00.
        checks.check(code == 0 and "6C 00 6C 00 6F 00" in dump.upper(), "hlog.exe dumps it")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        server.wait()
        subprocess.run([sys.executable, lab_script, "teardown", lab], stdin=subprocess.DEVNULL)
        if not checks.failures:
            shutil.rmtree(prefix, ignore_errors=True)  # ~0.7 GB; kept for a look when a check failed
    print(f"{checks.failures} check(s) failed" if checks.failures else "All checks passed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
