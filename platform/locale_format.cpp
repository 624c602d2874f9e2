/*
 * Turns stored texts into 32-bit integers and dates under a LocaleFormat, writes them back, and
 * builds a LocaleFormat from the pieces of a system's short date. Date reading runs in two stages.
 * First, read_with_words or read_numeric split the text into three digit fields and an optional
 * time, as a RawDate. Then orders_to_try lists the day, month and year orders to test, and
 * in_order keeps the first that gives a real calendar day. The throwing entry points report
 * through fail, which raises FatalError with a German detail. date_to_text writes the form that
 * locale_from_date_pieces chose, so a written date reads back through the same locale.
 */
#include "platform/locale_format.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/fatal.h"

namespace nm {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only spaces and tabs count as blanks, so other whitespace such as a trailing CR or LF stays in
// the text and the text is not accepted.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// With no `what`, the detail quotes the text itself, as Text "abc" (keine Zahl). With a name, the
// detail is that name and the reason in brackets, and the raw text is not shown.
[[noreturn]] void fail(FatalKind kind, std::string_view text, std::string_view what,
                       std::string_view expected) {
    std::string detail;
    if (what.empty()) {
        detail = "Text \"";
        detail += text;
        detail += "\"";
    } else {
        detail = what;
    }
    detail += " (";
    detail += expected;
    detail += ")";
    throw FatalError(kind, detail);
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12 because it indexes kDays; in_order checks that range before it calls here.
std::int32_t days_in_month(std::int32_t year, std::int32_t month) {
    static constexpr std::array<std::int32_t, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                           31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

struct Field {
    std::int32_t value = 0;
    std::size_t digits = 0;
};

// Reads 1 to 4 digits; nothing read leaves digits at 0.
Field read_field(std::string_view& text) {
    Field field;
    // Leading zeros count as digits, so "07" has two. Later steps use digit counts, not values, to
    // decide which field can be a year.
    while (!text.empty() && is_digit(text.front()) && field.digits < 5) {
        field.value = field.value * 10 + (text.front() - '0');
        ++field.digits;
        text.remove_prefix(1);
    }
    return field;
}

// A time of day after the date: H:MM or H:MM:SS, optionally AM/PM; seconds of the day.
std::optional<std::int32_t> parse_time(std::string_view text) {
    text = trim(text);
    std::array<std::int32_t, 3> parts = {0, 0, 0};
    std::size_t count = 0;
    while (count < parts.size()) {
        const Field part = read_field(text);
        // Each part of the time needs one or two digits, so 9:5 and 09:05 pass but 123:00 does
        // not.
        if (part.digits == 0 || part.digits > 2) return std::nullopt;
        parts[count++] = part.value;
        // A blank or the end closes the numbers, and an AM/PM mark may follow.
        if (text.empty() || is_blank(text.front())) break;
        if (text.front() != ':') return std::nullopt;
        text.remove_prefix(1);
    }
    // An AM/PM mark after the time, as US settings write it: hours 1 to 12.
    text = trim(text);
    // Trace: "1:05 PM" gives parts 1, 5 and 0, the hour becomes 13 and the result is 47100
    // seconds; in "12:30 AM" the hour 12 becomes 0.
    if (text.size() == 2 && (text[1] == 'M' || text[1] == 'm')) {
        const char mark = text[0];
        if (parts[0] < 1 || parts[0] > 12) return std::nullopt;
        if (mark == 'A' || mark == 'a') {
            parts[0] %= 12;
        } else if (mark == 'P' || mark == 'p') {
            parts[0] = parts[0] % 12 + 12;
        } else {
            return std::nullopt;
        }
        text = {};
    }
    // Hours and minutes are both required. Any text still left, such as a third letter or a second
    // mark, rejects the time.
    if (!text.empty() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// Compares bytes, so a prefix longer than the text fails and an empty prefix always matches.
bool consume(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

// The CJK marks of year, month and day in UTF-8.
constexpr std::string_view kYearMarks[] = {"\xe5\xb9\xb4", "\xeb\x85\x84"};   // 年 년
constexpr std::string_view kMonthMarks[] = {"\xe6\x9c\x88", "\xec\x9b\x94"};  // 月 월
constexpr std::string_view kDayMarks[] = {"\xe6\x97\xa5", "\xec\x9d\xbc"};    // 日 일

// Consumes the first mark in the list that starts the text; one call takes at most one mark.
template <std::size_t N>
bool consume_any(std::string_view& text, const std::string_view (&marks)[N]) {
    for (std::string_view mark : marks) {
        if (consume(text, mark)) return true;
    }
    return false;
}

// Three numbers as written, before any order is given to them.
struct RawDate {
    std::array<Field, 3> fields;
    bool marked = false;  // year, month and day marked by 年 月 日: the order is fixed
    std::int32_t seconds = 0;
};

// What may follow the third number: nothing, or a blank and a time of day.
bool read_tail(std::string_view rest, RawDate& raw) {
    // A time must be set off by a blank. Anything glued to the last number rejects the whole date.
    // The time's seconds travel in RawDate on to from_ymd.
    if (rest.empty()) return true;
    if (!is_blank(rest.front())) return false;
    const std::optional<std::int32_t> seconds = parse_time(rest);
    if (!seconds) return false;
    raw.seconds = *seconds;
    return true;
}

// The locale's own form with its words around the numbers.
std::optional<RawDate> read_with_words(std::string_view text, const DateWords& words) {
    RawDate raw;
    const std::string_view texts[] = {words.first, words.second, words.after};
    // The outer texts are trimmed because the input was trimmed first. The texts between the
    // numbers must match exactly, blanks included.
    if (!consume(text, trim(words.before))) return std::nullopt;
    for (std::size_t i = 0; i < raw.fields.size(); ++i) {
        raw.fields[i] = read_field(text);
        if (raw.fields[i].digits == 0) return std::nullopt;
        if (!consume(text, i == 2 ? trim(texts[i]) : texts[i])) return std::nullopt;
    }
    if (!read_tail(text, raw)) return std::nullopt;
    return raw;
}

// Numbers with the separators . / - (or the locale's own), or with 年 月 日 marks.
std::optional<RawDate> read_numeric(std::string_view text, const LocaleFormat& locale) {
    RawDate raw;
    std::size_t marks = 0;
    for (std::size_t i = 0; i < raw.fields.size(); ++i) {
        raw.fields[i] = read_field(text);
        if (raw.fields[i].digits == 0) return std::nullopt;
        // Marks must come in sequence. A 年 after the first number allows a 月 after the second, and
        // that makes a 日 after the third mandatory. Separators are allowed only while no mark has
        // been seen, so "2026年12.13" fails.
        if (i == 0 && consume_any(text, kYearMarks)) {
            ++marks;
        } else if (i == 1 && marks == 1 && consume_any(text, kMonthMarks)) {
            ++marks;
        } else if (i == 2 && marks == 2) {
            if (!consume_any(text, kDayMarks)) return std::nullopt;
            ++marks;
        } else if (i < 2 && marks == 0 && !text.empty() &&
                   (text.front() == locale.date_separator || text.front() == '.' ||
                    text.front() == '/' || text.front() == '-')) {
            text.remove_prefix(1);
        } else if (i == 2 && marks == 0) {
            // A closing dot, as in 13.12.2026. or 2026. 12. 13.
            if (!text.empty() && text.front() == '.') text.remove_prefix(1);
            break;
        } else {
            return std::nullopt;
        }
        // Blanks after a separator or mark are skipped, so "2026. 12. 13." splits like
        // "2026.12.13".
        if (i < 2) skip_blanks(text);
    }
    // A partial set of marks, such as 年 alone, rejects the text instead of reading it as a plain
    // date.
    if (marks != 0 && marks != 3) return std::nullopt;
    raw.marked = marks == 3;
    if (!read_tail(text, raw)) return std::nullopt;
    return raw;
}

// The orders to try, in turn, for three numbers under the locale.
std::vector<DateOrder> orders_to_try(const RawDate& raw, const LocaleFormat& locale) {
    // A marked date, or a first number of three or more digits, can only be read year first.
    if (raw.marked || raw.fields[0].digits >= 3) return {DateOrder::YMD};
    const std::vector<DateOrder> year_last =
        locale.date_order == DateOrder::MDY
            ? std::vector<DateOrder>{DateOrder::MDY, DateOrder::DMY}
            : std::vector<DateOrder>{DateOrder::DMY, DateOrder::MDY};
    // Year last: the locale's order of day and month, then the other one. Under us(), "13/04/2026"
    // fails MDY because 13 is no month, and DMY reads it as 13 April.
    if (raw.fields[2].digits >= 3) return year_last;
    // A long middle number fits no field, so no order is tried and the text is not a date.
    if (raw.fields[1].digits >= 3) return {};
    // Two-digit years: the locale's order first unless it puts a four-digit year first.
    if (locale.date_order == DateOrder::YMD && !locale.date_two_digit_year) {
        return {DateOrder::DMY, DateOrder::MDY, DateOrder::YMD};
    }
    // Under german(), "05.04.26" tries DMY first and gives 5 April 2026.
    std::vector<DateOrder> orders{locale.date_order};
    for (DateOrder order : {DateOrder::DMY, DateOrder::MDY, DateOrder::YMD}) {
        if (order != locale.date_order) orders.push_back(order);
    }
    return orders;
}

std::optional<DateValue> in_order(const RawDate& raw, DateOrder order) {
    Field year, month, day;
    const auto& f = raw.fields;
    switch (order) {
        case DateOrder::DMY:
            day = f[0], month = f[1], year = f[2];
            break;
        case DateOrder::MDY:
            month = f[0], day = f[1], year = f[2];
            break;
        case DateOrder::YMD:
            year = f[0], month = f[1], day = f[2];
            break;
    }
    // Day and month take at most two digits and a year two or four, so "2026" is never read as a
    // day.
    if (day.digits > 2 || month.digits > 2 || year.digits == 3 || year.digits > 4) {
        return std::nullopt;
    }
    std::int32_t y = year.value;
    // Example: 29 becomes 2029, 30 becomes 1930.
    if (year.digits <= 2) y += y < 30 ? 2000 : 1900;  // the usual two-digit window
    // A four-digit year below 100, such as 0099, is rejected. Month is range-checked before
    // days_in_month indexes its table.
    if (y < 100 || y > 9999 || month.value < 1 || month.value > 12 || day.value < 1 ||
        day.value > days_in_month(y, month.value)) {
        return std::nullopt;
    }
    return DateValue::from_ymd(y, month.value, day.value, raw.seconds);
}

std::optional<DateValue> parse_date(std::string_view text, const LocaleFormat& locale) {
    std::optional<RawDate> raw;
    // The worded form is tried first. When it does not match, the numeric reading still runs, so
    // "13.12.2026" is also read under a worded locale.
    if (locale.date_words) raw = read_with_words(text, *locale.date_words);
    if (!raw) raw = read_numeric(text, locale);
    if (!raw) return std::nullopt;
    for (DateOrder order : orders_to_try(*raw, locale)) {
        if (auto date = in_order(*raw, order)) return date;
    }
    return std::nullopt;
}

bool is_writable_text(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A digit in a literal text would be read into the next number by read_field when the date
        // is read back. Control bytes also make the text unwritable.
        if (byte < 0x20 || byte == 0x7f || is_digit(c)) return false;
    }
    return true;
}

}  // namespace

std::int32_t text_to_int32(std::string_view text, const LocaleFormat& locale,
                           std::string_view what) {
    std::string_view rest = trim(text);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }

    // Whole part, exactly, in 64 bits; far outside 32 bits stops early as an overflow.
    std::int64_t whole = 0;
    std::size_t whole_digits = 0;
    bool too_big = false;
    while (!rest.empty() && is_digit(rest.front())) {
        if (!too_big) {
            whole = whole * 10 + (rest.front() - '0');
            // The 2^40 cap lies far above any 32-bit value and keeps whole*10 inside 64 bits.
            // Later digits are still counted, so a malformed text is reported as a type mismatch
            // before any overflow.
            too_big = whole > (std::int64_t{1} << 40);
        }
        ++whole_digits;
        rest.remove_prefix(1);
    }

    // Fraction: only how it compares with one half matters.
    int fraction_vs_half = -1;  // below, equal to, above one half: -1, 0, 1
    std::size_t fraction_digits = 0;
    // Only the locale's separator starts a fraction. Under german(), "2.5" leaves ".5" unread and
    // is a type mismatch.
    if (!rest.empty() && rest.front() == locale.decimal_separator) {
        rest.remove_prefix(1);
        bool any_after_first = false;
        int first = -1;
        while (!rest.empty() && is_digit(rest.front())) {
            if (first < 0) {
                first = rest.front() - '0';
            } else if (rest.front() != '0') {
                any_after_first = true;
            }
            ++fraction_digits;
            rest.remove_prefix(1);
        }
        // Only the first fraction digit matters, and whether any later digit is nonzero: ,5 and
        // ,50 are exactly one half, while ,501 is above it.
        if (first > 5 || (first == 5 && any_after_first)) {
            fraction_vs_half = 1;
        } else if (first == 5) {
            fraction_vs_half = 0;
        }
    }
    // An empty text, a sign alone, or trailing characters is not a number. "5," with digits only
    // before the separator is accepted.
    if (!rest.empty() || whole_digits + fraction_digits == 0) {
        fail(FatalKind::TypeMismatch, text, what, "keine Zahl");
    }
    if (too_big) fail(FatalKind::Overflow, text, what, "Zahl zu groß");

    // Half to even on the magnitude: 2,5 stays 2, 3,5 becomes 4, 2,51 becomes 3, and -2,5 becomes
    // -2.
    if (fraction_vs_half > 0 || (fraction_vs_half == 0 && whole % 2 != 0)) ++whole;
    const std::int64_t value = negative ? -whole : whole;
    // The range is checked after rounding and sign. So -2147483648 passes, while 2147483647,5
    // rounds to 2147483648 and overflows.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        fail(FatalKind::Overflow, text, what, "Zahl zu groß");
    }
    return static_cast<std::int32_t>(value);
}

DateValue text_to_date(std::string_view text, const LocaleFormat& locale, std::string_view what) {
    const std::optional<DateValue> date = try_text_to_date(text, locale);
    if (!date) fail(FatalKind::TypeMismatch, text, what, "kein Datum");
    return *date;
}

std::optional<DateValue> try_text_to_date(std::string_view text, const LocaleFormat& locale) {
    return parse_date(trim(text), locale);
}

std::string int32_to_text(std::int32_t value) {
    return std::to_string(value);
}

std::string date_to_text(const DateValue& date, const LocaleFormat& locale) {
    // Zero-padded in one step (inserting digit by digit upsets GCC's -Wrestrict).
    auto padded = [](std::int32_t v, std::size_t width) {
        const std::string digits = std::to_string(v);
        return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
    };
    // Day and month get two digits only when the locale pads them.
    auto two = [&](std::int32_t v) { return padded(v, locale.date_leading_zeros ? 2 : 1); };
    // The year is always four digits. 30 April 2000 gives 30.04.2000 under german() and 4/30/2000
    // under us().
    const std::string year = padded(date.year, 4);
    std::array<std::string, 3> numbers;
    switch (locale.date_order) {
        case DateOrder::DMY:
            numbers = {two(date.day), two(date.month), year};
            break;
        case DateOrder::MDY:
            numbers = {two(date.month), two(date.day), year};
            break;
        case DateOrder::YMD:
            numbers = {year, two(date.month), two(date.day)};
            break;
    }
    if (locale.date_words) {
        const DateWords& w = *locale.date_words;
        // The words are placed around the numbers in the locale's order, e.g. {"", "年", "月", "日"}
        // with padding gives 2026年04月30日.
        return w.before + numbers[0] + w.first + numbers[1] + w.second + numbers[2] + w.after;
    }
    const char sep = locale.date_separator;
    return numbers[0] + sep + numbers[1] + sep + numbers[2];
}

std::optional<LocaleFormat> locale_from_date_pieces(char decimal,
                                                    const std::vector<DatePiece>& pieces) {
    LocaleFormat locale;
    locale.decimal_separator = decimal;
    std::string kinds;                 // the fields in order: 'd', 'm', 'y'
    std::array<std::string, 4> texts;  // before, between and after the fields
    bool writable = true;
    bool padded = true;
    for (const DatePiece& piece : pieces) {
        switch (piece.kind) {
            case DatePiece::Text:
                // Each text piece goes into the slot for the number of fields seen so far: 0
                // before the first field, 1 and 2 between the fields, 3 after the third.
                texts[std::min<std::size_t>(kinds.size(), 3)] += piece.text;
                break;
            case DatePiece::Other:
                writable = false;
                break;
            case DatePiece::Day:
            case DatePiece::Month:
            case DatePiece::Year: {
                const char kind = piece.kind == DatePiece::Day     ? 'd'
                                  : piece.kind == DatePiece::Month ? 'm'
                                                                   : 'y';
                // A field given twice, or a fourth field, makes the description unusable.
                if (kinds.find(kind) != std::string::npos || kinds.size() == 3) return std::nullopt;
                kinds += kind;
                // A month written as a name keeps its place in the order, but the worded form can
                // no longer be written.
                writable = writable && piece.numeric;
                if (kind == 'y') {
                    locale.date_two_digit_year = piece.two_digits;
                } else if (piece.numeric && !piece.padded) {
                    padded = false;
                }
                break;
            }
        }
    }
    if (kinds == "dmy") {
        locale.date_order = DateOrder::DMY;
    } else if (kinds == "mdy") {
        locale.date_order = DateOrder::MDY;
    } else if (kinds == "ymd") {
        locale.date_order = DateOrder::YMD;
    } else {
        return std::nullopt;
    }
    locale.date_leading_zeros = padded;

    // The usage file trims values, so blanks at either end are not part of the form.
    texts[0].erase(0, texts[0].find_first_not_of(" \t"));
    texts[3].erase(texts[3].find_last_not_of(" \t") + 1);
    for (const std::string& text : texts) writable = writable && is_writable_text(text);
    // The numeric form's separator: the first of . / - in the texts between the fields.
    locale.date_separator = '/';
    // Example: "%d.%m.%Y" gives the texts {"", ".", ".", ""}, separator '.', and counts as
    // numeric, so no words are kept. "%Y年%m月%d日" holds none of . / - and keeps '/'.
    for (const char c : texts[1] + texts[2]) {
        if (c == '.' || c == '/' || c == '-') {
            locale.date_separator = c;
            break;
        }
    }
    const bool numeric = texts[0].empty() && texts[3].empty() && texts[1].size() == 1 &&
                         texts[1] == texts[2] && texts[1][0] == locale.date_separator;
    // Words are kept only when both between-texts are non-empty. Two numbers that touch would be
    // read as one by read_field, so they could not be split on reading back.
    if (writable && !numeric && !texts[1].empty() && !texts[2].empty()) {
        locale.date_words = DateWords{texts[0], texts[1], texts[2], texts[3]};
    }
    return locale;
}

}  // namespace nm
