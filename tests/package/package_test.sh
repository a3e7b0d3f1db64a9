#!/usr/bin/env bash
# The Debian package as a user meets it: CPack builds it from BUILD (the build under test) into
# WORK, lintian finds no error in it, its Depends were computed, and its contents, unpacked with
# dpkg -x into a folder of their own, run there: the programs, the examples they use, and every
# manual page through man -l.
#
#   package_test.sh CPACK BUILD WORK          exit 77 (skipped) without lintian or dpkg-deb
set -euo pipefail
cpack=$1 build=$2 work=$3

for tool in lintian dpkg-deb man; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/run"
(cd "$build" && "$cpack" -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/harvestor_*_*.deb)
echo "package: $(basename "$deb")"

# No lintian error (warnings and notes are shown, not failed).
if ! lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1; then
    cat "$work/lintian.txt"
    fail "lintian reports errors"
fi
grep -v '^running with root privileges' "$work/lintian.txt" || true

# Depends from the libraries the programs link.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libcups2 libstdc++6 libsqlite3-0 libpugixml1v5 libminizip1; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library"
done

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
doc="$root/usr/share/doc/harvestor"
for file in "$bin/harvestor" "$bin/propset" "$bin/hlog" "$doc/copyright" "$doc/changelog.gz" "$doc/README.md" \
    "$doc/docs/cups-mapping.md" "$doc/docs/report-example.png" "$doc/examples/all-printers.json"; do
    [ -f "$file" ] || fail "the package has no ${file#"$root"}"
done
gzip -t "$doc/changelog.gz" || fail "changelog.gz is no gzip file"

# The programs from the unpacked tree, on the packaged examples.
cd "$work/run"
HARVESTOR_FIXTURE="$doc/examples/all-printers.json" "$bin/harvestor" >harvestor.log ||
    fail "harvestor exited with $?"
[ -f nuvprintersdata.xml ] || fail "harvestor wrote no inventory"
check=$("$bin/propset" check-gpd nuvprintersdata.xml) || fail "propset check-gpd: $check"
[[ $check =~ ^[1-9][0-9]*\ printers,\ [1-9][0-9]*\ GPD\ fragments\ checked,\ 0\ failures$ ]] ||
    fail "propset check-gpd said: $check"
"$bin/propset" report nuvprintersdata.xml report.html || fail "propset report exited with $?"
grep -q '<h2><bdi>Office Laser</bdi></h2>' report.html || fail "the report does not show Office Laser"
"$bin/propset" --help >help.txt || fail "propset --help exited with $?"
grep -q "report INVENTORY OUT.html" help.txt || fail "propset --help does not list report"
# The component's lock and notification block live in /dev/shm; they are removed afterwards.
component=HarvestorPackageTest
trap 'rm -f /dev/shm/harvestor.*"$component"*' EXIT
"$bin/hlog" write --component "$component" --file app.log "first line" "second line" ||
    fail "hlog write exited with $?"
iconv -f UTF-16 -t UTF-8 app.log >app.txt || fail "app.log is no UTF-16 text"
grep -q " - second line" app.txt || fail "hlog wrote no line"
"$bin/hlog" hexdump app.log >hexdump.txt || fail "hlog hexdump exited with $?"
grep -q '^00000000  FF FE ' hexdump.txt || fail "hlog hexdump: $(head -n 1 hexdump.txt)"
echo "programs: harvestor, propset and hlog ran from $bin"

# Every manual page shows, without a formatter warning, with its sections.
for page in harvestor propset hlog; do
    file="$root/usr/share/man/man1/$page.1.gz"
    [ -f "$file" ] || fail "no manual page $page(1)"
    text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man-$page.err") || fail "man -l $page.1.gz"
    [ -s "$work/man-$page.err" ] && { cat "$work/man-$page.err"; fail "man warns about $page(1)"; }
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section" <<<"$text" || fail "$page(1) has no $section section"
    done
    grep -q "^HARVESTOR\|^PROPSET\|^HLOG" <<<"$text" || fail "$page(1) has no header line"
done
# The pages of the source tree read as they are, without a placeholder left for the build.
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
for page in harvestor propset hlog; do
    text=$(MANWIDTH=80 man --warnings -l "$source_tree/man/$page.1" 2>"$work/man-source-$page.err") ||
        fail "man -l man/$page.1"
    [ -s "$work/man-source-$page.err" ] && { cat "$work/man-source-$page.err"; fail "man warns about man/$page.1"; }
    if grep -q "@[A-Z_]*@" <<<"$text"; then
        fail "man/$page.1 shows a placeholder: $(grep -m1 "@[A-Z_]*@" <<<"$text")"
    fi
done
grep -q "HARVESTOR_FIXTURE" <(MANWIDTH=80 man -l "$root/usr/share/man/man1/harvestor.1.gz" 2>/dev/null) ||
    fail "harvestor(1) does not describe HARVESTOR_FIXTURE"
echo "manual pages: harvestor(1), propset(1), hlog(1)"
