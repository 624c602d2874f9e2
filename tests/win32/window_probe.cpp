// Looks at the program's window from outside, as another Windows process of the same
// Wine session: prints what the desktop test checks, one "name=value" per line.
//   window_probe.exe now | shown <seconds> | hidden <seconds> | hold | message
// "shown" waits until the window is visible and maximised, "hidden" until it is hidden
// (exit 1 if it never is; the seconds are those of Wine's clock), and then until the
// program's handler has returned; "hold" brings up Wine's desktop and keeps it up;
// "message" prints the text of the program's modal message ("Nu-Morvane") as UTF-8,
// exactly as it shows it.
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

// Brings up Wine's desktop process and keeps this process running until it is ended:
// Wine ends its desktop process when no program is left. Left to Wine, the first window
// of a session starts the desktop process and waits for it 10 s by Wine's clock (under a
// fast fake clock much less); a desktop process slower than that (a loaded machine, a
// fresh prefix) leaves a desktop without a display driver, and no window can be created
// in that session at all. Started here, it gets the time it needs before any window.
int hold() {
    const DWORD start = GetTickCount();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    wchar_t command[] = L"C:\\windows\\system32\\explorer.exe /desktop";
    if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &process)) {
        // Ready once it waits for input, that is once its desktop window is up; a second
        // desktop process for a desktop that has one ends at once.
        WaitForInputIdle(process.hProcess, 600000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    std::printf("desktop_ms=%lu\n", static_cast<unsigned long>(GetTickCount() - start));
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
        // The window is seen shown while the tick's handler still runs (it shows the
        // window first, lays it out and gives Testschalter the focus last): a message
        // sent to the window returns only once its thread is back in its message loop,
        // the handler done. Then let the window manager's answer settle.
        DWORD_PTR result = 0;
        SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result);
        Sleep(300);
        form = find_form();
    }
    print_state(form);
    return 0;
}
