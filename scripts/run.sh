#!/usr/bin/env bash
# Sets up the machine, builds Harvestor and takes an inventory of the example printers in
# examples/all-printers.json, writing into out/ and showing what was written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/plain" -j "$(nproc)" --target harvestor propset

mkdir -p "$root/out"
cd "$root/out"
status=0
HARVESTOR_FIXTURE="${HARVESTOR_FIXTURE:-$root/examples/all-printers.json}" "$root/build/plain/tools/harvestor/harvestor" "$@" || status=$?
echo
echo "Exit code: $status. Files written in $root/out:"
ls -l "$root/out"
if [ -f nuvprintersdata.xml ]; then
    echo
    echo "The inventory as JSON (propset show nuvprintersdata.xml), first 60 lines:"
    "$root/build/plain/tools/propset/propset" show nuvprintersdata.xml | head -n 60
fi
exit $status
