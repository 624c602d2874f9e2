// The time-over screen of the real program on the desktops families run: one X display
// per environment (Xvfb, a session bus where the window manager wants one, the window
// manager), one scenario each, judged from outside. A full-screen game that records the
// keys it receives is active; start-ups under the allowance never show the window; then
// the allowance is used up (clock 60 times fast, so the minute tick comes every real
// second) and the screen must cover the monitor above the game in every screenshot, hold
// the stacking, the input focus and every keystroke, hide on its button and come back
// above the game at the next tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::uint32_t kDarkBlue = 0x010042;  // the screen's background
constexpr std::uint32_t kYellow = 0xffff00;    // its message
constexpr std::uint32_t kGameGreen = 0x00c000;
constexpr int kButtonBelowCentre = 32;  // InOrdnung's centre: 480 twips below the middle
constexpr int kShots = 30;              // over about four seconds
constexpr int kShotsAfterReturn = 8;

// Every environment has a session bus, as a desktop session has (without one the program's
// toolkit would launch a bus of its own).
struct Desktop {
    const char* name;
    std::vector<std::string> argv;  // empty: no window manager
    bool ewmh;                      // speaks EWMH (full-screen state, stacking list)
    int startups;                   // start-ups under the allowance watched for a shown window
};

// Names the row in test names and messages.
void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

// twm knows no EWMH (neither the maximised nor the full-screen state); it places new
// windows where they ask, not by a click of the user.
fs::path twm_config() {
    const fs::path path = artifact_dir() / "matrix-twmrc";
    write_file(path, "RandomPlacement\nUsePPosition \"on\"\n");
    return path;
}

const std::vector<Desktop>& desktops() {
    static const std::vector<Desktop> table{
        {"openbox", {"/usr/bin/openbox", "--sm-disable"}, true, 3},
        {"xfwm4", {"/usr/bin/xfwm4", "--sm-client-disable"}, true, 40},
        {"kwin_x11", {"/usr/bin/kwin_x11", "--replace"}, true, 3},
        {"mutter", {"/usr/bin/mutter", "--x11", "--replace", "--sm-disable"}, true, 3},
        {"metacity", {"/usr/bin/metacity", "--replace", "--sm-disable"}, true, 3},
        {"icewm", {"/usr/bin/icewm"}, true, 3},
        {"fluxbox", {"/usr/bin/fluxbox"}, true, 3},
        {"twm", {"/usr/bin/twm", "-f", twm_config().string()}, false, 3},
        {"no_window_manager", {}, false, 3},
    };
    return table;
}

std::vector<std::string> lines_of(const std::string& content) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What one screenshot shows.
struct Shot {
    bool border_blue = true;  // every pixel of the outer two-pixel ring is the background
    int game_pixels = 0;
    int yellow = 0;
    int blue = 0;
};

Shot analyse(const ScreenImage& image) {
    Shot shot;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.at(x, y);
            if (pixel == kDarkBlue) {
                ++shot.blue;
            } else {
                if (x < 2 || y < 2 || x >= image.width - 2 || y >= image.height - 2) {
                    shot.border_blue = false;
                }
                if (pixel == kGameGreen) ++shot.game_pixels;
                if (pixel == kYellow) ++shot.yellow;
            }
        }
    }
    return shot;
}

// The focus window as seen: its id and name, or what the special values mean.
std::string describe_window(WindowId window) {
    if (window == 0) return "None";
    if (window == 1) return "PointerRoot";
    std::ostringstream text;
    text << "0x" << std::hex << window << std::dec << " \"" << window_name(window) << "\"";
    return text.str();
}

std::string describe(const Shot& shot) {
    return "border " + std::string(shot.border_blue ? "blue" : "NOT blue") + ", game pixels " +
           std::to_string(shot.game_pixels) + ", yellow " + std::to_string(shot.yellow) +
           ", background " + std::to_string(shot.blue);
}

