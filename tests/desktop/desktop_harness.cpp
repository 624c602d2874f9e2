/*
 * Runs the desktop tests' environment: one X session per test process (a virtual X server, an
 * optional session bus and the chosen window manager), made on first use by XSession::get. It
 * starts the program under test and helper tools as children with exact environments, and it
 * drives the display with XTest input. It reads the display back through WindowWatch, property
 * queries and pixel reads. Two pieces of state are shared: active_display, which wait_until polls
 * and kill_now uses, and live_watches, which tells kill_now whether to drop queued events.
 * XSession::configure must come before the first get, and isolate_usage_dir before any program
 * starts.
 */
#include "tests/desktop/desktop_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app_info.h"
#include "platform/profile_text.h"

// X11 last: its macros clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace nm::desktop_test {

namespace fs = std::filesystem;

namespace {

// Every harness failure becomes a runtime_error, which the test framework reports as a failure of
// the current test with this message.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Whom a child runs as, when not as the test itself.
struct Credentials {
    uid_t uid;
    gid_t gid;
};

// Starts argv with exactly env; output to output_path (or discarded). The child gets
// signal on the test program's death, so nothing outlives a crashed test.
pid_t spawn(const std::vector<std::string>& argv, const Environment& env,
            const fs::path& output_path, int death_signal, int displayfd_write = -1,
            std::optional<Credentials> as = std::nullopt) {
    // The argument and environment arrays are built before fork, so the child only makes system
    // calls up to execve.
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    std::vector<char*> c_argv;
    for (const auto& arg : argv) c_argv.push_back(const_cast<char*>(arg.c_str()));
    c_argv.push_back(nullptr);
    std::vector<char*> c_env;
    for (auto& entry : env_strings) c_env.push_back(entry.data());
    c_env.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        // Both descriptors are close-on-exec, and dup2 clears that flag on its copies, so only
        // descriptors 0, 1, 2 and an optional 3 reach the new program.
        const int out = open(output_path.empty() ? "/dev/null" : output_path.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // The pipe's write end becomes descriptor 3, where the started tool is told to report its
        // display number or bus address.
        if (displayfd_write >= 0) dup2(displayfd_write, 3);
        // The groups are dropped first, then the gid, then the uid, because after setuid the
        // process can no longer change its gid. Exit code 126 marks that this switch failed.
        if (as && (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0)) {
            _exit(126);
        }
        // After the change of user, which clears it.
        prctl(PR_SET_PDEATHSIG, death_signal);
        // If the parent died before prctl took effect, the death signal would never come, so the
        // parent pid is checked again and the child exits.
        if (getppid() != parent) _exit(127);
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    return pid;
}

// Polls waitpid without blocking, through wait_until. Returns the raw status once the child has
// ended, or nullopt if it still runs at the timeout; the child is not killed here.
std::optional<int> wait_child(pid_t pid, milliseconds timeout) {
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) result = status;
            return result.has_value();
        },
        timeout);
    return result;
}

// Ends every process left to this test process: the session's programs adopted as
// orphans (a window manager's crash handler and the copy it starts again would otherwise
// outlive the test and take the focus on a later test's display of the same number).
void end_adopted_children() {
    // Up to five rounds, because a killed orphan's own children are handed to this subreaper in
    // turn and show up as new children in the next round.
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> children;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            // Only the numeric entries of /proc are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The command name in parentheses may hold spaces; the parent follows the state.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            // The fields after ')' are the state and then the parent pid: "123 (my prog) S 456 …"
            // yields S and 456, whatever spaces the name holds.
            rest >> state >> parent;
            if (parent == getpid()) children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        if (children.empty()) return;
        // All are killed first and then reaped, so none is left a zombie.
        for (const pid_t child : children) kill(child, SIGKILL);
        for (const pid_t child : children) waitpid(child, nullptr, 0);
    }
}

