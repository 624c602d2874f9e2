#pragma once
// Text between the program (UTF-8 captions and messages, 8-bit profile values) and the
// wide Windows API.
#include <string>
#include <string_view>

namespace nm::win32 {

// The character a single byte stands for in the system's ANSI code page (Windows-1252
// on German and US systems); a byte that is not a character by itself there (a lead
// byte of a double-byte code page) is read as Windows-1252.
char32_t ansi_byte(unsigned char byte);

// UTF-8 to UTF-16. Bytes that are not part of well-formed UTF-8 (an 8-bit value from
// the usage file inside a UTF-8 message) are read one by one through ansi_byte, so the
// UTF-8 around them stays intact.
std::wstring widen(std::string_view text);

}  // namespace nm::win32
