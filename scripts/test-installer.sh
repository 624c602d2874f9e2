#!/bin/bash
# Builds the Windows installer around the cross-built nu-morvane.exe and checks it under
# Wine: a silent install puts the program under Program Files and registers it to start
# at logon; the uninstaller removes it and leaves C:\Nubrix.ini.
#   scripts/test-installer.sh <nu-morvane.exe> <work directory>
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
exe=${1:?usage: test-installer.sh <nu-morvane.exe> <work directory>}
work=$(realpath -m "${2:?usage: test-installer.sh <nu-morvane.exe> <work directory>}")
mkdir -p "$work"
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "  ok: $what"
    else failed=$((failed + 1)); echo "  FAILED: $what"; fi
}

setup=$work/nu-morvane-setup.exe
scripts/make-installer.sh "$exe" "$setup" || exit 1

# A prefix of its own, so installing does not touch the other tests' prefix.
prefix=$work/wine-installer
rm -rf "$prefix" "$prefix.lock"
scripts/wine-prefix.sh "$prefix" || exit 1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
trap 'wineserver -k 2>/dev/null; true' EXIT

drive_c=$prefix/drive_c
program_dir="$drive_c/Program Files/Nu-Morvane"
# The parents' settings from before the install.
printf '[Nu-Morvane]\r\nMax genehmigt=45\r\n' >"$drive_c/Nubrix.ini"

run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
registered() { wine reg query "$run_key" /v Nu-Morvane </dev/null 2>/dev/null | grep -qi 'Nu-Morvane\\nu-morvane.exe'; }
not_registered() { ! registered; }
wait_gone() { for _ in $(seq 300); do [ ! -e "$1" ] && return 0; sleep 0.1; done; return 1; }

timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1
check "silent install exits" test $? -eq 0
check "program under Program Files" test -f "$program_dir/nu-morvane.exe"
check "installed program is the built one" cmp -s "$exe" "$program_dir/nu-morvane.exe"
check "parents' tool beside it" cmp -s "$(dirname "$exe")/nu-morvane-admin.exe" \
    "$program_dir/nu-morvane-admin.exe"
admin_status() { timeout 60 wine "C:\\Program Files\\Nu-Morvane\\nu-morvane-admin.exe" </dev/null >"$work/admin.txt" 2>&1; }
check "the installed tool reads the kept usage file" admin_status
check "and lists its user" grep -q '^Max ' "$work/admin.txt"
check "uninstaller in place" test -f "$program_dir/uninstall.exe"
check "registered to start at every logon" registered
check "usage file kept as it was" grep -q 'Max genehmigt=45' "$drive_c/Nubrix.ini"

# The uninstaller copies itself away and returns before the files are gone.
timeout 120 wine "C:\\Program Files\\Nu-Morvane\\uninstall.exe" /S </dev/null >/dev/null 2>&1
check "uninstaller removes the program" wait_gone "$program_dir/nu-morvane.exe"
check "uninstaller removes the parents' tool" wait_gone "$program_dir/nu-morvane-admin.exe"
check "uninstaller removes itself and the folder" wait_gone "$program_dir"
check "no longer started at logon" not_registered
check "usage file stays" grep -q 'Max genehmigt=45' "$drive_c/Nubrix.ini"

echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
