#pragma once
// The program's fatal errors. Any of these ends the running handler at once; the
// backend's event dispatch catches it, shows one modal message and ends the program.
#include <stdexcept>
#include <string>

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

// German name of the error kind, as the message shows it.
const char* fatal_kind_name(FatalKind kind);

// The whole text of the modal message (German, UTF-8).
std::string fatal_message_text(const FatalError& error);

}  // namespace nm
