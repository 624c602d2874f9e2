// The covers of the other monitors and the placement of the time-over window, in this
// process under Wine. Wine's X11 driver reports one monitor on the test display, so the
// covers are also shown on chosen rectangles. Without a display the tests are skipped.
#include "platform/win32/screen_covers.h"

#include <gtest/gtest.h>

#include "platform/win32/win32_forms.h"
#include "window/hauptfenster_design.h"

namespace nm::win32 {
namespace {

constexpr COLORREF kScreenColor = RGB(1, 0, 66);

void pump(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

struct NoEvents : forms::FormEvents {
    void on_load() override {}
    void on_timer(std::string_view) override {}
    void on_click(std::string_view) override {}
};

class ScreenCoversTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0) {
            GTEST_SKIP() << "no X display for Wine";
        }
    }
};

TEST_F(ScreenCoversTest, TheMonitorsOfTheDisplay) {
    const std::vector<Monitor> monitors = current_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].rect,
              (PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
}

TEST_F(ScreenCoversTest, PlainTopmostWindowsThatTakeNoFocusAndGoAway) {
    // Something else has the focus, as a game would.
    HWND other = CreateWindowExW(0, L"STATIC", L"game", WS_POPUP | WS_VISIBLE, 600, 600, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    // Wine hands the foreground on through the X server: wait until it has (a loaded
    // machine may take longer than a moment).
    for (int waited = 0; waited < 5000 && GetForegroundWindow() != other; waited += 50) {
        pump(50);
    }
    const HWND foreground = GetForegroundWindow();
    ASSERT_EQ(foreground, other);

    ScreenCovers covers(GetModuleHandleW(nullptr), kScreenColor);
    covers.show({PixelRect{0, 0, 300, 200}, PixelRect{300, 0, 200, 200}});
    pump(300);
    const std::vector<HWND> windows = covers.windows();
    ASSERT_EQ(windows.size(), 2u);
    for (HWND window : windows) {
        EXPECT_TRUE(IsWindowVisible(window));
        const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
        EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
        EXPECT_NE(ex_style & WS_EX_TOPMOST, 0);
        EXPECT_NE(ex_style & WS_EX_NOACTIVATE, 0);
        EXPECT_NE(ex_style & WS_EX_TOOLWINDOW, 0);  // no task-bar entry
        EXPECT_EQ(ex_style & WS_EX_APPWINDOW, 0);
        EXPECT_EQ(GetWindow(window, GW_CHILD), nullptr);  // no controls
        EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window),
                               MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
                  MA_NOACTIVATE);
        EXPECT_TRUE(covers.owns(window));
    }
    RECT rect{};
    GetWindowRect(windows[1], &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.right, 500);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_FALSE(covers.owns(foreground));

    // Painted in the colour given.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 150, 100), kScreenColor);
    EXPECT_EQ(GetPixel(screen, 450, 150), kScreenColor);
    ReleaseDC(nullptr, screen);

    // A second showing replaces the covers; hiding destroys them.
    covers.show({PixelRect{0, 0, 100, 100}});
    EXPECT_FALSE(IsWindow(windows[0]));
    EXPECT_FALSE(IsWindow(windows[1]));
    ASSERT_EQ(covers.windows().size(), 1u);
    const HWND last = covers.windows()[0];
    covers.hide();
    EXPECT_FALSE(IsWindow(last));
    EXPECT_TRUE(covers.windows().empty());
    DestroyWindow(other);
}

TEST_F(ScreenCoversTest, OneMonitorShowsTheFormMaximisedThereWithoutCovers) {
    NoEvents events;
    Win32Form form(GetModuleHandleW(nullptr), window::hauptfenster_design(), events);
    for (int showing = 0; showing < 2; ++showing) {
        form.set_visible(true);
        form.set_window_state(forms::kMaximized);
        pump(200);
        EXPECT_TRUE(form.covers().windows().empty());
        EXPECT_TRUE(IsZoomed(form.hwnd()));
        RECT rect{};
        GetWindowRect(form.hwnd(), &rect);
        EXPECT_EQ(MonitorFromWindow(form.hwnd(), MONITOR_DEFAULTTONULL),
                  MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
        form.set_visible(false);
        pump(100);
    }
}

}  // namespace
}  // namespace nm::win32
