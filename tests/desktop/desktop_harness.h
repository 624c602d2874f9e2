#pragma once
// Runs the real program on a private X display: Xvfb and a window manager (openbox unless
// a test chooses another), started once per test program, the built nu-morvane launched
// with a chosen environment, and X11 helpers to look at its windows from outside
// (mapping, EWMH state, stacking, focus, geometry, screenshots) and to type and click
// through XTEST.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct _XDisplay;  // Xlib's Display

namespace nm::desktop_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls pred every few milliseconds until it holds or timeout passes.
bool wait_until(const std::function<bool()>& pred, milliseconds timeout);

// The directory the test build's program keeps its usage file in, emptied.
std::filesystem::path fresh_usage_dir();
// Gives this test process, and all it starts, a usage directory of its own: an empty
// directory mounted over the test build's one in a private mount namespace (as root, or
// in a user namespace of the same uid), so such tests can run beside each other.
// Call before anything is started. The mount lasts as long as nobody removes the shared
// directory itself (fresh_usage_dir() only empties it); usage_dir_is_private() checks.
void isolate_usage_dir();
bool usage_dir_is_private();
std::filesystem::path usage_file();
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// A user's lines of the usage file: allowance, count and counted day, in that order.
std::string user_lines(const std::string& user, long long allowance, int count,
                       const std::string& day);

// The value of key in the program's section of a usage file's text, read as the program
// reads it; nullopt where there is none.
std::optional<std::string> stored_in(const std::string& content, const std::string& key);
// The same in the usage file on disk.
std::optional<std::string> stored(const std::string& key);
// The user's count of the day on disk (`<user> Dauer`), -1 where there is none.
int stored_count(const std::string& user);

// The name of the running test, for the names of its artifacts.
std::string test_name();

// Where screenshots and the program's output go, in the build tree.
std::filesystem::path artifact_dir();

// The login name of the real user, as the program takes it.
std::string login_name();

// A window manager for the session and what it is expected to announce.
struct WindowManager {
    std::string name;               // names its log, <name>.log in the artifact directory
    std::vector<std::string> argv;  // empty: no window manager at all
    bool session_bus = false;       // started with a D-Bus session bus of its own
    bool ewmh = true;               // announces itself through _NET_SUPPORTING_WM_CHECK
};

// Xvfb (1280 x 1024, 24 bit, 96 DPI) and a window manager, openbox unless configure()
// chose another; one session per test program.
class XSession {
  public:
    // Chooses the window manager; only before the first get().
    static void configure(const WindowManager& wm);
    static XSession& get();
    ~XSession();

    const std::string& display_name() const { return display_name_; }
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
    // The session user's home, a temporary directory of the test's own.
    const std::filesystem::path& home() const { return home_; }
    // The session bus's address, empty without one.
    const std::string& bus_address() const { return bus_address_; }
    const WindowManager& window_manager() const { return wm_; }
    // The window manager the session started (a test may end or replace it) and the home
    // directory it was given, for one started again in its place.
    pid_t window_manager_pid() const { return wm_pid_; }
    const std::filesystem::path& home_dir() const { return home_; }
    ::_XDisplay* display() const { return display_; }

  private:
    XSession();
    void stop() noexcept;

    WindowManager wm_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    pid_t wm_pid_ = -1;
    std::string display_name_;
    std::string bus_address_;
    std::filesystem::path home_;
    std::filesystem::path runtime_dir_;
    ::_XDisplay* display_ = nullptr;
};

using Environment = std::map<std::string, std::string>;

// The environment of a user session on the test display.
Environment session_environment();

inline constexpr const char* kLibFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// The session's environment with the clock under libfaketime: starting at start
// ("2026-12-12 10:00:00") and running rate times fast (x60: the 60-second tick every
// real second).
Environment fast_clock(const std::string& start, int rate = 60);

// Whether a logon has its runtime directory (XDG_RUNTIME_DIR); some have none.
enum class RuntimeDir { Given, Missing };

// A throw-away system account (no home, no login shell) with a runtime directory of its
// own, for copies of the program that run as other users. Anything an aborted run left
// under the name goes first (the processes with the account); the destructor ends what
// still runs under it and removes account and directory. Needs root: ok() says whether
// the account was made.
class TestAccount {
  public:
    explicit TestAccount(std::string name);
    ~TestAccount();
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;

    bool ok() const { return made_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // Its HOME and XDG_RUNTIME_DIR, owned by it, mode 0700.
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
    // env as this account's session has it: USER, HOME and XDG_RUNTIME_DIR replaced (or
    // XDG_RUNTIME_DIR removed).
    Environment session(Environment env, RuntimeDir runtime = RuntimeDir::Given) const;

  private:
    std::string name_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::filesystem::path runtime_dir_;
};

// The built program, started with exactly the given environment (and arguments, which
// it is meant to ignore), or another command; its output in <output_name>.out in the
// artifact directory; killed on destruction.
class Program {
  public:
    Program(const Environment& env, const std::string& output_name,
            const std::vector<std::string>& arguments = {});
    Program(const std::vector<std::string>& argv, const Environment& env,
            const std::string& output_name);
    // The built program as the account, env given its session (TestAccount::session).
    Program(const TestAccount& account, const Environment& env, const std::string& output_name,
            RuntimeDir runtime = RuntimeDir::Given);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The wait status once the program has ended within timeout.
    std::optional<int> wait_exit(milliseconds timeout);
    void kill_now();
    // Focuses the window (a modal message of the program) and presses Return until the
    // program has ended, as a user would who sees no effect at first; the wait status.
    std::optional<int> dismiss_and_wait(unsigned long window, milliseconds timeout);
    std::string output() const;  // stdout and stderr together

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_path_;
};

// A test whose copies of the program run as throw-away accounts: skipped unless run as
// root; every account made, and the usage directory emptied and open to all of them (each
// copy replaces the file in it). The copies end before the accounts go.
class AccountTest : public ::testing::Test {
  protected:
    explicit AccountTest(std::initializer_list<const char*> names);
    void SetUp() override;
    // The built program as the account (TestAccount::session), kept until the test ends.
    Program& start(const TestAccount& account, const Environment& env,
                   const std::string& output_name, RuntimeDir runtime = RuntimeDir::Given);

