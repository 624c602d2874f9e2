#pragma once
// The user's locale as Windows describes it (LOCALE_SDECIMAL, LOCALE_SSHORTDATE),
// turned into the value the portable conversions take. No <windows.h> here, so the
// rules can be tested without a Windows locale.
#include <string_view>

#include "platform/locale_format.h"

namespace nm::win32 {

// decimal: the decimal separator text ("," or "."); short_date: a short-date picture
// such as "dd.MM.yyyy", "M/d/yyyy", "yyyy-MM-dd" or "yyyy'年'M'月'd'日'", in the ANSI code
// page (a character it cannot hold given as a control character). Read by the rules of
// locale_from_date_pieces: other characters and quoted texts are the words around the numbers; a
// month name ("MMM"), the weekday or an era give the numeric form of the same order. A picture
// without day, month and year fields keeps the US order.
LocaleFormat locale_from_pictures(std::string_view decimal, std::string_view short_date);

}  // namespace nm::win32
