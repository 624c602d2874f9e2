#!/bin/bash
# Guards the machine against the tests: fails when the test run changed a family's usage
# folder, and names whatever else was written outside the build tree and the temporary
# folders.
#   scripts/check-writes.sh before <state dir> [<build folder>]   records the moment and the
#                                                                usage folder
#   scripts/check-writes.sh after  <state dir> [<build folder>]   lists what changed since;
#                                                                status 1 if the usage
#                                                                folder changed
# The build folder holds the build trees and everything the tests write; by default the
# clone. With one outside the clone (scripts/test.sh --build-dir) the clone is watched as
# well, wherever it lies (/tmp included): a write into the source tree is named too.
#
# Allowed besides the build folder and /tmp: what the package test must change as root to
# install, upgrade, remove and purge the package (dpkg's and apt's records, the package's
# own files under /usr and /etc), what the account tests change to make and delete their
# throw-away accounts (the account files, their mail spool and home), and what the system
# itself writes meanwhile (logs, caches; the X server's compiled keymaps in /var/lib/xkb). The usage folder /var/lib/nubrix must end byte
# for byte as it began: the package test puts back what it found there.
set -uo pipefail

mode=${1:-}
state=${2:-}
clone=$(cd "$(dirname "$0")/.." && pwd)
build_tree=$(realpath -m "${3:-$clone}")
# A build folder inside the clone (build/, the default) stands for the whole clone.
case $build_tree/ in "$clone"/*) build_tree=$clone ;; esac
if [ -z "$mode" ] || [ -z "$state" ]; then
    echo "usage: $0 before|after <state dir> [<build folder>]" >&2
    exit 2
fi
USAGE_DIR=/var/lib/nubrix

# The usage folder's names, modes, owners and contents.
usage_folder() {
    [ -e "$USAGE_DIR" ] || { echo "(no $USAGE_DIR)"; return; }
    find "$USAGE_DIR" -printf '%p %M %u:%g %s\n' | LC_ALL=C sort
    find "$USAGE_DIR" -type f -exec sha256sum {} + 2>/dev/null | LC_ALL=C sort -k2
}

case $mode in
before)
    mkdir -p "$state"
    touch "$state/stamp"
    usage_folder >"$state/usage-before.txt"
    ;;
after)
    [ -f "$state/stamp" ] || { echo "check-writes: no 'before' in $state" >&2; exit 2; }
    status=0
    usage_folder >"$state/usage-after.txt"
    if ! diff -u "$state/usage-before.txt" "$state/usage-after.txt" >"$state/usage.diff"; then
        echo "FAILED: the tests changed $USAGE_DIR:"
        cat "$state/usage.diff"
        status=1
    fi
    # Every file or folder on the root file system changed since the stamp, outside the
    # allowed places. Folders only count where something in them was added or removed.
    find / -xdev \
        \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
        -o -path "$clone" -o -path "$build_tree" -o -path "$state" \
        -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \
        -o -path /var/lib/systemd -o -path /var/lib/ucf -o -path /var/mail -o -path /var/spool/mail \
        -o -path /var/lib/xkb \
        -o -path /var/lib/nubrix -o -path /usr -o -path /etc/xdg -o -path /etc/systemd \
        -o -path '/etc/ld.so.cache' -o -path /etc/alternatives -o -path '/home/nm*' \
        -o -name 'passwd*' -o -name 'group*' -o -name 'shadow*' -o -name 'gshadow*' \
        -o -name 'subuid*' -o -name 'subgid*' -o -name '.pwd.lock' \) -prune \
        -o -newer "$state/stamp" -print 2>/dev/null | LC_ALL=C sort >"$state/changed.txt"
    # The folders that hold allowed files change with them.
    grep -v -x -E '/|/etc|/var|/var/lib|/var/spool|/root|/home' "$state/changed.txt" >"$state/flagged.txt"
    # Named, not counted: the machine running the tests may write files of its own anywhere
    # meanwhile (a CI runner's log), which a test cannot tell from its own.
    if [ -s "$state/flagged.txt" ]; then
        echo "Written outside the build tree and the temporary folders during the tests:"
        head -50 "$state/flagged.txt"
    fi
    if [ "$build_tree" != "$clone" ]; then
        find "$clone" \( -path "$build_tree" -o -path "$state" \) -prune \
            -o -newer "$state/stamp" -print 2>/dev/null | LC_ALL=C sort >"$state/source.txt"
        if [ -s "$state/source.txt" ]; then
            echo "Written into the source tree $clone during the tests:"
            head -50 "$state/source.txt"
        fi
    fi
    [ "$status" -eq 0 ] && echo "The usage folder $USAGE_DIR is as it was."
    exit "$status"
    ;;
*)
    echo "usage: $0 before|after <state dir> [<build folder>]" >&2
    exit 2
    ;;
esac
