// The time-over screen of the real program, brought up by its own minute tick: the clock
// runs 60 times fast under libfaketime, so a 60-second tick comes every real second.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr double kTwipsPerPixel = 15.0;  // the test display has 96 DPI

bool contains(const std::vector<std::string>& values, const std::string& wanted) {
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

bool has_kind(const std::vector<WindowEvent>& events, std::size_t from, WindowEvent::Kind kind) {
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].kind == kind) return true;
    }
    return false;
}

std::string describe(const std::vector<WindowEvent>& events, const std::vector<KeyEvent>& keys) {
    static const char* const names[] = {"Map",           "Unmap",   "Destroy",
                                        "HideRequested", "Managed", "Withdrawn"};
    std::string text;
    for (const WindowEvent& event : events) {
        text += std::to_string(event.order) + ":" + names[event.kind] + " ";
    }
    for (const KeyEvent& key : keys) text += std::to_string(key.order) + ":" + key.keysym + " ";
    return text;
}

class TimeOver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kLibFakeTime));
        fresh_usage_dir();
        // Already over the allowance today (the fake day, in the C locale's short date).
        const std::string user = login_name();
        write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(user, 30, 40, "12/12/2026"));
        const Environment env = fast_clock("2026-12-12 10:00:00");
        watch_ = std::make_unique<WindowWatch>();
        program_ = std::make_unique<Program>(
            env, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(wait_until(
            [&] {
                window_ = find_window(*watch_, program_->pid(), "Zeitbegrenzung");
                return window_ && is_viewable(*window_) && full_screen_and_above();
            },
            20s))
            << program_->output();
    }

    // Covering the monitor: full screen (which window managers stack above panels and
    // above other full-screen windows), maximised where the window manager keeps that
    // state as well, and above.
    bool full_screen_and_above() {
        const auto state = net_wm_state(*window_);
        return contains(state, "FULLSCREEN") && contains(state, "ABOVE");
    }

    std::unique_ptr<WindowWatch> watch_;
    std::unique_ptr<Program> program_;
    std::optional<WindowId> window_;
};

TEST_F(TimeOver, TheTickShowsTheScreenMaximisedTopmostAndFocused) {
    EXPECT_TRUE(wait_until([&] { return root_geometry(*window_) == screen_rect(); }, 5s));
    EXPECT_TRUE(wait_until([&] { return active_window() == *window_; }, 5s))
        << "active: " << active_window();
    EXPECT_TRUE(wait_until([&] { return input_focus() == *window_; }, 5s));
    EXPECT_GE(watch_->bells(), 1);

    // The tick's Alt+Tab reached the server while the window was still hidden, and the
    // window came up after it.
    const auto keys = watch_->key_presses();
    const auto tab = std::find_if(keys.begin(), keys.end(),
                                  [](const KeyEvent& key) { return key.keysym == "Tab"; });
    ASSERT_NE(tab, keys.end());
    ASSERT_NE(tab, keys.begin());
    EXPECT_EQ(std::prev(tab)->keysym, "Alt_L");
    // Judged by what the root window reports, which no watch misses: start-up's hide
    // request came before the Tab, the window manager held no showing of the window at
    // the Tab, and took the window on after it.
    int held_at_tab = 0;
    bool hidden_before_tab = false;
    bool managed_after_tab = false;
    for (const WindowEvent& event : watch_->events(*window_)) {
        const bool before = event.order < tab->order;
        if (event.kind == WindowEvent::HideRequested && before) hidden_before_tab = true;
        if (event.kind == WindowEvent::Managed && before) held_at_tab += 1;
        if (event.kind == WindowEvent::Managed && !before) managed_after_tab = true;
        if (event.kind == WindowEvent::Withdrawn && before) held_at_tab -= 1;
    }
    const std::string seen = describe(watch_->events(*window_), keys);
    EXPECT_TRUE(hidden_before_tab) << seen;
    EXPECT_EQ(held_at_tab, 0) << seen;
    EXPECT_TRUE(managed_after_tab) << seen;
    EXPECT_TRUE(contains(net_wm_state(*window_), "SKIP_TASKBAR"));
    EXPECT_GE(stored_count(login_name()), 41);
    EXPECT_NE(read_file(usage_file()).find(login_name() + " Datum=12/12/2026"), std::string::npos);

    // Painted: the dark blue background, and the yellow message centred on the screen.
    EXPECT_TRUE(message_centred(screen_rect(), "time_over"));
}

