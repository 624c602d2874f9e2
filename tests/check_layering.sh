#!/bin/bash
# Calls go down only: backends -> window -> accounting -> platform (portable), and only
# the backend folders include the toolkit or the system's window headers.
cd "$(dirname "$0")/.."
status=0
complain() { echo "$1"; status=1; }

while IFS= read -r line; do
    file=${line%%:*}
    include=$(sed -E 's/.*#include *[<"]([^>"]*)[>"].*/\1/' <<<"$line")
    case "$file" in
        platform/qt/*|platform/win32/*) continue ;;
    esac
    case "$include" in
        Q*|X11/*|xcb/*|windows.h|winver.h|commctrl.h)
            complain "$file: $include belongs in a backend folder" ;;
    esac
    case "$file" in
        accounting/*)
            case "$include" in window/*|platform/qt/*|platform/win32/*)
                complain "$file: accounting must not include $include" ;; esac ;;
        window/*)
            case "$include" in platform/qt/*|platform/win32/*)
                complain "$file: window must not include $include" ;; esac ;;
        platform/*)
            case "$include" in accounting/*|window/*|platform/qt/*|platform/win32/*)
                complain "$file: the portable platform must not include $include" ;; esac ;;
    esac
done < <(grep -HE '^\s*#\s*include' accounting/* window/* platform/*.h platform/*.cpp 2>/dev/null)

[ "$status" -eq 0 ] && echo "layering: 1 passed, 0 failed" || echo "layering: 0 passed, 1 failed"
exit "$status"
