#pragma once
// The other monitors while the time-over window is up: each gets a plain topmost window
// in the window's background colour that takes no focus and has no task-bar entry. The
// monitors, the foreground window and the pointer are read anew at every showing.
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/monitor_layout.h"

namespace nm::win32 {

// Every display monitor (EnumDisplayMonitors), in pixels of the virtual screen.
std::vector<Monitor> current_monitors();

// The rectangle of the foreground window unless it is one of the program's own
// (own_window or a cover) or there is none.
std::optional<PixelRect> foreground_window_rect(HWND own_window);

class ScreenCovers {
  public:
    ScreenCovers(HINSTANCE instance, COLORREF color);
    ~ScreenCovers();
    ScreenCovers(const ScreenCovers&) = delete;
    ScreenCovers& operator=(const ScreenCovers&) = delete;

    // Replaces the covers by one on each rectangle, topmost, shown without activation.
    void show(const std::vector<PixelRect>& rects);
    void hide();
    bool owns(HWND window) const;
    std::vector<HWND> windows() const;

  private:
    struct WindowDeleter {
        void operator()(HWND window) const;
    };
    using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

    HINSTANCE instance_;
    HBRUSH brush_;
    std::vector<Window> windows_;
};

// Before the time-over window is shown: moves the hidden window onto the monitor the
// child is using (keeping its maximised state for the showing) and covers the other
// monitors. Returns whether the window was maximised, so the caller can show it so.
bool prepare_showing(HWND window, ScreenCovers& covers);

}  // namespace nm::win32
