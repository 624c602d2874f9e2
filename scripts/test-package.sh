#!/bin/bash
# Builds the Debian package twice, as the README's package command does (install prefix
# /usr) and from a tree configured without a prefix (/usr/local), checks both with lintian
# and that they install the same files; installs the first, starts the program the way
# the autostart entry says as a fresh non-root user under Xvfb, sees that user's keys
# written to the usage file, removes the package and sees the file stay.
# Needs root (dpkg, useradd). Usage: scripts/test-package.sh [build-dir]
#   (the second tree is <build-dir>-default)
set -uo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build/package}
USAGE_DIR=/var/lib/nubrix
USAGE_FILE=$USAGE_DIR/Nubrix.ini
TEST_USER=nmpkgtest
passed=0
failed=0

check() {  # check "what" command...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "  ok: $what"
    else
        failed=$((failed + 1))
        echo "  FAILED: $what"
    fi
}

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: needs root"
    exit 0
fi

echo "== Debian package =="
# build_deb <build dir> [cmake options]: configures, builds and packs; prints the .deb.
build_deb() {
    local build=$1
    shift
    cmake -S . -B "$build" "$@" >/dev/null || return 1
    cmake --build "$build" -j2 >/dev/null || return 1
    rm -f "$build"/nu-morvane_*.deb
    (cd "$build" && cpack -G DEB >/dev/null) || return 1
    ls "$build"/nu-morvane_*.deb
}
# What a package installs, with modes and owners, and its control files; sizes and
# binaries are left out (the two builds differ in build type and build path).
describe_deb() {
    local deb=$1 dir
    dir=$(mktemp -d)
    dpkg-deb -c "$deb" | awk '{print $1, $2, $6, $7, $8}'
    dpkg-deb -e "$deb" "$dir/control"
    grep -v '^Installed-Size:' "$dir/control/control"
    for file in postinst conffiles; do
        echo "== $file"
        cat "$dir/control/$file"
    done
    dpkg-deb -x "$deb" "$dir/root"
    echo "== tmpfiles"
    cat "$dir/root/usr/lib/tmpfiles.d/nu-morvane.conf" 2>/dev/null
    rm -rf "$dir"
}

# As the README says; the other with nothing but the tests switched off.
DEB=$(build_deb "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr) || exit 1
echo "built $DEB (install prefix /usr)"
DEFAULT_DEB=$(build_deb "$BUILD-default" -DBUILD_TESTING=OFF) || exit 1
echo "built $DEFAULT_DEB (install prefix $(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' \
    "$BUILD-default/CMakeCache.txt"))"

for deb in "$DEB" "$DEFAULT_DEB"; do
    lintian_out=$(lintian --allow-root --fail-on error "$deb" 2>&1)
    lintian_status=$?
    echo "$lintian_out" | sed 's/^/  lintian: /'
    check "lintian reports no errors for $(basename "$(dirname "$deb")")" \
        test "$lintian_status" -eq 0
done
describe_deb "$DEB" >"$BUILD/contents.txt"
describe_deb "$DEFAULT_DEB" >"$BUILD-default/contents.txt"
check "both packages install the same files in the same places" \
    diff -u "$BUILD/contents.txt" "$BUILD-default/contents.txt"
check "the tmpfiles entry is in /usr/lib/tmpfiles.d and names $USAGE_DIR" \
    grep -qx "d $USAGE_DIR 0777 root root -" "$BUILD/contents.txt"
check "desktop-file-validate accepts the autostart entry" \
    desktop-file-validate packaging/linux/nu-morvane.desktop

# Keep a usage file that was there before, and put it back at the end.
saved=""
if [ -e "$USAGE_FILE" ]; then
    saved=$(mktemp)
    cp -p "$USAGE_FILE" "$saved"
fi
display=""
cleanup() {
    [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null
    [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    dpkg -r nu-morvane >/dev/null 2>&1
    userdel -r "$TEST_USER" >/dev/null 2>&1
    if [ -n "$saved" ]; then
        cp -p "$saved" "$USAGE_FILE"
        rm -f "$saved"
    else
        rm -f "$USAGE_FILE"
    fi
}
trap cleanup EXIT

check "dpkg installs the package" dpkg -i "$DEB"
check "program installed and executable" test -x /usr/bin/nu-morvane
check "parents' tool installed and executable" test -x /usr/bin/nu-morvane-admin
check "autostart entry for every session" test -f /etc/xdg/autostart/nu-morvane.desktop
check "stopwatch icon in the hicolor theme" \
    test -f /usr/share/icons/hicolor/32x32/apps/nu-morvane.png
check "usage directory writable by every user" \
    test "$(stat -c %a $USAGE_DIR)" = 777

userdel -r "$TEST_USER" >/dev/null 2>&1
useradd -m "$TEST_USER"
rm -f "$USAGE_FILE"

number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=":$number"
Xvfb "$display" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
openbox_pid=$!

exec_line=$(sed -n 's/^Exec=//p' /etc/xdg/autostart/nu-morvane.desktop)
runtime_dir=$(mktemp -d)
chown "$TEST_USER" "$runtime_dir"
chmod 700 "$runtime_dir"
runuser -u "$TEST_USER" -- env -i DISPLAY="$display" HOME="/home/$TEST_USER" \
    PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime_dir" LANG=de_DE.UTF-8 \
    sh -c "exec $exec_line" >/dev/null 2>&1 &
program_pid=$!

written=1
for _ in $(seq 200); do
    if grep -q "^$TEST_USER genehmigt=30" "$USAGE_FILE" 2>/dev/null; then written=0; break; fi
    sleep 0.1
done
check "the user's copy writes '$TEST_USER genehmigt=30' to $USAGE_FILE" test "$written" -eq 0
check "the program keeps running hidden" kill -0 "$program_pid"
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""
rm -rf "$runtime_dir"

# The parents' tool needs no root: an ordinary account sets the allowance.
runuser -u "$TEST_USER" -- env -i PATH=/usr/bin:/bin LANG=C \
    nu-morvane-admin set "$TEST_USER" 45 >/dev/null 2>&1
check "nu-morvane-admin sets an allowance without root" test $? -eq 0
check "the allowance is in the usage file" grep -q "^$TEST_USER genehmigt=45" "$USAGE_FILE"
check "nu-morvane-admin status lists the user" \
    sh -c "nu-morvane-admin | grep -q '^$TEST_USER '"

check "dpkg removes the package" dpkg -r nu-morvane
check "program gone" test ! -e /usr/bin/nu-morvane
check "parents' tool gone" test ! -e /usr/bin/nu-morvane-admin
check "usage file stays with the parents' settings" grep -q "^$TEST_USER genehmigt=45" "$USAGE_FILE"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