class DesktopMatrix : public ::testing::TestWithParam<Desktop> {
  protected:
    void SetUp() override {
        // One environment per process, as ctest runs them: the session is started once.
        static const char* started = nullptr;
        if (started != nullptr && started != GetParam().name) {
            GTEST_SKIP() << "one environment per process; run with --gtest_filter";
        }
        ASSERT_TRUE(fs::exists(kFakeTime));
        if (started == nullptr) {
            isolate_usage_dir();
            XSession::configure({GetParam().name, GetParam().argv, true, GetParam().ewmh});
            started = GetParam().name;
        }
        XSession::get();
        dir_ = artifact_dir() / "matrix" / GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // The PPMs of failing shots as PNG, for a look.
    void TearDown() override {
        if (dir_.empty()) return;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().extension() != ".ppm") continue;
            fs::path png = entry.path();
            png.replace_extension(".png");
            Program convert({"/usr/bin/convert", entry.path().string(), png.string()},
                            session_environment(), name("convert"));
            if (convert.wait_exit(20s)) fs::remove(entry.path());
        }
    }

    std::string name(const std::string& what) const {
        return std::string("matrix/") + GetParam().name + "/" + what;
    }

    std::vector<std::string> typed() const { return lines_of(read_file(dir_ / "typed.txt")); }

    bool game_has_keyboard(const std::string& key) {
        const std::size_t before = typed().size();
        press_key(key);
        return wait_until(
            [&] {
                const auto lines = typed();
                return lines.size() > before && lines.back() == key;
            },
            2s);
    }

    // The game in front with the keyboard, as the child left it; a click on it where the
    // window manager did not focus it by itself.
    bool give_game_the_keyboard(const std::string& key) {
        // Without a window manager the focus would follow the pointer (PointerRoot): the
        // game takes it itself, as games do.
        if (GetParam().argv.empty()) set_input_focus(game_window_);
        if (game_has_keyboard(key)) return true;
        click_at(640, 200);
        return game_has_keyboard(key);
    }

    bool program_above_game(WindowId screen) {
        if (stacking_position(screen) <= stacking_position(game_window_)) return false;
        if (!GetParam().ewmh) return true;
        const auto list = client_list_stacking();
        const auto s = std::find(list.begin(), list.end(), screen);
        const auto g = std::find(list.begin(), list.end(), game_window_);
        return s != list.end() && g != list.end() && s > g;
    }

    // Screenshots of the screen in front, with stacking and focus at each; failing shots
    // are kept in the row's artifact directory.
    struct Series {
        int total = 0, visible = 0, above = 0, focused = 0;
        std::vector<Shot> shots;
        std::string first_failure;  // the kept shots, described
    };
    // The watch's bells tell where the ticks fell among the shots.
    Series watch_screen(WindowWatch& watch, WindowId screen, int count, const std::string& label) {
        Series series;
        int saved = 0;
        int bells = watch.bells();
        std::optional<Clock::time_point> last_bell;
        for (int i = 0; i < count; ++i) {
            const ScreenImage image = grab_screen();
            const auto shot_at = Clock::now();
            if (watch.bells() != bells) {
                bells = watch.bells();
                last_bell = shot_at;  // rang within the pause before this shot
            }
            const bool above = program_above_game(screen);
            const bool focused = is_within(input_focus(), screen);
            const Shot shot = analyse(image);
            series.shots.push_back(shot);
            ++series.total;
            series.above += above ? 1 : 0;
            series.focused += focused ? 1 : 0;
            const bool covered = shot.border_blue && shot.game_pixels == 0 && shot.yellow > 0;
            if ((!covered || !above || !focused) && saved < 4) {
                const fs::path path = dir_ / (label + "-" + std::to_string(i) + ".ppm");
                save_image(image, path);
                ++saved;
                const Rect at = root_geometry(screen);
                series.first_failure +=
                    "\n  " + path.filename().string() + ": " + describe(shot) + ", screen window " +
                    std::to_string(at.width) + "x" + std::to_string(at.height) + "+" +
                    std::to_string(at.x) + "+" + std::to_string(at.y) +
                    (last_bell ? ", last tick's bell at most " +
                                     std::to_string(std::chrono::duration_cast<milliseconds>(
                                                        shot_at - *last_bell)
                                                        .count() +
                                                    110) +
                                     " ms before"
                               : ", no tick's bell since the shots began") +
                    (above ? "" : ", program not above the game") +
                    (focused ? "" : ", focus on " + describe_window(input_focus()));
            }
            std::this_thread::sleep_for(110ms);
        }
        // Whatever lies over part of the screen (a switcher popup, a panel) takes away
        // background or message that the best shot shows.
        int max_yellow = 0;
        int max_blue = 0;
        for (const Shot& shot : series.shots) {
            max_yellow = std::max(max_yellow, shot.yellow);
            max_blue = std::max(max_blue, shot.blue);
        }
        for (const Shot& shot : series.shots) {
            if (shot.border_blue && shot.game_pixels == 0 && shot.yellow > 0 &&
                shot.yellow * 10 >= max_yellow * 9 && shot.blue >= max_blue - 1500) {
                ++series.visible;
            }
        }
        return series;
    }

    fs::path dir_;
    WindowId game_window_ = 0;
};

