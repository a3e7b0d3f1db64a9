#!/usr/bin/env bash
# Tries README's two commands as a new user would on a brand-new Debian machine: builds a minimal
# Debian root of this machine's release (debootstrap --variant=minbase, from this machine's own
# Debian package sources), installs only git, ca-certificates and sudo into it, clones the committed
# HEAD of this checkout there, and runs scripts/run.sh, then scripts/test.sh, as root with an empty
# environment (no LANG, nothing but PATH and HOME). Each stage is reported with its time; a stage
# that fails ends the check with the end of its log.
#
#   scripts/fresh-machine-check.sh [--keep]
#
# Needs root, debootstrap and the network to the package sources; without one of them it says so
# in one line and makes nothing. The work folder is $FRESH_CHECK_DIR, or a new folder under /tmp
# (about 15 GB at the end); the root in it is removed afterwards (--keep leaves it for a look), the
# stage logs stay. $HARVESTOR_JOBS, when set, is handed on to the two commands, so that a shared
# machine is not swamped: it is the only thing handed on. The checkout goes to root's home,
# /root/harvestor, as a new user's clone would (a folder other accounts cannot enter);
# $FRESH_CHECK_CLONE names another folder of the root.
#
# Every stage runs in mount and process namespaces of its own: the root's /proc, /sys, /dev,
# /dev/pts and /dev/shm are seen only there, and whatever the stage leaves running (a CUPS server,
# a Wine server) ends with it. The packages' own services are not started in the root
# (usr/sbin/policy-rc.d), so nothing there competes with this machine's services.
set -euo pipefail

