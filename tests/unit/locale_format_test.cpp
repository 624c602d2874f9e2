/*
 * Tests the locale-aware conversions between stored text and values. text_to_int32 reads numbers
 * with the locale's decimal separator and rounds half to even. text_to_date and try_text_to_date
 * read short dates written under the same locale or under another one, and date_to_text and
 * int32_to_text write values back. locale_from_date_pieces derives a LocaleFormat from the pieces
 * of a date picture, and readable_text makes byte strings displayable in fatal messages. Failures
 * are FatalError throws; the tests check their kind and that the detail contains the context
 * string that was passed in.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/fatal.h"

namespace nm {

// Lets gtest print a DateValue in failure messages as year-month-day plus seconds of the day. It
// sits in namespace nm so that argument-dependent lookup finds it.
void PrintTo(const DateValue& d, std::ostream* out) {
    *out << d.year << '-' << d.month << '-' << d.day << '+' << d.seconds_of_day << 's';
}

namespace {

const LocaleFormat kGerman = LocaleFormat::german();
const LocaleFormat kUs = LocaleFormat::us();

// The locales a family may use, as the Linux backend reads their short date (glibc's
// D_FMT; de_CH, fr_FR and tr_TR as their Windows pictures where those differ).
LocaleFormat numeric(char decimal, DateOrder order, char separator, bool two_digit_year) {
    // Positional fields: decimal separator, date order, separator, a flag that is always true
    // here, the two-digit-year flag, and empty date words.
    return {decimal, order, separator, true, two_digit_year, {}};
}
// Starts from a '.' decimal, year-month-day order, a '/' separator and four-digit years, then puts
// the given four words in place of the separators.
LocaleFormat with_words(DateWords words) {
    LocaleFormat locale = numeric('.', DateOrder::YMD, '/', false);
    locale.date_words = std::move(words);
    return locale;
}
const LocaleFormat kSwedish = numeric(',', DateOrder::YMD, '-', false);  // %Y-%m-%d
// Built the same way as kSwedish, so the Austrian cases test the same format under another name.
const LocaleFormat kAustrian = numeric(',', DateOrder::YMD, '-', false);
const LocaleFormat kSwiss = numeric('.', DateOrder::DMY, '.', false);
const LocaleFormat kBritish = numeric('.', DateOrder::DMY, '/', true);  // %d/%m/%y
const LocaleFormat kFrench = numeric(',', DateOrder::DMY, '/', false);
const LocaleFormat kTurkish = numeric(',', DateOrder::DMY, '.', false);      // dd.MM.yyyy
const LocaleFormat kDutch = numeric(',', DateOrder::DMY, '-', true);         // %d-%m-%y
const LocaleFormat kIsoShortYear = numeric('.', DateOrder::YMD, '-', true);  // yy-MM-dd
const LocaleFormat kJapanese = with_words({"", "\xe5\xb9\xb4", "\xe6\x9c\x88", "\xe6\x97\xa5"});
// A copy of kJapanese, so the Chinese cases read with the same words.
const LocaleFormat kChinese = kJapanese;
const LocaleFormat kKorean = with_words({"", "\xeb\x85\x84 ", "\xec\x9b\x94 ", "\xec\x9d\xbc"});

struct IntCase {
    const char* text;
    LocaleFormat locale;
    std::int32_t expected;
};

TEST(TextToInt32, ReadsNumbersOfTheLocaleRoundingHalfToEven) {
    // Rounding follows round_to_int32: "2,5" gives 2 and "3,5" gives 4 under German, and "2.5" and
    // "3.5" do the same under US. Spaces and tabs around the number are ignored, a leading + or -
    // is accepted, and "-0" gives 0. "2147483646,5" rounds down to the even 2147483646, so it
    // stays in range.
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
    // "2147483647,5" overflows because half to even lands on 2147483648. "2.5" under German is a
    // mismatch, not 25, so a point is not skipped as a digit-group mark there. A space inside the
    // number, trailing letters and a lone sign are all mismatches.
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
            // The third argument is context text that the error detail must contain.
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
    // Day and month may have one or two digits. A time after the date adds seconds of the day,
    // including 12-hour times with AM or PM in either letter case: 12:00:05 am is 5 seconds and
    // 12:30 PM is 45000. Two-digit years 99 and 05 read as 1999 and 2005, and a year-first date
    // with dashes reads under German.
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
    // Each of these is a TypeMismatch: a missing year; a day the month lacks (31 April, 29
    // February 2023, day 0); trailing text; an hour of 25 or an hour with no minutes; a five-digit
    // year; an hour of 13 or 0 with a marker; or an unknown marker.
    const char* const cases[] = {"",
                                 "abc",
                                 "30.04.",
                                 "31.04.2000",
                                 "29.02.2023",
                                 "00.01.2000",
                                 "30.04.2000x",
                                 "30.04.2000 25:00",
                                 "30.04.2000 12",
                                 "30.04.20000",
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

// One table of stored day texts under the locales a family uses: the day each reads as,
// or nothing where the text is no date under any order (a fatal type mismatch).
TEST(TextToDate, ReadsDaysWrittenUnderAnyLocale) {
    struct Case {
        const char* text;
        const char* locale_name;
        LocaleFormat locale;
        // An empty expected value means the text must throw a TypeMismatch instead of reading.
        std::optional<DateValue> expected;
    };
    const auto day = [](int y, int m, int d) { return DateValue::from_ymd(y, m, d); };
    const DateValue dec13 = day(2026, 12, 13);
    // A text that fits the locale's order is read that way. When it cannot fit, for example
    // because 13 would be a month, another order is tried, so "13.12.2026" under US still reads as
    // 13 December. "32.12.05" under Swedish cannot be day first, so it reads year first as
    // 1932-12-05. "13.12.99" under Turkish reads as 1999.
    const Case cases[] = {
        // Written under German, read after a change to US settings and back, after the 12th.
        {"13.12.2026", "en_US", kUs, dec13},
        {"12/13/2026", "de_DE", kGerman, dec13},
        {"12/13/2026", "de_CH", kSwiss, dec13},
        {"13.12.2026", "ja_JP", kJapanese, dec13},
        {"12/13/2026", "ja_JP", kJapanese, dec13},
        {"13/12/2026", "en_US", kUs, dec13},
        {"13-12-2026", "en_GB", kBritish, dec13},
        // Ambiguous: the locale's order decides (day first for year-first locales).
        {"05.04.2026", "de_DE", kGerman, day(2026, 4, 5)},
        {"05.04.2026", "en_US", kUs, day(2026, 5, 4)},
        {"4/5/2026", "de_DE", kGerman, day(2026, 5, 4)},
        {"4/5/2026", "en_US", kUs, day(2026, 4, 5)},
        {"05.04.2026", "sv_SE", kSwedish, day(2026, 4, 5)},
        {"05.04.2026", "fr_FR", kFrench, day(2026, 4, 5)},
        // Year first: a four-digit year fixes it; two-digit years where the locale has them.
        {"2026-12-13", "de_DE", kGerman, dec13},
        {"2026-12-13", "en_US", kUs, dec13},
        {"2026-04-05", "en_US", kUs, day(2026, 4, 5)},
        {"13.12.26", "de_AT", kAustrian, dec13},
        {"13.12.26", "sv_SE", kSwedish, dec13},
        {"26.12.13", "sv_SE", kSwedish, day(2013, 12, 26)},
        {"32.12.05", "sv_SE", kSwedish, day(1932, 12, 5)},
        {"26-12-13", "yy-MM-dd", kIsoShortYear, dec13},
        {"13/12/26", "en_GB", kBritish, dec13},
        {"13-12-26", "nl_NL", kDutch, dec13},
        {"12/13/26", "en_GB", kBritish, dec13},
        {"13.12.26", "de_DE", kGerman, dec13},
        {"13.12.99", "tr_TR", kTurkish, day(1999, 12, 13)},
        {"01.01.1999", "en_US", kUs, day(1999, 1, 1)},
        {"01.01.1999", "ja_JP", kJapanese, day(1999, 1, 1)},
        // Words around the numbers, read under their own locale and under every other.
        {"2026\xe5\xb9\xb4"
         "12\xe6\x9c\x88"
         "13\xe6\x97\xa5",
         "ja_JP", kJapanese, dec13},
        {"2026\xe5\xb9\xb4"
         "04\xe6\x9c\x88"
         "05\xe6\x97\xa5",
         "zh_CN", kChinese, day(2026, 4, 5)},
        {"2026\xe5\xb9\xb4"
         "4\xe6\x9c\x88"
         "5\xe6\x97\xa5",
         "de_DE", kGerman, day(2026, 4, 5)},
        {"2026\xe5\xb9\xb4"
         "04\xe6\x9c\x88"
         "05\xe6\x97\xa5",
         "en_US", kUs, day(2026, 4, 5)},
        {"2026\xeb\x85\x84 04\xec\x9b\x94 05\xec\x9d\xbc", "ko_KR", kKorean, day(2026, 4, 5)},
        {"2026\xeb\x85\x84 04\xec\x9b\x94 05\xec\x9d\xbc", "de_DE", kGerman, day(2026, 4, 5)},
        {"2026/04/05", "ja_JP", kJapanese, day(2026, 4, 5)},
        {"13.12.2026.", "tr_TR", kTurkish, dec13},
        {"13.12.2026 07:30", "en_US", kUs, DateValue::from_ymd(2026, 12, 13, 7 * 3600 + 1800)},
        // No order reads these.
        {"13.13.2026", "de_DE", kGerman, std::nullopt},
        {"13.13.2026", "en_US", kUs, std::nullopt},
        {"31.02.2026", "de_DE", kGerman, std::nullopt},
        {"12.2026.13", "de_DE", kGerman, std::nullopt},
        {"2026.13.13", "sv_SE", kSwedish, std::nullopt},
        {"32.13.05", "sv_SE", kSwedish, std::nullopt},
        {"f\xfcnf", "de_DE", kGerman, std::nullopt},
        {"2026\xe5\xb9\xb4"
         "13\xe6\x9c\x88"
         "05\xe6\x97\xa5",
         "ja_JP", kJapanese, std::nullopt},
        {"2026\xe5\xb9\xb4"
         "12\xe6\x9c\x88",
         "ja_JP", kJapanese, std::nullopt},
        {"12\xe6\x9c\x88"
         "2026\xe5\xb9\xb4"
         "13\xe6\x97\xa5",
         "de_DE", kGerman, std::nullopt},
        {"13.12.2026x", "en_US", kUs, std::nullopt},
        {"13..12.2026", "de_DE", kGerman, std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace names the text and the locale, so a failure shows which row it came from.
        SCOPED_TRACE(std::string(c.text) + " under " + c.locale_name);
        if (c.expected) {
            EXPECT_EQ(text_to_date(c.text, c.locale), *c.expected);
            continue;
        }
        // The context text must appear in the detail, as it must for numbers.
        try {
            text_to_date(c.text, c.locale, "Schlüssel \"Max Datum\"");
            ADD_FAILURE() << "was accepted";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), FatalKind::TypeMismatch);
            EXPECT_NE(error.detail().find("Max Datum"), std::string::npos);
        }
    }
}

// Every day any of these locales writes reads back under the same locale; after the 12th
// it reads as the same day under every other locale too, and on the 12th or before as a
// valid day (the locale's order decides).
TEST(TextToDate, WhatOneLocaleWritesEveryOtherReads) {
    const std::pair<const char*, LocaleFormat> locales[] = {
        {"de_DE", kGerman},         {"en_US", kUs},     {"de_AT", kAustrian}, {"de_CH", kSwiss},
        {"en_GB", kBritish},        {"fr_FR", kFrench}, {"ja_JP", kJapanese}, {"tr_TR", kTurkish},
        {"sv_SE", kSwedish},        {"nl_NL", kDutch},  {"ko_KR", kKorean},   {"zh_CN", kChinese},
        {"yy-MM-dd", kIsoShortYear}};
    // Writes days 1, 5, 12, 13 and 28 of every month of 2026 under each locale, then reads each
    // text back under every locale with try_text_to_date, which returns an empty optional instead
    // of throwing. The ASSERT ends the whole test at the first unreadable text.
    for (const auto& [writer_name, writer] : locales) {
        for (int month = 1; month <= 12; ++month) {
            for (int d : {1, 5, 12, 13, 28}) {
                const DateValue date = DateValue::from_ymd(2026, month, d);
                const std::string text = date_to_text(date, writer);
                SCOPED_TRACE(text + " written under " + writer_name);
                EXPECT_EQ(text_to_date(text, writer), date);
                for (const auto& [reader_name, reader] : locales) {
                    const std::optional<DateValue> read = try_text_to_date(text, reader);
                    ASSERT_TRUE(read) << "unreadable under " << reader_name;
                    if (d > 12) {
                        EXPECT_EQ(*read, date) << "under " << reader_name;
                    } else {
                        // For a day of 12 or less, both the written reading and the one with day
                        // and month swapped are valid dates, so either is accepted.
                        EXPECT_TRUE(*read == date || *read == DateValue::from_ymd(2026, d, month))
                            << "under " << reader_name;
                    }
                }
            }
        }
    }
}

TEST(ValueToText, WritesPlainIntegersAndShortDatesThatReadBack) {
    // Integers are written plainly, with no grouping and no plus sign.
    EXPECT_EQ(int32_to_text(0), "0");
    EXPECT_EQ(int32_to_text(-5), "-5");
    EXPECT_EQ(int32_to_text(2147483647), "2147483647");
    const DateValue day = DateValue::from_ymd(2000, 4, 30);
    // German pads day and month to two digits, while the US form writes 4/30/2000 without padding.
    EXPECT_EQ(date_to_text(day, kGerman), "30.04.2000");
    EXPECT_EQ(date_to_text(day, kUs), "4/30/2000");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kGerman), "05.01.2026");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kSwedish), "2026-01-05");
    // A two-digit year in the locale's own form is still written with four digits.
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kBritish), "05/01/2026");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kJapanese),
              "2026\xe5\xb9\xb4"
              "01\xe6\x9c\x88"
              "05\xe6\x97\xa5");
    EXPECT_EQ(date_to_text(DateValue::from_ymd(2026, 1, 5), kKorean),
              "2026\xeb\x85\x84 01\xec\x9b\x94 05\xec\x9d\xbc");
}

TEST(DatePieces, TheLocalesOwnFormWhereItCanBeWrittenElseNumbersInTheSameOrder) {
    using P = DatePiece;
    // Each case lists the pieces of a date picture. When day, month and year each appear once as
    // numbers, the picture's own order and separator or words are kept. A weekday, a month written
    // another way, or a literal that cannot be used falls back to plain numbers in the same order.
    // No year, or a repeated piece, gives no format.
    const auto text = [](const char* t) { return P::literal(t); };
    const P day = P::day();
    const P month = P::month();
    const P year = P::year();
    const P month_name = P::month(true, false);
    const P weekday = P::other();
    struct Case {
        const char* name;
        std::vector<P> pieces;
        std::optional<LocaleFormat> expected;
    };
    const Case cases[] = {
        {"dd.MM.yyyy", {day, text("."), month, text("."), year}, kGerman},
        {"yyyy年MM月dd日", {year, text("年"), month, text("月"), day, text("日")}, kJapanese},
        // Cannot be written as it is: the numbers in the same order.
        {"dd MMM yyyy",
         {day, text(" "), month_name, text(" "), year},
         numeric(',', DateOrder::DMY, '/', false)},
        {"dddd yyyy年MM月dd日",
         {weekday, text(" "), year, text("年"), month, text("月"), day, text("日")},
         numeric(',', DateOrder::YMD, '/', false)},
        {"yyyy-MM-dd\x01",
         {year, text("-"), month, text("-"), day, text("\x01")},
         numeric(',', DateOrder::YMD, '-', false)},
        {"no year", {day, text("."), month}, std::nullopt},
        {"two days", {day, text("."), day, text("."), year}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comma passed here becomes the decimal separator of the result.
        const std::optional<LocaleFormat> got = locale_from_date_pieces(',', c.pieces);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        LocaleFormat expected = *c.expected;
        // Some expected formats are built with another decimal, so it is set to the comma passed
        // in, and only the date parts are compared.
        expected.decimal_separator = ',';
        EXPECT_EQ(*got, expected);
    }
}

TEST(ReadableText, UnreadableBytesShowAsWindows1252AndUtf8StaysAsItIs) {
    // Valid UTF-8 passes through unchanged. Each byte of an invalid sequence is mapped on its own
    // as a Windows-1252 character and re-encoded as UTF-8. A byte with no Windows-1252 character
    // keeps its own value as the code point.
    EXPECT_EQ(readable_text("f\xfcnf"), "fünf");
    EXPECT_EQ(readable_text("Schlüssel f\xfcnf \x80 \x81"), "Schlüssel fünf € \xc2\x81");
    EXPECT_EQ(readable_text("2026年"), "2026年");
    // Not UTF-8: an overlong form, a surrogate, a cut sequence.
    EXPECT_EQ(readable_text("\xc0\xaf"), "\xc3\x80\xc2\xaf");
    EXPECT_EQ(readable_text("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xe2\x82\xac");
    EXPECT_EQ(readable_text("\xe5\xb9"), "\xc3\xa5\xc2\xb9");

    const FatalError error(FatalKind::TypeMismatch,
                           "Schlüssel \"Max Dauer\", gelesener Text \"f\xfcnf\"");
    // fatal_message_text passes the detail through the same conversion, so a single non-UTF-8 byte
    // in a stored value shows as a readable character in the message.
    const std::string message = fatal_message_text(error);
    EXPECT_NE(message.find("Schlüssel \"Max Dauer\", gelesener Text \"fünf\""), std::string::npos)
        << message;
}

}  // namespace
}  // namespace nm
