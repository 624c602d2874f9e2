# Sourced by the tests of the real program under Wine: a prefix of the test's own (its own
# Wine server), copied once from the build tree's prefix; a private Xvfb display with
# openbox; the Wine server and Wine's desktop with the clock running $rate times fast.
# Expects work, base_prefix, probe, scripts, rate and faketime_lib, and the functions
# fail and step; sets prefix, ini (C:\Nubrix.ini, removed), DISPLAY, pids (ended with
# the Wine server at exit), fast (the environment of a fast Wine program) and fwine.
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.txt "$work"/*.ini

# A prefix of its own (its own Wine server), copied once from the build tree's prefix.
prefix=$work/wineprefix
"$scripts/wine-prefix.sh" "$base_prefix"
if [[ ! -f $prefix/.nm-ready ]]; then
    rm -rf "$prefix"
    cp -a "$base_prefix" "$prefix"
fi
# Faked file times would otherwise make Wine think its configuration changed.
echo disable >"$prefix/.update-timestamp"
ini=$prefix/drive_c/Nubrix.ini
rm -f "$ini"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset LD_PRELOAD FAKETIME

pids=()
cleanup() {
    wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# A display of its own; Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display.txt" \
    >"$work/xvfb.txt" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -s $work/display.txt ]] && break
    sleep 0.1
done
[[ -s $work/display.txt ]] || fail "Xvfb did not start"
display=:$(head -n 1 "$work/display.txt")
export DISPLAY=$display
# Its log and settings in the work folder, not in the home of whoever runs the test.
XDG_CACHE_HOME="$work/openbox-cache" XDG_CONFIG_HOME="$work/openbox-config" openbox >"$work/openbox.txt" 2>&1 &
pids+=($!)

step "Wine server and desktop at ${rate}x"
# Wine with the fast clock; file times stay true.
# German settings for every Wine program of the prefix alike (see scripts/wine-run.sh).
fast=(LD_PRELOAD=$faketime_lib FAKETIME="+0 x$rate" NO_FAKE_STAT=1 LC_ALL=de_DE.UTF-8)
fwine() { env "${fast[@]}" wine "$@"; }
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
env "${fast[@]}" wineserver -p
# Wine's desktop first, before any program makes a window, and kept up by a program that
# runs for the whole test (window_probe.cpp says why).
WINEDEBUG=err+all fwine "$probe" hold >"$work/hold.txt" 2>"$work/hold.err" &
holder=$!
pids+=($holder)
for _ in $(seq 1200); do
    grep -q desktop= "$work/hold.txt" 2>/dev/null && break
    kill -0 $holder 2>/dev/null || break
    sleep 0.1
done
grep -q desktop=1 "$work/hold.txt" 2>/dev/null ||
    fail "Wine's desktop did not come up: $(grep -h err: "$work/hold.err" | head -n 3)"
echo "Wine's desktop up after $(tr -d '\r' <"$work/hold.txt" | sed -n 's/^desktop_ms=//p') ms of Wine's clock"
(setsid env "${fast[@]}" wine wineboot </dev/null >/dev/null 2>&1 &)
