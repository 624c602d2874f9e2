// The minute tick of the real program, end to end: the clock runs fast under libfaketime
// (x60: a 60-second tick every real second), the usage file is the real one on disk.
// Ticks are seen as the stored count changing; the schedule is judged by how many ticks
// came and by the ratios of the gaps between them, never by how fast the machine is.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr double kTwipsPerPixel = 15.0;  // the test display has 96 DPI

bool hide_requested(WindowWatch& watch, WindowId window) {
    for (const WindowEvent& e : watch.events(window)) {
        if (e.kind == WindowEvent::HideRequested) return true;
    }
    return false;
}

// The program's window once start-up is over: start-up places it topmost (showing it
// for an instant) and hides it.
std::optional<WindowId> window_after_startup(WindowWatch& watch, Program& program) {
    std::optional<WindowId> window;
    const bool found = wait_until(
        [&] {
            window = find_window(watch, program.pid(), "Zeitbegrenzung");
            return window.has_value();
        },
        20s);
    if (!found || !wait_until([&] { return hide_requested(watch, *window); }, 10s)) return {};
    return window;
}

// The day is written right after the count.
bool day_becomes(const std::string& user, const std::string& day) {
    return wait_until([&] { return stored(user + " Datum") == day; }, 5s);
}

struct Tick {
    int count;
    double at_ms;
};

// Records every change of the user's stored count until a change reaches last or time is up.
// on_poll runs at every look at the file; it must not block.
std::vector<Tick> record_ticks(const std::string& user, int last, milliseconds timeout,
                               const std::function<void(const Tick&)>& on_tick = {},
                               const std::function<void()>& on_poll = {}) {
    std::vector<Tick> ticks;
    const auto start = Clock::now();
    int seen = stored_count(user);
    wait_until(
        [&] {
            if (on_poll) on_poll();
            const int count = stored_count(user);
            if (count != seen) {
                seen = count;
                const double at =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ticks.push_back({count, at});
                if (on_tick) on_tick(ticks.back());
            }
            return !ticks.empty() && seen >= last;
        },
        timeout);
    return ticks;
}