// A pid of 0 or below means nothing was started (the fields hold -1), and kill with 0 or -1 would
// signal a whole group or every process. The child gets SIGTERM, then SIGKILL and a blocking reap
// if it has not ended within 3 seconds.
void stop_child(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!wait_child(pid, milliseconds(3000))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// As Xlib's error handler it returns without exiting, so requests on windows that have meanwhile
// gone away fail quietly instead of ending the test process.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Every helper uses the session's one connection; the first call starts the session.
Display* dpy() {
    return XSession::get().display();
}

Atom atom(const char* name) {
    return XInternAtom(dpy(), name, False);
}

// Fetches up to 1024 items of the named property if it has the given type. Xlib hands 32-bit data
// as an array of long, so the items are copied as unsigned long. A missing property, another type
// or another format gives an empty vector.
std::vector<unsigned long> property_values(Display* display, WindowId window, const char* name,
                                           Atom type) {
    std::vector<unsigned long> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

std::vector<unsigned long> property_values(WindowId window, const char* name, Atom type) {
    return property_values(dpy(), window, name, type);
}

// mkdtemp replaces the XXXXXX in place, hence the mutable string, and creates the directory with
// mode 0700.
std::string make_temp_dir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    return pattern;
}

// Starts argv with a pipe on its descriptor 3 and returns the first line it writes there
// (a display number, a bus address), empty if none came within the timeout.
std::string spawn_and_read_line(const std::vector<std::string>& argv, const Environment& env,
                                const fs::path& output_path, pid_t& pid) {
    int fds[2];
    // Both ends are close-on-exec, so only the copy on descriptor 3 reaches the child. The parent
    // closes its write end at once, so read returns 0 as soon as the child closes it or dies.
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
    pid = spawn(argv, env, output_path, SIGTERM, fds[1]);
    close(fds[1]);
    std::string text;
    const auto deadline = Clock::now() + milliseconds(10000);
    // Reads until a newline arrives or 10 seconds pass, waiting at most 100 ms per poll; end of
    // file or a read error stops early. A partial line without a newline gives empty text.
    while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) return "";
    return text.substr(0, text.find('\n'));
}

// Runs argv to its end with output discarded; its exit status, -1 if it did not end
// normally within ten seconds.
int run_quietly(const std::vector<std::string>& argv) {
    // Runs with a fixed PATH only, output discarded, and SIGKILL if the test process dies.
    const pid_t pid = spawn(argv, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, {}, SIGKILL);
    const std::optional<int> status = wait_child(pid, milliseconds(10000));
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // A child ended by a signal, like one that timed out, gives -1.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Ends everything running as the account and removes it; whether it is gone. userdel
// refuses an account in use, so it is tried again while the killed processes go.
bool remove_account(const std::string& name) {
    // Each round returns at once if the account is gone; otherwise it kills the account's
    // processes, tries userdel, and checks again, repeating for up to 10 seconds.
    return wait_until(
        [&] {
            if (getpwnam(name.c_str()) == nullptr) return true;
            run_quietly({"/usr/bin/pkill", "-KILL", "-u", name});
            run_quietly({"/usr/sbin/userdel", name});
            return getpwnam(name.c_str()) == nullptr;
        },
        milliseconds(10000));
}

void write_proc(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

WindowManager& chosen_window_manager() {
    // A function-local static, so configure can replace the choice before the session copies it in
    // its constructor.
    static WindowManager wm{"openbox", {"/usr/bin/openbox", "--sm-disable"}, false, true};
    return wm;
}

}  // namespace

namespace {
Display* active_display = nullptr;  // set while the session is up
int live_watches = 0;               // WindowWatch objects reading the display's events

// Reads and drops every event the display has queued. Unlike discarding the queue
// (XSync with discard), this frees the data of extension events (XInput), which would
// otherwise leak.
void drop_queued_events(Display* d) {
    // XSync first, so every event the server has already sent is queued before the queue is
    // drained.
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == GenericEvent && XGetEventData(d, &event.xcookie)) {
            XFreeEventData(d, &event.xcookie);
        }
    }
}
}  // namespace

// pred is checked at least once, even with a zero timeout. Between checks, with a session up and
// nothing queued, it polls the X connection for up to 5 ms; otherwise it sleeps 2 ms. The poll
// only wakes the loop, so reading the events is left to pred.
bool wait_until(const std::function<bool()>& pred, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        if (active_display != nullptr && XPending(active_display) == 0) {
            // Wake as soon as the server reports something, so a watch selects events on
            // a new window long before the program can map it.
            pollfd p{ConnectionNumber(active_display), POLLIN, 0};
            poll(&p, 1, 5);
        } else {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
}

fs::path usage_file() {
    return fs::path(app_info::kUsageFileDir) / (std::string(app_info::kTrademark) + ".ini");
}

// Gives this process and the programs it later starts, which inherit its mount namespace, their
// own empty directory bound over the usage directory, so tests never touch the shared one.
void isolate_usage_dir() {
    const fs::path dir(app_info::kUsageFileDir);
    fs::create_directories(dir);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace that maps the own uid to itself may mount.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            fail("cannot make a private mount namespace: " + std::string(strerror(errno)));
        }
        write_proc("/proc/self/setgroups", "deny");
        // Only the own uid and gid are mapped to themselves. The kernel requires setgroups to be
        // denied before an unprivileged process may write gid_map.
        write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Recursively private, so the bind mount below does not spread back into the namespace this
    // process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("cannot make the mounts private: " + std::string(strerror(errno)));
    }
    const std::string own = make_temp_dir("nm-usage-");
    if (mount(own.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        fail("cannot mount over " + dir.string() + ": " + std::string(strerror(errno)));
    }
    // Written inside the bound directory, so usage_dir_is_private finds the marker only where the
    // bind is in place.
    write_file(dir / ".private", "");
}

