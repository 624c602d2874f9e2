#!/usr/bin/python3
# A stand-in for a native Wayland game built with GTK 3 (run with GDK_BACKEND=wayland): a
# full-screen window painted in a colour of its own (0x00c000 unless given) that appends
# one line per key it receives to a file, as it comes. Full screen on the first output, or
# on the one numbered (from 0).
# Usage: gtk_game.py KEYS_FILE [RRGGBB [OUTPUT]]
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main(argv):
    if not 2 <= len(argv) <= 4:
        print("usage: %s KEYS_FILE [RRGGBB [OUTPUT]]" % argv[0], file=sys.stderr)
        return 2
    colour = "#" + (argv[2] if len(argv) >= 3 else "00c000")
    if not Gdk.RGBA().parse(colour):
        print("not a colour: %s" % colour, file=sys.stderr)
        return 2
    output = int(argv[3]) if len(argv) == 4 else 0
    keys = open(argv[1], "ab", buffering=0)

    window = Gtk.Window(title="GAME")
    # The colour through the window's style: drawing it would need the cairo bindings.
    style = Gtk.CssProvider()
    style.load_from_data(("window { background: %s; }" % colour).encode())
    window.get_style_context().add_provider(style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)

    def key(_widget, event):
        keys.write(Gdk.keyval_name(event.keyval).encode() + b"\n")
        return True

    window.connect("key-press-event", key)
    window.connect("destroy", Gtk.main_quit)
    monitors = Gdk.Display.get_default().get_n_monitors()
    if not 0 <= output < monitors:
        print("no output %d" % output, file=sys.stderr)
        return 2
    window.fullscreen_on_monitor(window.get_screen(), output)
    window.show()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
