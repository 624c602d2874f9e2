// The real program started with Qt's own command-line options, as an edited autostart
// line could start it: none of them may take effect. The clock runs 60 times fast under
// libfaketime and the stored count is over the allowance, so the first tick (a real
// second after start) brings up the time-over screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::uint32_t kDarkBlue = 0x010042;

bool contains(const std::vector<std::string>& values, const std::string& wanted) {
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

TEST(CommandLine, QtOptionsChangeNothing) {
    ASSERT_TRUE(std::filesystem::exists(kFakeTime));
    fresh_usage_dir();
    const std::string user = login_name();
    write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(user, 30, 40, "12/12/2026"));
    // A style sheet that would paint every widget red if Qt read it.
    const auto sheet = artifact_dir() / "red.qss";
    write_file(sheet, "* { background: #ff0000; color: #ff0000; }\n");

    Environment env = session_environment();
    env["LD_PRELOAD"] = kFakeTime;
    env["FAKETIME"] = "@2026-12-12 10:00:00 x60";
    env["NO_FAKE_STAT"] = "1";
    WindowWatch watch;
    // Each option would, taken by Qt: run without any screen (offscreen), connect to a
    // display that does not exist (and abort), place and size the window, restyle it or
    // mirror its layout.
    Program program(env, "qt_options",
                    {"-platform", "offscreen", "-display", ":65000", "-qwindowgeometry",
                     "120x90+7+9", "-style", "windows", "-stylesheet", sheet.string(), "-reverse"});

    // On this X display, full screen and topmost at the first tick.
    std::optional<WindowId> window;
    ASSERT_TRUE(wait_until(
        [&] {
            window = find_window(watch, program.pid(), "Zeitbegrenzung");
            if (!window || !is_viewable(*window)) return false;
            const auto state = net_wm_state(*window);
            return contains(state, "FULLSCREEN") && contains(state, "ABOVE") &&
                   root_geometry(*window) == screen_rect();
        },
        20s))
        << program.output();
    // The screen's own dark blue, not the style sheet's red.
    EXPECT_TRUE(wait_until([] { return count_pixels({0, 0, 8, 8}, kDarkBlue) == 64; }, 5s));
    screenshot("qt_options");
    EXPECT_TRUE(program.running());
    EXPECT_NE(program.output().find("Das Programm kennt keine Argumente; sie werden ignoriert."),
              std::string::npos)
        << program.output();
}

}  // namespace
}  // namespace nm::desktop_test
