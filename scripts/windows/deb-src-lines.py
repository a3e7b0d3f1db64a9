#!/usr/bin/env python3
"""Prints one-line deb-src entries for this machine's own Debian release, made from the deb entries of
its apt sources (both the one-line and the deb822 formats). Only suites of the running release
(CODENAME, CODENAME-updates, CODENAME-security) are taken, so third-party repositories are left out."""
import glob
import re


def codename():
    with open("/etc/os-release", encoding="utf-8") as release:
        for line in release:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    return ""


def one_line_entries(path):
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
            if len(line) >= 3 and line[0] == "deb":
                yield line[1], [line[2]], line[3:] or ["main"]


def deb822_entries(path):
    with open(path, encoding="utf-8") as source:
        for stanza in re.split(r"\n\s*\n", source.read()):
            fields = {}
            for line in stanza.splitlines():
                if ":" in line and not line.startswith("#"):
                    key, value = line.split(":", 1)
                    fields[key.strip()] = value.split()
            if "deb" in fields.get("Types", []) and fields.get("Enabled", ["yes"]) != ["no"]:
                for uri in fields.get("URIs", []):
                    yield uri, fields.get("Suites", []), fields.get("Components", ["main"])


def main():
    name = codename()
    wanted = {name, name + "-updates", name + "-security"}
    entries = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            entries += one_line_entries(path)
        except OSError:
            pass
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += deb822_entries(path)
    seen = set()
    for uri, suites, components in entries:
        for suite in suites:
            line = f"deb-src {uri} {suite} {' '.join(components)}"
            if suite in wanted and line not in seen:
                seen.add(line)
                print(line)


if __name__ == "__main__":
    main()
