#!/bin/bash
# Packs the Debian package twice, as the README's package command does (install prefix
# /usr) and with the prefix left to CMake's default (/usr/local), checks both with lintian
# and that they install the same files. Then the package's life on one Xvfb display, with
# throw-away accounts logged on as a session starter would:
# - install; the installed autostart entry run by every session starter that runs here
#   (systemd's xdg-autostart generator, whose unit's command is then run; dex; openbox,
#   xfce4, LXDE, LXQt and GNOME sessions; KDE Plasma's classic start-up): each starts the
#   program as the logged-on user;
# - upgrade while two users' copies run (a clock x60): they count on with the old program,
#   and a start of the new one beside a running copy ends at once;
# - remove: the running copies end; the entry stays as a conffile, and no starter tries
#   to start the missing program;
# - purge: the entry goes, the usage file stays byte for byte, and purge says so.
# Needs root (dpkg, useradd). Usage: scripts/test-package.sh [build-dir]
#   (both packages are kept in <build-dir>/prefix-usr and <build-dir>/prefix-default)
set -uo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-$ROOT/build/package}
USAGE_DIR=/var/lib/nubrix
USAGE_FILE=$USAGE_DIR/Nubrix.ini
TEST_USER=nmpkgtest
SECOND_USER=nmpkgtest2
PROGRAM=/usr/bin/nu-morvane
ENTRY=/etc/xdg/autostart/nu-morvane.desktop
FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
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
# build_deb <name> [cmake options]: configures the package tree with these options, builds
# and packs it; keeps the .deb in <build dir>/<name> and prints its path.
build_deb() {
    local name=$1
    shift
    cmake -S . -B "$BUILD" "$@" >/dev/null || return 1
    cmake --build "$BUILD" -j2 >/dev/null || return 1
    rm -f "$BUILD"/nu-morvane_*.deb
    (cd "$BUILD" && cpack -G DEB >/dev/null) || return 1
    rm -rf "${BUILD:?}/$name"
    mkdir -p "$BUILD/$name"
    mv "$BUILD"/nu-morvane_*.deb "$BUILD/$name/"
    ls "$BUILD/$name"/nu-morvane_*.deb
}
# What a package installs, with modes and owners, and its control files; sizes and
# binaries are left out (the two builds differ in build type and build path).
describe_deb() {
    local deb=$1 dir
    dir=$(mktemp -d)
    dpkg-deb -c "$deb" | awk '{print $1, $2, $6, $7, $8}'
    dpkg-deb -e "$deb" "$dir/control"
    grep -v '^Installed-Size:' "$dir/control/control"
    for file in postinst prerm postrm conffiles; do
        echo "== $file"
        cat "$dir/control/$file"
    done
    dpkg-deb -x "$deb" "$dir/root"
    echo "== tmpfiles"
    cat "$dir/root/usr/lib/tmpfiles.d/nu-morvane.conf" 2>/dev/null
    rm -rf "$dir"
}

# As the README says; then the same tree with the install prefix left to CMake's default
# (/usr/local), as someone who configures with nothing but the tests switched off gets it.
# Nothing compiled depends on the prefix, so the second package needs no second build.
DEB=$(build_deb prefix-usr -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr) || exit 1
echo "built $DEB (install prefix /usr)"
DEFAULT_DEB=$(build_deb prefix-default -UCMAKE_INSTALL_PREFIX) || exit 1
echo "built $DEFAULT_DEB (install prefix $(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' \
    "$BUILD/CMakeCache.txt"))"

for deb in "$DEB" "$DEFAULT_DEB"; do
    lintian_out=$(lintian --allow-root --fail-on error "$deb" 2>&1)
    lintian_status=$?
    echo "$lintian_out" | sed 's/^/  lintian: /'
    check "lintian reports no errors for $(basename "$(dirname "$deb")")" \
        test "$lintian_status" -eq 0
done
describe_deb "$DEB" >"$BUILD/prefix-usr/contents.txt"
describe_deb "$DEFAULT_DEB" >"$BUILD/prefix-default/contents.txt"
check "both packages install the same files in the same places" \
    diff -u "$BUILD/prefix-usr/contents.txt" "$BUILD/prefix-default/contents.txt"
check "the tmpfiles entry is in /usr/lib/tmpfiles.d and names $USAGE_DIR" \
    grep -qx "d $USAGE_DIR 0777 root root -" "$BUILD/prefix-usr/contents.txt"
check "desktop-file-validate accepts the autostart entry" \
    desktop-file-validate packaging/linux/nu-morvane.desktop

