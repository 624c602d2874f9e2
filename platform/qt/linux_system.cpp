#include "platform/qt/linux_system.h"

#include <cstring>
#include <optional>

namespace nm::qt {

namespace {

struct Field {
    char kind;  // 'd', 'm' or 'y'
    bool zero_padded;
};

struct ParsedFormat {
    Field fields[3];
    int count = 0;
    std::optional<char> separator;
    bool valid = true;

    void add(char kind, bool padded) {
        if (count == 3) {
            valid = false;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (fields[i].kind == kind) valid = false;
        }
        fields[count++] = Field{kind, padded};
    }
};

void parse_into(std::string_view format, ParsedFormat& parsed) {
    for (std::size_t i = 0; i < format.size() && parsed.valid; ++i) {
        const char c = format[i];
        if (c != '%') {
            // The first literal between two fields is the separator.
            if (parsed.count == 1 && !parsed.separator) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x21 || byte > 0x7e) {
                    parsed.valid = false;
                } else {
                    parsed.separator = c;
                }
            }
            continue;
        }
        bool no_padding = false;
        ++i;
        // Flags and modifiers of strftime.
        while (i < format.size() && std::strchr("-_0^#EO", format[i]) != nullptr) {
            if (format[i] == '-' || format[i] == '_') no_padding = true;
            ++i;
        }
        if (i >= format.size()) {
            parsed.valid = false;
            break;
        }
        switch (format[i]) {
            case 'd':
                parsed.add('d', !no_padding);
                break;
            case 'e':
                parsed.add('d', false);
                break;
            case 'm':
                parsed.add('m', !no_padding);
                break;
            case 'y':
            case 'Y':
                parsed.add('y', true);
                break;
            case 'D':
                parse_into("%m/%d/%y", parsed);
                break;
            case 'F':
                parse_into("%Y-%m-%d", parsed);
                break;
            case '%':
                break;
            default:
                parsed.valid = false;
                break;
        }
    }
}

std::optional<LocaleFormat> parse_date_format(std::string_view format, char decimal) {
    ParsedFormat parsed;
    parse_into(format, parsed);
    if (!parsed.valid || parsed.count != 3 || !parsed.separator) return std::nullopt;

    LocaleFormat locale;
    locale.decimal_separator = decimal;
    locale.date_separator = *parsed.separator;
    const char a = parsed.fields[0].kind;
    const char b = parsed.fields[1].kind;
    if (a == 'd' && b == 'm') {
        locale.date_order = DateOrder::DMY;
    } else if (a == 'm' && b == 'd') {
        locale.date_order = DateOrder::MDY;
    } else if (a == 'y' && b == 'm') {
        locale.date_order = DateOrder::YMD;
    } else {
        return std::nullopt;
    }
    locale.date_leading_zeros = true;
    for (const Field& field : parsed.fields) {
        if (field.kind != 'y' && !field.zero_padded) locale.date_leading_zeros = false;
    }
    return locale;
}

}  // namespace

LocaleFormat locale_from_langinfo(std::string_view radix, std::string_view date_format) {
    const char decimal = radix.size() == 1 ? radix[0] : '.';
    if (auto locale = parse_date_format(date_format, decimal)) return *locale;
    return *parse_date_format("%m/%d/%y", decimal);
}

void deliver_user_name(std::string_view name, char* buffer, std::uint32_t& length) {
    if (name.size() + 1 > length) {
        length = 0;
        return;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    length = static_cast<std::uint32_t>(name.size() + 1);
}

}  // namespace nm::qt