    std::deque<TestAccount> accounts_;
    std::vector<std::unique_ptr<Program>> programs_;
};

using WindowId = unsigned long;

struct WindowEvent {
    // Map, Unmap and Destroy come from the window itself, once the watch has seen it
    // created (a window mapped within a millisecond of its creation may be missed, unless
    // it is mapped as a child of the root window, without a window manager's frame).
    // Seen on the root window and never missed: HideRequested, the message a client
    // sends when it hides its window (ICCCM); Managed and Withdrawn, when the window
    // manager takes the window on to show it and lets it go. A window shown and hidden
    // again at once may never be taken on at all.
    enum Kind { Map, Unmap, Destroy, HideRequested, Managed, Withdrawn } kind;
    double at_ms;
    std::uint64_t order;  // in the order the server reported it, among all recorded events
};

struct KeyEvent {
    std::string keysym;  // pressed, by anyone (XTEST included)
    std::uint64_t order;
};

// Watches every top-level window created from now on: map, unmap and destroy events,
// so even a window shown and hidden again within a millisecond is seen.
class WindowWatch {
  public:
    WindowWatch();
    ~WindowWatch();
    void pump();
    std::vector<WindowEvent> events(WindowId window);
    std::vector<WindowId> windows();
    // Bells rung on the display since the watch began.
    int bells();
    // Returns once the next bell has rung: the program rings it at every tick that shows
    // the time-over screen, once that tick's Alt+Tab has been released, so keys and clicks
    // sent afterwards do not mix with the tick's; false after timeout.
    bool next_bell(milliseconds timeout);
    // Keys pressed on the display since the watch began.
    std::vector<KeyEvent> key_presses();

  private:
    Clock::time_point start_;
    std::map<WindowId, std::vector<WindowEvent>> events_;
    std::map<WindowId, unsigned long> last_map_serial_;
    std::vector<KeyEvent> keys_;
    std::uint64_t order_ = 0;
    int bells_ = 0;
    int xkb_event_base_ = 0;
    int xi_opcode_ = -1;
};

// Queries on the test display. Errors of windows that have gone are ignored.
std::optional<WindowId> find_window(WindowWatch& watch, pid_t pid, const std::string& name);
std::optional<WindowId> find_other_viewable(WindowWatch& watch, pid_t pid, WindowId except);
bool is_viewable(WindowId window);
std::string window_name(WindowId window);
std::optional<pid_t> window_pid(WindowId window);
std::vector<std::string> net_wm_state(WindowId window);
WindowId active_window();
WindowId input_focus();
// Whether inner is outer or lies inside it.
bool is_within(WindowId inner, WindowId outer);
// The window manager's _NET_CLIENT_LIST_STACKING (bottom first); empty without one.
std::vector<WindowId> client_list_stacking();

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
Rect root_geometry(WindowId window);
// Position among the root window's children (bottom first) of the window's frame, or of
// the window itself when it has none; -1 if it is gone.
int stacking_position(WindowId window);  // position on the root window and size
Rect screen_rect();

// How many pixels of the rectangle on the screen have exactly this colour (0xRRGGBB).
int count_pixels(const Rect& area, std::uint32_t rgb);

// The time-over screen's colours: its background and its message.
inline constexpr std::uint32_t kScreenBlue = 0x010042;
inline constexpr std::uint32_t kMessageYellow = 0xffff00;

// Whether the time-over screen is painted with its message centred on the monitor: the
// screen's blue in the monitor's top-left corner, and the yellow message on both sides of
// the monitor's centre, about as much of it left of the centre line as right of it (the
// ratio within 0.5 of 1). Waits up to timeout for the paint, and for also to hold at the
// same moment; then saves a screenshot named screenshot_name, whatever the outcome.
::testing::AssertionResult message_centred(const Rect& monitor, const std::string& screenshot_name,
                                           const std::function<bool()>& also = {},
                                           milliseconds timeout = milliseconds(5000));

// A PNG of the whole screen in the artifact directory; returns its path.
std::filesystem::path screenshot(const std::string& name);

// The whole screen at one instant, 0xRRGGBB per pixel, row by row.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};
ScreenImage grab_screen();
// Writes the image as a binary PPM.
void save_image(const ScreenImage& image, const std::filesystem::path& path);

// Through XTEST, synced with the server after every event.
void press_key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
void click_at(int x, int y);
void move_pointer(int x, int y);
// Asks the window manager to activate the window, as a pager does.
void focus_window(WindowId window);
// Gives the window the input focus directly, as a client does without a window manager.
void set_input_focus(WindowId window);
// Asks the window manager to minimise the window, as its title-bar button would.
void minimize_window(WindowId window);

}  // namespace nm::desktop_test
