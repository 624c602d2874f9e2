#!/bin/bash
# The real nu-morvane.exe under Wine, on a private Xvfb display with openbox:
#  1. a first start as user "kind" writes "kind genehmigt=30" to C:\Nubrix.ini and waits
#     hidden (and topmost); its first tick writes the count and the day;
#  2. with the stored count over the allowance, the first tick after a restart (with
#     arguments, which it ignores) brings up the time-over screen: maximised over the
#     whole screen, topmost, active, focus on Testschalter, the German message drawn
#     (screenshot kept as time-over.png);
#  3. a click on "Ich schalte gleich aus" hides it;
#  4. a stored count that is not a number, saved in Windows-1252 ("fünf"), ends the
#     program after one modal message that shows the key and the text readably
#     (screenshot fatal-message.png), with exit status 3 and the file untouched;
#  5. the parents' tool nu-morvane-admin.exe on that file: status names the refused count
#     and exits 1, set changes only the allowance, repair only the count, byte for byte;
#     with the read-only attribute, status says so and set changes nothing.
# Time runs fast: every Wine process of the test's own prefix (the server keeps the
# window timers) runs under libfaketime at 6 times real speed, so a 60 s tick takes 10 s.
# The date is not shifted, and Wine's desktop process is kept up for the whole test.
#   desktop_exe_test.sh <nu-morvane.exe> <window_probe.exe> <base prefix> <work directory>
#                       <nu-morvane-admin.exe>
set -euo pipefail

exe=$(realpath "$1")
probe=$(realpath "$2")
base_prefix=$(realpath -m "$3")
work=$(realpath -m "$4")
admin=$(realpath "$5")
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)

rate=6                  # faked seconds per real second
user=kind
faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
python=/usr/bin/python3 # the one with Pillow

