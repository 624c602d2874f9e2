#pragma once
// The parts of the Linux system services that need neither Qt nor X11: the user's
// locale from the C library's description of it, and the user name delivered in the
// shape start-up expects. Kept apart so they are testable with literal inputs.
#include <cstdint>
#include <string_view>

#include "platform/locale_format.h"

namespace nm::qt {

// The locale from nl_langinfo(RADIXCHAR) and nl_langinfo(D_FMT), by the rules of
// locale_from_date_pieces: date order, separator or words around the numbers, leading
// zeros, two-digit year. A D_FMT that does not name day, month and year once each falls
// back to the C locale's "%m/%d/%y".
LocaleFormat locale_from_langinfo(std::string_view radix, std::string_view date_format);

// Writes name and a terminating zero into buffer, whose capacity is length on entry, and
// sets length to the bytes written, zero included. A name that does not fit leaves the
// buffer alone and sets length to 0, so the caller sees no name.
void deliver_user_name(std::string_view name, char* buffer, std::uint32_t& length);

}  // namespace nm::qt
