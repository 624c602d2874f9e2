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

// Sends everything queued to the server (the bell is only a request until then).
void flush_x();

// Adds or removes _NET_WM_STATE atoms (names without the prefix, e.g. "ABOVE") of a
// top-level window. Before it is shown, on the property, which the window manager reads
// when it takes the window on (Qt merges its own atoms in when it maps the window); once
// shown, by a message to the window manager, which then owns the property.
void change_net_wm_state(unsigned long window, std::initializer_list<const char*> names, bool add,
                         bool shown);

}  // namespace nm::qt