TEST(MinuteTick, CountsLocksAndEscalatesOnSchedule) {
    fresh_usage_dir();
    const std::string user = login_name();
    write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(user, 3, 0, "12/12/2026"));
    WindowWatch watch;
    Program program(fast_clock("2026-12-12 10:00:00"), test_name());
    const std::optional<WindowId> window = window_after_startup(watch, program);
    ASSERT_TRUE(window) << program.output();

    // Map events seen up to each tick; the screen is dismissed after the first showing.
    std::vector<std::size_t> maps_before;
    auto maps = [&] {
        std::size_t n = 0;
        for (const WindowEvent& e : watch.events(*window)) n += e.kind == WindowEvent::Map;
        return n;
    };
    bool clicked = false;
    bool dismissed = false;
    std::size_t maps_after_dismissal = 0;
    const auto on_tick = [&](const Tick&) { maps_before.push_back(maps()); };
    // Once the screen is up at count 4, press its button (its left part: Testschalter
    // lies inside the middle of it) and see it go.
    // The press waits for the screen to cover the display (it is shown before it is
    // maximised) and is repeated if the screen is still up a while later.
    Clock::time_point last_click{};
    const auto on_poll = [&] {
        if (dismissed || maps_before.size() < 4) return;
        if (!is_viewable(*window)) {
            if (clicked) {
                dismissed = true;
                watch.pump();
                maps_after_dismissal = maps();
            }
            return;
        }
        const Rect screen = screen_rect();
        if (!(root_geometry(*window) == screen)) return;
        if (clicked && Clock::now() - last_click < 300ms) return;
        const double w = screen.width * kTwipsPerPixel, h = screen.height * kTwipsPerPixel;
        click_at(static_cast<int>((w / 2 - 3480 / 2.0 + 300) / kTwipsPerPixel),
                 static_cast<int>((h / 2 + 480 / 2.0 + 240) / kTwipsPerPixel));
        clicked = true;
        last_click = Clock::now();
    };
    const std::vector<Tick> ticks = record_ticks(user, 12, 40s, on_tick, on_poll);
    std::string counts;
    for (const Tick& t : ticks)
        counts += std::to_string(t.count) + "@" + std::to_string(static_cast<int>(t.at_ms)) + " ";
    ASSERT_EQ(ticks.size(), 12u) << counts << program.output();
    EXPECT_TRUE(dismissed) << "the button hid the screen";
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].count, static_cast<int>(i) + 1) << "one minute per tick";
    }
    EXPECT_TRUE(day_becomes(user, "12/12/2026"));

    // Under the allowance nothing shows; from the 4th tick on (count 4 > 3) every tick does.
    watch.pump();
    EXPECT_EQ(maps_before[2], maps_before[0]) << "no screen at counts 1 to 3";
    EXPECT_GT(maps_before[4], maps_before[2]) << "the screen at count 4";
    EXPECT_GT(maps_before[5], maps_after_dismissal) << "dismissed, it came back at the next tick";
    EXPECT_TRUE(is_viewable(*window)) << "the screen is up after the last tick";

    // Gaps in fake seconds: 60 until the third tick over the allowance (count 6), then
    // 50, 40, 30, 20, 10, 10. Judged as ratios to the mean of the 60-second gaps; the
    // first gap is left out, as a first tick held up by a slow start comes late.
    std::vector<double> gaps;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(ticks[i].at_ms - ticks[i - 1].at_ms);
    const double minute = (gaps[1] + gaps[2] + gaps[3] + gaps[4]) / 4;
    const double expected[] = {60, 60, 60, 60, 60, 50, 40, 30, 20, 10, 10};
    std::string seen;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        seen += std::to_string(static_cast<int>(std::lround(gaps[i] / minute * 60))) + " ";
    }
    for (std::size_t i = 1; i < gaps.size(); ++i) {
        EXPECT_NEAR(gaps[i] / minute * 60, expected[i], 9) << "gap " << i + 1 << "; seen " << seen;
    }
    RecordProperty("gaps_in_fake_seconds", seen);
    std::printf("tick gaps in fake seconds: %s\n", seen.c_str());
}

TEST(MinuteTick, ARunPastMidnightCarriesTheCountAndARestartContinuesIt) {
    fresh_usage_dir();
    const std::string user = login_name();
    write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(user, 100, 5, "12/12/2026"));
    {
        Program program(fast_clock("2026-12-12 23:57:40"), test_name());
        const auto ticks = record_ticks(user, 8, 20s);
        ASSERT_EQ(stored_count(user), 8) << program.output();
        EXPECT_TRUE(day_becomes(user, "12/13/2026")) << "the new day with the carried count";
    }
    Program restart(fast_clock("2026-12-13 08:00:00"), test_name() + "-restart");
    record_ticks(user, 9, 20s);
    EXPECT_EQ(stored_count(user), 9) << "the count of the day went on" << restart.output();
}

TEST(MinuteTick, ARestartOnALaterDayStartsFromZeroAtTheFirstTick) {
    fresh_usage_dir();
    const std::string user = login_name();
    const std::string before = "[Nu-Morvane]\n" + user_lines(user, 30, 25, "12/11/2026");
    write_file(usage_file(), before);
    WindowWatch watch;
    Program program(fast_clock("2026-12-12 10:00:00"), test_name());
    const std::optional<WindowId> window = window_after_startup(watch, program);
    ASSERT_TRUE(window) << program.output();
    EXPECT_EQ(read_file(usage_file()), before) << "start-up writes nothing of the new day";
    record_ticks(user, 1, 20s);
    EXPECT_EQ(stored_count(user), 1);
    EXPECT_TRUE(day_becomes(user, "12/12/2026"));
    std::string events;
    for (const WindowEvent& e : watch.events(*window)) {
        events += std::to_string(e.kind) + "@" + std::to_string(static_cast<int>(e.at_ms)) + " ";
    }
    EXPECT_FALSE(is_viewable(*window)) << "1 of 30 minutes: no screen; events " << events;
}

