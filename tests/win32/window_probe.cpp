// Looks at the program's window from outside, as another Windows process of the same
// Wine session: prints what the desktop test checks, one "name=value" per line.
//   window_probe.exe now | shown <seconds> | hidden <seconds> | hold | message
// "shown" waits until the window is visible and maximised, "hidden" until it is hidden
// (exit 1 if it never is; the seconds are those of Wine's clock). "message" prints the
// text of the program's modal message ("Nu-Morvane") as UTF-8, exactly as it shows it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND find_form() {
    return FindWindowW(L"NuMorvaneForm", L"Zeitbegrenzung");
}

std::string text_of(HWND window) {
    char text[256] = {};
    if (window != nullptr) GetWindowTextA(window, text, sizeof(text));
    return text;
}

BOOL CALLBACK print_child(HWND child, LPARAM) {
    RECT rect{};
    GetWindowRect(child, &rect);
    std::printf("control.%s=%ld,%ld,%ld,%ld\n", text_of(child).c_str(), rect.left, rect.top,
                rect.right, rect.bottom);
    return TRUE;
}

void print_state(HWND form) {
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    std::printf("screen=%ld,%ld,%ld,%ld\n", screen.left, screen.top, screen.right, screen.bottom);
    std::printf("found=%d\n", form != nullptr ? 1 : 0);
    if (form == nullptr) return;
    const DWORD thread = GetWindowThreadProcessId(form, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(thread, &info);
    RECT rect{};
    GetWindowRect(form, &rect);
    const LONG_PTR ex_style = GetWindowLongPtrW(form, GWL_EXSTYLE);
    std::printf("visible=%d\n", IsWindowVisible(form) ? 1 : 0);
    std::printf("maximized=%d\n", IsZoomed(form) ? 1 : 0);
    std::printf("topmost=%d\n", (ex_style & WS_EX_TOPMOST) != 0 ? 1 : 0);
    std::printf("toolwindow=%d\n", (ex_style & WS_EX_TOOLWINDOW) != 0 ? 1 : 0);
    std::printf("active=%d\n", info.hwndActive == form ? 1 : 0);
    std::printf("focus=%s\n",
                info.hwndFocus == form ? "(window)" : text_of(info.hwndFocus).c_str());
    std::printf("rect=%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
    EnumChildWindows(form, print_child, 0);
}

// The text a message box shows, from its static control (id 0xFFFF), in UTF-8.
int print_message() {
    HWND box = FindWindowW(L"#32770", L"Nu-Morvane");
    if (box == nullptr) return 1;
    wchar_t wide[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, wide, 1024);
    char utf8[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof(utf8), nullptr, nullptr);
    std::fputs(utf8, stdout);
    std::fputs("\n", stdout);
    return 0;
}

}  // namespace

// Makes sure Wine's desktop is up (creating a window starts it) and keeps this process
// running until it is ended: Wine ends its desktop process when no program is left.
int hold() {
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    std::printf("desktop=%d\n", window != nullptr ? 1 : 0);
    std::fflush(stdout);
    if (window == nullptr) return 1;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "now";
    if (mode == "hold") return hold();
    if (mode == "message") return print_message();
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    HWND form = find_form();
    if (mode == "shown" || mode == "hidden") {
        const bool want = mode == "shown";
        for (;;) {
            form = find_form();
            // Shown means the time-over screen: start-up shows the window for an instant
            // at its design size, which does not count.
            const bool shown = form != nullptr && IsWindowVisible(form) && IsZoomed(form);
            const bool hidden = form != nullptr && !IsWindowVisible(form);
            if (want ? shown : hidden) break;
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
                print_state(form);
                return 1;
            }
            Sleep(50);
        }
        // Let the window settle after the change before it is looked at.
        Sleep(300);
        form = find_form();
    }
    print_state(form);
    return 0;
}