fs::path fresh_usage_dir() {
    // Emptied, not removed: a test that mounted its own directory over this one would
    // lose its mount (and then share this one) if the directory itself went away.
    const fs::path dir(app_info::kUsageFileDir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    // Mode 0755: the owner has full access, and group and others may read and enter. The default
    // option replaces the previous bits.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    return dir;
}

bool usage_dir_is_private() {
    return fs::exists(fs::path(app_info::kUsageFileDir) / ".private");
}

std::string user_lines(const std::string& user, long long allowance, int count,
                       const std::string& day) {
    // For user "u", allowance 30, count 40 and day D this gives the three lines "u genehmigt=30",
    // "u Dauer=40" and "u Datum=D".
    return user + " genehmigt=" + std::to_string(allowance) + "\n" + user +
           " Dauer=" + std::to_string(count) + "\n" + user + " Datum=" + day + "\n";
}

std::optional<std::string> stored_in(const std::string& content, const std::string& key) {
    const std::string missing = "\x01";  // no value the program writes
    // With the sentinel as default, an absent key can be told apart from a key whose value is
    // empty; at most 256 characters are read.
    const std::string value = profile::read_value(content, "Nu-Morvane", key, missing, 256);
    if (value == missing) return std::nullopt;
    return value;
}

std::optional<std::string> stored(const std::string& key) {
    return stored_in(read_file(usage_file()), key);
}

int stored_count(const std::string& user) {
    const std::optional<std::string> text = stored(user + " Dauer");
    // -1 when the key is absent; std::stoi throws if the stored text does not start with a number.
    return text ? std::stoi(*text) : -1;
}

std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

fs::path artifact_dir() {
    // The directory named by the build is created at every call, so each user can write into it at
    // once.
    const fs::path dir(NM_ARTIFACT_DIR);
    fs::create_directories(dir);
    return dir;
}

std::string login_name() {
    const passwd* entry = getpwuid(getuid());
    // Empty when the uid has no passwd entry.
    return entry != nullptr ? entry->pw_name : "";
}

// Takes effect only before the first XSession::get, because the constructor copies the choice;
// later calls leave the running session as it is.
void XSession::configure(const WindowManager& wm) {
    chosen_window_manager() = wm;
}

XSession& XSession::get() {
    // Made on first use and stopped by static destruction at the end of the program.
    static XSession session;
    return session;
}

XSession::XSession() : wm_(chosen_window_manager()) {
    XSetErrorHandler(ignore_x_errors);
    // Orphans of the session's programs come to this process, so stop() can end them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    home_ = make_temp_dir("nm-desktop-home-");
    runtime_dir_ = make_temp_dir("nm-desktop-run-");
    // Owner-only, as a runtime directory must be.
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);

    // Xvfb picks a free display number itself and reports it on the pipe.
    const Environment base{{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}};
    const std::string xvfb_log = "xvfb-" + wm_.name + ".log";
    // -displayfd 3 makes Xvfb write the number it chose on descriptor 3. -noreset keeps the server
    // state when the last client disconnects, and the screen is 1280x1024 at depth 24 and 96 dpi.
    const std::string number =
        spawn_and_read_line({"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp",
                             "-screen", "0", "1280x1024x24", "-dpi", "96"},
                            base, artifact_dir() / xvfb_log, xvfb_);
    if (number.empty()) {
        // A constructor that throws gets no destructor run, so stop() ends whatever was started so
        // far before the failure is raised.
        stop();
        fail("Xvfb did not start (see " + xvfb_log + ")");
    }
    display_name_ = ":" + number;

    // Retried for up to 5 seconds, until the server accepts connections.
    wait_until(
        [&] {
            display_ = XOpenDisplay(display_name_.c_str());
            return display_ != nullptr;
        },
        milliseconds(5000));
    if (display_ == nullptr) {
        stop();
        fail("cannot connect to " + display_name_);
    }
    // From here on, wait_until wakes on this connection's events.
    active_display = display_;

    if (wm_.argv.empty()) return;  // no window manager at all

    Environment wm_env = base;
    wm_env["DISPLAY"] = display_name_;
    wm_env["XDG_CONFIG_HOME"] = (home_ / "config").string();
    wm_env["XDG_CACHE_HOME"] = (home_ / "cache").string();
    wm_env["XDG_RUNTIME_DIR"] = runtime_dir_.string();
    if (wm_.session_bus) {
        const std::string bus_log = "dbus-" + wm_.name + ".log";
        // --print-address=3 writes the bus address on descriptor 3, which then goes to the window
        // manager's environment.
        bus_address_ = spawn_and_read_line(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
            wm_env, artifact_dir() / bus_log, bus_);
        if (bus_address_.empty()) {
            stop();
            fail("dbus-daemon did not start (see " + bus_log + ")");
        }
        wm_env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    }
    const std::string wm_log = wm_.name + ".log";
    wm_pid_ = spawn(wm_.argv, wm_env, artifact_dir() / wm_log, SIGTERM);
    // Up once it redirects the root window's children to itself and, if it speaks EWMH,
    // names its check window (which names itself back).
    const Window root = DefaultRootWindow(display_);
    // Only one client can select SubstructureRedirect on the root, so seeing it among the root's
    // event masks means the window manager holds the display.
    const bool wm_up = wait_until(
        [&] {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, root, &attributes) == 0 ||
                (attributes.all_event_masks & SubstructureRedirectMask) == 0) {
                return false;
            }
            if (!wm_.ewmh) return true;
            // The root names a check window whose own property must name itself again, which shows
            // that the window manager's window exists.
            const auto check =
                property_values(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return !check.empty() && property_values(display_, check[0], "_NET_SUPPORTING_WM_CHECK",
                                                     XA_WINDOW) == check;
        },
        milliseconds(20000));
    // Some take the display a while before they handle requests: ready once one shows a
    // new window; a window asked for too early may stay unmapped, so each try is a new one.
    const bool wm_ready =
        wm_up && wait_until(
                     [&] {
                         // Each try maps a fresh 10x10 probe, waits up to 1 second for it to
                         // become viewable and destroys it; tries repeat for up to 20 seconds.
                         const Window probe =
                             XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
                         XMapWindow(display_, probe);
                         XSync(display_, False);
                         const bool shown = wait_until(
                             [&] {
                                 XWindowAttributes attributes{};
                                 return XGetWindowAttributes(display_, probe, &attributes) &&
                                        attributes.map_state == IsViewable;
                             },
                             milliseconds(1000));
                         XDestroyWindow(display_, probe);
                         XSync(display_, False);
                         return shown;
                     },
                     milliseconds(20000));
    if (!wm_ready) {
        stop();
        fail(wm_.name + " did not take the display (see " + wm_log + ")");
    }
}