// Two system accounts, each running its own copy at the same time with a fast clock.
class TwoUsers : public AccountTest {
  protected:
    TwoUsers() : AccountTest({kUsers[0], kUsers[1]}) {}

    // Starts the program as each account, the clock running 600 times fast.
    void start_both() {
        for (const auto& account : accounts_) {
            start(account, fast_clock("2026-12-12 10:00:00", 600),
                  test_name() + "-" + account.name());
        }
    }

    static constexpr const char* kUsers[] = {"nmtick1", "nmtick2"};
};

TEST_F(TwoUsers, KeepTheirOwnKeysInTheOneFileAndLoseNothing) {
    start_both();
    // x600: a tick every 100 ms for each copy, so their writes cross many times; 20
    // ticks stay under the default allowance of 30.
    std::map<std::string, int> highest;
    bool lost = false;
    std::string lost_what;
    wait_until(
        [&] {
            for (const char* name : kUsers) {
                const int count = stored_count(name);
                const bool allowance = stored(std::string(name) + " genehmigt").has_value();
                if (highest[name] > 0 && (count < highest[name] || !allowance)) {
                    lost = true;
                    lost_what = std::string(name) + ": " + read_file(usage_file());
                }
                highest[name] = std::max(highest[name], count);
            }
            return lost || (highest["nmtick1"] >= 20 && highest["nmtick2"] >= 20);
        },
        30s);
    EXPECT_FALSE(lost) << lost_what;
    for (const char* name : kUsers) {
        EXPECT_GE(highest[name], 20) << name << "\n" << read_file(usage_file());
        EXPECT_EQ(stored(std::string(name) + " genehmigt"), "30");
        EXPECT_EQ(stored(std::string(name) + " Datum"), "12/12/2026");
    }
}

// The parents' tool sets an allowance again and again while both copies write every
// 100 ms: its locked writes and theirs lose nothing of each other.
TEST_F(TwoUsers, AnAllowanceSetMeanwhileIsKeptAndNoKeyOfTheirsIsLost) {
    std::string start = "[Nu-Morvane]\n";
    for (const char* name : kUsers) {
        start += user_lines(name, 1000, 0, "12/12/2026");
    }
    write_file(usage_file(), start);
    start_both();

    std::map<std::string, int> highest;
    std::string lost;
    int sets = 0;
    std::string allowance = "1000";
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until && lost.empty()) {
        allowance = std::to_string(1000 + sets % 400);
        Program set({NM_ADMIN_PATH, "set", "nmtick1", allowance}, session_environment(),
                    test_name() + "-set");
        const std::optional<int> status = set.wait_exit(10s);
        ++sets;
        if (status != 0) lost = "set exited with " + std::to_string(status.value_or(-1));
        for (const char* name : kUsers) {
            const int count = stored_count(name);
            const bool keys = stored(std::string(name) + " Datum").has_value() &&
                              stored(std::string(name) + " genehmigt").has_value();
            if (count < highest[name] || !keys) lost = std::string(name) + " lost a key";
            highest[name] = std::max(highest[name], count);
        }
        if (stored("nmtick1 genehmigt") != allowance) lost = "the allowance set is not there";
        if (stored("nmtick2 genehmigt") != "1000") lost = "the other user's allowance changed";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(lost, "") << read_file(usage_file());
    EXPECT_GT(sets, 100);
    for (const char* name : kUsers) {
        EXPECT_GT(highest[name], 200) << name << " ticked on\n" << read_file(usage_file());
    }
    std::printf("allowance set %d times; counts %d and %d\n", sets, highest["nmtick1"],
                highest["nmtick2"]);
}

}  // namespace
}  // namespace nm::desktop_test
