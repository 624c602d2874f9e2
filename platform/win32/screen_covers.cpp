/*
 * Finds the monitors and the foreground window through Win32 and keeps plain topmost cover windows
 * on monitors. prepare_showing reads the monitors, the foreground window's rectangle and the
 * pointer, and lets layout_monitors pick the window's monitor and those to cover. It then moves
 * the window onto its monitor if it is not wholly there and replaces the covers. ScreenCovers owns
 * both the cover windows, destroyed through DestroyWindow, and the one brush they all paint with,
 * which must outlive them.
 */
#include "platform/win32/screen_covers.h"

#include <algorithm>

#include "platform/fatal.h"

namespace nm::win32 {

namespace {

// Also used by foreground_window_rect to tell a cover apart from another program's window.
constexpr wchar_t kCoverClass[] = L"NuMorvaneCover";

PixelRect to_pixel_rect(const RECT& rect) {
    return PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// EnumDisplayMonitors callback: data carries the vector. Each monitor goes in with 1.0 as its
// second field and its primary flag. A monitor whose info cannot be read is skipped, and returning
// TRUE keeps the enumeration going.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) {
        auto& monitors = *reinterpret_cast<std::vector<Monitor>*>(data);
        monitors.push_back(Monitor{to_pixel_rect(info.rcMonitor), 1.0,
                                   (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    }
    return TRUE;
}

// A cover never takes the focus (a click on it is no activation) and paints itself in
// the brush it was created with.
LRESULT CALLBACK cover_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            // WM_NCCREATE carries the create parameter, the brush given to CreateWindowExW. It is
            // stored in GWLP_USERDATA before any erase, so WM_ERASEBKGND can find it.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client,
                     reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
            return 1;
        }
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        // Close requests are swallowed, so a cover goes only through DestroyWindow in hide() or
        // the destructor.
        case WM_CLOSE:
            return 0;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam, hence the mask.
            if ((wparam & 0xFFF0) == SC_CLOSE) return 0;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::vector<Monitor> current_monitors() {
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::optional<PixelRect> foreground_window_rect(HWND own_window) {
    const HWND foreground = GetForegroundWindow();
    // A minimised window's rectangle does not show where it was on screen, so such a window gives
    // none.
    if (foreground == nullptr || foreground == own_window || IsIconic(foreground)) {
        return std::nullopt;
    }
    wchar_t name[64] = {};
    // A class name longer than the buffer is truncated and so can never equal kCoverClass.
    GetClassNameW(foreground, name, 64);
    if (std::wstring_view(name) == kCoverClass) return std::nullopt;
    RECT rect{};
    if (!GetWindowRect(foreground, &rect)) return std::nullopt;
    return to_pixel_rect(rect);
}

void ScreenCovers::WindowDeleter::operator()(HWND window) const {
    DestroyWindow(window);
}

ScreenCovers::ScreenCovers(HINSTANCE instance, COLORREF color)
    : instance_(instance), brush_(CreateSolidBrush(color)) {
    if (brush_ == nullptr) throw FatalError(FatalKind::Toolkit, "Kein Pinsel für die Abdeckung");
}

ScreenCovers::~ScreenCovers() {
    // The covers are destroyed before the brush they paint with is deleted.
    hide();
    DeleteObject(brush_);
}

void ScreenCovers::show(const std::vector<PixelRect>& rects) {
    // The old covers go first, so a second call leaves none on monitors that are no longer listed.
    // From the second call on, registration fails with ERROR_CLASS_ALREADY_EXISTS, which is
    // accepted.
    hide();
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &cover_procedure;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = kCoverClass;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw FatalError(FatalKind::Toolkit, "Die Fensterklasse der Abdeckung fehlt");
    }
    for (const PixelRect& rect : rects) {
        Window window(CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                                      kCoverClass, L"", WS_POPUP, rect.left, rect.top, rect.width,
                                      rect.height, nullptr, nullptr, instance_, brush_));
        // Covers made before a failure stay in windows_ and go with hide() or the destructor.
        if (!window) throw FatalError(FatalKind::Toolkit, "Die Abdeckung fehlt");
        // SWP_SHOWWINDOW with SWP_NOACTIVATE shows the cover at its place at the top of the
        // topmost band without taking the focus.
        SetWindowPos(window.get(), HWND_TOPMOST, rect.left, rect.top, rect.width, rect.height,
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        windows_.push_back(std::move(window));
    }
}

void ScreenCovers::hide() {
    // Clearing the vector destroys each window through WindowDeleter.
    windows_.clear();
}

bool ScreenCovers::owns(HWND window) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Window& w) { return w.get() == window; });
}

std::vector<HWND> ScreenCovers::windows() const {
    std::vector<HWND> result;
    for (const Window& w : windows_) result.push_back(w.get());
    return result;
}

bool prepare_showing(HWND window, ScreenCovers& covers) {
    // Read before anything changes the style, so the result is the state the caller must restore.
    bool maximized = IsZoomed(window) != FALSE;
    const std::vector<Monitor> monitors = current_monitors();
    POINT cursor{};
    std::optional<PixelPoint> pointer;
    if (GetCursorPos(&cursor)) pointer = PixelPoint{cursor.x, cursor.y};
    const std::optional<MonitorLayout> layout =
        layout_monitors(monitors, foreground_window_rect(window), pointer);
    // Without a layout the window stays where it is, and the covers are left as they are.
    if (!layout) return maximized;

    // A hidden maximised window would be shown maximised where it was: take the state
    // off while hidden and put the window, at its normal size, in the middle of the
    // chosen monitor's work area, where showing maximises it.
    const PixelRect& target = monitors[layout->screen].rect;
    RECT window_rect{};
    GetWindowRect(window, &window_rect);
    const PixelRect current = to_pixel_rect(window_rect);
    // The window moves only when it is not wholly on the target; the overlap is compared with its
    // area in 64 bits. Example: an 800×600 window half on the target overlaps 240000 of 480000
    // pixels and is moved. Wholly inside, the overlap equals 480000 and nothing changes.
    if (target.overlap(current) < std::int64_t{current.width} * current.height) {
        if (maximized) {
            SetWindowLongPtrW(window, GWL_STYLE,
                              GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR{WS_MAXIMIZE});
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            GetWindowPlacement(window, &placement);
            // A maximised window is centred at its normal size. Only the width and height of
            // rcNormalPosition are used, so its workspace coordinates do not matter.
            window_rect = placement.rcNormalPosition;
        }
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        const RECT monitor_rect{target.left, target.top, static_cast<LONG>(target.right()),
                                static_cast<LONG>(target.bottom())};
        RECT work = monitor_rect;
        // The work area, which leaves out the task bar, is used when the monitor info can be read.
        // Otherwise the whole monitor rectangle is used.
        if (GetMonitorInfoW(MonitorFromRect(&monitor_rect, MONITOR_DEFAULTTONEAREST), &info)) {
            work = info.rcWork;
        }
        const int width = window_rect.right - window_rect.left;
        const int height = window_rect.bottom - window_rect.top;
        // Example: a work area from 0 to 1920 and a width of 800 give left 560. A window wider
        // than the work area gets an offset to the left of it. SWP_FRAMECHANGED makes the cleared
        // WS_MAXIMIZE style take effect.
        SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }

    std::vector<PixelRect> rects;
    // The layout names the monitors to cover by index into the same monitors vector.
    for (std::size_t index : layout->covers) rects.push_back(monitors[index].rect);
    covers.show(rects);
    return maximized;
}

}  // namespace nm::win32