XSession::~XSession() {
    stop();
}

void XSession::stop() noexcept {
    // active_display is cleared before the close, so wait_until no longer polls a closed
    // connection.
    if (display_ != nullptr) {
        active_display = nullptr;
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    // Clients end before the X server: the window manager first, then the bus, then Xvfb, and
    // orphans after them. Each field is reset to -1, so a second call, as when a failed
    // constructor is followed by the destructor, skips those parts.
    stop_child(wm_pid_);
    wm_pid_ = -1;
    stop_child(bus_);
    bus_ = -1;
    stop_child(xvfb_);
    xvfb_ = -1;
    end_adopted_children();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    fs::remove_all(runtime_dir_, ignored);
}

Environment session_environment() {
    XSession& session = XSession::get();
    // An exact environment: nothing comes from the test's own environment except the sanitizer
    // options below.
    Environment env{
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", session.home().string()},
        {"DISPLAY", session.display_name()},
        {"XDG_RUNTIME_DIR", session.runtime_dir().string()},
        {"USER", login_name()},
        {"LANG", "C.UTF-8"},
    };
    if (!session.bus_address().empty()) {
        env["DBUS_SESSION_BUS_ADDRESS"] = session.bus_address();
    }
    // A sanitizer build's program runs with the options the tests were given.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
}

Environment fast_clock(const std::string& start, int rate) {
    Environment env = session_environment();
    env["LD_PRELOAD"] = kLibFakeTime;
    // "@start xrate" starts the program's clock at start and makes it run rate times as fast; with
    // 60, one real second is one minute.
    env["FAKETIME"] = "@" + start + " x" + std::to_string(rate);
    // Without it fontconfig takes its caches for stale under the fake clock and rebuilds them.
    env["NO_FAKE_STAT"] = "1";
    return env;
}

TestAccount::TestAccount(std::string name) : name_(std::move(name)) {
    // Only as root: any leftover account of that name is removed first, then a fresh one is added
    // with no home directory and no login shell. Its runtime directory is handed to it; made_ is
    // set only from that final chown, after all earlier steps succeeded.
    if (geteuid() != 0 || !remove_account(name_)) return;
    if (run_quietly({"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin",
                     name_}) != 0) {
        return;
    }
    const passwd* entry = getpwnam(name_.c_str());
    if (entry == nullptr) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    runtime_dir_ = make_temp_dir(("nm-" + name_ + "-").c_str());
    made_ = chown(runtime_dir_.c_str(), uid_, gid_) == 0;
}

TestAccount::~TestAccount() {
    // uid_ is set only once the account has been added, so an account that was never made is not
    // removed here.
    if (uid_ != 0) remove_account(name_);
    std::error_code ignored;
    if (!runtime_dir_.empty()) fs::remove_all(runtime_dir_, ignored);
}

Environment TestAccount::session(Environment env, RuntimeDir runtime) const {
    env["USER"] = name_;
    // The account has no home, so HOME points at its runtime directory. XDG_RUNTIME_DIR is erased
    // so the session's own directory never reaches the account, and it is set again only when
    // Given is requested.
    env["HOME"] = runtime_dir_.string();
    env.erase("XDG_RUNTIME_DIR");
    if (runtime == RuntimeDir::Given) env["XDG_RUNTIME_DIR"] = runtime_dir_.string();
    return env;
}

AccountTest::AccountTest(std::initializer_list<const char*> names) {
    for (const char* name : names) accounts_.emplace_back(name);
}

void AccountTest::SetUp() {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make and switch to test accounts";
    for (const auto& account : accounts_) ASSERT_TRUE(account.ok()) << account.name();
    // The usage directory is opened to everyone (0777), so the programs started as the test
    // accounts can write there.
    fs::permissions(fresh_usage_dir(), fs::perms::all, fs::perm_options::replace);
}

Program& AccountTest::start(const TestAccount& account, const Environment& env,
                            const std::string& output_name, RuntimeDir runtime) {
    // unique_ptr keeps the returned reference valid while the vector grows, and each Program is
    // killed when the fixture's vector is destroyed.
    programs_.push_back(std::make_unique<Program>(account, env, output_name, runtime));
    return *programs_.back();
}

Program::Program(const Environment& env, const std::string& output_name,
                 const std::vector<std::string>& arguments)
    : Program(
          [&] {
              // Prepends the program's path to the arguments and hands the full argv to the
              // constructor below.
              std::vector<std::string> command{NM_PROGRAM_PATH};
              command.insert(command.end(), arguments.begin(), arguments.end());
              return command;
          }(),
          env, output_name) {}

Program::Program(const std::vector<std::string>& argv, const Environment& env,
                 const std::string& output_name)
    : output_path_(artifact_dir() / (output_name + ".out")) {
    pid_ = spawn(argv, env, output_path_, SIGKILL);
}

Program::Program(const TestAccount& account, const Environment& env, const std::string& output_name,
                 RuntimeDir runtime)
    : output_path_(artifact_dir() / (output_name + ".out")) {
    // Runs as the account, with the environment remade by TestAccount::session.
    pid_ = spawn({NM_PROGRAM_PATH}, account.session(env, runtime), output_path_, SIGKILL, -1,
                 Credentials{account.uid(), account.gid()});
}

Program::~Program() {
    kill_now();
}

bool Program::running() {
    if (status_) return false;
    int status = 0;
    // waitpid reports an ended child only once, so the first status is kept and later calls answer
    // from it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
}

std::optional<int> Program::wait_exit(milliseconds timeout) {
    // A status already recorded is returned without waiting.
    if (!status_) status_ = wait_child(pid_, timeout);
    return status_;
}

void Program::kill_now() {
    // Only a child still running is killed; it is reaped here, so running() reports false
    // afterwards.
    if (running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = status;
        // Killed between the press and the release of its Alt+Tab, the program would
        // leave Alt held on the display for the next test.
        if (active_display != nullptr) {
            for (const char* key : {"Tab", "Alt_L"}) {
                const KeyCode code = XKeysymToKeycode(active_display, XStringToKeysym(key));
                XTestFakeKeyEvent(active_display, code, False, CurrentTime);
                XSync(active_display, False);
            }
            // What the keys caused is nobody's to read unless a watch is running.
            if (live_watches == 0) drop_queued_events(active_display);
        }
    }
}

std::optional<int> Program::dismiss_and_wait(unsigned long window, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Each round focuses the window, waits up to 1 second for the input focus, presses Return and
    // waits 500 ms for the exit. Rounds repeat until the deadline, then a last check that does not
    // wait.
    while (Clock::now() < deadline) {
        // The toolkit may take the key only once it has seen its window focused.
        focus_window(window);
        wait_until([&] { return input_focus() == window; }, milliseconds(1000));
        press_key("Return");
        if (auto status = wait_exit(milliseconds(500))) return status;
    }
    return wait_exit(milliseconds(0));
}

std::string Program::output() const {
    return read_file(output_path_);
}

WindowWatch::WindowWatch() : start_(Clock::now()) {
    Display* d = dpy();
    // SubstructureNotify on the root reports the creation, mapping, reparenting and destruction of
    // its children.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // Bell notifications come through XKB when the server has it; xkb_event_base_ is what pump
    // matches XKB events against.
    if (XkbQueryExtension(d, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
        XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    }
    // Raw key events reach every client that asks, whichever window has the focus.
    int xi_event = 0, xi_error = 0;
    int xi_major = 2, xi_minor = 0;
    if (XQueryExtension(d, "XInputExtension", &xi_opcode_, &xi_event, &xi_error) &&
        XIQueryVersion(d, &xi_major, &xi_minor) == Success) {
        // A mask holding only raw key presses, selected on the root for all master devices.
        unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask_bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, sizeof mask_bits, mask_bits};
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    } else {
        // -1 matches no extension opcode, so pump ignores every generic event when XInput is
        // missing.
        xi_opcode_ = -1;
    }
    drop_queued_events(d);  // what happened before
    // Counted only after the drop, while this watch is alive; kill_now then leaves the queued
    // events for pump to read.
    ++live_watches;
}

WindowWatch::~WindowWatch() {
    Display* d = dpy();
    // Deselects the root's events and clears the raw key mask before dropping what is still
    // queued.
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    if (xi_opcode_ >= 0) {
        unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof none, none};
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    }
    --live_watches;
    drop_queued_events(d);
}

