// The real program at start-up: on a private display with a window manager, with the
// test build's usage directory.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

// Splits content at newlines with getline and drops a trailing carriage return from each line, so
// files written with CRLF endings compare equal to plain strings; a last line without a newline is
// still returned, and empty content yields no lines.
std::vector<std::string> lines_of(const std::string& content) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Matches whole lines only, so wanted "x genehmigt=30" does not match a line "x genehmigt=300";
// for content "a\r\nb", both "a" and "b" match.
bool has_line(const std::string& content, const std::string& wanted) {
    for (const auto& line : lines_of(content)) {
        if (line == wanted) return true;
    }
    return false;
}

// Returns the index of the first event of the given kind in recorded order, or nullopt when none
// was recorded; callers here only test for presence.
std::optional<std::size_t> first_of(const std::vector<WindowEvent>& events,
                                    WindowEvent::Kind kind) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == kind) return i;
    }
    return std::nullopt;
}

// Starts from an empty usage directory, so the program itself must create the file with the
// section header and an allowance of 30 for the login name.
TEST(Startup, FirstRunWritesTheDefaultAllowanceAndEndsHidden) {
    fresh_usage_dir();
    WindowWatch watch;
    const auto started = Clock::now();
    Program program(session_environment(), "first_run");

    std::optional<WindowId> window;
    ASSERT_TRUE(wait_until(
        [&] { return (window = find_window(watch, program.pid(), "Zeitbegrenzung")).has_value(); },
        10s))
        << program.output();

    // The last step of start-up hides the window.
    ASSERT_TRUE(wait_until(
        [&] { return first_of(watch.events(*window), WindowEvent::HideRequested).has_value(); },
        10s))
        << "start-up never hid the window; output: " << program.output();
    // Measured from just before the program started until the hide request was seen, polling delay
    // included, and recorded as a test property for the report.
    const auto startup_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    RecordProperty("startup_ms", static_cast<int>(startup_ms));

    EXPECT_TRUE(has_line(read_file(usage_file()), login_name() + " genehmigt=30"))
        << read_file(usage_file());
    EXPECT_TRUE(has_line(read_file(usage_file()), "[Nu-Morvane]"));

    // Start-up places the window topmost (showing it) before it hides it, but it never
    // puts it on the screen meanwhile: the window manager never takes it on.
    wait_until([] { return false; }, 300ms);
    // Checked only after the 300 ms pause, so a late map has time to show up.
    EXPECT_FALSE(is_viewable(*window));
    const auto events = watch.events(*window);
    const auto count = [&](WindowEvent::Kind kind) {
        return std::count_if(events.begin(), events.end(),
                             [&](const WindowEvent& e) { return e.kind == kind; });
    };
    // A Map or Managed event would mean the brief topmost placement reached the server or the
    // window manager.
    EXPECT_EQ(count(WindowEvent::Map), 0);
    EXPECT_EQ(count(WindowEvent::Managed), 0);
    EXPECT_TRUE(program.running());
}

TEST(Startup, BadStoredCountShowsTheFatalMessageAndLeavesTheFileAlone) {
    fresh_usage_dir();
    // The non-numeric Dauer value is the bad stored count; the exact content is kept for a
    // byte-for-byte comparison at the end.
    const std::string content = "[Nu-Morvane]\r\n" + login_name() + " Dauer=abc\r\n";
    write_file(usage_file(), content);
    WindowWatch watch;
    Program program(session_environment(), "bad_count");

    std::optional<WindowId> window;
    std::optional<WindowId> message;
    ASSERT_TRUE(wait_until(
        [&] {
            window = find_window(watch, program.pid(), "Zeitbegrenzung");
            // The message is any other viewable window of the same process, and polling goes on
            // until it appears.
            if (window) message = find_other_viewable(watch, program.pid(), *window);
            return message.has_value();
        },
        10s))
        << program.output();
    EXPECT_EQ(window_name(*message), "Nu-Morvane");
    // The count is read before the window is ever placed.
    EXPECT_TRUE(watch.events(*window).empty());
    EXPECT_TRUE(program.running()) << "the message waits for the user";
    screenshot("fatal_message");

    const auto status = program.dismiss_and_wait(*message, 10s);
    ASSERT_TRUE(status.has_value()) << "still running after the message was dismissed";
    // WTERMSIG is read only when WIFEXITED fails, which is exactly when this message is printed.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
    // The file must be byte-for-byte unchanged, CRLF endings included: the failed read must not
    // rewrite it.
    EXPECT_EQ(read_file(usage_file()), content);
}

TEST(Startup, WithoutAUsableDisplayItSaysSoAndFails) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
    };
    // One case leaves DISPLAY unset; the other sets it to a display that its case name calls
    // unreachable.
    const Case cases[] = {{"no_display", std::nullopt}, {"unreachable_display", ":4711"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from scratch, so the DISPLAY of the test session cannot leak into either case.
        Environment env{{"PATH", "/usr/bin:/bin"},
                        {"HOME", "/tmp"},
                        {"USER", login_name()},
                        {"LANG", "C.UTF-8"}};
        if (c.display) env["DISPLAY"] = *c.display;
        Program program(env, c.name);
        // No dialog is expected here, so the program must exit on its own within 10 s.
        const auto status = program.wait_exit(10s);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_NE(WEXITSTATUS(*status), 0);
        EXPECT_NE(program.output().find("Anzeige"), std::string::npos) << program.output();
    }
}

}  // namespace
}  // namespace nm::desktop_test
