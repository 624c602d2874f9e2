// The time-over screen of the real program with two monitors side by side (two RandR
// monitors on one Xvfb screen, under openbox): the screen comes up maximised and laid
// out on the monitor of the active window, a plain cover in the screen's colour lies on
// the other one, above, full-screen, without focus or task-bar entry; both go with the
// button and come back with the next tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr Rect kLeft{0, 0, 640, 1024};
constexpr Rect kRight{640, 0, 640, 1024};

bool contains(const std::vector<std::string>& values, const std::string& wanted) {
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

int run(const std::string& command) {
    return std::system(("DISPLAY=" + XSession::get().display_name() + " " + command).c_str());
}

// A game window of its own connection on the right monitor.
class Game {
  public:
    Game() : display_(XOpenDisplay(XSession::get().display_name().c_str())) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 700, 100, 400, 300, 0,
                                      0, 0x00c000);
        XStoreName(display_, window_, "GAME");
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = 700;
        hints.y = 100;
        XSetWMNormalHints(display_, window_, &hints);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Game() { XCloseDisplay(display_); }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    WindowId window() const { return window_; }

  private:
    Display* display_;
    Window window_ = 0;
};

class TwoMonitors : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        XSession::get();
        // The screen's own output becomes the left monitor; openbox reads monitors when
        // it starts, so it restarts.
        ASSERT_EQ(run("xrandr --setmonitor nm-left 640/169x1024/271+0+0 screen"), 0);
        ASSERT_EQ(run("xrandr --setmonitor nm-right 640/169x1024/271+640+0 none"), 0);
        ASSERT_EQ(run("xrandr --listmonitors | grep -q '^Monitors: 2$'"), 0);
        // The restart request is an openbox of its own: its log goes to the session's home.
        ASSERT_EQ(run("XDG_CACHE_HOME='" + (XSession::get().home_dir() / "cache").string() +
                      "' openbox --restart"),
                  0);
        std::this_thread::sleep_for(1s);
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kLibFakeTime));
        fresh_usage_dir();
        const std::string user = login_name();
        write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(user, 30, 40, "12/12/2026"));
        watch_ = std::make_unique<WindowWatch>();
        game_ = std::make_unique<Game>();
        ASSERT_TRUE(wait_until([&] { return is_viewable(game_->window()); }, 5s));
        focus_window(game_->window());
        ASSERT_TRUE(wait_until([&] { return active_window() == game_->window(); }, 5s));

        const Environment env = fast_clock("2026-12-12 10:00:00");
        program_ = std::make_unique<Program>(env, "two_monitors");
        ASSERT_TRUE(wait_until(
            [&] {
                window_ = find_window(*watch_, program_->pid(), "Zeitbegrenzung");
                return window_ && is_viewable(*window_) && root_geometry(*window_) == kRight;
            },
            20s))
            << (window_ ? "geometry " + std::to_string(root_geometry(*window_).x) + "," +
                              std::to_string(root_geometry(*window_).width)
                        : "no window")
            << program_->output();
    }

    std::optional<WindowId> cover() {
        return find_other_viewable(*watch_, program_->pid(), *window_);
    }

    std::unique_ptr<WindowWatch> watch_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<Program> program_;
    std::optional<WindowId> window_;
};

TEST_F(TwoMonitors, TheScreenOnTheGamesMonitorAPlainCoverOnTheOther) {
    std::optional<WindowId> plain;
    ASSERT_TRUE(wait_until(
        [&] {
            plain = cover();
            return plain && root_geometry(*plain) == kLeft;
        },
        5s));
    const auto state = net_wm_state(*plain);
    for (const char* wanted : {"ABOVE", "FULLSCREEN", "SKIP_TASKBAR", "SKIP_PAGER"}) {
        EXPECT_TRUE(contains(state, wanted)) << wanted;
    }
    std::vector<std::string> screen_state;
    EXPECT_TRUE(wait_until(
        [&] {
            screen_state = net_wm_state(*window_);
            return contains(screen_state, "FULLSCREEN") || contains(screen_state, "MAXIMIZED_HORZ");
        },
        5s))
        << ::testing::PrintToString(screen_state);
    EXPECT_TRUE(wait_until([&] { return input_focus() == *window_; }, 5s));
    EXPECT_NE(active_window(), *plain);

    // Both monitors in the screen's colour, the message centred on the right one: the
    // window is laid out for its own monitor's width.
    EXPECT_TRUE(message_centred(
        kRight, "two_monitors",
        [] { return count_pixels(kLeft, kScreenBlue) == kLeft.width * kLeft.height; }))
        << "left monitor blue: " << count_pixels(kLeft, kScreenBlue) << " pixels";

    // A click on the cover gives it neither the focus nor the activation. (Whether keys
    // reach the game while the window manager still handles the tick's Alt+Tab is the
    // desktop matrix's question.)
    ASSERT_TRUE(watch_->next_bell(10s));
    click_at(320, 512);
    const WindowId cover_window = *plain;
    EXPECT_FALSE(wait_until(
        [&] { return input_focus() == cover_window || active_window() == cover_window; }, 1s));
}

TEST_F(TwoMonitors, TheButtonTakesTheCoverAlongAndTheNextTickBringsItBack) {
    ASSERT_TRUE(wait_until([&] { return cover().has_value(); }, 5s));
    ASSERT_TRUE(watch_->next_bell(10s));
    const WindowId first = *cover();
    const std::size_t seen = watch_->events(first).size();
    // InOrdnung's centre: the middle of the right monitor, 480 twips lower.
    click_at(kRight.x + kRight.width / 2, kRight.height / 2 + 32);
    const auto gone = [&] {
        for (const WindowEvent& event : watch_->events(first)) {
            if (event.kind == WindowEvent::Unmap || event.kind == WindowEvent::Destroy) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(wait_until(gone, 5s)) << seen;
    EXPECT_TRUE(wait_until(
        [&] {
            const auto next = cover();
            return next && *next != first && root_geometry(*next) == kLeft && is_viewable(*window_);
        },
        10s));
    EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace nm::desktop_test