// Drains the queue. Raw key presses are stored as keysym names, bells are counted, and events are
// kept per window for windows created as children of the root since the watch began. now, in
// milliseconds since the watch started, is the same for every event of one pump, and order_
// numbers all stored events in arrival order.
void WindowWatch::pump() {
    Display* d = dpy();
    XSync(d, False);
    const double now = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
            if (XGetEventData(d, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    const KeySym sym =
                        XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0);
                    const char* name = XKeysymToString(sym);
                    keys_.push_back({name != nullptr ? name : "", ++order_});
                }
                XFreeEventData(d, &event.xcookie);
            }
            continue;
        }
        if (event.type == xkb_event_base_ + XkbEventCode) {
            const auto* xkb = reinterpret_cast<const XkbAnyEvent*>(&event);
            if (xkb->xkb_type == XkbBellNotify) ++bells_;
            continue;
        }
        // Among synthetic events only an UnmapNotify sent to the root for a tracked window counts,
        // as a client's request to withdraw it. The others are skipped so they are not taken for
        // real changes.
        if (event.xany.send_event) {
            if (event.type == UnmapNotify && event.xunmap.event == DefaultRootWindow(d) &&
                events_.count(event.xunmap.window)) {
                events_[event.xunmap.window].push_back({WindowEvent::HideRequested, now, ++order_});
            }
            continue;
        }
        switch (event.type) {
            case CreateNotify:
                if (event.xcreatewindow.parent == DefaultRootWindow(d)) {
                    // StructureNotify on the new window makes its own map, unmap and destroy
                    // events arrive with event equal to window. XFlush sends the selection before
                    // the program can map the window, and the empty entry lists the window at
                    // once.
                    XSelectInput(d, event.xcreatewindow.window, StructureNotifyMask);
                    XFlush(d);
                    events_[event.xcreatewindow.window];
                }
                break;
            case ReparentNotify:
                if (event.xreparent.event == DefaultRootWindow(d) &&
                    events_.count(event.xreparent.window)) {
                    // A reparent back to the root means the window manager let the window go; any
                    // other parent means it was framed.
                    const bool back = event.xreparent.parent == DefaultRootWindow(d);
                    events_[event.xreparent.window].push_back(
                        {back ? WindowEvent::Withdrawn : WindowEvent::Managed, now, ++order_});
                }
                break;
            case MapNotify:
                // A window of the root's own is reported to the root too (never missed),
                // with the same serial as to the window itself: recorded once.
                if ((event.xmap.event == event.xmap.window ||
                     event.xmap.event == DefaultRootWindow(d)) &&
                    events_.count(event.xmap.window) &&
                    last_map_serial_[event.xmap.window] != event.xmap.serial) {
                    last_map_serial_[event.xmap.window] = event.xmap.serial;
                    events_[event.xmap.window].push_back({WindowEvent::Map, now, ++order_});
                }
                break;
            case UnmapNotify:
                // Only the copy reported to the window itself counts, so each unmap is stored
                // once.
                if (event.xunmap.event == event.xunmap.window &&
                    events_.count(event.xunmap.window)) {
                    events_[event.xunmap.window].push_back({WindowEvent::Unmap, now, ++order_});
                }
                break;
            case DestroyNotify:
                // Like unmaps, only the copy reported to the window itself counts.
                if (event.xdestroywindow.event == event.xdestroywindow.window &&
                    events_.count(event.xdestroywindow.window)) {
                    events_[event.xdestroywindow.window].push_back(
                        {WindowEvent::Destroy, now, ++order_});
                }
                break;
            default:
                break;
        }
    }
}

