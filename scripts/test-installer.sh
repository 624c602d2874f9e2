#!/bin/bash
# Builds the Windows installer around the cross-built nu-morvane.exe and checks it under
# Wine, on a private Xvfb display with openbox, with the program running as it always is:
#  - silent (/S): an install puts the program under Program Files, registers it to start
#    at logon and starts it for the user who ran it; an update (a second installer with a
#    newer version and a changed exe) ends every running copy (two users' copies), puts
#    the new exe in place and starts it again; the uninstaller, run while two copies
#    run, ends them and leaves no file, no folder and no copy, and after Wine's restart
#    not even its own temporary copy;
#  - interactive: the same three steps driven with Return keys as a parent would press
#    them, with no other dialog on the way;
#  - a file that cannot go (held open by a program the installer cannot end): silent, the
#    installer gives up after its wait with status 2; interactively it asks, and its
#    Retry succeeds once the file is free (the question is kept as question.png).
# C:\Nubrix.ini stays byte for byte as it was through all of it.
#   scripts/test-installer.sh <nu-morvane.exe> <work directory>
set -uo pipefail
cd "$(dirname "$0")/.."
exe=$(realpath "${1:?usage: test-installer.sh <nu-morvane.exe> <work directory>}")
work=$(realpath -m "${2:?usage: test-installer.sh <nu-morvane.exe> <work directory>}")
admin_exe=$(dirname "$exe")/nu-morvane-admin.exe
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.txt
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "  ok: $what"
    else failed=$((failed + 1)); echo "  FAILED: $what"
        [[ -n ${DISPLAY:-} ]] && import -window root "$work/failed-$failed.png" 2>/dev/null; fi
}

# The installed version and an update: a newer version number, and the program with that
# number in its version information.
setup1=$work/nu-morvane-setup.exe
setup2=$work/nu-morvane-setup-update.exe
mkdir -p "$work/update"
/usr/bin/python3 - "$exe" "$work/update/nu-morvane.exe" <<'EOF' || exit 1
import sys
data = open(sys.argv[1], "rb").read()
old, new = "1.01.0005".encode("utf-16-le"), "1.01.0099".encode("utf-16-le")
assert data.count(old) == 2, "the version text is not where it was"
open(sys.argv[2], "wb").write(data.replace(old, new))
EOF
scripts/make-installer.sh "$exe" "$setup1" "$admin_exe" || exit 1
NM_VERSION_QUAD=1.1.0.99 NM_VERSION_TEXT=1.01.0099 \
    scripts/make-installer.sh "$work/update/nu-morvane.exe" "$setup2" "$admin_exe" || exit 1
# What each installer packs (stripped of debug information).
packed1=$work/nu-morvane-setup-files
packed2=$work/nu-morvane-setup-update-files

# A prefix of its own, so installing does not touch the other tests' prefix; made once in
# the work directory and copied fresh for every run.
scripts/wine-prefix.sh "$work/wine-base" || exit 1
prefix=$work/wine-installer
rm -rf "$prefix"
cp -a "$work/wine-base" "$prefix" || exit 1
# Every Wine program of the prefix with the same settings (scripts/wine-run.sh).
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=de_DE.UTF-8

# The program needs a display, the interactive runs a window manager.
pids=()
cleanup() {
    wineserver -k 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    true
}
trap cleanup EXIT
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display.txt" \
    >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -s $work/display.txt ]] && break
    sleep 0.1
done
[[ -s $work/display.txt ]] || { echo "FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display.txt")
# Its log and settings in the work folder, not in the home of whoever runs the test.
XDG_CACHE_HOME="$work/openbox-cache" XDG_CONFIG_HOME="$work/openbox-config" openbox >/dev/null 2>&1 &
pids+=($!)
wineserver -p
(setsid wine wineboot </dev/null >/dev/null 2>&1 &)
timeout 60 wine cmd /c exit 0 </dev/null >/dev/null 2>&1

drive_c=$prefix/drive_c
program_dir="$drive_c/Program Files/Nu-Morvane"
program='C:\Program Files\Nu-Morvane\nu-morvane.exe'
# The parents' settings from before the install, for the parent who installs and the
# child; LF and CR LF lines and no line end at the end, as an editor may leave them.
usage=$drive_c/Nubrix.ini
printf '[Nu-Morvane]\r\nmama genehmigt=600\nkind genehmigt=45\r\nkind Dauer=7\r\nkind Datum=01.01.2000' >"$usage"
cp "$usage" "$work/usage-before.ini"
usage_untouched() { cmp -s "$usage" "$work/usage-before.ini"; }

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nu-Morvane'
registered() { wine reg query "$run_key" /v Nu-Morvane </dev/null 2>/dev/null | grep -qi 'Nu-Morvane\\nu-morvane.exe'; }
not_registered() { ! registered; }
version_is() { wine reg query "$uninstall_key" /v DisplayVersion </dev/null 2>/dev/null | grep -q "$1"; }
no_uninstall_entry() { ! wine reg query "$uninstall_key" </dev/null >/dev/null 2>&1; }

