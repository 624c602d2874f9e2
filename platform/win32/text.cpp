/*
 * Converts program text to UTF-16 for the wide Windows API, reading stray 8-bit bytes through the
 * system ANSI code page.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include "platform/fatal.h"

namespace nm::win32 {

char32_t ansi_byte(unsigned char byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t wide = 0;
    // MB_ERR_INVALID_CHARS makes a byte that is no whole character, such as a lead byte, fail here
    // and fall back to Windows-1252.
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1) {
        return windows_1252(byte);
    }
    return wide;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const std::string utf8 = readable_text(text, ansi_byte);
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

}  // namespace nm::win32