std::vector<WindowEvent> WindowWatch::events(WindowId window) {
    pump();
    const auto it = events_.find(window);
    return it != events_.end() ? it->second : std::vector<WindowEvent>{};
}

std::vector<WindowId> WindowWatch::windows() {
    pump();
    std::vector<WindowId> result;
    for (const auto& [window, events] : events_) result.push_back(window);
    return result;
}

std::vector<KeyEvent> WindowWatch::key_presses() {
    pump();
    return keys_;
}

int WindowWatch::bells() {
    pump();
    return bells_;
}

bool WindowWatch::next_bell(milliseconds timeout) {
    // Counts only bells after this call: true as soon as one more arrives within the timeout.
    const int before = bells();
    return wait_until([&] { return bells() > before; }, timeout);
}

std::string window_name(WindowId window) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(dpy(), window, &name) && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

std::optional<pid_t> window_pid(WindowId window) {
    const auto values = property_values(window, "_NET_WM_PID", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    return static_cast<pid_t>(values[0]);
}

// Considers only windows the watch has seen created; a window without _NET_WM_PID gives nullopt,
// which never equals pid.
std::optional<WindowId> find_window(WindowWatch& watch, pid_t pid, const std::string& name) {
    for (WindowId window : watch.windows()) {
        if (window_pid(window) == pid && window_name(window) == name) return window;
    }
    return std::nullopt;
}

std::optional<WindowId> find_other_viewable(WindowWatch& watch, pid_t pid, WindowId except) {
    for (WindowId window : watch.windows()) {
        if (window != except && window_pid(window) == pid && is_viewable(window)) return window;
    }
    return std::nullopt;
}

bool is_viewable(WindowId window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(dpy(), window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::vector<std::string> net_wm_state(WindowId window) {
    std::vector<std::string> names;
    for (unsigned long value : property_values(window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(dpy(), value);
        if (name == nullptr) continue;
        std::string text = name;
        XFree(name);
        const std::string prefix = "_NET_WM_STATE_";
        // Strips the common prefix, so _NET_WM_STATE_FULLSCREEN becomes FULLSCREEN; names without
        // it are kept whole.
        if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
        names.push_back(text);
    }
    return names;
}

WindowId active_window() {
    const auto values = property_values(DefaultRootWindow(dpy()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // 0 when the window manager publishes no active window.
    return values.empty() ? 0 : values[0];
}

WindowId input_focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy(), &focus, &revert);
    return focus;
}

// Walks up the parents from inner until the root; true if outer comes up on the way, inner itself
// included. A failed query or a zero window gives false.
bool is_within(WindowId inner, WindowId outer) {
    Display* d = dpy();
    Window current = inner;
    while (current != 0 && current != DefaultRootWindow(d)) {
        if (current == outer) return true;
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root_return, &parent, &children, &count)) return false;
        if (children != nullptr) XFree(children);
        current = parent;
    }
    return false;
}

std::vector<WindowId> client_list_stacking() {
    return property_values(DefaultRootWindow(dpy()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

Rect root_geometry(WindowId window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(dpy(), window, &attributes) == 0) return {};
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's origin into root coordinates; the size comes from its attributes, so
    // a window that cannot be read gives an empty Rect.
    XTranslateCoordinates(dpy(), window, DefaultRootWindow(dpy()), 0, 0, &x, &y, &child);
    return Rect{x, y, attributes.width, attributes.height};
}

// The index among the root's children in the order XQueryTree lists them, bottom first; -1 if a
// query fails or the frame is not found.
int stacking_position(WindowId window) {
    Display* d = dpy();
    const Window root = DefaultRootWindow(d);
    // Climb to the child of the root window that holds it (the window manager's frame).
    Window current = window;
    while (true) {
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root_return, &parent, &children, &count)) return -1;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        current = parent;
    }
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int position = -1;
    if (XQueryTree(d, root, &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == current) position = static_cast<int>(i);
        }
        if (children != nullptr) XFree(children);
    }
    return position;
}

Rect screen_rect() {
    Display* d = dpy();
    return Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// Counts the pixels in the area whose low 24 bits equal rgb: an 8x8 area of one colour gives 64,
// as callers check. An area that XGetImage cannot read gives 0.
int count_pixels(const Rect& area, std::uint32_t rgb) {
    Display* d = dpy();
    XImage* image =
        XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int count = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            if ((XGetPixel(image, x, y) & 0xffffff) == rgb) ++count;
        }
    }
    XDestroyImage(image);
    return count;
}

