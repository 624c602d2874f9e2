#pragma once
// The few X11 operations Qt does not offer. X11 headers stay inside x11_support.cpp;
// every function here is a no-op when the program does not run on the xcb platform.
#include <initializer_list>
#include <string>
#include <string_view>

namespace nm::qt {

// Opens and closes a connection to the display named by DISPLAY. On failure returns
// false with the reason in German, so the program can say so before Qt aborts.
bool probe_x_display(std::string& reason);

// Keystrokes through XTEST in the notation of "%{TAB}" ("%" Alt, "^" Ctrl, "+" Shift
// held for the next key; "{NAME}" or one character). The server is synced after every
// fake key event: a window manager does not take a burst of events as a task switch.
void send_x_keys(std::string_view keys);

// Waits until the window manager has finished with the keys sent before (a task switch
// and whatever it activates), at most about budget_ms by the X server's clock: until it
// has answered a request sent after the keys, nobody holds the keyboard (a switcher's
// grab is released) and the active window has been still for a moment. The server's
// clock, not the program's, so a sped-up clock in tests does not shorten the wait.
void wait_for_window_manager(int budget_ms);

// Brings a shown top-level window to the front with the keyboard focus, the way pagers
// and task bars do: _NET_ACTIVE_WINDOW from a pager with a fresh server timestamp, which
// window managers with focus-stealing prevention honour, after marking the window's user
// time with the same timestamp. Without a window manager, raises and focuses it directly.
// Asks only once the window manager has mapped the window (a timestamp from before it
// did so can be older than the focus it gave meanwhile), and again until the window is
// active, at most about budget_ms by the server's clock.
void activate_window(unsigned long window, int budget_ms);

// Takes the whole keyboard for the window while it is shown: no key reaches another
// window, nor the window manager's shortcuts. Waits, at most about budget_ms by the
// server's clock, until the window is viewable and nobody else holds the keyboard.
// Returns whether the keyboard is held.
bool grab_keyboard(unsigned long window, int budget_ms);
// Gives the keyboard back, if this program holds it.
void release_keyboard();

// Fills the window with this colour wherever it has not painted yet, from the moment it
// is mapped: its first frame never shows what lay behind it.
void set_window_background(unsigned long window, int red, int green, int blue);

// Tells the window manager that the window is withdrawn (ICCCM: unmapped, with the
// synthetic UnmapNotify on the root window), as hiding a window does.
void withdraw_window(unsigned long window);

// Sends everything queued to the server (the bell is only a request until then).
void flush_x();

// Adds or removes _NET_WM_STATE atoms (names without the prefix, e.g. "ABOVE") of a
// top-level window. Before it is shown, on the property, which the window manager reads
// when it takes the window on (Qt merges its own atoms in when it maps the window); once
// shown, by a message to the window manager, which then owns the property.
void change_net_wm_state(unsigned long window, std::initializer_list<const char*> names, bool add,
                         bool shown);

}  // namespace nm::qt
