#pragma once
// The user's locale as a value, and the conversions between stored texts and values.
//
// Backends fill LocaleFormat from the system (nl_langinfo on Linux, GetLocaleInfo on
// Windows) through locale_from_date_pieces, so both read a short-date description by the
// same rules; tests state locales as literals. Texts are 8-bit, in the encoding of the
// usage file (the locale's code set on Linux, the ANSI code page on Windows).
//
// Dates as the program writes them: the locale's short date, date only, always with a
// four-digit year (so that every locale can tell where the year is), day and month
// zero-padded where the locale pads them; where the locale's short date has words or
// characters around the numbers (2026年12月13日) those are written too.
//
// Dates as the program reads them (text_to_date):
// - the locale's own form first: its words around the numbers, or three numbers with one
//   of the separators . / - (or the locale's own), each optionally followed by blanks;
//   year, month and day may also be marked by 年 月 日 or 년 월 일 (UTF-8), which fixes
//   the order; a time of day may follow after a blank (H:MM[:SS], optionally AM/PM);
// - a four-digit year fixes where the year is: first means year-month-day; last means
//   the locale's order of day and month (day first for year-first locales), then the
//   other one if that gives no valid date;
// - without a four-digit year: the locale's order first where the locale's own short
//   date has a two-digit year, or where its year comes last; a year-first locale with a
//   four-digit year in its own format tries day-month-year and month-day-year before
//   reading the first number as a year; the other orders follow in the order
//   day-month-year, month-day-year, year-month-day;
// - two-digit years are 2000-2029 for 00-29 and 1930-1999 for 30-99;
// - the first order that gives a valid calendar day wins, so a date that is valid in
//   both orders (05.04.2026) is read in the locale's order; a text no order reads is a
//   fatal type mismatch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_value.h"

namespace nm {

enum class DateOrder { DMY, MDY, YMD };

// The texts before, between and after the three numbers of a short date that is more
// than numbers with one separator character: ja_JP "%Y年%m月%d日" is {"", "年", "月", "日"}.
struct DateWords {
    std::string before;
    std::string first;
    std::string second;
    std::string after;
    friend bool operator==(const DateWords&, const DateWords&) = default;
};

struct LocaleFormat {
    char decimal_separator = '.';
    DateOrder date_order = DateOrder::MDY;
    char date_separator = '/';         // between the numbers of the numeric form
    bool date_leading_zeros = false;   // 03.04.2000 rather than 3.4.2000
    bool date_two_digit_year = false;  // the locale's own short date writes the year as 26
    // The locale's own short date where it has words around the numbers; dates are then
    // written with them. Empty: the numeric form, numbers joined by date_separator.
    std::optional<DateWords> date_words;

    friend bool operator==(const LocaleFormat&, const LocaleFormat&) = default;

    static LocaleFormat german() { return {',', DateOrder::DMY, '.', true, false, {}}; }
    static LocaleFormat us() { return {'.', DateOrder::MDY, '/', false, false, {}}; }
};

// One piece of a short-date description as a system gives it (a strftime format, a
// Windows date picture): a field or the literal text between fields.
struct DatePiece {
    enum Kind {
        Text,   // literal text, in `text`
        Day,    // day of the month
        Month,  // month
        Year,   // year
        Other,  // something the program cannot write (weekday, month name, era)
    };
    Kind kind = Text;
    std::string text;
    bool padded = true;       // Day, Month: zero-padded to two digits
    bool two_digits = false;  // Year: two digits
    bool numeric = true;      // Day, Month, Year: written as a number (not a name)

    static DatePiece literal(std::string text) {
        return {Text, std::move(text), true, false, true};
    }
    static DatePiece day(bool padded = true) { return {Day, {}, padded, false, true}; }
    static DatePiece month(bool padded = true, bool numeric = true) {
        return {Month, {}, padded, false, numeric};
    }
    static DatePiece year(bool two_digits = false) { return {Year, {}, true, two_digits, true}; }
    static DatePiece other() { return {Other, {}, true, false, true}; }
};

// The locale value from a decimal separator and the pieces of the short date. The date
// order is that of the day, month and year fields; the form is the locale's own (with
// its words) where the program can write it, otherwise the numeric form of the same
// order: fields that are not numbers, or other pieces (a weekday), or literal texts
// with control characters or digits give the numeric form, with the first of . / -
// found in the texts as separator, '/' if none. Nothing when the pieces do not hold
// day, month and year once each.
std::optional<LocaleFormat> locale_from_date_pieces(char decimal,
                                                    const std::vector<DatePiece>& pieces);

// Text to a signed 32-bit integer: a number in the locale (surrounding spaces, a leading
// minus, the locale's decimal separator), rounded half to even. Not a number: fatal
// type mismatch; outside 32 bits: fatal overflow. `what` names the value in the message.
std::int32_t text_to_int32(std::string_view text, const LocaleFormat& locale,
                           std::string_view what = {});

// Text to a date by the rules above, a time of day after it kept
// ("30.04.2000 12:30:15"). Not a date: fatal type mismatch; `what` names the value.
DateValue text_to_date(std::string_view text, const LocaleFormat& locale,
                       std::string_view what = {});

// The same without the fatal error: nothing when no order reads the text.
std::optional<DateValue> try_text_to_date(std::string_view text, const LocaleFormat& locale);

// Plain decimal, a minus sign for negative values, nothing else.
std::string int32_to_text(std::int32_t value);

// The locale's short date with a four-digit year, date only (30.04.2000, 4/30/2000,
// 2026年04月30日). Reads back as the same day under the same locale.
std::string date_to_text(const DateValue& date, const LocaleFormat& locale);

}  // namespace nm
