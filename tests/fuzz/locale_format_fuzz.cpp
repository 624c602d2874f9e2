// libFuzzer harness for the locale conversions: any text under any of a few locales is
// read as a number and as a date without a crash, only ever ending in the program's own
// fatal error; a date read is written and read back as the same day, and a number read
// is written and read back as the same number. Input: one byte picking the locale, then
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/fatal.h"
#include "platform/locale_format.h"

namespace {

nm::LocaleFormat pick_locale(std::uint8_t choice) {
    nm::LocaleFormat swedish{',', nm::DateOrder::YMD, '-', true, false, {}};
    nm::LocaleFormat austrian_short{',', nm::DateOrder::DMY, '.', true, true, {}};
    nm::LocaleFormat japanese{
        '.',   nm::DateOrder::YMD,
        '/',   true,
        false, nm::DateWords{"", "\xE5\xB9\xB4", "\xE6\x9C\x88", "\xE6\x97\xA5"}};
    switch (choice % 5) {
        case 0:
            return nm::LocaleFormat::german();
        case 1:
            return nm::LocaleFormat::us();
        case 2:
            return swedish;
        case 3:
            return austrian_short;
        default:
            return japanese;
    }
}

[[noreturn]] void broken(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const nm::LocaleFormat locale = pick_locale(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    try {
        const std::int32_t number = nm::text_to_int32(text, locale, "fuzz");
        if (nm::text_to_int32(nm::int32_to_text(number), locale) != number) {
            broken("number does not read back", text);
        }
    } catch (const nm::FatalError&) {
    }

    const auto date = nm::try_text_to_date(text, locale);
    try {
        const nm::DateValue read = nm::text_to_date(text, locale, "fuzz");
        if (!date || *date != read) broken("try_text_to_date disagrees", text);
        const nm::DateValue day = nm::DateValue::from_ymd(read.year, read.month, read.day);
        const std::string written = nm::date_to_text(day, locale);
        if (nm::try_text_to_date(written, locale) != day) broken("date does not read back", text);
    } catch (const nm::FatalError&) {
        if (date) broken("text_to_date failed where try_text_to_date read", text);
    }
    return 0;
}
