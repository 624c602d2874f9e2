#include "platform/win32/short_date_pattern.h"

#include <array>
#include <cstddef>

namespace nm::win32 {

namespace {

struct FieldRun {
    char letter = 0;
    std::size_t length = 0;
};

}  // namespace

LocaleFormat locale_from_pictures(std::string_view decimal, std::string_view short_date) {
    LocaleFormat locale = LocaleFormat::us();
    if (!decimal.empty()) locale.decimal_separator = decimal.front();

    std::array<FieldRun, 3> fields{};
    std::size_t count = 0;
    char separator = 0;
    for (std::size_t i = 0; i < short_date.size();) {
        const char c = short_date[i];
        if (c == '\'') {
            // A quoted literal: skipped up to the closing quote.
            const auto close = short_date.find('\'', i + 1);
            i = close == std::string_view::npos ? short_date.size() : close + 1;
            continue;
        }
        if (c == 'd' || c == 'M' || c == 'y') {
            std::size_t length = 0;
            while (i < short_date.size() && short_date[i] == c) {
                ++length;
                ++i;
            }
            // "ddd" and "dddd" are the weekday, not the day of the month.
            if (c == 'd' && length > 2) continue;
            if (count < fields.size()) fields[count++] = FieldRun{c, length};
            continue;
        }
        if (c != 'g' && c != ' ' && separator == 0 && count > 0 && count < fields.size()) {
            separator = c;
        }
        ++i;
    }
    if (count != fields.size()) return locale;

    std::size_t day_length = 0;
    std::size_t month_length = 0;
    std::array<char, 3> letters{fields[0].letter, fields[1].letter, fields[2].letter};
    const std::string_view sequence(letters.data(), letters.size());
    for (const auto& field : fields) {
        if (field.letter == 'd') day_length = field.length;
        if (field.letter == 'M') month_length = field.length;
    }
    if (sequence == "dMy") {
        locale.date_order = DateOrder::DMY;
    } else if (sequence == "Mdy") {
        locale.date_order = DateOrder::MDY;
    } else if (sequence == "yMd") {
        locale.date_order = DateOrder::YMD;
    } else {
        return locale;
    }
    if (separator != 0) locale.date_separator = separator;
    // One flag for both fields: a padded day or month pads both.
    locale.date_leading_zeros = day_length >= 2 || month_length == 2;
    return locale;
}

}  // namespace nm::win32
