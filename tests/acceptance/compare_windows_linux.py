#!/usr/bin/env python3
"""Runs the Windows build's programs under Wine and the Linux build's on the same input and compares.

usage: compare_windows_linux.py --source DIR --linux BUILD --windows BUILD --runner WINE_RUN [--work DIR]

For every example description file and two generated ones (bench/collector/make_fixture.py),
harvestor runs in a fresh folder of each build: the inventory and every dump file must be byte for
byte the same, and so must the exit code and the messages (their line ends, the thread id and time
of each line prefix and the elapsed milliseconds aside; the description file is named as each was
given it, Z:/... under Wine). scripts/check-gpd.py must pass on the Windows inventory. Bad input (a missing or malformed description file, an inventory that cannot be
written, printers that do not exist) and registry keys that cannot be opened (propset reg-read,
reg-set, reg-delete) must give the same messages and exit codes on both, and no run may crash or
hang. propset diff, export and summary on the Linux build's inventories (and on a file that is no
inventory) must print the same and write the same files on both, line ends included. Where Wine's registry is known to answer otherwise than the registry of unix (and of Windows,
as documented), the case says so and why instead of failing, as long as Wine answers as known.
Prints one line per case and a summary; exit code 1 when anything else differed.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

LIMIT_SECONDS = 300  # a run that takes longer hangs


class Outcome:
    def __init__(self, code, out, err, files):
        self.code = code
        self.out = out
        self.err = err
        self.files = files  # name -> bytes


# System message texts that Wine words otherwise than our Linux table (which follows Windows' sense):
# Wine's text is read as ours before comparing, so that the rest of each line still counts.
WINE_SYSTEM_TEXTS = {
    "Directory name invalid.": "The name is a folder, not a file.",
}


def normalize(text):
    """Messages as both systems must agree on them."""
    text = text.replace("\r\n", "\n")
    for wine, ours in WINE_SYSTEM_TEXTS.items():
        text = text.replace(wine, ours)
    text = re.sub(r"/T[0-9A-F]{8}\] .{24} - ", "/T........] <time> - ", text)
    text = re.sub(r"\b\d+ milliseconds", "N milliseconds", text)
    return text


def exit_code(returncode):
    """A code as a POSIX parent sees it; None for a crash or a hang."""
    if returncode is None or returncode < 0:
        return None
    return returncode & 0xFF


# Exit codes with which Wine reports a program that crashed (its debugger's own, and the low byte of
# an access violation's status).
WINE_CRASH_CODES = {3, 5, 253}


def run(command, folder, environment):
    env = dict(environment)
    try:
        done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=LIMIT_SECONDS)
        code = done.returncode
        out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        code, out, err = None, "", "(no end within %d s)" % LIMIT_SECONDS
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and name != "printers.json":
            with open(path, "rb") as f:
                files[name] = f.read()
    return Outcome(code, out, err, files)


class Comparison:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.cases = 0
        self.wine_differences = 0
        self.work = args.work or tempfile.mkdtemp(prefix="harvestor-acceptance-")
        os.makedirs(self.work, exist_ok=True)
        self.base_env = {key: value for key, value in os.environ.items()
                         if key.startswith("WINE") or key in ("PATH", "HOME", "USER", "LANG")}
        self.base_env["TZ"] = "UTC"

    def folder(self, name):
        path = os.path.join(self.work, name)
        if os.path.exists(path):
            for root, dirs, files in os.walk(path):
                for entry in dirs + files:
                    os.chmod(os.path.join(root, entry), 0o700)
            shutil.rmtree(path)
        os.makedirs(path)
        return path

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path)

    def report(self, case, problems, wine_differs=None):
        self.cases += 1
        if problems and wine_differs:
            self.wine_differences += 1
            print("WINE %s: %s" % (case, wine_differs))
            for problem in problems:
                print("     %s" % problem)
        elif problems:
            self.failures += 1
            print("FAIL %s" % case)
            for problem in problems:
                print("     %s" % problem)
        else:
            print("ok   %s" % case)

    def harvestor(self, case, fixture, arguments=(), prepare=None, check_gpd=False):
        """Runs harvestor of both builds on `fixture` and compares what they did."""
        outcomes = {}
        for system in ("linux", "windows"):
            folder = self.folder("%s-%s" % (case, system))
            env = dict(self.base_env)
            if system == "linux":
                env["HARVESTOR_FIXTURE"] = fixture
                command = [os.path.join(self.args.linux, "tools/harvestor/harvestor")]
            else:
                env["HARVESTOR_FIXTURE"] = self.windows_path(fixture)
                command = [self.args.runner, os.path.join(self.args.windows, "tools/harvestor/harvestor.exe")]
            if prepare:
                prepare(folder)
            outcomes[system] = run(command + list(arguments), folder, env)
        windows = outcomes["windows"]
        windows.out = windows.out.replace(self.windows_path(fixture), fixture)
        windows.err = windows.err.replace(self.windows_path(fixture), fixture)
        problems = self.compare(outcomes["linux"], windows)
        if check_gpd and not problems:
            folder = os.path.join(self.work, "%s-windows" % case)
            done = subprocess.run([sys.executable, os.path.join(self.args.source, "scripts/check-gpd.py"),
                                   "nuvprintersdata.xml"], cwd=folder, capture_output=True, text=True)
            if done.returncode != 0:
                problems.append("check-gpd.py fails on the Windows inventory: " + done.stdout[-500:])
        self.report(case, problems)

    def compare(self, linux, windows, files=True):
        problems = []
        linux_code, windows_code = exit_code(linux.code), exit_code(windows.code)
        if linux_code is None:
            problems.append("the Linux run crashed or hung (%s): %s" % (linux.code, linux.err[-300:]))
        if windows_code is None or (windows_code in WINE_CRASH_CODES and linux_code != windows_code):
            problems.append("the Windows run crashed or hung (%s): %s %s" %
                            (windows.code, windows.out[-300:], windows.err[-300:]))
        if linux_code != windows_code:
            problems.append("exit codes differ: Linux %s, Windows %s" % (linux.code, windows.code))
        for stream in ("out", "err"):
            a, b = normalize(getattr(linux, stream)), normalize(getattr(windows, stream))
            if a != b:
                a_lines, b_lines = a.splitlines(), b.splitlines()
                first = next((i for i in range(max(len(a_lines), len(b_lines)))
                              if i >= len(a_lines) or i >= len(b_lines) or a_lines[i] != b_lines[i]), 0)
                problems.append("standard %s differs at line %d:\n       Linux:   %r\n       Windows: %r" % (
                    stream, first + 1, a_lines[first] if first < len(a_lines) else None,
                    b_lines[first] if first < len(b_lines) else None))
        if files:
            if sorted(linux.files) != sorted(windows.files):
                problems.append("files differ: Linux %s, Windows %s" % (sorted(linux.files), sorted(windows.files)))
            for name in sorted(set(linux.files) & set(windows.files)):
                if linux.files[name] != windows.files[name]:
                    problems.append("%s differs (%d and %d bytes)" % (name, len(linux.files[name]),
                                                                      len(windows.files[name])))
        return problems

    def propset(self, case, arguments, wine_differs=None, prepare=None):
        """Runs propset of both builds with `arguments` (registry keys below a key of this run's own),
        each in a folder of its own that `prepare` gets first. `wine_differs`: (why Wine answers this
        one otherwise, the exit code it then gives), when it is known to."""
        outcomes = {}
        for system in ("linux", "windows"):
            folder = self.folder("%s-%s" % (case, system))
            if prepare:
                prepare(folder)
            env = dict(self.base_env)
            if system == "linux":
                env["HARVESTOR_REGISTRY_DIR"] = os.path.join(self.work, "linux-registry")
                command = [os.path.join(self.args.linux, "tools/propset/propset")]
            else:
                command = [self.args.runner, os.path.join(self.args.windows, "tools/propset/propset.exe")]
            outcomes[system] = run(command + list(arguments), folder, env)
        problems = self.compare(outcomes["linux"], outcomes["windows"], files=prepare is not None)
        known = wine_differs and exit_code(outcomes["windows"].code) == wine_differs[1]
        self.report(case, problems, wine_differs[0] if known else None)

    def all(self):
        source = self.args.source
        examples = os.path.join(source, "examples")
        for name in sorted(os.listdir(examples)):
            if name.endswith(".json"):
                self.harvestor("example-" + name[:-5], os.path.join(examples, name), check_gpd=True)
        for count, seed in ((30, 3), (150, 11)):
            fixture = os.path.join(self.work, "generated-%d-%d.json" % (count, seed))
            subprocess.run([sys.executable, os.path.join(source, "bench/collector/make_fixture.py"), str(count),
                            fixture, "--seed", str(seed)], check=True, stdout=subprocess.DEVNULL)
            self.harvestor("generated-%d-seed-%d" % (count, seed), fixture, check_gpd=True)
        all_printers = os.path.join(examples, "all-printers.json")
        self.harvestor("some-printers-by-name", all_printers, ["Office Laser", "No Such Printer"])
        self.harvestor("name-with-control-characters", all_printers, ["Office Laser", "\x1b[31mred"])

        # The command lines that ask for the usage or the version, or are wrong, touch no file.
        def previous_inventory(folder):
            with open(os.path.join(folder, "nuvprintersdata.xml"), "w") as f:
                f.write("previous")
        for name, arguments in (("help", ["--help"]), ("help-short", ["-h"]), ("help-slash", ["/?"]),
                                ("version", ["--version"]), ("unknown-option", ["--hepl"])):
            self.harvestor("command-line-" + name, all_printers, arguments, prepare=previous_inventory)
        for name, arguments in (("unknown-command", ["frob"]), ("no-command", []), ("version", ["--version"]),
                                ("write-help", ["write", "--help"]), ("unknown-option", ["show", "--x", "a"])):
            self.propset("propset-" + name, arguments)

        # The inventory commands on the Linux build's inventories: the one of 150 printers beside its
        # paper geometry files, and the one of 30 as an earlier inventory to compare it with.
        def inventories(folder):
            later = os.path.join(self.work, "generated-150-seed-11-linux")
            for name in os.listdir(later):
                if name != "printers.json":
                    shutil.copy(os.path.join(later, name), folder)
            shutil.copy(os.path.join(self.work, "generated-30-seed-3-linux", "nuvprintersdata.xml"),
                        os.path.join(folder, "earlier.xml"))
            with open(os.path.join(folder, "not-an-inventory.xml"), "w") as f:
                f.write("<Settings/>")
        for name, arguments in (("diff", ["diff", "earlier.xml", "nuvprintersdata.xml"]),
                                ("diff-json", ["diff", "--json", "earlier.xml", "nuvprintersdata.xml"]),
                                ("diff-same", ["diff", "earlier.xml", "earlier.xml"]),
                                ("diff-not-an-inventory", ["diff", "earlier.xml", "not-an-inventory.xml"]),
                                ("export-csv", ["export", "--csv", "nuvprintersdata.xml"]),
                                ("export-papers", ["export", "--papers", "--all-resolutions", "nuvprintersdata.xml"]),
                                ("export-json", ["export", "--json", "--all-resolutions", "--output", "out.json",
                                                 "nuvprintersdata.xml"]),
                                ("export-not-an-inventory", ["export", "--csv", "--output", "out.csv",
                                                             "not-an-inventory.xml"]),
                                ("summary", ["summary", "nuvprintersdata.xml"]),
                                ("summary-narrow", ["summary", "--width", "72", "nuvprintersdata.xml"])):
            self.propset("propset-" + name, arguments, prepare=inventories)

        # Bad input.
        self.harvestor("missing-description-file", os.path.join(self.work, "no-such-file.json"))
        for name, text in (("malformed-json", '{"printers": ['), ("wrong-field-type", '{"printers": [{"name": 5}]}'),
                           ("not-an-object", "[1, 2]"), ("empty-file", "")):
            fixture = os.path.join(self.work, name + ".json")
            with open(fixture, "w") as f:
                f.write(text)
            self.harvestor("bad-description-" + name, fixture)

        def read_only_inventory(folder):
            path = os.path.join(folder, "nuvprintersdata.xml")
            with open(path, "w") as f:
                f.write("previous")
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.harvestor("read-only-inventory", all_printers, prepare=read_only_inventory)

        def folder_in_the_way(folder):
            os.makedirs(os.path.join(folder, "nuvprintersdata.xml"))
        self.harvestor("inventory-name-taken-by-a-folder", all_printers, prepare=folder_in_the_way)

        # Registry keys that cannot be opened, and one that can, for contrast.
        key = "HKCU\\Software\\Harvestor Acceptance"
        self.propset("registry-set", ["reg-set", key, "Count", "REG_DWORD", "7"])
        self.propset("registry-read", ["reg-read", key])
        self.propset("registry-missing-key", ["reg-read", key + "\\Missing"])
        self.propset("registry-missing-value", ["reg-delete", key, "Absent"])
        self.propset("registry-delete-missing-key", ["reg-delete", key + "\\Missing"])
        empty_part = "Wine reads an empty part of a key path as no part at all"
        self.propset("registry-empty-key-name", ["reg-read", key + "\\\\Twice"], wine_differs=(empty_part, 1))
        self.propset("registry-below-a-missing-key", ["reg-set", key + "\\Missing\\\\Deeper", "v", "REG_SZ", "x"],
                     wine_differs=(empty_part, 0))
        self.propset("registry-name-too-long", ["reg-set", key + "\\" + "k" * 256, "v", "REG_SZ", "x"],
                     wine_differs=("Wine makes keys with names longer than 255 characters", 0))
        self.propset("registry-delete", ["reg-delete", key])

        print("%d of %d cases agree, %d differ as Wine is known to" %
              (self.cases - self.failures - self.wine_differences, self.cases, self.wine_differences))
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--linux", required=True, help="the Linux build folder (build/plain)")
    parser.add_argument("--windows", required=True, help="the Windows build folder (build/windows)")
    parser.add_argument("--runner", required=True, help="runs a Windows program (scripts/windows/wine-run.sh)")
    parser.add_argument("--work", help="folder for the runs (a fresh temporary one by default)")
    args = parser.parse_args()
    # The programs run in folders of their own.
    for name in ("source", "linux", "windows", "runner", "work"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    return Comparison(args).all()


if __name__ == "__main__":
    sys.exit(main())
