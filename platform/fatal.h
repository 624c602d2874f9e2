#pragma once
// The program's fatal errors. Any of these ends the running handler at once; the
// backend's event dispatch catches it, shows one modal message and ends the program.
#include <stdexcept>
#include <string>
#include <string_view>

namespace nm {

enum class FatalKind {
    TypeMismatch,   // a stored text that is not a number or a date
    Overflow,       // a value outside its integer (or single-precision) range
    FloatingPoint,  // invalid operation, division by zero, non-finite result
    Toolkit,        // a failing window-toolkit call or property access
};

class FatalError : public std::runtime_error {
  public:
    FatalError(FatalKind kind, std::string detail)
        : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}
    FatalKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

  private:
    FatalKind kind_;
    std::string detail_;
};

// How a byte that is not part of UTF-8 is shown: the character it stands for in an 8-bit
// code page.
using ByteDecoder = char32_t (*)(unsigned char byte);

// Windows-1252 (Latin-1 with printable characters in 0x80-0x9F; the five bytes it leaves
// undefined keep their Latin-1 meaning).
char32_t windows_1252(unsigned char byte);

// Bytes of any encoding made readable as UTF-8: well-formed UTF-8 stays as it is, every
// other byte is read through `other`. A value saved in Latin-1 ("f\xFCnf") thus shows
// as "fünf", never as replacement characters.
std::string readable_text(std::string_view bytes, ByteDecoder other = windows_1252);

// German name of the error kind, as the message shows it.
const char* fatal_kind_name(FatalKind kind);

// The whole text of the modal message (German, UTF-8): the detail goes through
// readable_text with `other`, so a stored text found in any encoding is readable.
std::string fatal_message_text(const FatalError& error, ByteDecoder other = windows_1252);

}  // namespace nm
