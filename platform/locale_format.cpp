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

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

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

bool is_leap(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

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
    while (!text.empty() && is_digit(text.front()) && field.digits < 5) {
        field.value = field.value * 10 + (text.front() - '0');
        ++field.digits;
        text.remove_prefix(1);
    }
    return field;
}

bool is_date_separator(char c, const LocaleFormat& locale) {
    return c == locale.date_separator || c == '.' || c == '/' || c == '-';
}

std::optional<DateValue> parse_date(std::string_view text, const LocaleFormat& locale) {
    std::array<Field, 3> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            if (text.empty() || !is_date_separator(text.front(), locale)) return std::nullopt;
            text.remove_prefix(1);
        }
        fields[i] = read_field(text);
        if (fields[i].digits == 0 || fields[i].digits > 4) return std::nullopt;
    }

    // The locale's order; a year of four digits at the other end wins, so that the
    // day.month.year default reads the same under every locale.
    DateOrder order = locale.date_order;
    if (fields[0].digits == 4 && order != DateOrder::YMD) order = DateOrder::YMD;
    if (fields[2].digits == 4 && order == DateOrder::YMD) order = DateOrder::DMY;

    Field year, month, day;
    switch (order) {
        case DateOrder::DMY:
            day = fields[0], month = fields[1], year = fields[2];
            break;
        case DateOrder::MDY:
            month = fields[0], day = fields[1], year = fields[2];
            break;
        case DateOrder::YMD:
            year = fields[0], month = fields[1], day = fields[2];
            break;
    }
    if (day.digits > 2 || month.digits > 2 || year.digits == 3) return std::nullopt;
    std::int32_t y = year.value;
    if (year.digits <= 2) y += y < 30 ? 2000 : 1900;  // the usual two-digit window
    if (y < 100 || y > 9999 || month.value < 1 || month.value > 12 || day.value < 1 ||
        day.value > days_in_month(y, month.value)) {
        return std::nullopt;
    }

    std::int32_t seconds = 0;
    if (!text.empty()) {
        // A time of day after the date: H:MM or H:MM:SS.
        if (!is_blank(text.front())) return std::nullopt;
        text = trim(text);
        std::array<std::int32_t, 3> parts = {0, 0, 0};
        std::size_t count = 0;
        while (count < parts.size()) {
            const Field part = read_field(text);
            if (part.digits == 0 || part.digits > 2) return std::nullopt;
            parts[count++] = part.value;
            if (text.empty() || is_blank(text.front())) break;
            if (text.front() != ':') return std::nullopt;
            text.remove_prefix(1);
        }
        // An AM/PM mark after the time, as US settings write it: hours 1 to 12.
        text = trim(text);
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
        if (!text.empty() || count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) {
            return std::nullopt;
        }
        seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
    return DateValue::from_ymd(y, month.value, day.value, seconds);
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
            too_big = whole > (std::int64_t{1} << 40);
        }
        ++whole_digits;
        rest.remove_prefix(1);
    }

    // Fraction: only how it compares with one half matters.
    int fraction_vs_half = -1;  // below, equal to, above one half: -1, 0, 1
    std::size_t fraction_digits = 0;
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
        if (first > 5 || (first == 5 && any_after_first)) {
            fraction_vs_half = 1;
        } else if (first == 5) {
            fraction_vs_half = 0;
        }
    }
    if (!rest.empty() || whole_digits + fraction_digits == 0) {
        fail(FatalKind::TypeMismatch, text, what, "keine Zahl");
    }
    if (too_big) fail(FatalKind::Overflow, text, what, "Zahl zu groß");

    if (fraction_vs_half > 0 || (fraction_vs_half == 0 && whole % 2 != 0)) ++whole;
    const std::int64_t value = negative ? -whole : whole;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        fail(FatalKind::Overflow, text, what, "Zahl zu groß");
    }
    return static_cast<std::int32_t>(value);
}

DateValue text_to_date(std::string_view text, const LocaleFormat& locale, std::string_view what) {
    const std::optional<DateValue> date = parse_date(trim(text), locale);
    if (!date) fail(FatalKind::TypeMismatch, text, what, "kein Datum");
    return *date;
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
    auto two = [&](std::int32_t v) { return padded(v, locale.date_leading_zeros ? 2 : 1); };
    const std::string year = padded(date.year, 4);
    const char sep = locale.date_separator;
    switch (locale.date_order) {
        case DateOrder::DMY:
            return two(date.day) + sep + two(date.month) + sep + year;
        case DateOrder::MDY:
            return two(date.month) + sep + two(date.day) + sep + year;
        case DateOrder::YMD:
            return year + sep + two(date.month) + sep + two(date.day);
    }
    return year;
}

}  // namespace nm
