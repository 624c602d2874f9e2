#pragma once
// The user's locale as a value, and the conversions between stored texts and values.
// Backends fill LocaleFormat from the system (nl_langinfo on Linux, GetLocaleInfo on
// Windows); tests state German and US cases as literals.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_value.h"

namespace nm {

enum class DateOrder { DMY, MDY, YMD };

struct LocaleFormat {
    char decimal_separator = '.';
    DateOrder date_order = DateOrder::MDY;
    char date_separator = '/';
    bool date_leading_zeros = false;  // 03.04.2000 rather than 3.4.2000

    static constexpr LocaleFormat german() { return {',', DateOrder::DMY, '.', true}; }
    static constexpr LocaleFormat us() { return {'.', DateOrder::MDY, '/', false}; }
};

// Text to a signed 32-bit integer: a number in the locale (surrounding spaces, a leading
// minus, the locale's decimal separator), rounded half to even. Not a number: fatal
// type mismatch; outside 32 bits: fatal overflow. `what` names the value in the message.
std::int32_t text_to_int32(std::string_view text, const LocaleFormat& locale,
                           std::string_view what = {});

// Text to a date in the locale's short-date order, a time of day after it kept
// ("30.04.2000 12:30:15"). Not a date: fatal type mismatch.
DateValue text_to_date(std::string_view text, const LocaleFormat& locale,
                       std::string_view what = {});

// Plain decimal, a minus sign for negative values, nothing else.
std::string int32_to_text(std::int32_t value);

// The locale's short date with a four-digit year, date only (30.04.2000, 4/30/2000).
std::string date_to_text(const DateValue& date, const LocaleFormat& locale);

}  // namespace nm
