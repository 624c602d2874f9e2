/*
 * Provides the Windows implementations of the desktop services: user name, profile read and write,
 * topmost placement, synthetic keystrokes, beep, local date and locale, the program's version
 * strings and the screen's twips per pixel. Win32System and Win32Screen keep no state and make one
 * API call per request. Win32Application keeps the window and the task-bar choice and reapplies
 * the extended style whenever either changes, so set_task_visible may come before attach. Key
 * texts go through key_inputs into one SendInput call. Trademark and version come from
 * version_string on program_path, read again at each call.
 */
#include "platform/win32/win32_system.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <vector>

#include "app_info.h"
#include "platform/fatal.h"
#include "platform/win32/short_date_pattern.h"

namespace nm::win32 {

namespace {

// The API takes zero-terminated texts.
std::string terminated(std::string_view text) {
    // The copy ends with a terminator, so c_str() can be passed on; the temporary lives until the
    // end of the full expression, which covers the API call that uses its pointer.
    return std::string(text);
}

// Reads one item of the user's default locale through the ANSI call; any failure, including an
// item too long for the 128 characters, gives empty text.
std::string locale_info(LCTYPE type) {
    std::array<char, 128> buffer{};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer.data(), static_cast<int>(buffer.size())) ==
        0) {
        return {};
    }
    // The API writes the terminator, so the string stops there rather than taking all 128
    // characters.
    return std::string(buffer.data());
}

// The same in the ANSI code page, the encoding of the usage file; a character that has
// no place there becomes a control character, which no short date may hold.
std::string locale_info_ansi(LCTYPE type) {
    std::array<wchar_t, 128> wide{};
    const int length =
        GetLocaleInfoW(LOCALE_USER_DEFAULT, type, wide.data(), static_cast<int>(wide.size()));
    // The returned length counts the terminator: 0 means failure and 1 means an empty item, and
    // both give empty text.
    if (length <= 1) return {};
    std::array<char, 512> narrow{};
    // Converts length - 1 characters so the terminator is left out and written is the byte count
    // of the text alone. WC_NO_BEST_FIT_CHARS keeps look-alike substitutes out, so an unmappable
    // character takes the given default character. On failure written is 0, which the max below
    // keeps from going negative.
    const int written =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length - 1, narrow.data(),
                            static_cast<int>(narrow.size()), "\x01", nullptr);
    return std::string(narrow.data(), static_cast<std::size_t>(std::max(written, 0)));
}

// 1440 twips per inch divided by the screen's dots per inch on the requested axis: 96 dpi gives
// 15.0 and 120 dpi gives 12.0.
double twips_per_pixel(int index) {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, index) : 0;
    // The device context is released before the check, so the throw below does not keep it.
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (dpi <= 0) {
        throw FatalError(FatalKind::Toolkit, "Die Bildschirmauflösung ist nicht lesbar");
    }
    return 1440.0 / dpi;
}

// Zero-initialised, so the scan code, time and extra info are all 0.
INPUT key_input(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

// The buffer's capacity goes in through size, and the size the API leaves there comes back out in
// length; the call's result is not examined.
void Win32System::user_name(char* buffer, std::uint32_t& length) {
    DWORD size = length;
    GetUserNameA(buffer, &size);
    length = size;
}

std::string Win32System::profile_read(const std::string& path, std::string_view section,
                                      std::string_view key, std::string_view default_text,
                                      std::size_t size) {
    // The read is given `size`, its buffer holds 255 characters.
    std::array<char, 255> buffer{};
    // Reads at most the smaller of size and 255 characters, terminator included: size 64 returns
    // up to 63 characters, and size 1000 is capped at 255.
    const DWORD limit = static_cast<DWORD>(std::min(size, buffer.size()));
    GetPrivateProfileStringA(terminated(section).c_str(), terminated(key).c_str(),
                             terminated(default_text).c_str(), buffer.data(), limit, path.c_str());
    // A terminator in the last slot keeps the string construction inside the buffer, whatever the
    // API wrote.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

void Win32System::profile_write(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view value) {
    WritePrivateProfileStringA(terminated(section).c_str(), terminated(key).c_str(),
                               terminated(value).c_str(), path.c_str());
}

void Win32System::place_topmost(WindowHandle window, std::int32_t x, std::int32_t y,
                                std::int32_t cx, std::int32_t cy) {
    // HWND_TOPMOST places the window above all non-topmost windows, and SWP_SHOWWINDOW shows it in
    // the same call with the given position and size.
    SetWindowPos(reinterpret_cast<HWND>(window), HWND_TOPMOST, x, y, cx, cy, SWP_SHOWWINDOW);
}

// Traced on "%{TAB}": '%' presses Alt and records it in held; '{' finds "TAB", so i moves past
// '}'; then Tab goes down and up, and Alt is released. That gives four inputs.
std::vector<INPUT> key_inputs(std::string_view keys) {
    std::vector<INPUT> inputs;
    std::vector<WORD> held;
    for (std::size_t i = 0; i < keys.size();) {
        const char c = keys[i];
        // Modifiers stack until a key follows: "^+a" gives Ctrl down, Shift down, A down, A up,
        // Shift up, Ctrl up.
        if (c == '%' || c == '^' || c == '+') {
            const WORD modifier = c == '%' ? VK_MENU : c == '^' ? VK_CONTROL : VK_SHIFT;
            inputs.push_back(key_input(modifier, false));
            held.push_back(modifier);
            ++i;
            continue;
        }
        WORD key = 0;
        if (c == '{') {
            // A missing '}' leaves the name empty, which matches no key and throws, so i is never
            // set from npos.
            const auto close = keys.find('}', i);
            const std::string_view name = close == std::string_view::npos
                                              ? std::string_view{}
                                              : keys.substr(i + 1, close - i - 1);
            if (name == "TAB") key = VK_TAB;
            if (name == "ENTER") key = VK_RETURN;
            if (name == "ESC") key = VK_ESCAPE;
            if (key == 0) {
                throw FatalError(FatalKind::Toolkit,
                                 "Unbekannte Taste in \"" + std::string(keys) + "\"");
            }
            i = close + 1;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // Lower-case letters become upper case, whose codes equal the virtual-key codes of the
            // letter keys; upper-case letters and digits already equal theirs.
            key = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            ++i;
        } else {
            throw FatalError(FatalKind::Toolkit,
                             "Unbekannte Taste in \"" + std::string(keys) + "\"");
        }
        inputs.push_back(key_input(key, false));
        inputs.push_back(key_input(key, true));
        // The modifiers hold for this one key.
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            inputs.push_back(key_input(*it, true));
        }
        held.clear();
    }
    // Modifiers at the end with no key after them are released here, so none stays down: "+" alone
    // gives Shift down, then Shift up.
    for (auto it = held.rbegin(); it != held.rend(); ++it) inputs.push_back(key_input(*it, true));
    return inputs;
}

void Win32System::send_keys(std::string_view keys, bool /*wait*/) {
    // SendInput returns once the keystrokes are in the system's input stream, where the
    // task switch is handled; the result is not examined.
    std::vector<INPUT> inputs = key_inputs(keys);
    // An empty key text gives no inputs, and SendInput is not called.
    if (!inputs.empty()) {
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }
}

void Win32System::beep() {
    MessageBeep(MB_OK);
}

DateValue Win32System::today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DateValue::from_ymd(now.wYear, now.wMonth, now.wDay);
}

