/*
 * Tests the timer tick, which adds one to Max's Dauer, writes the count and today's date to the
 * usage file, and brings up the time-over screen once the count passes the allowance, shortening
 * the interval after that. The start helper writes a usage file dated the fake's today and loads
 * the form. The tick_shows helper ticks once and looks for "show" only among the log entries that
 * tick added. The order within a tick is increment, write, screen, interval, and the overflow and
 * fault tests prove it by what a failing tick leaves behind.
 */
#include "accounting/zeitgeber1_timer.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fatal.h"
#include "tests/fakes/fake_program.h"

namespace nm {
namespace {

using fakes::FakeProgram;

// Loads a program whose file holds these values for Max on today, 12.12.2026.
void start(FakeProgram& p, const std::string& allowance, const std::string& count = "0") {
    p.system().usage_file() = "[Nu-Morvane]\nMax genehmigt=" + allowance + "\nMax Dauer=" + count +
                              "\nMax Datum=12.12.2026\n";
    p.form.load();
}

// Ticks once; tells whether the time-over screen was brought up by this tick.
bool tick_shows(FakeProgram& p) {
    // Remembering the log size makes the scan skip calls from load and earlier ticks, so a screen
    // shown before cannot count for this tick.
    const std::size_t before = p.desk.log.calls.size();
    p.tick();
    for (std::size_t i = before; i < p.desk.log.calls.size(); ++i) {
        if (p.desk.log.calls[i] == "show") return true;
    }
    return false;
}

// The stored date is the day before the fake's today, so load starts the count at 0 instead of 17;
// each tick then writes the count back, and the stored date becomes today.
TEST(Zeitgeber1Timer, FollowsTheScheduleFromAFreshDay) {
    FakeProgram p;
    p.system().usage_file() =
        "[Nu-Morvane]\nMax genehmigt=30\nMax Dauer=17\nMax Datum=11.12.2026\n";
    p.form.load();
    ASSERT_EQ(p.usage().Dauer, 0);

    struct Row {
        int first_tick, last_tick;
        bool shown;
        std::int32_t interval_after;
    };
    // The screen appears once the count exceeds 30. The interval drops by 10000 per tick only when
    // the count exceeds the allowance plus 2: tick 33 is the first (33 > 32) and gives 50000, and
    // tick 37 reaches the floor of 10000, where it stays through tick 60.
    const Row schedule[] = {
        {1, 30, false, 60000}, {31, 31, true, 60000}, {32, 32, true, 60000},
        {33, 33, true, 50000}, {34, 34, true, 40000}, {35, 35, true, 30000},
        {36, 36, true, 20000}, {37, 37, true, 10000}, {38, 60, true, 10000},
    };
    int tick = 0;
    for (const Row& row : schedule) {
        // tick is not reset between rows, so each row continues from the last tick of the row
        // before.
        for (; tick < row.last_tick;) {
            ++tick;
            EXPECT_EQ(tick_shows(p), row.shown) << "tick " << tick;
            EXPECT_EQ(p.usage().Dauer, tick);
            EXPECT_EQ(p.interval(), row.interval_after) << "tick " << tick;
            EXPECT_EQ(p.system().value("Max Dauer"), std::to_string(tick));
        }
    }
    EXPECT_EQ(p.system().value("Max Datum"), "12.12.2026");
}

// The first tick makes the count 36, already above 30 + 2, so the interval drops from 60000 to
// 50000 on the first tick.
TEST(Zeitgeber1Timer, RestartOverTheAllowanceEscalatesAtOnce) {
    FakeProgram p;
    start(p, "30", "35");
    EXPECT_TRUE(tick_shows(p));
    EXPECT_EQ(p.interval(), 50000);
}

TEST(Zeitgeber1Timer, TheScreenComesWhenTheCountPassesTheAllowance) {
    struct Case {
        const char* allowance;
        const char* count;
        int ticks_before_screen;
    };
    const Case cases[] = {
        {"-5", "0", 0},  // a negative allowance: from the first tick
        {"1", "0", 1},
        {"30", "29", 1},
        {"30", "30", 0},
    };
    for (const Case& c : cases) {
        FakeProgram p;
        start(p, c.allowance, c.count);
        for (int i = 0; i < c.ticks_before_screen; ++i) {
            EXPECT_FALSE(tick_shows(p)) << c.allowance << "/" << c.count;
        }
        EXPECT_TRUE(tick_shows(p)) << c.allowance << "/" << c.count;
    }
}

// The toolkit is told to get the screen ready in the start-up or the tick right before
// the first showing (the next tick goes over), and never while the allowance is further off.
TEST(Zeitgeber1Timer, TheScreenIsPreparedOneTickAhead) {
    struct Case {
        const char* allowance;
        const char* count;
        int prepared_after;  // 0: by the start-up, n: by the n-th tick
    };
    // Preparing comes when the count reaches the allowance. With 3/0, ticks 1 and 2 leave the
    // count below 3, and tick 3 makes it 3, so tick 4 goes over. contains is cumulative, so the
    // loop checks that the first "prepare" appears exactly at that step.
    const Case cases[] = {{"-5", "0", 0}, {"30", "30", 0}, {"30", "29", 1}, {"3", "0", 3}};
    for (const Case& c : cases) {
        FakeProgram p;
        start(p, c.allowance, c.count);
        for (int step = 0; step <= c.prepared_after; ++step) {
            if (step > 0) p.tick();
            EXPECT_EQ(p.desk.log.contains("prepare"), step == c.prepared_after)
                << c.allowance << "/" << c.count << " step " << step;
        }
        EXPECT_TRUE(tick_shows(p));
    }
}

TEST(Zeitgeber1Timer, AnAllowanceEditedWhileRunningHasNoEffect) {
    FakeProgram p;
    start(p, "3");
    // The allowance was read at load, so replacing the file does not change it; the fourth tick
    // makes the count 4 > 3.
    p.system().usage_file() = "[Nu-Morvane]\nMax genehmigt=100\n";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tick_shows(p));
    EXPECT_TRUE(tick_shows(p));
}

TEST(Zeitgeber1Timer, DismissedScreenComesBackAtTheNextTick) {
    FakeProgram p;
    start(p, "30", "30");
    EXPECT_TRUE(tick_shows(p));
    p.hauptfenster.on_click("InOrdnung");
    EXPECT_FALSE(p.form.visible());
    EXPECT_TRUE(tick_shows(p));
    EXPECT_TRUE(p.form.visible());
}

// The first tick makes the count 21 on the 12th. The second tick runs on the 13th and makes it 22,
// writing the new date while the date held in memory stays the 12th.
TEST(Zeitgeber1Timer, APastMidnightRunCarriesTheCountIntoTheNewDay) {
    FakeProgram p;
    start(p, "60", "20");
    p.tick();
    p.system().today_value = DateValue::from_ymd(2026, 12, 13);
    p.tick();
    EXPECT_EQ(p.usage().Dauer, 22);
    EXPECT_EQ(p.usage().Datum, DateValue::from_ymd(2026, 12, 12)) << "the day in memory stays";
    EXPECT_EQ(p.system().value("Max Dauer"), "22");
    EXPECT_EQ(p.system().value("Max Datum"), "13.12.2026");

    // The next start on that day continues the carried count.
    FakeProgram restart;
    restart.system().today_value = DateValue::from_ymd(2026, 12, 13);
    // The restart shares the written file, and its stored date matches its today, so load keeps 22
    // instead of starting from 0.
    restart.system().files = p.system().files;
    restart.form.load();
    EXPECT_EQ(restart.usage().Dauer, 22);
}

// Failed writes still leave the count in memory rising: after two ticks it is 2, and the third
// tick makes it 3 > 2.
TEST(Zeitgeber1Timer, FailedWritesAreIgnored) {
    FakeProgram p;
    start(p, "2");
    p.system().writes_fail = true;
    p.tick();
    p.tick();
    EXPECT_EQ(p.usage().Dauer, 2);
    EXPECT_TRUE(tick_shows(p));
}

TEST(Zeitgeber1Timer, OverflowsAreFatal) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    {
        // The count at its maximum: nothing of the tick is written.
        FakeProgram p;
        start(p, "30", std::to_string(kMax));
        const std::string before = p.system().usage_file();
        // profile_writes counts write calls, so an unchanged number shows that the tick attempted
        // no write at all.
        const int writes = p.system().profile_writes;
        try {
            p.tick();
            ADD_FAILURE() << "no overflow";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), FatalKind::Overflow);
        }
        EXPECT_EQ(p.system().profile_writes, writes);
        EXPECT_EQ(p.system().usage_file(), before);
        EXPECT_EQ(p.usage().Dauer, kMax);
    }
    {
        // Genehmigt + 2 overflows once the count is over it: the screen is up, the
        // interval unchanged.
        FakeProgram p;
        start(p, std::to_string(kMax - 1), std::to_string(kMax - 1));
        try {
            p.tick();
            ADD_FAILURE() << "no overflow";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), FatalKind::Overflow);
        }
        EXPECT_EQ(p.system().value("Max Dauer"), std::to_string(kMax));
        EXPECT_TRUE(p.form.visible());
        EXPECT_EQ(p.interval(), 60000);
    }
}

// The count 6 is written and is above 1, so the screen is brought up, and the zero twips-per-pixel
// makes that fail. The interval step after it never runs.
TEST(Zeitgeber1Timer, AFatalErrorInTheScreenSkipsTheRestOfTheTick) {
    FakeProgram p;
    start(p, "1", "5");
    p.desk.screen.twips_x = 0;
    EXPECT_THROW(p.tick(), FatalError);
    EXPECT_EQ(p.interval(), 60000);
    EXPECT_EQ(p.system().value("Max Dauer"), "6");
}

}  // namespace
}  // namespace nm