::testing::AssertionResult message_centred(const Rect& monitor, const std::string& screenshot_name,
                                           const std::function<bool()>& also,
                                           milliseconds timeout) {
    // Takes the monitor's centre and counts the message colour in two 200x40 boxes just above it,
    // one on each side, plus the screen colour in the 8x8 top-left corner.
    const int cx = monitor.x + monitor.width / 2;
    const int cy = monitor.y + monitor.height / 2;
    int left = 0;
    int right = 0;
    bool corner = false;
    const bool painted = wait_until(
        [&] {
            left = count_pixels({cx - 200, cy - 40, 200, 40}, kMessageYellow);
            right = count_pixels({cx, cy - 40, 200, 40}, kMessageYellow);
            corner = count_pixels({monitor.x, monitor.y, 8, 8}, kScreenBlue) == 64;
            return corner && left > 0 && right > 0 && (!also || also());
        },
        timeout);
    screenshot(screenshot_name);
    const std::string seen = "corner " + std::string(corner ? "blue" : "NOT blue") +
                             ", yellow left of the centre " + std::to_string(left) +
                             ", right of it " + std::to_string(right);
    if (!painted) return ::testing::AssertionFailure() << "not painted: " << seen;
    // Division by zero cannot happen, since painted requires right > 0. Counts of 300 and 400 give
    // 0.75 and pass; 100 and 400 give 0.25 and fail as off centre.
    const double ratio = static_cast<double>(left) / right;
    if (ratio < 0.5 || ratio > 1.5) return ::testing::AssertionFailure() << "off centre: " << seen;
    return ::testing::AssertionSuccess() << seen;
}

