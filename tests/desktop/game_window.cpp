// A stand-in for a full-screen game: one window the size of the screen, painted in a
// colour of its own (0x00c000), asking the window manager for the full-screen state, that
// appends the name of every key it receives to a file, one line each, as it comes.
// Like the windows of the common toolkits it keeps _NET_WM_USER_TIME at its last input,
// so window managers with focus-stealing prevention know the user was busy in it.
// With --override-redirect it is a window the window manager never sees, as older
// full-screen games made them: mapped above everything, taking the input focus itself
// (again at every click), grabbing nothing.
// Usage: game_window KEYS_FILE [--override-redirect]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

void set_cardinal(Display* d, Window w, const char* name, unsigned long value) {
    XChangeProperty(d, w, XInternAtom(d, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool unmanaged = argc == 3 && std::string(argv[2]) == "--override-redirect";
    if (argc != 2 && !unmanaged) {
        std::fprintf(stderr, "usage: %s KEYS_FILE [--override-redirect]\n", argv[0]);
        return 2;
    }
    const int keys = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    Display* d = XOpenDisplay(nullptr);
    if (keys < 0 || d == nullptr) {
        std::fprintf(stderr, "cannot open %s or the display\n", argv[1]);
        return 1;
    }
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00c000;
    attributes.event_mask = KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask;
    attributes.override_redirect = unmanaged ? True : False;
    const Window w = XCreateWindow(
        d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
        static_cast<unsigned>(DisplayHeight(d, screen)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);

    XStoreName(d, w, "GAME");
    XClassHint class_hint{const_cast<char*>("game"), const_cast<char*>("Game")};
    XSetClassHint(d, w, &class_hint);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(d, w, &hints);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.width = DisplayWidth(d, screen);
    size.height = DisplayHeight(d, screen);
    XSetWMNormalHints(d, w, &size);
    set_cardinal(d, w, "_NET_WM_PID", static_cast<unsigned long>(getpid()));
    Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullscreen), 1);
    // A close request from the window manager is ignored, as by a game that asks first.
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &delete_window, 1);
    XMapWindow(d, w);
    XFlush(d);

    while (true) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress) {
            const KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(sym);
            const std::string line = std::string(name != nullptr ? name : "?") + "\n";
            if (write(keys, line.data(), line.size()) < 0) return 1;
            set_cardinal(d, w, "_NET_WM_USER_TIME", event.xkey.time);
            XFlush(d);
        } else if (event.type == ButtonPress) {
            set_cardinal(d, w, "_NET_WM_USER_TIME", event.xbutton.time);
            if (unmanaged) XSetInputFocus(d, w, RevertToParent, event.xbutton.time);
            XFlush(d);
        } else if (event.type == MapNotify && unmanaged) {
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XFlush(d);
        }
    }
}
