#!/usr/bin/env python3
"""The report of a big inventory against an earlier build's, in the same run: its size per printer
and how long headless Chromium takes over it: to its first contentful paint and to its load event
(read through the DevTools protocol on a pipe), to a screenshot of its first screen and to its DOM
dumped (each a whole run of the browser).

usage: bench-report.py --propset P --baseline-propset OLD_P --harvestor H [--printers N] [--repeats R]
                       [--work DIR] [--chromium PROGRAM]

The inventory is harvestor's of N simulated printers (bench/collector/make_fixture.py, the same N
and seed give the same printers). OLD_P is propset of the build to compare with (for instance one
built from an earlier commit); each figure is the median of R runs, and the ratios are new / old.
"""

import argparse
import json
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


def paint_and_load_seconds(chromium, report):
    """(first contentful paint, load event) of the page in seconds after its navigation started,
    from the browser itself: the DevTools protocol over --remote-debugging-pipe (commands on
    descriptor 3, answers on 4, each message ended by a NUL)."""
    profile = tempfile.mkdtemp(prefix="bench-report-profile-")
    commands_read, commands_write = os.pipe()
    answers_read, answers_write = os.pipe()

    def descriptors():
        os.dup2(commands_read, 3)
        os.dup2(answers_write, 4)

    browser = subprocess.Popen([chromium, "--headless=new", *CHROMIUM_FLAGS[1:], "--window-size=1280,900",
                                f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
                               pass_fds=(3, 4), preexec_fn=descriptors, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, cwd=profile)
    os.close(commands_read)
    os.close(answers_write)
    commands = os.fdopen(commands_write, "wb", buffering=0)
    answers = os.fdopen(answers_read, "rb", buffering=0)
    pending = b""
    sent = 0

    def send(method, params=None, session=None):
        nonlocal sent
        sent += 1
        message = {"id": sent, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        commands.write(json.dumps(message).encode() + b"\0")
        return sent

    def wait(predicate):
        nonlocal pending
        while True:
            while b"\0" not in pending:
                chunk = answers.read(65536)
                if not chunk:
                    raise RuntimeError("chromium closed its DevTools pipe")
                pending += chunk
            message, pending = pending.split(b"\0", 1)
            message = json.loads(message)
            if predicate(message):
                return message

    def call(method, params=None, session=None):
        asked = send(method, params, session)
        return wait(lambda message: message.get("id") == asked).get("result", {})

    try:
        target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        call("Page.enable", session=session)
        send("Page.navigate", {"url": "file://" + report}, session=session)
        wait(lambda message: message.get("method") == "Page.loadEventFired")
        time.sleep(1) # the paint entries are recorded with the next frames
        timing = call("Runtime.evaluate", {"expression": "JSON.stringify([performance.getEntriesByName("
                                                         "'first-contentful-paint')[0].startTime, performance"
                                                         ".getEntriesByType('navigation')[0].loadEventStart])",
                                           "returnByValue": True}, session=session)
        paint, load = json.loads(timing["result"]["value"])
        send("Browser.close")
        return paint / 1000, load / 1000
    finally:
        try:
            browser.wait(timeout=60)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        shutil.rmtree(profile, ignore_errors=True)


def measure(args, propset, inventory, name):
    report = os.path.join(args.work, name + ".html")
    started = time.monotonic()
    subprocess.run([propset, "report", inventory, report], check=True)
    made = time.monotonic() - started
    paints, loads, shots, doms = [], [], [], []
    for _ in range(args.repeats):
        paint, load = paint_and_load_seconds(args.chromium, report)
        paints.append(paint)
        loads.append(load)
        shots.append(chromium_seconds(args.chromium, report, f"--screenshot={args.work}/{name}.png",
                                      "--window-size=1280,900"))
        doms.append(chromium_seconds(args.chromium, report, "--dump-dom"))
    return {"size": os.path.getsize(report), "made": made, "paint": statistics.median(paints),
            "load": statistics.median(loads), "shot": statistics.median(shots), "dom": statistics.median(doms)}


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
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    inventory = os.path.join(args.work, "nuvprintersdata.xml")
    old = measure(args, args.baseline_propset, inventory, "old")
    new = measure(args, args.propset, inventory, "new")
    n = args.printers
    print(f"{n} printers, median of {args.repeats} run(s)")
    print(f"{'':28}{'old':>12}{'new':>12}{'new/old':>10}")
    rows = [("report size (MB)", old["size"] / 1e6, new["size"] / 1e6),
            ("size per printer (KB)", old["size"] / n / 1024, new["size"] / n / 1024),
            ("propset report (s)", old["made"], new["made"]),
            ("first contentful paint (s)", old["paint"], new["paint"]),
            ("load event (s)", old["load"], new["load"]),
            ("screenshot, whole run (s)", old["shot"], new["shot"]),
            ("DOM dumped, whole run (s)", old["dom"], new["dom"])]
    for label, before, after in rows:
        print(f"{label:28}{before:12.2f}{after:12.2f}{after / before:10.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