TEST_F(TimeOver, KeysOnTestschalterAndCloseRequestsLeaveItUp) {
    ASSERT_TRUE(wait_until([&] { return input_focus() == *window_; }, 5s));
    ASSERT_TRUE(watch_->next_bell(10s));  // a quiet second until the next tick
    const std::size_t seen = watch_->events(*window_).size();
    press_key("Return");
    press_key("space");
    press_key("KP_Enter");
    press_key("F4", {"Alt_L"});
    ASSERT_TRUE(watch_->next_bell(10s));
    const auto events = watch_->events(*window_);
    EXPECT_FALSE(has_kind(events, seen, WindowEvent::Unmap));
    EXPECT_FALSE(has_kind(events, seen, WindowEvent::Destroy));
    EXPECT_TRUE(is_viewable(*window_));
    EXPECT_TRUE(program_->running());
}

TEST_F(TimeOver, ItsButtonHidesItUntilTheNextTick) {
    ASSERT_TRUE(watch_->next_bell(10s));
    const std::size_t seen = watch_->events(*window_).size();
    // The centre of InOrdnung as the layout computes it.
    const Rect screen = screen_rect();
    const double w = screen.width * kTwipsPerPixel;
    const double h = screen.height * kTwipsPerPixel;
    const double left = w / 2 - 3480 / 2.0;
    const double top = h / 2 + 480 / 2.0;
    click_at(static_cast<int>((left + 3480 / 2.0) / kTwipsPerPixel),
             static_cast<int>((top + 480 / 2.0) / kTwipsPerPixel));
    ASSERT_TRUE(wait_until(
        [&] { return has_kind(watch_->events(*window_), seen, WindowEvent::Unmap); }, 5s));
    // The next tick brings it back.
    const std::size_t hidden = watch_->events(*window_).size();
    EXPECT_TRUE(wait_until(
        [&] { return has_kind(watch_->events(*window_), hidden, WindowEvent::Map); }, 10s));
    EXPECT_TRUE(program_->running());
}

TEST_F(TimeOver, MinimisedATickBringsItBackMaximised) {
    ASSERT_TRUE(watch_->next_bell(10s));
    const std::size_t seen = watch_->events(*window_).size();
    minimize_window(*window_);
    // Seen in the event log: the rest of the tick that just rang may restore it at once.
    ASSERT_TRUE(wait_until(
        [&] { return has_kind(watch_->events(*window_), seen, WindowEvent::Unmap); }, 5s))
        << describe(watch_->events(*window_), {});
    EXPECT_TRUE(wait_until(
        [&] {
            return is_viewable(*window_) && full_screen_and_above() &&
                   !contains(net_wm_state(*window_), "HIDDEN") &&
                   root_geometry(*window_) == screen_rect();
        },
        10s));
}

// A fatal error in a tick after the screen came up: the allowance at the top of the
// 32-bit range makes the tick overflow after ZeitAbgelaufen. The message shows above the
// topmost screen and ends the program; the file keeps what the tick wrote before.
TEST(TimeOverFatal, TheMessageShowsAboveTheScreenAndEndsTheProgram) {
    ASSERT_TRUE(std::filesystem::exists(kLibFakeTime));
    fresh_usage_dir();
    const std::string user = login_name();
    write_file(usage_file(),
               "[Nu-Morvane]\n" + user_lines(user, 2147483646, 2147483646, "12/12/2026"));
    const Environment env = fast_clock("2026-12-12 10:00:00");
    WindowWatch watch;
    Program program(env, "fatal_tick");

    std::optional<WindowId> window;
    std::optional<WindowId> message;
    ASSERT_TRUE(wait_until(
        [&] {
            window = find_window(watch, program.pid(), "Zeitbegrenzung");
            if (window && is_viewable(*window)) {
                message = find_other_viewable(watch, program.pid(), *window);
            }
            return message.has_value();
        },
        20s))
        << program.output();
    EXPECT_TRUE(
        wait_until([&] { return stacking_position(*message) > stacking_position(*window); }, 5s))
        << "message below the screen";
    EXPECT_TRUE(is_viewable(*window)) << "the screen stays up under the message";
    screenshot("fatal_in_tick");

    const auto status = program.dismiss_and_wait(*message, 10s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(read_file(usage_file()).find(user + " Dauer=2147483647"), std::string::npos);
}

}  // namespace
}  // namespace nm::desktop_test
