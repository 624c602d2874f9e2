#!/bin/bash
# The test command's guard against writes outside the build tree: in a mount namespace of
# its own, where the usage folder and root's home are folders of this test, a run that
# leaves the usage folder alone passes, and a run that writes the usage file fails; a
# write into the home is named. With the build folder outside the clone (a copy of the
# guard in a clone of this test's), a write into the clone is named and one into the
# build folder is not. Needs root (a mount namespace); skipped otherwise.
# Usage: check_writes_test.sh <work dir>
set -uo pipefail
guard=$(cd "$(dirname "$0")/.." && pwd)/scripts/check-writes.sh
work=${1:?work dir}
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root"
    exit 0
fi
rm -rf "$work" && mkdir -p "$work/home" "$work/clone/scripts" "$work/build"
cp "$guard" "$work/clone/scripts/"
exec unshare -m bash -s "$guard" "$work" <<'INNER'
set -uo pipefail
guard=$1 work=$2
mount --make-rprivate / || exit 1
# The usage folder on a private /var/lib (the guard reads that folder wherever it lies);
# root's home bound to a folder of the test, on the file system where the guard looks.
mount -t tmpfs tmpfs /var/lib && mkdir /var/lib/nubrix && mount --bind "$work/home" /root ||
    exit 1
printf '[Nu-Morvane]\r\nkind genehmigt=30\r\n' >/var/lib/nubrix/Nubrix.ini
failed=0
"$guard" before "$work/clean" && sleep 1.1
if ! "$guard" after "$work/clean" >"$work/clean.out"; then
    echo "FAILED: a run that left the usage folder alone failed:"; cat "$work/clean.out"; failed=1
fi
guard=$work/clone/scripts/check-writes.sh
"$guard" before "$work/dirty" "$work/build" && sleep 1.1
printf '[Nu-Morvane]\r\nkind genehmigt=31\r\n' >/var/lib/nubrix/Nubrix.ini
touch /root/.left-by-a-test "$work/clone/left-by-a-test" "$work/build/built-by-a-test"
if "$guard" after "$work/dirty" "$work/build" >"$work/dirty.out"; then
    echo "FAILED: a write into the usage file passed"; failed=1
fi
for expected in 'changed /var/lib/nubrix' '/root/.left-by-a-test' "$work/clone/left-by-a-test"; do
    grep -qF "$expected" "$work/dirty.out" || { echo "FAILED: not named: $expected"; failed=1; }
done
if grep -qF built-by-a-test "$work/dirty.out"; then
    echo "FAILED: a write into the build folder was named"; failed=1
fi
cat "$work/dirty.out"
[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"
INNER