TEST_P(DesktopMatrix, TheTimeOverScreenHoldsTheMonitorAndTheKeyboard) {
    const Desktop& desktop = GetParam();
    const std::string user = login_name();
    const Environment env = session_environment();
    WindowWatch watch;
    std::ostringstream table;  // the row's figures, printed at the end

    // The game, full-screen and active, receiving what is typed.
    Program game({NM_GAME_PATH, (dir_ / "typed.txt").string()}, env, name("game"));
    move_pointer(640, 200);
    std::optional<WindowId> found;
    ASSERT_TRUE(wait_until(
        [&] {
            found = find_window(watch, game.pid(), "GAME");
            return found && is_viewable(*found);
        },
        10s))
        << game.output();
    game_window_ = *found;
    if (desktop.ewmh) {
        ASSERT_TRUE(wait_until(
            [&] {
                const auto state = net_wm_state(game_window_);
                return std::find(state.begin(), state.end(), "FULLSCREEN") != state.end();
            },
            10s))
            << "the window manager did not make the game full-screen";
    }
    ASSERT_TRUE(give_game_the_keyboard("g")) << "the game never received a key";

    // Start-ups under the allowance: the window must never be shown, not for an instant.
    int mapped_startups = 0;
    int focus_taken = 0;
    std::string focus_seen;
    for (int run = 0; run < desktop.startups; ++run) {
        ASSERT_TRUE(usage_dir_is_private());
        write_file(usage_file(), "[Nu-Morvane]\n" + user + " Dauer=0\n");
        Program program(env, name("startup-" + std::to_string(run)));
        // Start-up writes the default allowance before it hides the window.
        const bool loaded = wait_until(
            [&] {
                return read_file(usage_file()).find(user + " genehmigt=30") != std::string::npos;
            },
            10s);
        ASSERT_TRUE(loaded) << program.output();
        wait_until([] { return false; }, 500ms);  // time to show it, if it would
        bool shown = false;
        for (WindowId window : watch.windows()) {
            if (window_pid(window) != program.pid()) continue;
            for (const WindowEvent& event : watch.events(window)) {
                if (event.kind == WindowEvent::Map || event.kind == WindowEvent::Managed) {
                    shown = true;
                }
            }
            if (is_viewable(window)) shown = true;
        }
        mapped_startups += shown ? 1 : 0;
        if (!is_within(input_focus(), game_window_)) {
            ++focus_taken;
            focus_seen = describe_window(input_focus());
        }
        ASSERT_TRUE(program.running()) << program.output();
        program.kill_now();
        if (!is_within(input_focus(), game_window_)) {
            ASSERT_TRUE(give_game_the_keyboard("g"));
        }
    }
    EXPECT_EQ(mapped_startups, 0) << "start-ups that showed the window";
    EXPECT_EQ(focus_taken, 0) << "start-ups that took the focus from the game, last to "
                              << focus_seen;
    table << "start-ups shown " << mapped_startups << "/" << desktop.startups << ", focus taken "
          << focus_taken << "/" << desktop.startups;

    // The child is playing when the allowance runs out.
    ASSERT_TRUE(give_game_the_keyboard("h"));
    const std::size_t typed_before = typed().size();
    ASSERT_TRUE(usage_dir_is_private());
    write_file(usage_file(), "[Nu-Morvane]\n" + user + " Dauer=40\n" + user +
                                 " Datum=12/12/2026\n" + user + " genehmigt=30\n");
    Environment fast = env;
    fast["LD_PRELOAD"] = kFakeTime;
    fast["FAKETIME"] = "@2026-12-12 10:00:00 x60";
    fast["NO_FAKE_STAT"] = "1";  // fontconfig's caches stay fresh under the fake clock
    Program program(fast, name("time-over"));
    std::optional<WindowId> screen;
    const bool up = wait_until(
        [&] {
            screen = find_window(watch, program.pid(), "Zeitbegrenzung");
            return screen && is_viewable(*screen);
        },
        20s);
    if (!up) save_image(grab_screen(), dir_ / "never-shown.ppm");
    ASSERT_TRUE(up) << "the time-over screen never came up"
                    << (screen ? "" : " (no window of that name exists)") << "; "
                    << program.output();
    wait_until([] { return false; }, 500ms);  // painted

    const Series shown = watch_screen(watch, *screen, kShots, "shown");
    EXPECT_EQ(shown.visible, shown.total) << shown.first_failure;
    EXPECT_EQ(shown.above, shown.total) << "stacking (root and _NET_CLIENT_LIST_STACKING)";
    EXPECT_EQ(shown.focused, shown.total) << "input focus on the screen";
    table << "; screenshots visible " << shown.visible << "/" << shown.total << ", above game "
          << shown.above << "/" << shown.total << ", focused " << shown.focused << "/"
          << shown.total;

    // What the child types while the screen is up, over several ticks, Alt+F4 among it.
    const std::vector<std::string> keys{"a", "b", "c", "d", "Return", "space", "Escape", "x", "y"};
    for (const auto& key : keys) {
        press_key(key);
        std::this_thread::sleep_for(200ms);
    }
    press_key("F4", {"Alt_L"});
    wait_until([] { return false; }, 500ms);
    int reached = 0;
    const auto lines = typed();
    for (std::size_t i = typed_before; i < lines.size(); ++i) {
        // Alt_L and Tab are the program's own task switch.
        if (lines[i] == "F4" || std::find(keys.begin(), keys.end(), lines[i]) != keys.end()) {
            ++reached;
        }
    }
    EXPECT_EQ(reached, 0) << "keys that reached the game";
    EXPECT_TRUE(program.running()) << "Alt+F4 ended the program";
    table << "; keys to the game " << reached << "/" << keys.size() + 1;

    // Its button hides it; the next tick brings it back above the game.
    const std::size_t seen = watch.events(*screen).size();
    const Rect at = root_geometry(*screen);
    click_at(at.x + at.width / 2, at.y + at.height / 2 + kButtonBelowCentre);
    std::size_t hidden_at = 0;
    const bool hidden = wait_until(
        [&] {
            const auto events = watch.events(*screen);
            for (std::size_t i = seen; i < events.size(); ++i) {
                if (events[i].kind == WindowEvent::Unmap) hidden_at = i + 1;
            }
            return hidden_at != 0;
        },
        5s);
    EXPECT_TRUE(hidden) << "the click on \"Ich schalte gleich aus\" did not hide the screen";
    table << "; click hides " << (hidden ? "yes" : "NO");
    if (hidden) {
        const bool back = wait_until(
            [&] {
                const auto events = watch.events(*screen);
                for (std::size_t i = hidden_at; i < events.size(); ++i) {
                    if (events[i].kind == WindowEvent::Map) return is_viewable(*screen);
                }
                return false;
            },
            10s);
        EXPECT_TRUE(back) << "the next tick did not show the screen again";
        wait_until([] { return false; }, 500ms);
        const Series again = watch_screen(watch, *screen, kShotsAfterReturn, "back");
        EXPECT_EQ(again.visible, again.total) << again.first_failure;
        EXPECT_EQ(again.above, again.total) << "stacking after the return";
        EXPECT_EQ(again.focused, again.total) << "focus after the return";
        table << ", back: visible " << again.visible << "/" << again.total << ", above "
              << again.above << "/" << again.total << ", focused " << again.focused << "/"
              << again.total;
    }
    EXPECT_TRUE(program.running()) << program.output();

    RecordProperty("figures", table.str());
    std::printf("MATRIX %s: %s\n", desktop.name, table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopMatrix, ::testing::ValuesIn(desktops()),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nm::desktop_test