# The whole check is one function, read before it starts: the run takes long, and an edit of this
# file meanwhile must not change what the running check does.
main() {
    repo=$(cd "$(dirname "$0")/.." && pwd)
    say() { echo "fresh-machine-check: $*"; }
    fail() {
        say "$*" >&2
        exit 2
    }

    # The check's own output, for the cleanup: a signal's trap can run while a stage's output still
    # goes to its log.
    exec 3>&1 4>&2

    keep=0
    case $# in
    0) ;;
    1) [ "$1" = "--keep" ] && keep=1 || fail "usage: $0 [--keep]" ;;
    *) fail "usage: $0 [--keep]" ;;
    esac

    [ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)."
    command -v debootstrap >/dev/null || fail "debootstrap is missing (apt-get install debootstrap)."
    command -v unshare >/dev/null || fail "unshare is missing (util-linux)."
    codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d '"')
    [ -n "$codename" ] && [ -e "/usr/share/debootstrap/scripts/$codename" ] ||
        fail "this machine's release (${codename:-unknown}) is not one debootstrap knows."
    # The machine's own sources of its release, as deb lines for the new root; the first names the mirror.
    sources=$(python3 "$repo/scripts/windows/deb-src-lines.py" | sed 's/^deb-src /deb /')
    mirror=$(awk -v suite="$codename" '$3 == suite { print $2; exit }' <<<"$sources")
    [ -n "$mirror" ] || fail "no Debian source for $codename in /etc/apt to build the root from."
    wget -q -T 20 -t 2 --spider "$mirror/dists/$codename/InRelease" ||
        fail "the package sources cannot be reached ($mirror/dists/$codename/InRelease)."

    checkout=${FRESH_CHECK_CLONE:-/root/harvestor}
    [[ $checkout =~ ^/[A-Za-z0-9._/-]+$ ]] || fail "FRESH_CHECK_CLONE must be an absolute path of plain characters."

    work=${FRESH_CHECK_DIR:-$(mktemp -d /tmp/harvestor-fresh-XXXXXX)}
    mkdir -p "$work/logs"
    work=$(cd "$work" && pwd)
    root="$work/root"
    [ ! -e "$root" ] || fail "$root is there already: remove it or name another FRESH_CHECK_DIR."
    logs="$work/logs"
    # The commit checked is the one HEAD names now, whatever the checkout does during the run.
    git -C "$repo" bundle create "$work/harvestor.bundle" HEAD 2>"$logs/bundle.log" ||
        fail "could not bundle HEAD of $repo (see $logs/bundle.log)."
    checked=$(git -C "$repo" bundle list-heads "$work/harvestor.bundle" | cut -d' ' -f1)

    # Processes whose root is the new root; none should be left once a stage's namespaces have ended.
    root_processes() {
        local entry
        for entry in /proc/[0-9]*; do
            [ "$(readlink "$entry/root" 2>/dev/null)" = "$root" ] && echo "${entry#/proc/}"
        done
        return 0
    }
    mounts_below_root() { awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo; }
    cleanup() {
        local status=$? pids
        # Cleaning up goes on whatever happens to the output (a closed pipe, a failing command).
        set +e
        trap '' PIPE
        exec 1>&3 2>&4
        pids=$(root_processes)
        if [ -n "$pids" ]; then
            say "stopping processes left in the root: $(echo $pids)"
            kill $pids 2>/dev/null || true
            sleep 2
            kill -9 $(root_processes) 2>/dev/null || true
        fi
        local mount
        for mount in $(mounts_below_root | sort -r); do
            umount "$mount" 2>/dev/null || umount -l "$mount" || true
        done
        if [ -e "$root" ] && [ $keep -eq 0 ]; then
            if [ -n "$(mounts_below_root)" ]; then
                say "mounts remain below $root; it is left in place." >&2
            else
                rm -rf --one-file-system "$root"
            fi
        fi
        rm -f "$work/harvestor.bundle"
        [ ! -e "$root" ] || say "the root stays in $root"
        say "logs in $logs"
        exit $status
    }
    trap cleanup EXIT
    trap 'exit 130' INT TERM HUP

    # Runs a command in the root, in namespaces of its own, with an empty environment but for PATH, HOME
    # (and HARVESTOR_JOBS when set).
    in_root() {
        local environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)
        [ -z "${HARVESTOR_JOBS:-}" ] || environment+=("HARVESTOR_JOBS=$HARVESTOR_JOBS")
        unshare --mount --pid --fork --propagation private -- /bin/bash -c '
            set -e
            root=$1
            shift
            mount -t proc proc "$root/proc"
            mount -t sysfs sysfs "$root/sys"
            mount --bind /dev "$root/dev"
            mount --make-private "$root/dev"
            mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
            mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
            mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
            exec chroot "$root" /usr/bin/env -i "$@"' in-root "$root" "${environment[@]}" /bin/bash -c "$1"
    }

    times=()
    stage() { # name command...
        local name=$1 start status=0
        shift
        start=$(date +%s)
        say "$name ..."
        "$@" >"$logs/$name.log" 2>&1 </dev/null || status=$?
        local took=$(($(date +%s) - start))
        if [ $status -ne 0 ]; then
            say "$name FAILED after $took s (exit $status); the end of $logs/$name.log:"
            tail -n 40 "$logs/$name.log"
            say "stage times: ${times[*]:-none}"
            exit 1
        fi
        times+=("$name $took s;")
        say "$name passed in $took s"
    }

    make_root() {
        if ! debootstrap --variant=minbase "$codename" "$root" "$mirror"; then
            # No half-made root: the next try starts from nothing.
            rm -rf --one-file-system "$root"
            return 1
        fi
        printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
        cp -L /etc/resolv.conf "$root/etc/resolv.conf"
        printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
        chmod 755 "$root/usr/sbin/policy-rc.d"
    }
    base_packages() {
        in_root 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates sudo'
    }
    clone() {
        mv "$work/harvestor.bundle" "$root/tmp/harvestor.bundle" &&
            in_root "git clone /tmp/harvestor.bundle $checkout && rm /tmp/harvestor.bundle && git -C $checkout log -1 --oneline"
    }

    say "work folder $work; checking $(git -C "$repo" log -1 --format='%h %s' "$checked")"
    stage debootstrap make_root
    stage base-packages base_packages
    stage clone clone
    stage run.sh in_root "cd $checkout && scripts/run.sh"
    stage test.sh in_root "cd $checkout && scripts/test.sh"
    say "all stages passed: ${times[*]}"
}
main "$@"
