#pragma once
// The few X11 operations Qt does not offer. X11 headers stay inside x11_support.cpp;
// every function here is a no-op when the program does not run on the xcb platform.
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

// Marks a top-level window as kept out of the task bar and pager
// (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER). On a window that is not
// mapped yet the property is set directly; on a mapped one the window manager is asked.
void set_skip_taskbar(unsigned long window, bool mapped, bool skip);

}  // namespace nm::qt