# Everything the test makes lies here (the accounts' runtime directories, the starters'
# configuration and logs); a path without spaces, as desktop entries want.
WORK=$(mktemp -d /tmp/nm-package-test.XXXXXX)
chmod 755 "$WORK"
# The usage directory as it was (a usage file of this machine included), put back at the end.
usage_dir_saved=""
if [ -e "$USAGE_DIR" ]; then
    usage_dir_saved=$WORK/usage-dir.tar
    tar -C "$(dirname "$USAGE_DIR")" -cpf "$usage_dir_saved" "$(basename "$USAGE_DIR")"
fi
display=""
accounts=("$TEST_USER" "$SECOND_USER")
# Ends everything that runs under the throw-away accounts.
end_sessions() {
    local user
    for user in "${accounts[@]}"; do pkill -KILL -u "$user" >/dev/null 2>&1; done
    for _ in $(seq 50); do
        pgrep -u "$(IFS=,; echo "${accounts[*]}")" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
}
cleanup() {
    end_sessions
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    dpkg -P nu-morvane >/dev/null 2>&1
    local user
    for user in "${accounts[@]}"; do userdel -r "$user" >/dev/null 2>&1; done
    rm -rf "$USAGE_DIR"
    if [ -n "$usage_dir_saved" ]; then
        tar -C "$(dirname "$USAGE_DIR")" -xpf "$usage_dir_saved"
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

for user in "${accounts[@]}"; do
    pkill -KILL -u "$user" >/dev/null 2>&1
    userdel -r "$user" >/dev/null 2>&1
    useradd -m "$user"
    install -d -m 700 -o "$user" "$WORK/run-$user"
done

number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=":$number"
Xvfb "$display" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The starters read autostart entries from XDG_CONFIG_DIRS: here only the installed entry
# (a link to it) and a sentinel that tells when a starter has gone through the folder.
XDG_DIR=$WORK/xdg
mkdir -p "$XDG_DIR/autostart" "$XDG_DIR/lxsession/NMTEST" "$XDG_DIR/lxqt" \
    "$XDG_DIR/gnome-session/sessions" "$WORK/generated" "$WORK/empty"
ln -s "$ENTRY" "$XDG_DIR/autostart/nu-morvane.desktop"
cat >"$WORK/sentinel" <<'EOF'
#!/bin/sh
touch "$XDG_RUNTIME_DIR/autostart-ran"
EOF
printf '[Desktop Entry]\nType=Application\nName=Sentinel\nExec=%s\nNoDisplay=true\n' \
    "$WORK/sentinel" >"$XDG_DIR/autostart/zz-sentinel.desktop"
printf '[Session]\nwindow_manager=openbox\n' >"$XDG_DIR/lxsession/NMTEST/desktop.conf"
printf '[General]\nwindow_manager=openbox\n' >"$XDG_DIR/lxqt/session.conf"
printf '[GNOME Session]\nName=Test\nRequiredComponents=\n' \
    >"$XDG_DIR/gnome-session/sessions/nmtest.session"
# KDE Plasma's classic start-up (plasma_session, where the session is not run by systemd).
printf '[General]\nsystemdBoot=false\n' >"$XDG_DIR/plasma-workspacerc"
# gnome-session wants a system bus (for logind); a private bus stands in for it.
cat >"$WORK/gnome-session" <<'EOF'
#!/bin/sh
dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/system_bus" >/dev/null
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
exec dbus-run-session -- gnome-session --builtin --session=nmtest
EOF
chmod -R a+rX "$XDG_DIR"
chmod 755 "$WORK/sentinel" "$WORK/gnome-session"

# as_user <account> <command...>: runs the command in that account's graphical logon.
as_user() {
    local user=$1
    shift
    runuser -u "$user" -- env -i DISPLAY="$display" HOME="/home/$user" USER="$user" \
        LOGNAME="$user" SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin \
        XDG_RUNTIME_DIR="$WORK/run-$user" XDG_CONFIG_DIRS="$XDG_DIR" LANG=de_DE.UTF-8 "$@"
}
# The running copy of the program of an account (its pid), if any.
program_of() {
    pgrep -u "$1" -x nu-morvane | head -n 1
}
# wait_for <tenths of a second> <command...>: polls until the command succeeds.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
has_key() {  # has_key <line>: the usage file has this line
    grep -qx "$1" "$USAGE_FILE" 2>/dev/null
}
count_of() {  # the stored count of an account, 0 without one
    local count
    count=$(sed -n "s/^$1 Dauer=//p" "$USAGE_FILE" 2>/dev/null | tr -d '\r')
    echo "${count:-0}"
}
count_at_least() {  # count_at_least <account> <count>
    [ "$(count_of "$1")" -ge "$2" ]
}

echo "-- install"
check "dpkg installs the package" dpkg -i "$DEB"
check "program installed and executable" test -x "$PROGRAM"
check "parents' tool installed and executable" test -x /usr/bin/nu-morvane-admin
check "autostart entry for every session" test -f "$ENTRY"
check "desktop-file-validate accepts the installed entry" desktop-file-validate "$ENTRY"
check "the entry names no start-up phase (systemd's generator refuses any)" \
    sh -c "! grep -qi '^X-GNOME-Autostart-Phase' '$ENTRY'"
check "the entry has TryExec" grep -qx "TryExec=nu-morvane" "$ENTRY"
check "stopwatch icon in the hicolor theme" \
    test -f /usr/share/icons/hicolor/32x32/apps/nu-morvane.png
check "usage directory writable by every user" \
    test "$(stat -c %a $USAGE_DIR)" = 777

# systemd's generator (KDE Plasma 5.25+ and other systemd-managed sessions start autostart
# entries through it): a unit whose command is the installed program.
generate_units() {
    rm -rf "$WORK/generated"
    mkdir -p "$WORK/generated"
    env -i PATH=/usr/local/bin:/usr/bin:/bin XDG_CONFIG_DIRS="$XDG_DIR" \
        XDG_CONFIG_HOME="$WORK/empty" SYSTEMD_LOG_LEVEL=debug \
        /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator \
        "$WORK/generated" "$WORK/generated" "$WORK/generated" >"$WORK/generator.log" 2>&1
}
UNIT="$WORK/generated/app-nu\\x2dmorvane@autostart.service"
generate_units
check "the generator makes a unit of the entry" test -f "$UNIT"
check "the unit is wanted by xdg-desktop-autostart.target" \
    test -e "$WORK/generated/xdg-desktop-autostart.target.wants/$(basename "$UNIT")"
exec_start=$(sed -n 's/^ExecStart=//p' "$UNIT" 2>/dev/null)
check "the unit's ExecStart is the program ($exec_start)" \
    test "${exec_start#[:@+!-]}" = "$PROGRAM"
[ -f "$UNIT" ] || sed 's/^/  generator: /' "$WORK/generator.log"

# run_starter <name> <command...>: logs the test account on with that starter; the program
# must run under that account and write its keys.
run_starter() {
    local name=$1 pid="" owner=""
    shift
    rm -f "$USAGE_FILE" "$WORK/run-$TEST_USER/autostart-ran"
    as_user "$TEST_USER" "$@" >"$WORK/$name.log" 2>&1 &
    wait_for 250 has_key "$TEST_USER genehmigt=30"
    pid=$(program_of "$TEST_USER")
    [ -n "$pid" ] && owner=$(ps -o user= -p "$pid")
    check "$name: the program runs as the logged-on user ($owner)" \
        test -n "$pid" -a "$owner" = "$TEST_USER"
    check "$name: it is the installed program" \
        test "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$PROGRAM"
    check "$name: it writes '$TEST_USER genehmigt=30'" has_key "$TEST_USER genehmigt=30"
    if [ -z "$pid" ]; then tail -n 20 "$WORK/$name.log" | sed "s/^/  $name: /"; fi
    end_sessions
}
# What the starters run: the generator's unit (as the user manager runs it, its command
# in the session's environment) and the session starters themselves.
STARTERS=(
    "systemd-unit|${exec_start#[:@+!-]}"
    "dex|dex -a"
    "openbox-session|openbox-session"
    "xfce4-session|dbus-run-session -- xfce4-session"
    "lxsession|dbus-run-session -- lxsession -s NMTEST -e LXDE"
    "lxqt-session|env XDG_CURRENT_DESKTOP=LXQt dbus-run-session -- lxqt-session"
    "gnome-session|env XDG_CURRENT_DESKTOP=GNOME $WORK/gnome-session"
    "plasma-x11|dbus-run-session -- startplasma-x11"
)
echo "-- the installed entry under each session starter"
for starter in "${STARTERS[@]}"; do
    # shellcheck disable=SC2086  # the command's words
    run_starter "${starter%%|*}" ${starter#*|}
done

# The parents' tool needs no root: an ordinary account sets the allowance.
runuser -u "$TEST_USER" -- env -i PATH=/usr/bin:/bin LANG=C \
    nu-morvane-admin set "$TEST_USER" 45 >/dev/null 2>&1
check "nu-morvane-admin sets an allowance without root" test $? -eq 0
check "the allowance is in the usage file" has_key "$TEST_USER genehmigt=45"
check "nu-morvane-admin status lists the user" \
    sh -c "nu-morvane-admin | grep -q '^$TEST_USER '"

echo "-- upgrade while two users' copies run"
exec_line=$(sed -n 's/^Exec=//p' "$ENTRY")
declare -A copy
for user in "${accounts[@]}"; do
    as_user "$user" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="@2026-12-12 10:00:00 x60" \
        sh -c "exec $exec_line" >"$WORK/copy-$user.log" 2>&1 &
done
for user in "${accounts[@]}"; do
    wait_for 200 count_at_least "$user" 2
    copy[$user]=$(program_of "$user")
    check "$user's copy runs and counts ($(count_of "$user"))" count_at_least "$user" 2
done
NEW_DEB=$WORK/nu-morvane-newer.deb
dpkg-deb -R "$DEB" "$WORK/newer"
new_version="$(sed -n 's/^Version: //p' "$WORK/newer/DEBIAN/control")+upgrade1"
sed -i "s/^Version: .*/Version: $new_version/" "$WORK/newer/DEBIAN/control"
dpkg-deb -b --root-owner-group "$WORK/newer" "$NEW_DEB" >/dev/null
check "dpkg upgrades to $new_version while the copies run" dpkg -i "$NEW_DEB"
check "the newer version is installed" \
    test "$(dpkg-query -W -f='${Version}' nu-morvane)" = "$new_version"
for user in "${accounts[@]}"; do
    pid=${copy[$user]}
    check "$user's copy goes on with the old program until the next logon" \
        test "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$PROGRAM (deleted)"
    counted=$(count_of "$user")
    wait_for 100 count_at_least "$user" $((counted + 3))
    check "$user's copy counts on after the upgrade ($counted, then $(count_of "$user"))" \
        count_at_least "$user" $((counted + 3))
done
# A second start of the new program beside the user's running copy ends at once, quietly.
started=$(date +%s%N)
as_user "$TEST_USER" sh -c "exec $exec_line" >"$WORK/second-start.log" 2>&1
second_status=$?
took_ms=$((($(date +%s%N) - started) / 1000000))
check "a second start of the user ends with status 0 ($second_status, after $took_ms ms)" \
    test "$second_status" -eq 0
check "and says nothing" test ! -s "$WORK/second-start.log"
check "the user's first copy still runs" kill -0 "${copy[$TEST_USER]}"

echo "-- remove"
check "dpkg removes the package" dpkg -r nu-morvane
for user in "${accounts[@]}"; do
    wait_for 50 sh -c "! kill -0 ${copy[$user]} 2>/dev/null"
    check "$user's running copy ended with the removal" \
        sh -c "! kill -0 ${copy[$user]} 2>/dev/null"
done
check "program gone" test ! -e "$PROGRAM"
check "parents' tool gone" test ! -e /usr/bin/nu-morvane-admin
check "usage file stays with the parents' settings" has_key "$TEST_USER genehmigt=45"
check "the autostart entry stays as a conffile until purge" test -f "$ENTRY"
generate_units
check "the generator makes no unit of it now (TryExec)" test ! -e "$UNIT"
grep -q "TryExec" "$WORK/generator.log" || sed 's/^/  generator: /' "$WORK/generator.log"
# Every session starter goes through the folder (the sentinel runs) and tries nothing.
for starter in "${STARTERS[@]:1}"; do
    name=${starter%%|*}
    rm -f "$WORK/run-$TEST_USER/autostart-ran"
    # shellcheck disable=SC2086
    as_user "$TEST_USER" ${starter#*|} >"$WORK/$name-removed.log" 2>&1 &
    wait_for 250 test -e "$WORK/run-$TEST_USER/autostart-ran"
    check "$name: the session's autostart ran" test -e "$WORK/run-$TEST_USER/autostart-ran"
    sleep 1  # the entries of one folder are started together
    # A starter may say that it skipped the entry for its TryExec; anything else that
    # names the program (an "exec: nu-morvane: not found") is an attempt.
    attempts=$(grep -i nu-morvane "$WORK/$name-removed.log" | grep -vi tryexec)
    check "$name: no attempt to start the removed program" \
        test -z "$(pgrep -u "$TEST_USER" -f nu-morvane)" -a -z "$attempts"
    [ -n "$attempts" ] && echo "$attempts" | sed "s/^/  $name: /"
    end_sessions
done

echo "-- purge"
cp -p "$USAGE_FILE" "$WORK/usage-before-purge"
purge_output=$(dpkg -P nu-morvane 2>&1)
check "dpkg purges the package" test $? -eq 0
echo "$purge_output" | grep '^nu-morvane:' | sed 's/^/  purge: /'
check "purge says the usage file stays, and where" \
    grep -q "usage file $USAGE_FILE .* is kept" <<<"$purge_output"
check "the usage file is as it was, byte for byte" cmp -s "$USAGE_FILE" "$WORK/usage-before-purge"
check "the autostart entry is gone" test ! -e "$ENTRY"
check "the program's lock files are gone" \
    sh -c "! ls '$USAGE_DIR'/*.lock >/dev/null 2>&1"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
