#!/bin/bash
# Calls go down only: backends -> window -> accounting -> platform (portable), and only
# the backend folders include the toolkit or the system's window headers. The parents'
# tool (admin/) calls accounting and the portable platform only; its Linux main and the
# Linux services it shares with the program include neither Qt nor X11.
cd "$(dirname "$0")/.."
status=0
complain() { echo "$1"; status=1; }

while IFS= read -r line; do
    file=${line%%:*}
    include=$(sed -E 's/.*#include *[<"]([^>"]*)[>"].*/\1/' <<<"$line")
    case "$file" in
        platform/qt/admin_main.cpp|platform/qt/linux_admin_services.*|platform/qt/linux_system.*)
            case "$include" in Q*|X11/*|xcb/*|wayland-*|xkbcommon/*|platform/qt/qt_*|platform/qt/x11_*|platform/qt/wayland_*)
                complain "$file: the parents' tool on Linux must not include $include" ;; esac
            continue ;;
        platform/qt/*|platform/win32/*) continue ;;
    esac
    case "$include" in
        Q*|X11/*|xcb/*|wayland-*|xkbcommon/*|*-client-protocol.h|windows.h|winver.h|commctrl.h)
            complain "$file: $include belongs in a backend folder" ;;
    esac
    case "$file" in
        accounting/*)
            case "$include" in admin/*|window/*|platform/qt/*|platform/win32/*)
                complain "$file: accounting must not include $include" ;; esac ;;
        admin/*)
            case "$include" in window/*|platform/qt/*|platform/win32/*)
                complain "$file: admin must not include $include" ;; esac ;;
        window/*)
            case "$include" in admin/*|platform/qt/*|platform/win32/*)
                complain "$file: window must not include $include" ;; esac ;;
        platform/*)
            case "$include" in admin/*|accounting/*|window/*|platform/qt/*|platform/win32/*)
                complain "$file: the portable platform must not include $include" ;; esac ;;
    esac
done < <(grep -HE '^\s*#\s*include' accounting/* admin/* window/* platform/*.h platform/*.cpp \
    platform/qt/admin_main.cpp platform/qt/linux_admin_services.* platform/qt/linux_system.* \
    2>/dev/null)

[ "$status" -eq 0 ] && echo "layering: 1 passed, 0 failed" || echo "layering: 0 passed, 1 failed"
exit "$status"
