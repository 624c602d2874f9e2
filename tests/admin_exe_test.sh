#!/bin/bash
# The built nu-morvane-admin on a usage file on disk: no Qt linked, German or English by
# the locale, exit statuses, and the file byte for byte after each command.
#   admin_exe_test.sh <nu-morvane-admin> <work directory>
set -uo pipefail
admin=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work" && mkdir -p "$work"
ini=$work/Nubrix.ini
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
# Runs the tool on the test file; output in $work/out.txt, status in $status.
tool() { env "${env[@]}" "$admin" --file "$ini" "$@" >"$work/out.txt" 2>&1 </dev/null; status=$?; }
says() { grep -qF -- "$1" "$work/out.txt" || { cat "$work/out.txt"; false; }; }
file_is() { printf "$1" | cmp -s - "$ini" || { echo "file:"; cat -A "$ini"; false; }; }

check "links no Qt and no X11" bash -c "! ldd '$admin' | grep -qE 'libQt|libX11'"

start='[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=abc\r\nMax Datum=01.01.2000\r\n; Lisa\r\nLisa genehmigt=20\r\n'
printf "$start" >"$ini"
env=(LC_ALL= LANG=de_DE.UTF-8)
tool
check "status: refused value, German" test "$status" -eq 1
check "status names line, text and reason" says 'Zeile 3: Max Dauer=abc'
check "status changes nothing" file_is "$start"
env=(LC_ALL= LANG=C)
tool status
check "status in English" says 'line 3: Max Dauer=abc'

tool set Lisa 45x
check "set refuses a typo" test "$status" -eq 2
check "a refused set changes nothing" file_is "$start"
tool set Lisa 45
check "set exits 0" test "$status" -eq 0
check "set says when it applies" says 'applies from the next logon'
check "set changes only the allowance" file_is "${start/Lisa genehmigt=20/Lisa genehmigt=45}"

printf "$start" >"$ini"
"$admin" --file "$ini" repair <<<"n" >"$work/out.txt" 2>&1
check "repair declined exits 1" test $? -eq 1
check "repair declined changes nothing" file_is "$start"
"$admin" --file "$ini" repair Max <<<"y" >"$work/out.txt" 2>&1
check "repair confirmed exits 0" test $? -eq 0
check "repair replaces only the refused value" file_is "${start/Max Dauer=abc/Max Dauer=0}"
tool
check "status is clean afterwards" test "$status" -eq 0

ini=$work/missing/Nubrix.ini
tool set Max 45
check "an unwritable file exits 3" test "$status" -eq 3
check "and says which rights writing needs" says 'Writing needs write permission'

echo "admin_exe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
