#pragma once
// The X11 side of the time-over screen, the few things Qt does not offer. X11 headers
// stay inside x11_support.cpp; every function here is a no-op when the program does not
// run on the xcb platform. Nothing here waits in a loop: what depends on the window
// manager proceeds in steps driven by X events and timers, each step bounded by the X
// server's clock (a program clock sped up in tests must not shorten a wait for the
// window manager).
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QImage;
class QObject;

namespace nm::qt {

// Opens and closes a connection to the display named by DISPLAY. On failure returns
// false with the reason in German, so the program can say so before Qt aborts.
bool probe_x_display(std::string& reason);

// Keystrokes through XTEST in the notation of "%{TAB}" ("%" Alt, "^" Ctrl, "+" Shift
// held for the next key; "{NAME}" or one character). The server has every key event
// when this returns (synced after each: a window manager does not take a burst of events
// as a task switch). Modifiers stay down, as a hand holds Alt, until the window manager
// has handled the key; with settle, the window manager is then also given time to finish
// the task switch (its switcher gone, the active window still). Both run on after this
// returns; after_window_manager() waits for them.
void send_x_keys(std::string_view keys, bool settle);

// Runs then once the window manager has finished with the keys sent (at once when it
// has). Later calls replace an earlier one that has not run.
void after_window_manager(std::function<void()> then);
// Forgets the function given to after_window_manager.
void cancel_after_window_manager();

// The window's presence on the screen, asked of the window manager by name.
enum class WmState : std::uint32_t {
    Above = 1u << 0,
    Fullscreen = 1u << 1,
    MaximizedVert = 1u << 2,
    MaximizedHorz = 1u << 3,
    SkipTaskbar = 1u << 4,
    SkipPager = 1u << 5,
    Sticky = 1u << 6,
};
class WmStates {
  public:
    constexpr WmStates() = default;
    constexpr WmStates(WmState state) : bits_(static_cast<std::uint32_t>(state)) {}
    constexpr WmStates operator|(WmStates other) const { return WmStates(bits_ | other.bits_); }
    constexpr bool has(WmState state) const {
        return (bits_ & static_cast<std::uint32_t>(state)) != 0;
    }
    constexpr bool empty() const { return bits_ == 0; }

  private:
    constexpr explicit WmStates(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = 0;
};
constexpr WmStates operator|(WmState a, WmState b) {
    return WmStates(a) | WmStates(b);
}

enum class StateChange { Add, Remove };
// Before a window is shown its states are its own property, which the window manager
// reads when it takes the window on (Qt merges its own in when it maps the window); once
// shown, the window manager owns them and is asked by message.
enum class WindowPhase { BeforeShowing, Shown };

void change_net_wm_state(unsigned long window, WmStates states, StateChange change,
                         WindowPhase phase);

// Called just before a full-screen window is mapped, once Qt has sent what it sends about
// the window. Weston's window manager keeps its own copy of a withdrawn window's
// full-screen state and writes _NET_WM_STATE anew from it at every _NET_WM_STATE message,
// also those Qt sends for an unmapped window (Qt drops the state by message whenever it
// sets the native window's geometry); the property weston reads at the map request can
// then lack the state the window set, and weston shows the window at its normal size
// below its panel until asked again. Asked here by message, weston's copy has it again,
// so the window is full screen from its first frame. Elsewhere nothing.
void ask_full_screen_before_map(unsigned long window);

// On every workspace (virtual desktop) from now on: a workspace switched by a pager
// does not leave the screen behind.
void show_on_all_workspaces(unsigned long window, WindowPhase phase);

// Brings a shown top-level window to the front with the keyboard focus and takes the
// whole keyboard for it (no key reaches another window, nor the window manager's
// shortcuts), in steps after this returns: once the window is viewable (at most 500 ms),
// _NET_ACTIVE_WINDOW as a pager asks (fresh server timestamp, the window's user time set
// to it; window managers with focus-stealing prevention honour it), again every 100 ms
// until the window is active (500 ms in all); without a window manager, a raise and the
// input focus; then the keyboard grab, retried while another client holds the keyboard
// (500 ms). A window covered by a full-screen unmanaged window is raised above it. A
// later call starts over. Calling it while the steps run for the same window keeps them.
void present_window(unsigned long window);
// Stops presenting and gives the keyboard back, if this program holds it.
void release_keyboard();

// Follows the window manager: when another takes over the display (or the one running
// ends), then runs, so the shown window's states can be asked for again; as long as
// context lives.
void on_window_manager_change(QObject* context, std::function<void()> then);

// Fills the window with this colour wherever it has not painted yet, from the moment it
// is mapped: its first frame never shows what lay behind it.
void set_window_background(unsigned long window, int red, int green, int blue);

// The window's first frame: from the moment it is mapped the server fills it with this
// picture until the program paints (at the window's size, rendered band by band so no
// full-screen copy is held in the program). render(band, top) paints the rows from top.
void set_window_background_picture(unsigned long window, int width, int height,
                                   const std::function<void(QImage& band, int top)>& render);

// Tells the window manager that the window is withdrawn (ICCCM: unmapped, with the
// synthetic UnmapNotify on the root window), as hiding a window does.
void withdraw_window(unsigned long window);

// Sends everything queued to the server (the bell is only a request until then).
void flush_x();

// A shown window's size as the display server last reported it (the toolkit's own idea
// is what it asked for, which a tiling window manager may have refused); none if unknown.
std::optional<QSize> reported_size(unsigned long window);

// Whether the window manager stacks unmanaged windows below full-screen windows and its
// panels: weston's (its XWayland window manager, which gives a managed full-screen window
// the output its position names) does; sway's, KWin's and mutter's put them above all.
bool unmanaged_windows_below_fullscreen();

// Whether the window manager takes full screen as a mode of its shell that a window leaves
// at once when the state is taken off, showing it at its normal size (weston's).
bool full_screen_is_a_mode();

// The geometry, in root-window pixels, of the window _NET_ACTIVE_WINDOW names, unless it
// is none, gone or the excluded one. Empty when not on X11.
QRect active_window_rect(unsigned long excluded);

}  // namespace nm::qt
