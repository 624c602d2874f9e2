// A child's language setting changes between two logons: the real program, under real
// glibc locales, keeps counting the day it stored under the other locale. The clock runs
// fast under libfaketime (x60: the first tick a real second after start-up); the usage
// file is the real one on disk. The locales come from scripts/install-deps.sh.
#include <langinfo.h>
#include <locale.h>

#include <gtest/gtest.h>

#include "platform/locale_format.h"
#include "platform/qt/linux_system.h"
#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

// A value of the usage file on disk, "(none)" where there is none.
std::string stored_or_none(const std::string& key) {
    return stored(key).value_or("(none)");
}

bool installed(const char* name) {
    const locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale == nullptr) return false;
    freelocale(locale);
    return true;
}

// The program under the locale on the given day until its first tick has stored the
// count and the day; then it is ended, as at a log-off.
void run_until_first_tick(const std::string& locale, const std::string& day,
                          const std::string& count_after, const std::string& day_stored) {
    Environment env = fast_clock(day + " 10:00:00");
    env["LANG"] = locale;
    Program program(env, test_name() + "_" + locale);
    const std::string user = login_name();
    const bool ticked = wait_until(
        [&] {
            return stored_or_none(user + " Dauer") == count_after &&
                   stored_or_none(user + " Datum") == day_stored;
        },
        20s);
    EXPECT_TRUE(ticked) << "count " << stored_or_none(user + " Dauer") << " and day "
                        << stored_or_none(user + " Datum") << ", expected " << count_after
                        << " and " << day_stored << "; output: " << program.output();
    EXPECT_TRUE(program.running()) << "the program ended: " << program.output();
    program.kill_now();
}

struct Logon {
    const char* locale;
    const char* count_after_first_tick;
    const char* day_stored;
};

void run_logons(const std::string& day, const std::vector<Logon>& logons) {
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8"}) {
        ASSERT_TRUE(installed(name)) << name << " is not generated: scripts/install-deps.sh test";
    }
    fresh_usage_dir();
    const std::string user = login_name();
    write_file(usage_file(), "[Nu-Morvane]\n" + user + " genehmigt=60\n");
    for (const Logon& logon : logons) {
        SCOPED_TRACE(std::string(logon.locale) + " on " + day);
        run_until_first_tick(logon.locale, day, logon.count_after_first_tick, logon.day_stored);
        if (::testing::Test::HasFailure()) return;
    }
}

// After the 12th a day is read the same under every locale: the count goes on.
TEST(LocaleChange, GermanToUsAndBackOnTheThirteenthKeepsCounting) {
    run_logons("2026-12-13", {{"de_DE.UTF-8", "1", "13.12.2026"},
                              {"en_US.UTF-8", "2", "12/13/2026"},
                              {"de_DE.UTF-8", "3", "13.12.2026"}});
}

TEST(LocaleChange, UsToGermanOnTheThirteenthKeepsCounting) {
    run_logons("2026-12-13",
               {{"en_US.UTF-8", "1", "12/13/2026"}, {"de_DE.UTF-8", "2", "13.12.2026"}});
}

// Words around the numbers: written in the locale's own form and read by the others.
TEST(LocaleChange, GermanToJapaneseAndBackKeepsCounting) {
    run_logons("2026-12-13", {{"de_DE.UTF-8", "1", "13.12.2026"},
                              {"ja_JP.UTF-8", "2",
                               "2026\xe5\xb9\xb4"
                               "12\xe6\x9c\x88"
                               "13\xe6\x97\xa5"},
                              {"en_US.UTF-8", "3", "12/13/2026"},
                              {"ja_JP.UTF-8", "4",
                               "2026\xe5\xb9\xb4"
                               "12\xe6\x9c\x88"
                               "13\xe6\x97\xa5"},
                              {"de_DE.UTF-8", "5", "13.12.2026"}});
}

// On the 12th or before, a day written in the other order is read in the new locale's
// order: 05.12.2026 (5 December) is 12 May under US settings, so the first logon after
// the change starts the day from zero once; from then on the day is the new locale's.
TEST(LocaleChange, OnTheFifthTheFirstLogonAfterTheChangeStartsTheDayAgain) {
    run_logons("2026-12-05", {{"de_DE.UTF-8", "1", "05.12.2026"},
                              {"de_DE.UTF-8", "2", "05.12.2026"},
                              {"en_US.UTF-8", "1", "12/05/2026"},
                              {"en_US.UTF-8", "2", "12/05/2026"}});
}

TEST(LocaleChange, UsToGermanOnTheFifthStartsTheDayAgainOnce) {
    run_logons("2026-12-05", {{"en_US.UTF-8", "1", "12/05/2026"},
                              {"de_DE.UTF-8", "1", "05.12.2026"},
                              {"de_DE.UTF-8", "2", "05.12.2026"}});
}

// The real locales, as the program's backend reads them, write and read their own days.
TEST(InstalledLocales, ShortDatesOfRealLocales) {
    struct Case {
        const char* name;
        const char* written;  // 5 April 2026
    };
    const Case cases[] = {{"de_DE.UTF-8", "05.04.2026"},
                          {"en_US.UTF-8", "04/05/2026"},
                          {"ja_JP.UTF-8",
                           "2026\xe5\xb9\xb4"
                           "04\xe6\x9c\x88"
                           "05\xe6\x97\xa5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const locale_t locale = newlocale(LC_ALL_MASK, c.name, nullptr);
        ASSERT_NE(locale, nullptr) << "not generated: scripts/install-deps.sh test";
        const LocaleFormat format = qt::locale_from_langinfo(nl_langinfo_l(RADIXCHAR, locale),
                                                             nl_langinfo_l(D_FMT, locale));
        freelocale(locale);
        const DateValue day = DateValue::from_ymd(2026, 4, 5);
        EXPECT_EQ(date_to_text(day, format), c.written);
        EXPECT_EQ(text_to_date(c.written, format), day);
    }
}

}  // namespace
}  // namespace nm::desktop_test
