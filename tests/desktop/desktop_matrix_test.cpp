// The time-over screen of the real program on the desktops families run: one X display
// per environment (Xvfb, a session bus where the window manager wants one, the window
// manager), one scenario each, judged from outside. A full-screen game that records the
// keys it receives is active; start-ups under the allowance never show the window; then
// the allowance is used up (clock 60 times fast, so the minute tick comes every real
// second) and the screen must cover the monitor above the game in every screenshot, hold
// the stacking, the input focus and every keystroke, hide on its button and come back
// above the game at the next tick.
// A second scenario moves the desktop under the screen while it is up: a pager switches
// the workspace, the window manager is replaced, it dies and is started again, and a game
// the window manager never sees (override-redirect) lies over the monitor. By the next
// tick the screen must be in front again, focused, and keep every key from the game.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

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

// What moves under the screen while it is up.
enum class Move {
    WorkspaceSwitch,  // a pager switches to the second workspace (wmctrl -s 1)
    UnmanagedGame,    // the game is an override-redirect window over the monitor, no grab
    Replace,          // another instance takes over (--replace)
    DeathAndRestart,  // the window manager is killed, a tick shows the screen, it comes back
};

const char* move_name(Move move) {
    switch (move) {
        case Move::WorkspaceSwitch:
            return "workspace-switch";
        case Move::UnmanagedGame:
            return "unmanaged-game";
        case Move::Replace:
            return "replace";
        case Move::DeathAndRestart:
            return "death-and-restart";
    }
    return "?";
}