# The probe's output without Windows line ends; its status is the probe's.
run_probe() { fwine "$probe" "$@" | tr -d '\r'; }
fail() {
    echo "FAIL: $*" >&2
    [[ -n ${DISPLAY:-} ]] && import -window root "$work/failure.png" 2>/dev/null
    # A run that collects Wine's output (scripts/wine-run.sh) keeps this test's too.
    [[ -n ${NM_WINE_LOG_DIR:-} ]] && mkdir -p "$NM_WINE_LOG_DIR" &&
        cp "$work"/*.txt "$work"/*.err "$NM_WINE_LOG_DIR"/ 2>/dev/null
    exit 1
}
step() { echo "--- $*"; }

# A prefix, display and Wine server of the test's own, Wine at the fast clock.
source "$here/fast_wine_desktop.sh"
run_probe now >"$work/probe-boot.txt"
grep -qx 'screen=0,0,1280,1024' "$work/probe-boot.txt" ||
    fail "Wine's desktop is not the screen: $(grep screen= "$work/probe-boot.txt")"

# Runs the program in the background as the user; arguments after the name go to it.
program_pid=
start_program() {
    local name=$1
    shift
    env "${fast[@]}" USER=$user WINEDEBUG=err+all wine "$exe" "$@" >"$work/program-$name.txt" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
}
stop_program() {
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
}
# Waits up to $2 real seconds for the usage file to have the line $1.
wait_for_line() {
    local deadline=$(($(date +%s) + $2))
    while ! tr -d '\r' 2>/dev/null <"$ini" | grep -qx -- "$1"; do
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended (status $(wait "$program_pid"; echo $?))"
        (($(date +%s) < deadline)) || fail "no line \"$1\" in C:\\Nubrix.ini: $(cat "$ini" 2>/dev/null)"
        sleep 0.1
    done
}
value_of() { sed -n "s/^$1=//p" "$work/$2" | head -n 1; }
expect() {
    local actual
    actual=$(value_of "$1" "$3")
    [[ $actual == "$2" ]] || fail "$1 is \"$actual\", expected \"$2\" ($3)"
}

step "first start: default allowance written, window hidden and topmost"
start_program first
wait_for_line "$user genehmigt=30" 20
run_probe now >"$work/probe-start.txt"
expect found 1 probe-start.txt
expect visible 0 probe-start.txt
expect topmost 1 probe-start.txt
expect toolwindow 1 probe-start.txt

step "first tick (60 s at ${rate}x): count and day written, still hidden"
wait_for_line "$user Dauer=1" 30
day=$(tr -d '\r' <"$ini" | sed -n "s/^$user Datum=//p")
[[ $day =~ ^[0-9]{1,2}\.[0-9]{1,2}\.[0-9]{4}$ ]] || fail "day \"$day\" is not a German short date"
run_probe now >"$work/probe-tick1.txt"
expect visible 0 probe-tick1.txt
stop_program
cp "$ini" "$work/after-first-run.ini"

step "restart over the allowance: the time-over screen at the first tick"
sed -i "s/^$user Dauer=.*\r\$/$user Dauer=35\r/" "$ini"
# The program takes no arguments: options as an edited autostart line might add them
# change nothing.
start_program second -platform offscreen /min /s -display :65000
# The probe's seconds are the server's: 150 of them are 25 real seconds.
run_probe shown 150 >"$work/probe-shown.txt" ||
    fail "the time-over screen did not come: $(tr '\n' ' ' <"$work/probe-shown.txt")"
import -window root "$work/time-over.png"
expect visible 1 probe-shown.txt
expect maximized 1 probe-shown.txt
expect topmost 1 probe-shown.txt
expect active 1 probe-shown.txt
expect focus Testschalter probe-shown.txt
expect rect 0,0,1280,1024 probe-shown.txt
wait_for_line "$user Dauer=36" 5
wait_for_line "$user Datum=$day" 5

# The window manager's view: one X window of that name, full screen, above the others,
# active.
xid=$(xdotool search --onlyvisible --name '^Zeitbegrenzung$' | head -n 1)
[[ -n $xid ]] || fail "no visible X window \"Zeitbegrenzung\""
xprop -id "$xid" _NET_WM_STATE >"$work/net-wm-state.txt"
grep -q _NET_WM_STATE_ABOVE "$work/net-wm-state.txt" || fail "not above: $(cat "$work/net-wm-state.txt")"
grep -qE '_NET_WM_STATE_FULLSCREEN|_NET_WM_STATE_MAXIMIZED_VERT' "$work/net-wm-state.txt" ||
    fail "neither full screen nor maximised: $(cat "$work/net-wm-state.txt")"
[[ $(xdotool getactivewindow) == "$xid" ]] || fail "the window is not the active X window"
xwininfo -id "$xid" | grep -qE 'Width: 1280' || fail "the X window is not 1280 wide"

# The drawn screen: dark blue, the yellow two-line message around the middle, white
# about text below it.
"$python" - "$work/time-over.png" <<'EOF' || fail "the time-over screen is not drawn as expected"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
pixels = image.load()
def count(box, test):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(pixels[x, y]))
blue = count((0, 0, width, height), lambda p: p == (1, 0, 66))
message = count((0, height // 2 - 60, width, height // 2 + 20), lambda p: p[0] > 200 and p[1] > 200 and p[2] < 80)
about = count((0, height // 2 + 40, width, height // 2 + 260), lambda p: min(p) > 220)
print(f"blue {blue}, yellow message pixels {message}, white about pixels {about}")
ok = blue > width * height // 2 and message > 400 and about > 400
sys.exit(0 if ok else 1)
EOF

step "a click on \"Ich schalte gleich aus\" hides the screen"
read -r x0 y0 x1 y1 < <(value_of 'control.Ich schalte gleich aus' probe-shown.txt | tr ',' ' ')
# Beside Testschalter, which lies on top of the button's upper middle.
xdotool mousemove $((x0 + 12)) $(((y0 + y1) / 2)) click 1
run_probe hidden 20 >"$work/probe-hidden.txt" ||
    fail "the click did not hide the screen: $(tr '\n' ' ' <"$work/probe-hidden.txt")"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended after the click"
cp "$ini" "$work/after-time-over.ini"
stop_program

step "a stored count that is not a number: one modal message, then exit status 3"
# "fünf" in Windows-1252, as a parent's editor may save it.
sed -i "s/^$user Dauer=.*\r\$/$user Dauer=f\xfcnf\r/" "$ini"
cp "$ini" "$work/broken.ini"
start_program broken
message=
for _ in $(seq 100); do
    message=$(xdotool search --onlyvisible --name '^Nu-Morvane$' 2>/dev/null | head -n 1) && [[ -n $message ]] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended without a message"
    sleep 0.1
done
[[ -n $message ]] || fail "no message window \"Nu-Morvane\""
sleep 0.3
import -window root "$work/fatal-message.png"
run_probe message >"$work/message.txt" || fail "the probe found no message box"
grep -qF 'Schlüssel "kind Dauer", gelesener Text "fünf"' "$work/message.txt" ||
    fail "the message does not show key and text readably: $(cat "$work/message.txt")"
xdotool windowactivate --sync "$message" key Return
status=0
timeout 20 tail --pid="$program_pid" -f /dev/null || fail "the program did not end after the message"
wait "$program_pid" || status=$?
((status == 3)) || fail "exit status $status after the message, expected 3"
cmp -s "$ini" "$work/broken.ini" || fail "the usage file changed: $(cat "$ini")"

step "nu-morvane-admin.exe on the file the program wrote"
# A count the tool names in plain ASCII (a byte sed reads only without UTF-8 rules).
LC_ALL=C sed -i "s/^$user Dauer=.*\r\$/$user Dauer=zwoelf\r/" "$ini"
cp "$ini" "$work/broken.ini"
# Runs the tool; its output without Windows line ends in admin-<name>.txt, status in $status.
admin_run() {
    local name=$1
    shift
    fwine "$admin" "$@" </dev/null >"$work/admin-$name.raw" 2>&1 && status=0 || status=$?
    tr -d '\r' <"$work/admin-$name.raw" >"$work/admin-$name.txt"
}
admin_says() { grep -qF -- "$2" "$work/admin-$1.txt" || fail "admin $1 does not say \"$2\": $(cat "$work/admin-$1.txt")"; }
admin_run status
((status == 1)) || fail "status exited $status with a refused count: $(cat "$work/admin-status.txt")"
admin_says status "$user Dauer=zwoelf"
admin_says status "„zwoelf“ ist keine Zahl"
admin_says status "Benutzer  Heute  Erlaubt  Übrig  Gezählter Tag"
cmp -s "$ini" "$work/broken.ini" || fail "status changed the file: $(cat "$ini")"
admin_run set set "$user" 45
((status == 0)) || fail "set exited $status: $(cat "$work/admin-set.txt")"
admin_says set "ab der nächsten Anmeldung"
sed "s/^$user genehmigt=.*\r\$/$user genehmigt=45\r/" "$work/broken.ini" >"$work/expected-set.ini"
cmp -s "$ini" "$work/expected-set.ini" || fail "set changed more than the allowance: $(cat -A "$ini")"
admin_run set-typo set "$user" 45min
((status == 2)) || fail "set of a typo exited $status"
cmp -s "$ini" "$work/expected-set.ini" || fail "a refused set changed the file"
admin_run repair repair --yes
((status == 0)) || fail "repair exited $status: $(cat "$work/admin-repair.txt")"
sed "s/^$user Dauer=.*\r\$/$user Dauer=0\r/" "$work/expected-set.ini" >"$work/expected-repair.ini"
cmp -s "$ini" "$work/expected-repair.ini" || fail "repair changed more than the count: $(cat -A "$ini")"
admin_run after status
((status == 0)) || fail "status after repair exited $status: $(cat "$work/admin-after.txt")"
admin_says after "$user          0       45     45  $day"
# A file with the read-only attribute (Wine's is the file mode without write rights): the
# program cannot store into it, so the tool says so and set writes nothing.
chmod a-w "$ini"
cp -p "$ini" "$work/read-only.ini"
admin_run read-only status
((status == 1)) || fail "status on a read-only file exited $status: $(cat "$work/admin-read-only.txt")"
admin_says read-only "ist schreibgeschützt"
admin_says read-only "attrib -r"
admin_run read-only-set set "$user" 50
((status != 0)) || fail "set on a read-only file exited 0: $(cat "$work/admin-read-only-set.txt")"
cmp -s "$ini" "$work/read-only.ini" || fail "set changed a read-only file: $(cat -A "$ini")"
chmod u+w "$ini"
echo "PASS (screenshot: $work/time-over.png)"
