#pragma once
// Text between the program (UTF-8 captions, 8-bit profile values) and the wide
// Windows API.
#include <string>
#include <string_view>

namespace nm::win32 {

// UTF-8 to UTF-16; bytes that are not UTF-8 (an 8-bit user name in a message) are
// read in the system's ANSI code page instead.
std::wstring widen(std::string_view text);

}  // namespace nm::win32
