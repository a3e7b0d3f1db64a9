#!/usr/bin/env bash
# Sets up the machine, builds Harvestor, starts a private CUPS server with a handful of real
# queues (CUPS's sample drivers and manufacturers' PPDs from openprinting-ppds), takes an inventory
# of them into out/, shows what was written, writes its report out/report.html beside it, and stops
# the server.
#
#   scripts/run.sh [PRINTER...]              the private CUPS server (the default)
#   scripts/run.sh --own-cups [PRINTER...]   this machine's own CUPS (CUPS_SERVER / client.conf)
#   HARVESTOR_FIXTURE=file.json scripts/run.sh [PRINTER...]   the simulated spooler, no CUPS at all
#
# The run writes into a folder of its own; the files of the previous run in out/ are replaced
# only once the new inventory was written and harvestor ended with 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<'USAGE'
usage: scripts/run.sh [--own-cups] [--] [PRINTER...]
       scripts/run.sh --help
Installs what is needed, builds harvestor, propset and hlog, and takes an inventory into out/
of the queues of a private CUPS server that it starts and stops (the default), of this
machine's CUPS server (--own-cups: CUPS_SERVER, else client.conf), or of the simulated printers
of HARVESTOR_FIXTURE=file.json. Each PRINTER selects one printer by name (\\server\queue for a
connection); without any, every printer is recorded. Then it shows the inventory and its GPD
check and writes out/report.html. out/ keeps the previous run's files until the new inventory
has been written; a failed run leaves them as they were.
Exit status: harvestor's (0 when written, 255 when the printers could not be enumerated,
2 for a wrong command line).
USAGE
}

mode=private
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
--own-cups)
    mode=own
    shift
    ;;
--) ;;
-*)
    echo "scripts/run.sh: unknown option $1 (scripts/run.sh --help shows the usage)" >&2
    exit 2
    ;;
esac
if [ $mode = private ] && [ -n "${HARVESTOR_FIXTURE:-}" ]; then
    mode=fixture
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/plain" -j "$(nproc)" --target harvestor propset hlog

# This run's files go to a folder of their own beside out/ and replace the previous run's only
# once the inventory is there.
mkdir -p "$root/out"
new=$(mktemp -d "$root/out.new-XXXXXX")
cd "$new"

lab=""
stop_lab() {
    if [ -n "$lab" ]; then
        python3 "$root/scripts/cups-lab.py" teardown "$lab"
        echo "Private CUPS server stopped."
    fi
    rm -rf "$new"
}
trap stop_lab EXIT

case $mode in
private)
    lab=$(mktemp -d /tmp/harvestor-run-XXXXXX)
    queues="$lab.queues"
    cat >"$queues" <<'QUEUES'
# CUPS's sample drivers (ppdc compiles /usr/share/cups/drv/sample.drv)
Office_Laser sample:laserjet.ppd -D "HP LaserJet, 2nd floor" -L "Floor 2, copy room"
Photo_Inkjet sample:deskjet.ppd -v ipp://scanner:secret@127.0.0.1:9/ipp/print -o PageSize=A4
Label_Printer sample:zebra.ppd -L "Warehouse"
# Manufacturers' PPDs from openprinting-ppds
Brother_HL5070 openprinting:openprinting-ppds:0/ppd/openprinting/Brother/BR5070DN_GPL.ppd
Epson_EPL_N2700 openprinting:openprinting-ppds:0/ppd/openprinting/Epson/epln2700.ppd
Gestetner_GS3025 openprinting:openprinting-ppds:0/ppd/openprinting/Gestetner/PS/Gestetner-GS3025m_PS.ppd
# A raw queue: no PPD, so no driver settings to record
Raw_Queue raw
QUEUES
    echo "Starting a private CUPS server in $lab ..."
    python3 "$root/scripts/cups-lab.py" setup "$lab" "$root/build/ppd-cache" "$queues" >/dev/null
    rm -f "$queues"
    export CUPS_SERVER="$lab/cups.sock"
    echo "Queues:"
    lpstat -v | sed 's/^/  /'
    ;;
own)
    echo "Using this machine's CUPS server."
    ;;
fixture)
    echo "Using the simulated spooler with $HARVESTOR_FIXTURE."
    ;;
esac

echo
status=0
if [ $mode = fixture ]; then
    "$root/build/plain/tools/harvestor/harvestor" "$@" || status=$?
else
    HARVESTOR_FIXTURE= "$root/build/plain/tools/harvestor/harvestor" "$@" || status=$?
fi
echo
if [ $status -ne 0 ] || [ ! -f nuvprintersdata.xml ]; then
    echo "Exit code: $status. Nothing replaced: $root/out holds the previous run's files."
    exit $status
fi
(
    cd "$root/out"
    rm -f nuvprintersdata.xml report.html ./*.standardpapers ./*.custompapers
)
find "$new" -mindepth 1 -maxdepth 1 -exec mv -f -t "$root/out/" {} +
cd "$root/out"
echo "Exit code: $status. Files written in $root/out:"
ls -l "$root/out"
if [ -f nuvprintersdata.xml ]; then
    echo
    echo "The inventory as JSON (propset show nuvprintersdata.xml), first 60 lines:"
    "$root/build/plain/tools/propset/propset" show nuvprintersdata.xml | head -n 60 || true
    echo
    echo "GPD check of the inventory:"
    python3 "$root/scripts/check-gpd.py" nuvprintersdata.xml | tail -n 5 || true
    echo
    if "$root/build/plain/tools/propset/propset" report nuvprintersdata.xml report.html; then
        echo "Report of the inventory: $root/out/report.html (open it in a browser)"
    fi
fi
exit $status