fs::path screenshot(const std::string& name) {
    const fs::path path = artifact_dir() / (name + ".png");
    // The old file is removed first, so a failed capture leaves no stale image. The capture gets
    // 20 seconds and is then killed.
    fs::remove(path);
    const Environment env{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                          {"DISPLAY", XSession::get().display_name()},
                          {"HOME", XSession::get().home().string()}};
    const pid_t pid = spawn({"/usr/bin/import", "-window", "root", path.string()}, env,
                            artifact_dir() / "import.log", SIGKILL);
    if (!wait_child(pid, milliseconds(20000))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return path;
}

ScreenImage grab_screen() {
    Display* d = dpy();
    const Rect screen = screen_rect();
    ScreenImage result;
    // Reads the whole screen at once and copies it row by row, top to bottom, keeping each pixel's
    // low 24 bits; a failed read gives an empty image.
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(screen.width),
                              static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
    if (image == nullptr) return result;
    result.width = screen.width;
    result.height = screen.height;
    result.pixels.reserve(static_cast<std::size_t>(screen.width) *
                          static_cast<std::size_t>(screen.height));
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            result.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
        }
    }
    XDestroyImage(image);
    return result;
}

void save_image(const ScreenImage& image, const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A binary PPM: the header "P6", width and height, and a maximum of 255, followed by three
    // bytes per pixel taken from bits 16, 8 and 0. For example 0x123456 is written as 0x12 0x34
    // 0x56.
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const std::uint32_t pixel : image.pixels) {
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                             static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
}

namespace {

void fake_key(const std::string& keysym, bool press) {
    Display* d = dpy();
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    // A keysym that has no key in the current keyboard map fails the test.
    if (code == 0) fail("no key for " + keysym);
    XTestFakeKeyEvent(d, code, press ? True : False, CurrentTime);
    XSync(d, False);
}

}  // namespace

// Modifiers are pressed in order and released in reverse: press_key("Tab", {"Alt_L"}) gives Alt
// down, Tab down, Tab up, Alt up.
void press_key(const std::string& keysym, const std::vector<std::string>& modifiers) {
    for (const auto& modifier : modifiers) fake_key(modifier, true);
    fake_key(keysym, true);
    fake_key(keysym, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) fake_key(*it, false);
}

void click_at(int x, int y) {
    Display* d = dpy();
    // Screen -1 means the current screen. Each event is synced before the next, so press and
    // release reach the server in order.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void move_pointer(int x, int y) {
    Display* d = dpy();
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
}

void set_input_focus(WindowId window) {
    Display* d = dpy();
    // If the window goes away, the focus falls back to wherever the pointer is.
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

void minimize_window(WindowId window) {
    Display* d = dpy();
    // XIconifyWindow asks the window manager through the root instead of unmapping the window
    // itself.
    XIconifyWindow(d, window, DefaultScreen(d));
    XSync(d, False);
}

void focus_window(WindowId window) {
    Display* d = dpy();
    // As a pager asks: the window manager raises and focuses without further question.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with both redirect and notify masks, so the window manager, which holds the
    // redirect, receives the request.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(d, False);
}

}  // namespace nm::desktop_test
