#!/bin/bash
# Starts or stops the Wine server of a prefix around a test run.
#   start: a persistent server and Wine's background processes, so that each program
#          starts in a fraction of a second instead of waiting for them;
#   stop:  ends the server and every Wine process of the prefix.
#   scripts/wine-server.sh start|stop <prefix directory>
set -euo pipefail
action=${1:?usage: wine-server.sh start|stop <prefix directory>}
prefix=$(realpath -m "${2:?usage: wine-server.sh start|stop <prefix directory>}")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case $action in
    start)
        [[ -f $prefix/.nm-ready ]] || "$(dirname "$0")/wine-prefix.sh" "$prefix"
        # A server that runs already (an earlier run that was cut short) is used on.
        wineserver -p 2>/dev/null || true
        # Detached: wineboot brings up the background processes and returns. It keeps the
        # caller's DISPLAY: the desktop process it may start picks the display driver for
        # every later program of the prefix, and one started without a display leaves the
        # toolkit tests unable to create windows.
        (setsid env LC_ALL=de_DE.UTF-8 wine wineboot </dev/null >/dev/null 2>&1 &)
        # Wait until they answer, at most 30 s.
        timeout 30 env LC_ALL=de_DE.UTF-8 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
        ;;
    stop)
        wineserver -k 2>/dev/null || true
        timeout 30 wineserver -w 2>/dev/null || true
        ;;
    *)
        echo "wine-server.sh: unknown action $action" >&2
        exit 2
        ;;
esac