// Every environment has a session bus, as a desktop session has (without one the program's
// toolkit would launch a bus of its own).
struct Desktop {
    const char* name;
    std::vector<std::string> argv;  // empty: no window manager
    bool ewmh;                      // speaks EWMH (full-screen state, stacking list)
    int startups;                   // start-ups under the allowance watched for a shown window
    std::vector<Move> moves;        // those tried under it, in this order
    // The window manager's environment for the moves, beyond the session's.
    std::vector<std::string> moves_env = {};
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

// The moves apply where the window manager has them: fluxbox cannot be replaced, twm has
// no workspaces a pager could switch (no EWMH), without a window manager only an
// override-redirect game can lie over the screen. Under xfwm4 the override-redirect game
// comes last: in one run of seven the game then had the focus but not the keys at the
// start of the next move (cause not found).
const std::vector<Desktop>& desktops() {
    using enum Move;
    const std::vector<Move> all{WorkspaceSwitch, UnmanagedGame, Replace, DeathAndRestart};
    static const std::vector<Desktop> table{
        {"openbox", {"/usr/bin/openbox", "--sm-disable"}, true, 3, all},
        {"xfwm4",
         {"/usr/bin/xfwm4", "--sm-client-disable"},
         true,
         40,
         {WorkspaceSwitch, Replace, DeathAndRestart, UnmanagedGame}},
        // Replaced while it composites on Xvfb's software GL, kwin fails an assertion of
        // its GL loader; its crash handler then starts it again, and that copy fights the
        // replacement and outlives the test (on the next test's display, should that get
        // the same number). Without compositing it hands over cleanly.
        {"kwin_x11", {"/usr/bin/kwin_x11", "--replace"}, true, 3, all, {"KWIN_COMPOSE=N"}},
        {"mutter", {"/usr/bin/mutter", "--x11", "--replace", "--sm-disable"}, true, 3, all},
        {"metacity", {"/usr/bin/metacity", "--replace", "--sm-disable"}, true, 3, all},
        {"icewm", {"/usr/bin/icewm"}, true, 3, all},
        {"fluxbox", {"/usr/bin/fluxbox"}, true, 3, {}},
        {"twm", {"/usr/bin/twm", "-f", twm_config().string()}, false, 3, {}},
        {"no_window_manager", {}, false, 3, {}},
    };
    return table;
}

std::vector<Desktop> desktops_with_moves() {
    std::vector<Desktop> rows;
    for (const Desktop& desktop : desktops()) {
        if (!desktop.moves.empty()) rows.push_back(desktop);
    }
    return rows;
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
    // area: the artifact folder's name, one per scenario (ctest runs them side by side).
    explicit DesktopMatrix(const char* area = "matrix") : area_(area) {}

    // The window manager as this scenario starts it.
    virtual std::vector<std::string> window_manager_argv() const { return GetParam().argv; }

    void SetUp() override {
        // One environment per process, as ctest runs them: the session is started once.
        static const char* started = nullptr;
        if (started != nullptr && started != GetParam().name) {
            GTEST_SKIP() << "one environment per process; run with --gtest_filter";
        }
        ASSERT_TRUE(fs::exists(kFakeTime));
        if (started == nullptr) {
            isolate_usage_dir();
            // Logs named per scenario: ctest may run both of an environment side by side.
            XSession::configure({std::string(area_) + "-" + GetParam().name, window_manager_argv(),
                                 true, GetParam().ewmh});
            started = GetParam().name;
        }
        XSession::get();
        dir_ = artifact_dir() / area_ / GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        keys_file_ = dir_ / "typed.txt";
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
        return std::string(area_) + "/" + GetParam().name + "/" + what;
    }

    std::vector<std::string> typed() const { return lines_of(read_file(keys_file_)); }

    // How many of the keys reached the game since it had typed_before lines.
    int keys_reaching_game(std::size_t typed_before, const std::vector<std::string>& keys) const {
        int reached = 0;
        const auto lines = typed();
        for (std::size_t i = typed_before; i < lines.size(); ++i) {
            if (std::find(keys.begin(), keys.end(), lines[i]) != keys.end()) ++reached;
        }
        return reached;
    }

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

    // The game, full-screen and shown; an override-redirect one takes the focus itself.
    void start_game(WindowWatch& watch, const std::string& label, bool unmanaged,
                    std::unique_ptr<Program>& game) {
        keys_file_ = dir_ / (label + "-typed.txt");
        std::vector<std::string> argv{NM_GAME_PATH, keys_file_.string()};
        if (unmanaged) argv.emplace_back("--override-redirect");
        game = std::make_unique<Program>(argv, session_environment(), name(label));
        move_pointer(640, 200);
        std::optional<WindowId> found;
        ASSERT_TRUE(wait_until(
            [&] {
                found = find_window(watch, game->pid(), "GAME");
                return found && is_viewable(*found);
            },
            10s))
            << game->output();
        game_window_ = *found;
        game_unmanaged_ = unmanaged;
        if (GetParam().ewmh && !unmanaged) {
            ASSERT_TRUE(wait_until(
                [&] {
                    const auto state = net_wm_state(game_window_);
                    return std::find(state.begin(), state.end(), "FULLSCREEN") != state.end();
                },
                10s))
                << "the window manager did not make the game full-screen";
        }
    }

    // The program started with the user count-30 minutes over the allowance of 30, its
    // clock `speed` times fast (60: the minute tick every real second); waits until the
    // screen is up and painted.
    void start_time_over(WindowWatch& watch, const std::string& label, int count,
                         std::unique_ptr<Program>& program, int speed = 60) {
        const std::string user = login_name();
        ASSERT_TRUE(usage_dir_is_private());
        write_file(usage_file(), "[Nu-Morvane]\n" + user + " Dauer=" + std::to_string(count) +
                                     "\n" + user + " Datum=12/12/2026\n" + user +
                                     " genehmigt=30\n");
        Environment fast = session_environment();
        fast["LD_PRELOAD"] = kFakeTime;
        fast["FAKETIME"] = "@2026-12-12 10:00:00 x" + std::to_string(speed);
        fast["NO_FAKE_STAT"] = "1";  // fontconfig's caches stay fresh under the fake clock
        program = std::make_unique<Program>(fast, name(label));
        std::optional<WindowId> screen;
        const bool up = wait_until(
            [&] {
                screen = find_window(watch, program->pid(), "Zeitbegrenzung");
                return screen && is_viewable(*screen);
            },
            20s);
        if (!up) save_image(grab_screen(), dir_ / (label + "-never-shown.ppm"));
        ASSERT_TRUE(up) << "the time-over screen never came up"
                        << (screen ? "" : " (no window of that name exists)") << "; "
                        << program->output();
        screen_ = *screen;
        wait_until([] { return false; }, 500ms);  // painted
    }

    // A click on "Ich schalte gleich aus" hides the screen: the index after its unmap
    // among the window's events, 0 if it stayed.
    std::size_t click_hides(WindowWatch& watch) {
        const std::size_t seen = watch.events(screen_).size();
        const Rect at = root_geometry(screen_);
        click_at(at.x + at.width / 2, at.y + at.height / 2 + kButtonBelowCentre);
        std::size_t hidden_at = 0;
        wait_until(
            [&] {
                const auto events = watch.events(screen_);
                for (std::size_t i = seen; i < events.size(); ++i) {
                    if (events[i].kind == WindowEvent::Unmap) hidden_at = i + 1;
                }
                return hidden_at != 0;
            },
            5s);
        return hidden_at;
    }

    bool program_above_game(WindowId screen) {
        if (stacking_position(screen) <= stacking_position(game_window_)) return false;
        // The window manager lists only the windows it manages.
        if (!GetParam().ewmh || game_unmanaged_) return true;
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

    const char* area_;
    fs::path dir_;
    fs::path keys_file_;  // what the current game received
    WindowId game_window_ = 0;
    bool game_unmanaged_ = false;
    WindowId screen_ = 0;
};

TEST_P(DesktopMatrix, TheTimeOverScreenHoldsTheMonitorAndTheKeyboard) {
    const Desktop& desktop = GetParam();
    const std::string user = login_name();
    const Environment env = session_environment();
    WindowWatch watch;
    std::ostringstream table;  // the row's figures, printed at the end

    // The game, full-screen and active, receiving what is typed.
    std::unique_ptr<Program> game;
    ASSERT_NO_FATAL_FAILURE(start_game(watch, "game", false, game));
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
    std::unique_ptr<Program> program;
    ASSERT_NO_FATAL_FAILURE(start_time_over(watch, "time-over", 40, program));

    const Series shown = watch_screen(watch, screen_, kShots, "shown");
    EXPECT_EQ(shown.visible, shown.total) << shown.first_failure;
    EXPECT_EQ(shown.above, shown.total) << "stacking (root and _NET_CLIENT_LIST_STACKING)";
    EXPECT_EQ(shown.focused, shown.total) << "input focus on the screen";
    table << "; screenshots visible " << shown.visible << "/" << shown.total << ", above game "
          << shown.above << "/" << shown.total << ", focused " << shown.focused << "/"
          << shown.total;

    // What the child types while the screen is up, over several ticks, Alt+F4 among it.
    // (Alt_L and Tab are the program's own task switch.)
    std::vector<std::string> keys{"a", "b", "c", "d", "Return", "space", "Escape", "x", "y"};
    for (const auto& key : keys) {
        press_key(key);
        std::this_thread::sleep_for(200ms);
    }
    press_key("F4", {"Alt_L"});
    keys.emplace_back("F4");
    wait_until([] { return false; }, 500ms);
    const int reached = keys_reaching_game(typed_before, keys);
    EXPECT_EQ(reached, 0) << "keys that reached the game";
    EXPECT_TRUE(program->running()) << "Alt+F4 ended the program";
    table << "; keys to the game " << reached << "/" << keys.size();

    // Its button hides it; the next tick brings it back above the game.
    const std::size_t hidden_at = click_hides(watch);
    EXPECT_NE(hidden_at, 0U) << "the click on \"Ich schalte gleich aus\" did not hide the screen";
    table << "; click hides " << (hidden_at != 0 ? "yes" : "NO");
    if (hidden_at != 0) {
        const bool back = wait_until(
            [&] {
                const auto events = watch.events(screen_);
                for (std::size_t i = hidden_at; i < events.size(); ++i) {
                    if (events[i].kind == WindowEvent::Map) return is_viewable(screen_);
                }
                return false;
            },
            10s);
        EXPECT_TRUE(back) << "the next tick did not show the screen again";
        wait_until([] { return false; }, 500ms);
        const Series again = watch_screen(watch, screen_, kShotsAfterReturn, "back");
        EXPECT_EQ(again.visible, again.total) << again.first_failure;
        EXPECT_EQ(again.above, again.total) << "stacking after the return";
        EXPECT_EQ(again.focused, again.total) << "focus after the return";
        table << ", back: visible " << again.visible << "/" << again.total << ", above "
              << again.above << "/" << again.total << ", focused " << again.focused << "/"
              << again.total;
    }
    EXPECT_TRUE(program->running()) << program->output();

    RecordProperty("figures", table.str());
    std::printf("MATRIX %s: %s\n", desktop.name, table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopMatrix, ::testing::ValuesIn(desktops()),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// The desktop moving under the screen.

Display* display() {
    return XSession::get().display();
}

// The first value of a 32-bit property, if the window has it.
std::optional<unsigned long> first_value(WindowId window, const char* property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), property, False), 0, 1, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return value;
}

std::optional<unsigned long> root_cardinal(const char* property) {
    return first_value(DefaultRootWindow(display()), property, XA_CARDINAL);
}

std::optional<unsigned long> current_desktop() {
    return root_cardinal("_NET_CURRENT_DESKTOP");
}

// The check window the root names, whether or not its window manager still lives.
WindowId named_check_window() {
    return first_value(DefaultRootWindow(display()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
        .value_or(0);
}

// Whether a window manager holds the root window (redirects its children).
bool window_manager_running() {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display(), DefaultRootWindow(display()), &attributes) != 0 &&
           (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

// Who has the keyboard, for a failure's message.
std::string keyboard_state() {
    Display* d = display();
    const int grab =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grab == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return "focus on " + describe_window(input_focus()) + ", active " +
           describe_window(active_window()) +
           (grab == AlreadyGrabbed ? ", the keyboard grabbed by another client" : "");
}

class DesktopMoves : public DesktopMatrix {
  protected:
    DesktopMoves() : DesktopMatrix("matrix-moves") {}

    std::vector<std::string> window_manager_argv() const override {
        if (GetParam().moves_env.empty()) return GetParam().argv;
        std::vector<std::string> argv{"/usr/bin/env"};
        argv.insert(argv.end(), GetParam().moves_env.begin(), GetParam().moves_env.end());
        argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
        return argv;
    }

    // A window manager started by the test (in place of the session's), with the
    // session's home and bus.
    void start_window_manager(const std::string& label, bool replace) {
        std::vector<std::string> argv = window_manager_argv();
        if (replace && std::find(argv.begin(), argv.end(), "--replace") == argv.end()) {
            argv.emplace_back("--replace");
        }
        Environment env = session_environment();
        const fs::path home = XSession::get().home_dir();
        env["HOME"] = home.string();
        env["XDG_CONFIG_HOME"] = (home / "config").string();
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        const WindowId replaced = named_check_window();
        auto started = std::make_unique<Program>(argv, env, name(label));
        // Up once it holds the root window and names a new check window that names itself
        // back; then a second to take on the windows. (No window of the test's own is shown
        // to see whether it handles requests: most would give that window the focus.) After
        // a death the root still names the dead one's check window, whose id the new window
        // manager may be given again: there the check window naming itself is enough.
        const bool up = wait_until(
            [&] {
                const WindowId check = named_check_window();
                return window_manager_running() && (!replace || check != replaced) && check != 0 &&
                       first_value(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
            },
            20s);
        ASSERT_TRUE(up) << GetParam().name << " did not take the display again; "
                        << started->output();
        wait_until([] { return false; }, 1s);
        window_manager_ = std::move(started);  // the one it replaced (if ours) has ended
    }

    void kill_window_manager() {
        if (window_manager_) window_manager_->kill_now();
        // The session's own too, should it have outlived its replacement; the session
        // reaps it at its end.
        kill(XSession::get().window_manager_pid(), SIGKILL);
        ASSERT_TRUE(wait_until([] { return !window_manager_running(); }, 5s))
            << "the window manager did not end";
    }

    // Whether the window manager went to the workspace within two seconds.
    bool switch_workspace(unsigned long number) {
        Program wmctrl({"/usr/bin/wmctrl", "-s", std::to_string(number)}, session_environment(),
                       name("wmctrl"));
        EXPECT_TRUE(wmctrl.wait_exit(5s)) << "wmctrl hangs";
        return wait_until([&] { return current_desktop() == number; }, 2s);
    }

    std::unique_ptr<Program> window_manager_;  // once the test replaced the session's
};

TEST_P(DesktopMoves, TheScreenHoldsWhenTheDesktopMovesUnderIt) {
    const Desktop& desktop = GetParam();
    WindowWatch watch;
    std::ostringstream table;

    std::unique_ptr<Program> game;
    ASSERT_NO_FATAL_FAILURE(start_game(watch, "game", false, game));
    const WindowId managed_game = game_window_;
    const fs::path managed_keys = keys_file_;
    // A pager needs a second workspace; most window managers start with four.
    if (std::find(desktop.moves.begin(), desktop.moves.end(), Move::WorkspaceSwitch) !=
            desktop.moves.end() &&
        root_cardinal("_NET_NUMBER_OF_DESKTOPS").value_or(0) < 2) {
        Program wmctrl({"/usr/bin/wmctrl", "-n", "2"}, session_environment(), name("wmctrl-n"));
        ASSERT_TRUE(wmctrl.wait_exit(5s));
        ASSERT_TRUE(wait_until(
            [] { return root_cardinal("_NET_NUMBER_OF_DESKTOPS").value_or(0) >= 2; }, 5s))
            << "no second workspace";
    }

    for (const Move move : desktop.moves) {
        const std::string label = move_name(move);
        SCOPED_TRACE(label);
        // The child plays, the allowance runs out, the screen comes up.
        std::unique_ptr<Program> unmanaged_game;
        if (move == Move::UnmanagedGame) {
            ASSERT_NO_FATAL_FAILURE(start_game(watch, label + "-game", true, unmanaged_game));
        }
        ASSERT_TRUE(give_game_the_keyboard("h"))
            << "the game has no keyboard; " << keyboard_state();
        // A replacement must not lose the screen even until the next tick: ticks five real
        // seconds apart leave time to judge between them.
        std::unique_ptr<Program> program;
        ASSERT_NO_FATAL_FAILURE(
            start_time_over(watch, label, 30, program, move == Move::Replace ? 12 : 60));

        switch (move) {
            case Move::WorkspaceSwitch:
                // A window manager may refuse the switch while the screen is up; then the
                // screen is judged all the same.
                if (!switch_workspace(1))
                    table << (table.tellp() > 0 ? "; " : "") << "workspace 1 refused";
                break;
            case Move::UnmanagedGame:
                break;  // it lay over the monitor before the screen came
            case Move::Replace:
                ASSERT_NO_FATAL_FAILURE(start_window_manager(label + "-wm", true));
                break;
            case Move::DeathAndRestart: {
                // The child hides the screen just after a tick; the window manager dies; the
                // next tick shows the screen without one; then it is started again.
                const int before = watch.bells();
                ASSERT_TRUE(wait_until([&] { return watch.bells() > before; }, 5s));
                wait_until([] { return false; }, 300ms);  // the tick's showing
                EXPECT_NE(click_hides(watch), 0U) << "the click did not hide the screen";
                ASSERT_NO_FATAL_FAILURE(kill_window_manager());
                const int dead = watch.bells();
                EXPECT_TRUE(wait_until([&] { return watch.bells() > dead; }, 5s))
                    << "no tick while the window manager was gone";
                wait_until([] { return false; }, 300ms);
                ASSERT_NO_FATAL_FAILURE(start_window_manager(label + "-wm", false));
                break;
            }
        }

        // The screen in front, focused, with every key: after a pager's switch and a
        // restart by the next tick, through a replacement and over the unmanaged game at once.
        const bool by_next_tick = move == Move::WorkspaceSwitch || move == Move::DeathAndRestart;
        const int bells = watch.bells();
        if (by_next_tick) {
            EXPECT_TRUE(wait_until([&] { return watch.bells() > bells; }, 5s))
                << "no tick after the move";
            wait_until([] { return false; }, 400ms);  // the tick's showing
        }
        const std::size_t typed_before = typed().size();
        const std::vector<std::string> keys{"a", "b", "Return", "space"};
        for (const auto& key : keys) {
            press_key(key);
            std::this_thread::sleep_for(150ms);
        }
        const Series series = watch_screen(watch, screen_, kShotsAfterReturn, label);
        const int reached = keys_reaching_game(typed_before, keys);
        const bool held = series.visible == series.total && series.above == series.total &&
                          series.focused == series.total;
        std::string windows;
        if (!held) {
            // The program's windows as the display server has them now.
            for (WindowId window : watch.windows()) {
                if (window_pid(window) != program->pid()) continue;
                XWindowAttributes attributes{};
                const bool exists =
                    XGetWindowAttributes(XSession::get().display(), window, &attributes) != 0;
                const Rect at = root_geometry(window);
                windows += "\n  program window " + std::to_string(window) + " \"" +
                           window_name(window) + "\" " +
                           (!exists                                ? "gone"
                            : attributes.map_state == IsViewable   ? "viewable"
                            : attributes.map_state == IsUnviewable ? "unviewable"
                                                                   : "unmapped") +
                           (exists && attributes.override_redirect ? " unmanaged " : " ") +
                           std::to_string(at.width) + "x" + std::to_string(at.height) + "+" +
                           std::to_string(at.x) + "+" + std::to_string(at.y);
            }
        }
        EXPECT_TRUE(held) << "screenshots visible " << series.visible << "/" << series.total
                          << ", above the game " << series.above << ", focused " << series.focused
                          << series.first_failure << windows;
        EXPECT_EQ(reached, 0) << "keys that reached the game";
        table << (table.tellp() > 0 ? "; " : "") << label << ": visible " << series.visible << "/"
              << series.total << ", above " << series.above << "/" << series.total << ", focused "
              << series.focused << "/" << series.total << ", keys to the game " << reached << "/"
              << keys.size();
        if (!by_next_tick) table << ", ticks meanwhile " << watch.bells() - bells;
        if (move == Move::UnmanagedGame) {
            // The screen's button is within reach above the game.
            const bool hidden = click_hides(watch) != 0;
            EXPECT_TRUE(hidden)
                << "the click on \"Ich schalte gleich aus\" did not hide the screen";
            table << ", click hides " << (hidden ? "yes" : "NO");
        }
        EXPECT_TRUE(program->running()) << program->output();

        // As it was for the next move.
        program->kill_now();
        if (move == Move::WorkspaceSwitch) {
            ASSERT_TRUE(switch_workspace(0))
                << "the window manager stays on workspace " << current_desktop().value_or(99);
        }
        if (move == Move::UnmanagedGame) {
            unmanaged_game->kill_now();
            game_window_ = managed_game;
            game_unmanaged_ = false;
            keys_file_ = managed_keys;
        }
    }

    RecordProperty("figures", table.str());
    std::printf("MATRIX-MOVES %s: %s\n", desktop.name, table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopMoves, ::testing::ValuesIn(desktops_with_moves()),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nm::desktop_test
