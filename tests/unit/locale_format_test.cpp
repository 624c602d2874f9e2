#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include "platform/fatal.h"

namespace nm {
namespace {

const LocaleFormat kGerman = LocaleFormat::german();
const LocaleFormat kUs = LocaleFormat::us();

struct IntCase {
    const char* text;
    LocaleFormat locale;
    std::int32_t expected;
};

TEST(TextToInt32, ReadsNumbersOfTheLocaleRoundingHalfToEven) {
    const IntCase cases[] = {
        {"0", kGerman, 0},
        {"30", kGerman, 30},
        {" 12 ", kGerman, 12},
        {"\t7\t", kGerman, 7},
        {"-5", kGerman, -5},
        {"-0", kGerman, 0},
        {"0,4", kGerman, 0},
        {"2,5", kGerman, 2},
        {"3,5", kGerman, 4},
        {"2,51", kGerman, 3},
        {"-2,5", kGerman, -2},
        {"-3,5", kGerman, -4},
        {"2147483647", kGerman, 2147483647},
        {"-2147483648", kGerman, -2147483647 - 1},
        {"2147483646,5", kGerman, 2147483646},
        {"2.5", kUs, 2},
        {"3.5", kUs, 4},
        {" -0.4 ", kUs, 0},
        {"+8", kUs, 8},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(text_to_int32(c.text, c.locale), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextToInt32, FailsFatallyOnTextsThatAreNoNumberOrTooBig) {
    const std::pair<const char*, FatalKind> cases[] = {
        {"", FatalKind::TypeMismatch},         {"   ", FatalKind::TypeMismatch},
        {"abc", FatalKind::TypeMismatch},      {"12abc", FatalKind::TypeMismatch},
        {"1 2", FatalKind::TypeMismatch},      {"-", FatalKind::TypeMismatch},
        {"2.5", FatalKind::TypeMismatch},  // the US separator under German settings
        {"2147483648", FatalKind::Overflow},   {"-2147483649", FatalKind::Overflow},
        {"2147483647,5", FatalKind::Overflow}, {"99999999999999999999999", FatalKind::Overflow},
    };
    for (const auto& [text, kind] : cases) {
        try {
            text_to_int32(text, kGerman, "Schlüssel \"Max Dauer\"");
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), kind) << '"' << text << '"';
            EXPECT_NE(error.detail().find("Max Dauer"), std::string::npos);
        }
    }
}

struct DateCase {
    const char* text;
    LocaleFormat locale;
    DateValue expected;
};

TEST(TextToDate, ReadsShortDatesOfTheLocaleKeepingATimeOfDay) {
    const DateCase cases[] = {
        {"30.04.2000", kGerman, DateValue::from_ymd(2000, 4, 30)},
        {"30.4.2000", kGerman, DateValue::from_ymd(2000, 4, 30)},
        {" 01.01.1999 ", kGerman, DateValue::from_ymd(1999, 1, 1)},
        {"4/30/2000", kUs, DateValue::from_ymd(2000, 4, 30)},
        {"04/30/2000", kUs, DateValue::from_ymd(2000, 4, 30)},
        // The default text is day.month.year under every locale.
        {"01.01.1999", kUs, DateValue::from_ymd(1999, 1, 1)},
        {"29.02.2024", kGerman, DateValue::from_ymd(2024, 2, 29)},
        {"30.04.2000 12:30", kGerman, DateValue::from_ymd(2000, 4, 30, 12 * 3600 + 30 * 60)},
        {"30.04.2000 00:00:01", kGerman, DateValue::from_ymd(2000, 4, 30, 1)},
        {"4/30/2000 23:59:59", kUs, DateValue::from_ymd(2000, 4, 30, 86399)},
        {"4/30/2000 3:15 PM", kUs, DateValue::from_ymd(2000, 4, 30, 15 * 3600 + 15 * 60)},
        {"4/30/2000 12:00:05 am", kUs, DateValue::from_ymd(2000, 4, 30, 5)},
        {"4/30/2000 12:30 PM", kUs, DateValue::from_ymd(2000, 4, 30, 12 * 3600 + 30 * 60)},
        {"30.04.99", kGerman, DateValue::from_ymd(1999, 4, 30)},
        {"30.04.05", kGerman, DateValue::from_ymd(2005, 4, 30)},
        {"2000-04-30", kGerman, DateValue::from_ymd(2000, 4, 30)},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(text_to_date(c.text, c.locale), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextToDate, FailsFatallyOnTextsThatAreNoDate) {
    const char* const cases[] = {"",
                                 "abc",
                                 "30.04.",
                                 "31.04.2000",
                                 "29.02.2023",
                                 "00.01.2000",
                                 "1.13.2000",
                                 "30.04.2000x",
                                 "30.04.2000 25:00",
                                 "30.04.2000 12",
                                 "30.04.20000",
                                 "4/30/2000",
                                 "30.04.2000 13:00 PM",
                                 "30.04.2000 0:10 AM",
                                 "30.04.2000 3:15 XM"};
    for (const char* text : cases) {
        try {
            text_to_date(text, kGerman);
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), FatalKind::TypeMismatch) << '"' << text << '"';
        }
    }
}

TEST(ValueToText, WritesPlainIntegersAndShortDatesThatReadBack) {
    EXPECT_EQ(int32_to_text(0), "0");
    EXPECT_EQ(int32_to_text(-5), "-5");
    EXPECT_EQ(int32_to_text(2147483647), "2147483647");
    const DateValue day = DateValue::from_ymd(2000, 4, 30);
    EXPECT_EQ(date_to_text(day, kGerman), "30.04.2000");
    EXPECT_EQ(date_to_text(day, kUs), "4/30/2000");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kGerman), "05.01.2026");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), {'.', DateOrder::YMD, '-', true}),
              "2026-01-05");
    // Every day written reads back as that day on the same machine.
    for (const LocaleFormat& locale :
         {kGerman, kUs, LocaleFormat{',', DateOrder::YMD, '-', true}}) {
        for (int month = 1; month <= 12; ++month) {
            const DateValue d = DateValue::from_ymd(2031, month, month + 12);
            EXPECT_EQ(text_to_date(date_to_text(d, locale), locale), d);
        }
    }
}

}  // namespace
}  // namespace nm