# Processes of this prefix running the program $1 (Wine gives the process that name), as
# "pid user" lines.
prefix_processes() {
    local dir comm stat
    for dir in /proc/[0-9]*; do
        read -r comm 2>/dev/null <"$dir/comm" || continue
        [[ $comm == "$1" ]] || continue
        read -r stat 2>/dev/null <"$dir/stat" || continue
        [[ ${stat#*) } != Z* ]] || continue
        tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
        echo "${dir#/proc/} $(tr '\0' '\n' 2>/dev/null <"$dir/environ" | sed -n 's/^USER=//p')"
    done
}
# The running copies of the program in this prefix, as "pid user" lines.
copies() { prefix_processes nu-morvane.exe; }
# Waits up to 15 s for exactly the copies of the given users (sorted, blank-separated).
copies_of() {
    local want=$1 have
    for _ in $(seq 150); do
        have=$(copies | awk '{print $2}' | sort | xargs)
        [[ $have == "$want" ]] && return 0
        sleep 0.1
    done
    echo "    running copies: ${have:-none}, expected: ${want:-none}"
    return 1
}
none_of() { ! copies | awk '{print $1}' | grep -qxF -f <(echo "$1"); }
no_copies() { copies_of ""; }
# A child's copy, started as at the child's logon.
start_child_copy() { (USER=kind setsid wine "$program" </dev/null >/dev/null 2>&1 &); copies_of "$1"; }
# The uninstaller runs on as a copy of itself, Un.exe in the temporary folder; waits up to
# 60 s for that copy to end.
uninstaller_copy=Un.exe
uninstaller_done() {
    for _ in $(seq 600); do
        [[ -z $(prefix_processes "$uninstaller_copy") ]] && return 0
        sleep 0.1
    done
    return 1
}
nothing_left() { [[ ! -e $program_dir ]]; }

# Drives an installer window as a parent would: Return on each page (the default
# buttons Installieren / Deinstallieren, then Fertig stellen / Schließen) until the
# program that showed it ends. Fails at once if a second window comes up (a question
# or an error that would block an install), or after 60 s. The program's own window
# (Zeitbegrenzung), shown for an instant at its start, does not count.
installer_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [[ $(xdotool getwindowname "$id" 2>/dev/null) == Zeitbegrenzung ]] || echo "$id"
    done
}
drive_with_return() {
    local pid=$1 windows
    for _ in $(seq 120); do
        kill -0 "$pid" 2>/dev/null || return 0
        windows=($(installer_windows))
        if ((${#windows[@]} > 1)); then
            echo "    a further window:$(for id in "${windows[@]}"; do printf ' "%s"' "$(xdotool getwindowname "$id")"; done)"
            return 1
        fi
        if ((${#windows[@]} == 1)); then
            xdotool windowactivate --sync "${windows[0]}" key Return 2>/dev/null
        fi
        sleep 0.5
    done
    echo "    still running after 60 s"
    return 1
}
install_interactively() {
    USER=mama wine "$1" </dev/null >/dev/null 2>&1 &
    local pid=$!
    drive_with_return $pid || { kill $pid 2>/dev/null; return 1; }
    wait $pid
}
uninstall_interactively() {
    USER=mama wine "C:\\Program Files\\Nu-Morvane\\uninstall.exe" </dev/null >/dev/null 2>&1
    # Its copy shows the pages.
    local pid=
    for _ in $(seq 100); do
        pid=$(prefix_processes "$uninstaller_copy" | awk '{print $1}' | head -n 1)
        [[ -n $pid ]] && break
        sleep 0.1
    done
    [[ -n $pid ]] || { echo "    no uninstaller copy"; return 1; }
    drive_with_return "$pid"
}

# Holds the parents' tool open as another program (cmd reading it), which the installer
# cannot end; the file then cannot be removed until that program ends.
hold_admin_tool() {
    # Started in the program's folder: Wine's cmd takes no quoted path after "<".
    (cd "$program_dir" && setsid wine cmd /c 'ping -n 600 127.0.0.1 >nul <nu-morvane-admin.exe' \
        </dev/null >/dev/null 2>&1 &)
    # cmd opens the file before it starts ping (Wine's runs the system's ping).
    for _ in $(seq 100); do
        [[ -n $(prefix_processes ping) ]] && return 0
        sleep 0.1
    done
    echo "    the file is not held"
    return 1
}
release_admin_tool() {
    local pid
    for pid in $(prefix_processes ping | awk '{print $1}') $(prefix_processes cmd.exe | awk '{print $1}'); do
        kill "$pid" 2>/dev/null
    done
    for _ in $(seq 100); do
        [[ -z $(prefix_processes cmd.exe) ]] && return 0
        sleep 0.1
    done
}
silent_install_held() {
    hold_admin_tool || return 1
    local status=0
    USER=mama timeout 120 wine "$1" /S </dev/null >/dev/null 2>&1 || status=$?
    release_admin_tool
    ((status == 2)) || { echo "    status $status"; return 1; }
}
# The question comes after the installer's 10 s wait; once the file is free, Return
# (Wiederholen, the default) must finish the install.
install_held_interactively() {
    hold_admin_tool || return 1
    USER=mama wine "$1" </dev/null >/dev/null 2>&1 &
    local pid=$! windows=()
    for _ in $(seq 100); do
        windows=($(installer_windows))
        ((${#windows[@]} == 1)) && break
        sleep 0.1
    done
    xdotool windowactivate --sync "${windows[0]}" key Return 2>/dev/null
    for _ in $(seq 300); do
        windows=($(installer_windows))
        ((${#windows[@]} == 2)) && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    import -window root "$work/question.png"
    release_admin_tool
    if ((${#windows[@]} != 2)); then
        echo "    no question came"
        kill $pid 2>/dev/null
        return 1
    fi
    # The question is the active window.
    xdotool key Return
    drive_with_return $pid || { kill $pid 2>/dev/null; return 1; }
    wait $pid
}

echo "-- [${SECONDS}s] silent install"
USER=mama timeout 120 wine "$setup1" /S </dev/null >/dev/null 2>&1
check "silent install exits 0" test $? -eq 0
check "program under Program Files" cmp -s "$packed1/nu-morvane.exe" "$program_dir/nu-morvane.exe"
check "parents' tool beside it" cmp -s "$packed1/nu-morvane-admin.exe" "$program_dir/nu-morvane-admin.exe"
admin_status() { timeout 60 wine "C:\\Program Files\\Nu-Morvane\\nu-morvane-admin.exe" </dev/null >"$work/admin.txt" 2>&1; }
check "the installed tool reads the kept usage file" admin_status
check "and lists its child" grep -q '^kind ' "$work/admin.txt"
check "uninstaller in place" test -f "$program_dir/uninstall.exe"
check "registered to start at every logon" registered
check "version 1.01.0005 registered" version_is 1.01.0005
check "started for the parent who installed it" copies_of mama
check "usage file untouched" usage_untouched

echo "-- [${SECONDS}s] silent update while the parent's and the child's copies run"
check "the child's copy runs beside it" start_child_copy "kind mama"
old=$(copies | awk '{print $1}')
USER=mama timeout 120 wine "$setup2" /S </dev/null >/dev/null 2>&1
check "silent update exits 0" test $? -eq 0
check "the new exe in place" cmp -s "$packed2/nu-morvane.exe" "$program_dir/nu-morvane.exe"
check "it says 1.01.0099" grep -qx 1.01.0099 <(strings -el "$program_dir/nu-morvane.exe")
check "version 1.01.0099 registered" version_is 1.01.0099
check "the new exe runs again for the parent alone" copies_of mama
check "and none of the old copies" none_of "$old"
check "usage file untouched" usage_untouched

echo "-- [${SECONDS}s] silent uninstall while two copies run"
check "the child's copy runs again" start_child_copy "kind mama"
USER=mama timeout 120 wine "C:\\Program Files\\Nu-Morvane\\uninstall.exe" /S </dev/null >/dev/null 2>&1
check "uninstaller exits 0" test $? -eq 0
check "the uninstaller's copy ends" uninstaller_done
check "no file and no folder left" nothing_left
check "no copy left" no_copies
check "no longer started at logon" not_registered
check "no longer listed under Apps" no_uninstall_entry
check "usage file untouched" usage_untouched
# Its temporary copy, still running when the files went, goes at the next start of the
# system.
pending='HKLM\System\CurrentControlSet\Control\Session Manager'
marked() { wine reg query "$pending" /v PendingFileRenameOperations </dev/null 2>/dev/null | grep -q '\\Temp\\~nsu[^\\]*\\Un.exe'; }
check "the uninstaller's temporary copy goes at the next start" marked

echo "-- [${SECONDS}s] interactive install, update and uninstall, driven with the Return key"
check "install without a further dialog" install_interactively "$setup1"
check "program under Program Files" cmp -s "$packed1/nu-morvane.exe" "$program_dir/nu-morvane.exe"
check "started for the parent who installed it" copies_of mama
check "the child's copy runs beside it" start_child_copy "kind mama"
check "update without a further dialog" install_interactively "$setup2"
check "the new exe in place" cmp -s "$packed2/nu-morvane.exe" "$program_dir/nu-morvane.exe"
check "the new exe runs again for the parent alone" copies_of mama

echo "-- [${SECONDS}s] a file that cannot go: held open by another program"
check "silent: ends with status 2 after its wait" silent_install_held "$setup1"
check "interactive: a question whose Retry succeeds once the file is free" \
    install_held_interactively "$setup1"
check "the program in place" cmp -s "$packed1/nu-morvane.exe" "$program_dir/nu-morvane.exe"
check "and running again for the parent" copies_of mama

echo "-- [${SECONDS}s] interactive uninstall"
check "the child's copy runs again" start_child_copy "kind mama"
check "uninstall without a further dialog" uninstall_interactively
check "the uninstaller's copy ends" uninstaller_done
check "no file and no folder left" nothing_left
check "no copy left" no_copies
check "no longer started at logon" not_registered
check "usage file untouched" usage_untouched

echo "installer: $passed passed, $failed failed, ${SECONDS} s"
[ "$failed" -eq 0 ]