LocaleFormat Win32System::locale() {
    // Words of the short date that the usage file cannot hold give the numeric form.
    return locale_from_pictures(locale_info(LOCALE_SDECIMAL), locale_info_ansi(LOCALE_SSHORTDATE));
}

// Starts at MAX_PATH and doubles the buffer while the path is cut off (260, 520, 1040 …). A length
// below the buffer size means the whole path came back, and 0 means failure, which gives an empty
// path.
std::wstring program_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::string version_string(const std::wstring& module_path, const std::wstring& name) {
    DWORD ignored = 0;
    // A size of 0 means the module has no version resource, or it could not be read.
    const DWORD size = GetFileVersionInfoSizeW(module_path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(module_path.c_str(), 0, size, data.data())) return {};

    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &bytes) ||
        bytes < sizeof(Translation)) {
        return {};
    }
    std::array<wchar_t, 64> block{};
    // Builds the block path from the first translation entry: language 0x1234 and code page 0x00ab
    // give "\StringFileInfo\123400ab\", to which the name is appended.
    std::swprintf(block.data(), block.size(), L"\\StringFileInfo\\%04x%04x\\",
                  translations[0].language, translations[0].code_page);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), (std::wstring(block.data()) + name).c_str(),
                        reinterpret_cast<void**>(&value), &length) ||
        value == nullptr || length == 0) {
        return {};
    }
    // 8-bit text, as the usage file's path and the profile API take it.
    const int size_needed = WideCharToMultiByte(CP_ACP, 0, value, -1, nullptr, 0, nullptr, nullptr);
    if (size_needed <= 1) return {};
    std::string text(static_cast<std::size_t>(size_needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, value, -1, text.data(), size_needed, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size_needed - 1));
    return text;
}

std::string Win32Application::title() {
    return app_info::kTitle;
}

// Read from the version resource at every call, as the usage file's path is built anew
// for every access.
std::string Win32Application::trademark() {
    return version_string(program_path(), L"LegalTrademarks");
}

std::string Win32Application::version() {
    return version_string(program_path(), L"FileVersion");
}

void Win32Application::set_task_visible(bool visible) {
    // Stored first, so an attach that comes later applies it; until a window is attached, apply
    // does nothing.
    task_visible_ = visible;
    apply();
}

void Win32Application::attach(HWND window) {
    window_ = window;
    apply();
}

// Switches between the two extended styles: visible sets WS_EX_APPWINDOW and clears
// WS_EX_TOOLWINDOW, hidden does the reverse, and all other style bits are kept.
void Win32Application::apply() {
    if (window_ == nullptr) return;
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_EXSTYLE);
    style = task_visible_ ? (style & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW
                          : (style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW;
    SetWindowLongPtrW(window_, GWL_EXSTYLE, style);
}

double Win32Screen::twips_per_pixel_x() {
    return twips_per_pixel(LOGPIXELSX);
}
double Win32Screen::twips_per_pixel_y() {
    return twips_per_pixel(LOGPIXELSY);
}

}  // namespace nm::win32
