// nm-bench-probe: starts a program and watches it from outside, the way a user's session
// sees it, through /proc (CPU runtime, context switches, memory), inotify on the usage
// directory (a tick replaces the usage file) and X events (window mapped, maximised,
// focused). Prints one "RESULT <metric> <program> <value>" line per figure; `table`
// turns a file of such lines into the summary table.
//
//   nm-bench-probe startup  --name N [--x] -- PROGRAM
//   nm-bench-probe idle     --window S --skip S --stagger S [--usage-dir D --date T]
//                           NAME=PROGRAM...
//   nm-bench-probe prepare  --usage-dir D --date T --count C --allowance A
//   nm-bench-probe date     --usage-dir D --faketime LIB -- PROGRAM
//   nm-bench-probe screen   --name N --usage-dir D --date T --faketime LIB [--first 1]
//                           -- PROGRAM
//   nm-bench-probe ticks    --name N --usage-dir D --date T --faketime LIB
//                           --allowance A --count C --ticks K --metric M -- PROGRAM
//   nm-bench-probe table    RESULTS
//
//   nm-bench-probe showings --usage-dir D --date T --faketime LIB --game GAME
//                           [--showings N --speed S --judge MS] -- PROGRAM
//
// --faketime LIB runs the program under libfaketime at 60 times the real clock (--speed S
// at S times) (and
// --fontconfig FILE gives it a fontconfig configuration with a cache of its own).
//
// Idle: the summed CPU runtime of all threads (/proc/<pid>/task/*/schedstat) has not
// changed for 200 ms; the moment of idle is the last change. The same rule holds for
// every program measured.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kIdleQuietMs = 200.0;
constexpr unsigned long kMessageColour = 0xffff00;  // the time-over message's text
// The message counts as drawn once this share of its settled pixels is on the screen.
constexpr double kMessageShare = 0.9;
constexpr int kMessageLeastPixels = 200;  // fewer when settled: no message at all
constexpr const char* kUsageFileName = "Nubrix.ini";
constexpr const char* kSection = "Nu-Morvane";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void sleep_until_ms(double deadline) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline / 1e3);
    ts.tv_nsec = static_cast<long>((deadline - static_cast<double>(ts.tv_sec) * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void result(const std::string& metric, const std::string& name, double value) {
    std::printf("RESULT %s %s %.4f\n", metric.c_str(), name.c_str(), value);
    std::fflush(stdout);
}

std::string format_ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

void note(const std::string& text) {
    std::printf("# %s\n", text.c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// Command line: --key value pairs, then either "--" and the program or positional words.

struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> rest;

    std::string get(const std::string& key, const std::string& fallback = {}) const {
        const auto it = options.find(key);
        if (it != options.end()) return it->second;
        if (fallback.empty()) fail("missing option --" + key);
        return fallback;
    }
    double number(const std::string& key, double fallback) const {
        const auto it = options.find(key);
        return it == options.end() ? fallback : std::stod(it->second);
    }
};

Args parse_args(int argc, char** argv, int first) {
    Args args;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            for (++i; i < argc; ++i) args.rest.emplace_back(argv[i]);
            break;
        }
        if (word.rfind("--", 0) == 0) {
            if (i + 1 >= argc) fail("option " + word + " needs a value");
            args.options[word.substr(2)] = argv[++i];
        } else {
            args.rest.push_back(word);
        }
    }
    return args;
}

// ---------------------------------------------------------------------------------------
// /proc

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<pid_t> tasks_of(pid_t pid) {
    std::vector<pid_t> tids;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return tids;
    while (const dirent* entry = readdir(d)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
            tids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
    }
    closedir(d);
    return tids;
}

// First field of schedstat: nanoseconds on the CPU. Summed over all threads.
std::optional<std::uint64_t> cpu_runtime_ns(pid_t pid) {
    const std::vector<pid_t> tids = tasks_of(pid);
    if (tids.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const pid_t tid : tids) {
        const std::string path =
            "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
        char buffer[128];
        FILE* f = std::fopen(path.c_str(), "re");
        if (f == nullptr) continue;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        buffer[got] = '\0';
        total += std::strtoull(buffer, nullptr, 10);
    }
    return total;
}

std::uint64_t status_field(const std::string& status, const std::string& field) {
    const auto at = status.find("\n" + field + ":");
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 10);
}

struct ThreadSwitches {
    std::string name;
    std::uint64_t switches = 0;
    std::uint64_t involuntary = 0;  // of those, the scheduler's preemptions
};

// Voluntary plus involuntary context switches of every thread: each one is a wakeup.
std::map<pid_t, ThreadSwitches> context_switches(pid_t pid) {
    std::map<pid_t, ThreadSwitches> result;
    for (const pid_t tid : tasks_of(pid)) {
        const std::string status = "\n" + slurp("/proc/" + std::to_string(pid) + "/task/" +
                                                std::to_string(tid) + "/status");
        ThreadSwitches entry;
        const auto name_at = status.find("\nName:");
        if (name_at != std::string::npos) {
            const auto end = status.find('\n', name_at + 1);
            entry.name = status.substr(name_at + 7, end - name_at - 7);
        }
        entry.involuntary = status_field(status, "nonvoluntary_ctxt_switches");
        entry.switches = status_field(status, "voluntary_ctxt_switches") + entry.involuntary;
        result[tid] = entry;
    }
    return result;
}

struct Memory {
    double rss_mb = 0;
    double hwm_mb = 0;
};

std::optional<Memory> memory_of(pid_t pid) {
    const std::string status = "\n" + slurp("/proc/" + std::to_string(pid) + "/status");
    if (status.size() < 2) return std::nullopt;
    return Memory{static_cast<double>(status_field(status, "VmRSS")) / 1024.0,
                  static_cast<double>(status_field(status, "VmHWM")) / 1024.0};
}

// ---------------------------------------------------------------------------------------
// Child processes. A probe stopped from outside still ends its children.

std::array<volatile pid_t, 16> g_children{};

void end_children_and_exit(int signal_number) {
    for (const pid_t pid : g_children) {
        if (pid > 0) kill(pid, SIGKILL);
    }
    _exit(128 + signal_number);
}

class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        if (argv.empty()) fail("no program given");
        started_ms_ = now_ms();
        pid_ = fork();
        if (pid_ < 0) fail("fork failed");
        if (pid_ == 0) {
            for (const std::string& assignment : env) putenv(strdup(assignment.c_str()));
            std::vector<char*> raw;
            for (const std::string& word : argv) raw.push_back(const_cast<char*>(word.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            std::perror(raw[0]);
            _exit(127);
        }
        for (auto& slot : g_children) {
            if (slot == 0) {
                slot = pid_;
                break;
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    pid_t pid() const { return pid_; }
    double started_ms() const { return started_ms_; }
    bool alive() const { return !ended_ && kill(pid_, 0) == 0 && !zombie(); }

    void stop() {
        if (ended_) return;
        kill(pid_, SIGTERM);
        const double deadline = now_ms() + 2000;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (now_ms() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            sleep_until_ms(now_ms() + 5);
        }
        ended_ = true;
        for (auto& slot : g_children) {
            if (slot == pid_) slot = 0;
        }
    }

  private:
    bool zombie() const {
        const std::string stat = slurp("/proc/" + std::to_string(pid_) + "/stat");
        const auto paren = stat.rfind(')');
        return paren == std::string::npos || stat.size() < paren + 3 || stat[paren + 2] == 'Z';
    }
    pid_t pid_ = -1;
    double started_ms_ = 0;
    bool ended_ = false;
};

std::vector<std::string> faketime_env(const Args& args) {
    const auto lib = args.options.find("faketime");
    if (lib == args.options.end()) return {};
    // The tick of 60 s comes every real second; today at 10:00 keeps midnight far away.
    // File times stay true: with faked ones fontconfig takes every font cache for stale
    // and scans all fonts again (and rewrites the caches) at each start.
    const long speed = static_cast<long>(args.number("speed", 60));
    std::vector<std::string> env = {
        "LD_PRELOAD=" + lib->second,
        "FAKETIME=@" + args.get("today") + " 10:00:00 x" + std::to_string(speed), "NO_FAKE_STAT=1"};
    const auto fontconfig = args.options.find("fontconfig");
    if (fontconfig != args.options.end()) env.push_back("FONTCONFIG_FILE=" + fontconfig->second);
    return env;
}

// ---------------------------------------------------------------------------------------
// CPU runtime samples of one process, taken about every millisecond.

class Runtime {
  public:
    explicit Runtime(pid_t pid) : pid_(pid) {}

    // False once the process is gone.
    bool sample() {
        const auto value = cpu_runtime_ns(pid_);
        if (!value) return false;
        const double t = now_ms();
        if (samples_.empty() || *value != samples_.back().second) last_change_ms_ = t;
        samples_.emplace_back(t, *value);
        return true;
    }
    double last_change_ms() const { return last_change_ms_; }
    bool quiet() const {
        return !samples_.empty() && samples_.back().first - last_change_ms_ >= kIdleQuietMs;
    }
    std::uint64_t latest() const { return samples_.empty() ? 0 : samples_.back().second; }
    // The runtime as last sampled at or before t.
    std::uint64_t at(double t) const {
        std::uint64_t value = samples_.empty() ? 0 : samples_.front().second;
        for (const auto& [when, runtime] : samples_) {
            if (when > t) break;
            value = runtime;
        }
        return value;
    }

  private:
    pid_t pid_;
    std::vector<std::pair<double, std::uint64_t>> samples_;
    double last_change_ms_ = 0;
};

// ---------------------------------------------------------------------------------------
// The usage file and its directory.

std::string user_name() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr) fail("no user name for this uid");
    return entry->pw_name;
}

void write_usage_file(const std::string& dir, long count, long allowance, const std::string& date) {
    fs::create_directories(dir);
    const std::string user = user_name();
    std::ofstream out(fs::path(dir) / kUsageFileName, std::ios::binary | std::ios::trunc);
    out << "[" << kSection << "]\n"
        << user << " genehmigt=" << allowance << "\n"
        << user << " Dauer=" << count << "\n"
        << user << " Datum=" << date << "\n";
    if (!out) fail("cannot write the usage file in " + dir);
}

std::optional<std::string> usage_value(const std::string& dir, const std::string& key) {
    std::istringstream lines(slurp((fs::path(dir) / kUsageFileName).string()));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// When the usage file was last renamed into place (its change time), on the monotonic
// clock. The file system keeps this time at a few milliseconds' resolution, rounded down.
std::optional<double> replaced_at(const std::string& dir) {
    struct stat info {};
    if (stat((fs::path(dir) / kUsageFileName).c_str(), &info) != 0) return std::nullopt;
    timespec real{}, mono{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const double offset_ms = (static_cast<double>(real.tv_sec - mono.tv_sec) * 1e3) +
                             static_cast<double>(real.tv_nsec - mono.tv_nsec) / 1e6;
    return static_cast<double>(info.st_ctim.tv_sec) * 1e3 +
           static_cast<double>(info.st_ctim.tv_nsec) / 1e6 - offset_ms;
}

// Reports each replacement of the usage file: the program writes it through a temporary
// file renamed into place (a write in place would show as IN_CLOSE_WRITE).
class UsageWatch {
  public:
    explicit UsageWatch(const std::string& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            fail("inotify on " + dir + " failed");
        }
    }
    UsageWatch(const UsageWatch&) = delete;
    UsageWatch& operator=(const UsageWatch&) = delete;
    ~UsageWatch() { close(fd_); }
    int fd() const { return fd_; }

    // Number of replacements of the usage file read now.
    int drain() {
        int replaced = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return replaced;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, kUsageFileName) == 0) ++replaced;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------------------
// X11

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

class X {
  public:
    X() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) fail("cannot open the X display");
        XSetErrorHandler(ignore_x_errors);
        root_ = DefaultRootWindow(display_);
        pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
        state_atom_ = XInternAtom(display_, "_NET_WM_STATE", False);
        max_v_ = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        max_h_ = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        full_ = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        active_atom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    }
    X(const X&) = delete;
    X& operator=(const X&) = delete;
    ~X() { XCloseDisplay(display_); }

    Display* display() const { return display_; }
    Window root() const { return root_; }
    int fd() const { return ConnectionNumber(display_); }

    // Top-level windows appear as children of the root: watch each from its creation.
    void watch_new_windows() {
        XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
        XFlush(display_);
    }
    // Handles the queued events; true if there were any.
    bool drain() {
        bool any = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            any = true;
            if (event.type == CreateNotify && event.xcreatewindow.parent == root_) {
                XSelectInput(display_, event.xcreatewindow.window,
                             StructureNotifyMask | PropertyChangeMask);
                created_.insert(event.xcreatewindow.window);
            }
        }
        return any;
    }

    std::optional<unsigned long> cardinal(Window w, Atom property, Atom type) const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, property, 0, 1, False, type, &actual, &format, &count,
                               &after, &data) != Success) {
            return std::nullopt;
        }
        std::optional<unsigned long> value;
        if (data != nullptr && count == 1 && format == 32) {
            value = *reinterpret_cast<unsigned long*>(data);
        }
        if (data != nullptr) XFree(data);
        return value;
    }

    // The process's windows among the root's children and grandchildren (a window
    // manager's frame holds the client one level down; kwin's two, with depth 3).
    std::vector<Window> windows_of(pid_t pid, int depth = 2) const {
        std::vector<Window> found;
        auto visit = [&](auto& self, Window w, int level) -> void {
            const auto owner = cardinal(w, pid_atom_, XA_CARDINAL);
            if (owner && static_cast<pid_t>(*owner) == pid) found.push_back(w);
            if (level < depth) {
                for (const Window inner : children(w)) self(self, inner, level + 1);
            }
        };
        for (const Window top : children(root_)) visit(visit, top, 1);
        return found;
    }

    bool viewable(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, w, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }
    bool maximised(Window w) const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, state_atom_, 0, 64, False, XA_ATOM, &actual, &format,
                               &count, &after, &data) != Success) {
            return false;
        }
        bool v = false, h = false, full = false;
        if (data != nullptr && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                v = v || atoms[i] == max_v_;
                h = h || atoms[i] == max_h_;
                full = full || atoms[i] == full_;
            }
        }
        if (data != nullptr) XFree(data);
        // Full screen covers the monitor as maximised does (some window managers keep
        // only the full-screen state of a window that asks for both).
        return (v && h) || full;
    }
    // Pixels of the message's colour in the band above the window's centre line, where
    // the two lines of the message lie (the button starts below the centre line); -1
    // while the window cannot be read.
    int message_pixels(Window w) const {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, w, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return -1;
        }
        const int width = std::min(640, attributes.width);
        const int height = std::min(88, attributes.height / 2);
        XImage* image = XGetImage(display_, w, (attributes.width - width) / 2,
                                  attributes.height / 2 - height + 8, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        int count = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if ((XGetPixel(image, x, y) & 0xffffff) == kMessageColour) ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }
    Window active() const { return cardinal(root_, active_atom_, XA_WINDOW).value_or(None); }

  private:
    std::vector<Window> children(Window w) const {
        Window root_return = None, parent = None;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display_, w, &root_return, &parent, &list, &count) != 0 && list) {
            result.assign(list, list + count);
            XFree(list);
        }
        return result;
    }

    Display* display_ = nullptr;
    Window root_ = None;
    Atom pid_atom_ = None, state_atom_ = None, max_v_ = None, max_h_ = None, full_ = None,
         active_atom_ = None;
    std::set<Window> created_;
};

// Waits up to timeout_ms for the process to be idle, sampling about every millisecond.
bool wait_idle(Runtime& runtime, double timeout_ms) {
    const double deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) {
        if (!runtime.sample()) return false;
        if (runtime.quiet()) return true;
        sleep_until_ms(now_ms() + 1);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// startup: process start to hidden and idle, and the memory then.

int cmd_startup(const Args& args) {
    const std::string name = args.get("name");
    X x;
    Child child(args.rest, {});
    Runtime runtime(child.pid());
    if (!wait_idle(runtime, 20000)) {
        note(name + ": did not become idle within 20 s");
        return 1;
    }
    result("startup_ms", name, runtime.last_change_ms() - child.started_ms());
    const std::vector<Window> windows = x.windows_of(child.pid());
    int shown = 0;
    for (const Window w : windows) shown += x.viewable(w) ? 1 : 0;
    if (windows.empty() || shown > 0) {
        note(name + ": at idle " + std::to_string(windows.size()) + " window(s), " +
             std::to_string(shown) + " shown");
    }
    result("startup_hidden", name, !windows.empty() && shown == 0 ? 1 : 0);
    if (const auto memory = memory_of(child.pid())) {
        result("rss_startup_mb", name, memory->rss_mb);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// idle: wakeups of hidden programs over a real minute, then their memory.

int cmd_idle(const Args& args) {
    const double window_ms = args.number("window", 60) * 1000;
    const double skip_ms = args.number("skip", 30) * 1000;
    const double stagger_ms = args.number("stagger", 2) * 1000;
    struct Measured {
        std::string name;
        std::unique_ptr<Child> child;
        double from_ms = 0, to_ms = 0, begun_ms = 0;
        std::map<pid_t, ThreadSwitches> before;
        bool started = false, begun = false, done = false;
        // Wakeups from idle: runtime growing again after at least kBurstGapMs without.
        std::uint64_t runtime = 0;
        double last_change_ms = 0;
        int bursts = 0;
    };
    // One tick's work with its waits for the disk is one burst; polling is many.
    constexpr double kBurstGapMs = 50;
    constexpr double kSampleMs = 5;
    std::vector<Measured> programs;
    for (const std::string& spec : args.rest) {
        const auto eq = spec.find('=');
        if (eq == std::string::npos) fail("expected NAME=PROGRAM, got " + spec);
        Measured measured;
        measured.name = spec.substr(0, eq);
        programs.push_back(std::move(measured));
    }
    const double origin = now_ms();
    std::vector<std::string> paths;
    for (const std::string& spec : args.rest) paths.push_back(spec.substr(spec.find('=') + 1));

    // Staggered starts keep the programs' ticks and start-ups apart.
    for (;;) {
        double next = 1e300;
        bool all_done = true;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Measured& p = programs[i];
            const double start_at = origin + static_cast<double>(i) * stagger_ms;
            if (!p.started) {
                if (now_ms() >= start_at) {
                    // Hidden all along: an allowance far above the count. Each copy reads
                    // its own count, so each tick really changes the shared file.
                    if (args.options.count("usage-dir") != 0) {
                        write_usage_file(args.get("usage-dir"), 1000 * static_cast<long>(i),
                                         1000000, args.get("date"));
                    }
                    p.child = std::make_unique<Child>(std::vector<std::string>{paths[i]},
                                                      std::vector<std::string>{});
                    p.started = true;
                    p.from_ms = p.child->started_ms() + skip_ms;
                    p.to_ms = p.from_ms + window_ms;
                } else {
                    next = std::min(next, start_at);
                    all_done = false;
                    continue;
                }
            }
            if (p.done) continue;
            all_done = false;
            if (!p.begun) {
                if (now_ms() >= p.from_ms) {
                    p.before = context_switches(p.child->pid());
                    p.begun_ms = now_ms();
                    p.runtime = cpu_runtime_ns(p.child->pid()).value_or(0);
                    p.last_change_ms = p.begun_ms;
                    p.begun = true;
                } else {
                    next = std::min(next, p.from_ms);
                    continue;
                }
            }
            if (const auto runtime = cpu_runtime_ns(p.child->pid());
                runtime && *runtime != p.runtime) {
                const double t = now_ms();
                if (t - p.last_change_ms >= kBurstGapMs) ++p.bursts;
                p.last_change_ms = t;
                p.runtime = *runtime;
            }
            if (now_ms() >= p.to_ms) {
                const auto after = context_switches(p.child->pid());
                if (after.empty() || !p.child->alive()) {
                    note(p.name + ": ended during the idle minute");
                    p.done = true;
                    continue;
                }
                std::uint64_t total = 0;
                std::string detail = p.name + " pid " + std::to_string(p.child->pid()) + ":";
                for (const auto& [tid, entry] : after) {
                    const auto it = p.before.find(tid);
                    const std::uint64_t delta =
                        entry.switches - (it == p.before.end() ? 0 : it->second.switches);
                    const std::uint64_t preempted =
                        entry.involuntary - (it == p.before.end() ? 0 : it->second.involuntary);
                    total += delta;
                    detail += " " + entry.name + "=" + std::to_string(delta);
                    if (preempted > 0) detail += " (" + std::to_string(preempted) + " preempted)";
                }
                note(detail);
                const double minutes = (now_ms() - p.begun_ms) / 60000.0;
                result("wakeups_per_min", p.name, static_cast<double>(total) / minutes);
                result("bursts_per_min", p.name, static_cast<double>(p.bursts) / minutes);
                if (const auto memory = memory_of(p.child->pid())) {
                    result("rss_hidden_mb", p.name, memory->rss_mb);
                    result("hwm_hidden_mb", p.name, memory->hwm_mb);
                }
                p.child->stop();
                p.done = true;
                continue;
            }
            next = std::min({next, p.to_ms, now_ms() + kSampleMs});
        }
        if (all_done) break;
        sleep_until_ms(next);
    }
    return 0;
}

// prepare: a usage file with the user's three values.

int cmd_prepare(const Args& args) {
    write_usage_file(args.get("usage-dir"), static_cast<long>(args.number("count", 0)),
                     static_cast<long>(args.number("allowance", 1000)), args.get("date"));
    return 0;
}

// ---------------------------------------------------------------------------------------
// date: the short-date text the program writes for today (under the faked clock).

int cmd_date(const Args& args) {
    const std::string dir = args.get("usage-dir");
    fs::create_directories(dir);
    fs::remove(fs::path(dir) / kUsageFileName);
    Child child(args.rest, faketime_env(args));
    const std::string key = user_name() + " Datum";
    const double deadline = now_ms() + 20000;
    while (now_ms() < deadline && child.alive()) {
        if (const auto value = usage_value(dir, key)) {
            std::printf("%s\n", value->c_str());
            return 0;
        }
        sleep_until_ms(now_ms() + 20);
    }
    std::fprintf(stderr, "nm-bench-probe: the program wrote no date within 20 s\n");
    return 1;
}

// ---------------------------------------------------------------------------------------
// screen: from a tick over the allowance to the window mapped, maximised and focused.

int cmd_screen(const Args& args) {
    const std::string name = args.get("name");
    const std::string dir = args.get("usage-dir");
    // The bench's first showing: nothing has shown the screen since the font cache was
    // built; its figures go into rows of their own as well.
    const bool first = args.number("first", 0) != 0;
    // One below the allowance: the first tick stays hidden and gives start-up (slow under
    // the faked clock) its time; the second goes one over, shows the screen and leaves
    // the interval alone, so the third is a full (faked) minute away.
    write_usage_file(dir, 4, 5, args.get("date"));
    UsageWatch watch(dir);
    X x;
    x.watch_new_windows();
    Child child(args.rest, faketime_env(args));
    Runtime runtime(child.pid());

    double tick_at = -1, mapped_at = -1, maximised_at = -1, focused_at = -1, up_at = -1,
           settled_at = -1;
    bool shown_before_tick = false;
    // The message's pixels on the screen over time, from the first look at the mapped
    // window; the message counts as drawn when nearly all of what it finally shows is
    // there (a first frame with only the background, or half the text, does not count).
    std::vector<std::pair<double, int>> message;
    Window screen = None;
    auto evaluate = [&](double t) {
        for (const Window w : x.windows_of(child.pid())) {
            if (!x.viewable(w)) continue;
            if (mapped_at < 0) mapped_at = t;
            const bool maximised = x.maximised(w);
            const bool focused = x.active() == w;
            if (maximised && maximised_at < 0) maximised_at = t;
            if (focused && focused_at < 0) focused_at = t;
            if (maximised && focused && up_at < 0) up_at = t;
            if (screen == None || screen == w) {
                const int pixels = x.message_pixels(w);
                if (pixels >= 0) {
                    screen = w;
                    message.emplace_back(t, pixels);
                }
            }
        }
    };
    auto message_seen = [&] {
        return std::any_of(message.begin(), message.end(),
                           [](const auto& sample) { return sample.second > 0; });
    };

    const double deadline = now_ms() + 15000;
    double t = now_ms(), previous_t = t, hidden_checked_at = -1e300, hidden_seen_at = -1e300;
    while (now_ms() < deadline) {
        pollfd fds[2] = {{x.fd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}};
        XFlush(x.display());
        poll(fds, 2, 1);
        previous_t = t;
        t = now_ms();
        if (!runtime.sample()) {
            note(name + ": the program ended");
            return 1;
        }
        x.drain();
        const int replaced = watch.drain();
        // The tick over the allowance is the one that writes the count 6.
        const bool over =
            replaced > 0 && tick_at < 0 &&
            std::atol(usage_value(dir, user_name() + " Dauer").value_or("0").c_str()) >= 6;
        if (over) {
            // The replacement happened after the previous look; when the probe itself was
            // kept waiting, the file's change time (the rename) places it better.
            tick_at = std::max(previous_t, replaced_at(dir).value_or(previous_t));
            // Only the tick shows the window: hidden shortly before, it was hidden then.
            shown_before_tick = tick_at - hidden_seen_at > 300;
        }
        if (tick_at < 0 && t - hidden_checked_at >= 50) {
            hidden_checked_at = t;
            bool shown = false;
            for (const Window w : x.windows_of(child.pid())) shown = shown || x.viewable(w);
            if (!shown) hidden_seen_at = t;
        }
        // Every millisecond until the program is idle with the screen up: painting sends
        // no event this client could see.
        // Once the message has been there a while, a look every 20 ms is enough.
        const bool drawn_a_while = std::any_of(
            message.begin(), message.end(),
            [&](const auto& sample) { return sample.second > 0 && t - sample.first > 50; });
        if (tick_at >= 0 && (!drawn_a_while || t - message.back().first >= 20)) evaluate(now_ms());
        if (up_at >= 0 && message_seen() && runtime.quiet()) {
            settled_at = runtime.last_change_ms();
            break;
        }
    }
    const int final_pixels = screen != None ? x.message_pixels(screen) : -1;
    double drawn_at = -1;
    for (const auto& [when, pixels] : message) {
        if (pixels >= kMessageShare * final_pixels) {
            drawn_at = when;
            break;
        }
    }
    if (tick_at < 0 || up_at < 0 || settled_at < 0 || final_pixels < kMessageLeastPixels ||
        drawn_at < 0) {
        note(name + ": no tick, no screen or no message drawn within 15 s (message pixels " +
             std::to_string(final_pixels) + ")");
        return 1;
    }
    if (shown_before_tick) {
        note(name + ": a window was already shown before the tick; run left out");
    } else {
        result("tick_to_mapped_ms", name, mapped_at - tick_at);
        result("tick_to_maximised_ms", name, maximised_at - tick_at);
        result("tick_to_focused_ms", name, focused_at - tick_at);
        result("tick_to_screen_ms", name, up_at - tick_at);
        result("tick_to_drawn_ms", name, drawn_at - tick_at);
        // Frames seen with the window mapped but the message not yet (all) there.
        int bare = 0;
        for (const auto& [when, pixels] : message) bare += when < drawn_at ? 1 : 0;
        if (bare > 0) {
            note(name + ": " + std::to_string(bare) + " looks at the mapped screen without its " +
                 "message, for " + format_ms(drawn_at - message.front().first));
        }
        if (first) {
            result("first_tick_to_screen_ms", name, up_at - tick_at);
            result("first_tick_to_drawn_ms", name, drawn_at - tick_at);
        }
    }
    // The tick began within the last 50 ms before the file was replaced (its first write);
    // the 200 ms before that the program must have been idle.
    const double before = tick_at - 50;
    if (runtime.at(before - kIdleQuietMs) == runtime.at(before)) {
        const double cpu =
            static_cast<double>(runtime.at(settled_at + 1) - runtime.at(before)) / 1e6;
        result("cpu_first_shown_tick_ms", name, cpu);
        if (first) result("first_cpu_shown_tick_ms", name, cpu);
    } else {
        note(name + ": the program was busy before the tick; no CPU figure");
    }
    if (const auto memory = memory_of(child.pid())) {
        result("rss_shown_mb", name, memory->rss_mb);
        result("hwm_shown_mb", name, memory->hwm_mb);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// ticks: CPU per tick, from the runtime between the ticks' starts.

int cmd_ticks(const Args& args) {
    const std::string name = args.get("name");
    const std::string dir = args.get("usage-dir");
    const std::string metric = args.get("metric");
    const int wanted = static_cast<int>(args.number("ticks", 10));
    write_usage_file(dir, static_cast<long>(args.number("count", 0)),
                     static_cast<long>(args.number("allowance", 1000)), args.get("date"));
    UsageWatch watch(dir);
    Child child(args.rest, faketime_env(args));
    Runtime runtime(child.pid());

    // A tick writes the count and then the day: two replacements close together.
    std::vector<double> ticks;
    double last_replace = -1e300;
    const double deadline = now_ms() + 60000;
    while (now_ms() < deadline) {
        pollfd fds[1] = {{watch.fd(), POLLIN, 0}};
        poll(fds, 1, 1);
        const double t = now_ms();
        if (!runtime.sample()) {
            note(name + ": the program ended");
            return 1;
        }
        if (watch.drain() > 0) {
            if (t - last_replace > 100) ticks.push_back(t);
            last_replace = t;
        }
        // One tick more than wanted: the first tick is left out (it follows start-up),
        // and the last one needs the start of the next as its end.
        if (static_cast<int>(ticks.size()) >= wanted + 2) break;
    }
    if (static_cast<int>(ticks.size()) < wanted + 2) {
        note(name + ": only " + std::to_string(ticks.size()) + " ticks within 60 s");
        return 1;
    }
    // Each tick's span starts a little before its first write (the count is written first)
    // and ends where the next one starts.
    auto start_of = [&](std::size_t i) {
        const double gap = i == 0 ? 100 : ticks[i] - ticks[i - 1];
        return ticks[i] - std::min(50.0, gap / 2);
    };
    for (std::size_t i = 1; i + 1 < ticks.size(); ++i) {
        const double cpu =
            static_cast<double>(runtime.at(start_of(i + 1)) - runtime.at(start_of(i))) / 1e6;
        result(metric, name, cpu);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// showings: the time-over screen shown again and again over a full-screen game, judged
// from outside after each showing; the child hides it with its button, plays on, and the
// next tick shows it again. Catches what happens in a few showings of a hundred (a window
// manager that takes the task switch late and brings the game back on top).

struct Showing {
    bool active = false;       // _NET_ACTIVE_WINDOW names the screen at the judgement
    bool above = false;        // above the game in the window manager's stacking list
    bool covered = false;      // the screen's background at a pixel off its controls
    bool key_to_game = false;  // a key typed then reached the game
    bool lost = false;         // active once, then another window before the judgement
    std::string timeline;      // the active window's changes, ms after the map
};

class Showings {
  public:
    explicit Showings(X& x) : x_(x), d_(x.display()) {
        stacking_ = XInternAtom(d_, "_NET_CLIENT_LIST_STACKING", False);
        name_atom_ = XInternAtom(d_, "_NET_WM_NAME", False);
    }

    std::vector<Window> stacking() const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> list;
        if (XGetWindowProperty(d_, x_.root(), stacking_, 0, 4096, False, XA_WINDOW, &actual,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32) {
                const auto* items = reinterpret_cast<const unsigned long*>(data);
                list.assign(items, items + count);
            }
            XFree(data);
        }
        return list;
    }
    bool above(Window screen, Window game) const {
        const auto list = stacking();
        const auto s = std::find(list.begin(), list.end(), screen);
        const auto g = std::find(list.begin(), list.end(), game);
        return s != list.end() && (g == list.end() || s > g);
    }
    unsigned long pixel(int px, int py) const {
        XImage* image = XGetImage(d_, x_.root(), px, py, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return 0xffffffff;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }
    void key(const char* name) const {
        const KeyCode code = XKeysymToKeycode(d_, XStringToKeysym(name));
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XSync(d_, False);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XSync(d_, False);
    }
    void click(int px, int py) const {
        XTestFakeMotionEvent(d_, -1, px, py, CurrentTime);
        XSync(d_, False);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XSync(d_, False);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    // The window's centre in root coordinates.
    std::pair<int, int> centre(Window w) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(d_, w, &attributes);
        int rx = 0, ry = 0;
        Window child = None;
        XTranslateCoordinates(d_, w, x_.root(), attributes.width / 2, attributes.height / 2, &rx,
                              &ry, &child);
        return {rx, ry};
    }

  private:
    X& x_;
    Display* d_;
    Atom stacking_ = None, name_atom_ = None;
};

int count_lines(const std::string& path, const std::string& line) {
    std::istringstream in(slurp(path));
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
    return n;
}

int cmd_showings(const Args& args) {
    constexpr unsigned long kBackground = 0x010042;  // the screen's dark blue
    constexpr int kButtonBelowCentre = 32;           // "Ich schalte gleich aus"
    const std::string dir = args.get("usage-dir");
    const int wanted = static_cast<int>(args.number("showings", 300));
    const double judge_ms = args.number("judge", 1000);
    X x;
    Showings look(x);
    const fs::path keys = fs::path(dir) / "game-keys.txt";
    fs::create_directories(dir);
    Child game({args.get("game"), keys.string()}, {});
    Window game_window = None;
    const double game_deadline = now_ms() + 10000;
    while (now_ms() < game_deadline && game_window == None) {
        for (const Window w : x.windows_of(game.pid(), 3)) {
            if (x.viewable(w)) game_window = w;
        }
        sleep_until_ms(now_ms() + 20);
    }
    if (game_window == None) fail("the game never came up");
    // A window manager that does not focus a new window by itself: the child clicks it.
    sleep_until_ms(now_ms() + 1000);
    if (x.active() != game_window) look.click(640, 200);
    sleep_until_ms(now_ms() + 500);
    if (x.active() != game_window) fail("the game is not the active window");
    sleep_until_ms(now_ms() + 500);
    look.key("g");
    sleep_until_ms(now_ms() + 200);
    if (count_lines(keys.string(), "g") != 1) fail("the game does not receive keys");

    // Over the allowance from the start: the screen at every tick, the ticks shortening
    // to every 10 s of the faked clock.
    write_usage_file(dir, 0, -5, args.get("date"));
    UsageWatch usage(dir);
    Child program(args.rest, faketime_env(args));
    // Per showing after the first: the tick (its count renamed into place) to the message
    // drawn, the CPU from the hidden, idle program to the judgement, and the memory once
    // the screen is hidden again.
    std::vector<double> tick_to_drawn, cpu_ms, rss_hidden;
    std::uint64_t idle_runtime = 0;  // 0 until the program was seen hidden and idle
    Window screen = None;
    int shown = 0, not_active = 0, not_above = 0, not_covered = 0, keys_to_game = 0, lost = 0,
        not_hidden = 0, failed = 0;
    std::vector<double> activated_ms;
    const double deadline_per_showing = 60000;
    while (shown < wanted) {
        // The next showing: the screen mapped.
        const double wait_until_ms = now_ms() + deadline_per_showing;
        double mapped_at = -1, tick_at = -1;
        usage.drain();
        while (now_ms() < wait_until_ms) {
            if (tick_at < 0 && usage.drain() > 0) tick_at = replaced_at(dir).value_or(now_ms());
            if (!program.alive()) fail("the program ended");
            if (screen == None) {
                for (const Window w : x.windows_of(program.pid(), 3)) {
                    XWindowAttributes attributes{};
                    if (x.viewable(w) && XGetWindowAttributes(x.display(), w, &attributes) != 0 &&
                        attributes.width >= 640) {
                        screen = w;
                    }
                }
            }
            if (screen != None && x.viewable(screen)) {
                mapped_at = now_ms();
                break;
            }
            sleep_until_ms(now_ms() + 5);
        }
        if (mapped_at < 0) fail("no showing within a minute");
        ++shown;
        // Until the judgement: the active window's changes.
        Showing s;
        Window last_active = static_cast<Window>(-1);
        double first_active = -1;
        std::vector<std::pair<double, int>> message;
        while (now_ms() < mapped_at + judge_ms) {
            if (now_ms() < mapped_at + 300)
                message.emplace_back(now_ms(), x.message_pixels(screen));
            const Window active = x.active();
            const double t = now_ms() - mapped_at;
            if (active != last_active) {
                last_active = active;
                const char* who = active == screen        ? "screen"
                                  : active == game_window ? "game"
                                                          : "other";
                s.timeline += " " + std::to_string(static_cast<int>(t)) + ":" + who;
                if (active == screen && first_active < 0) first_active = t;
                if (active != screen && first_active >= 0) s.lost = true;
            }
            sleep_until_ms(now_ms() + 5);
        }
        if (first_active >= 0) activated_ms.push_back(first_active);
        const int final_pixels = x.message_pixels(screen);
        if (tick_at >= 0 && idle_runtime != 0 && final_pixels >= kMessageLeastPixels) {
            for (const auto& [when, pixels] : message) {
                if (pixels >= kMessageShare * final_pixels) {
                    tick_to_drawn.push_back(when - tick_at);
                    break;
                }
            }
            cpu_ms.push_back(
                static_cast<double>(cpu_runtime_ns(program.pid()).value_or(0) - idle_runtime) /
                1e6);
        }
        idle_runtime = 0;
        s.active = x.active() == screen;
        s.above = look.above(screen, game_window);
        s.covered = look.pixel(5, 900) == kBackground;
        const int typed_before = count_lines(keys.string(), "k");
        look.key("k");
        sleep_until_ms(now_ms() + 150);
        s.key_to_game = count_lines(keys.string(), "k") > typed_before;
        not_active += s.active ? 0 : 1;
        not_above += s.above ? 0 : 1;
        not_covered += s.covered ? 0 : 1;
        keys_to_game += s.key_to_game ? 1 : 0;
        lost += s.lost ? 1 : 0;
        const bool held = s.active && s.above && s.covered && !s.key_to_game && !s.lost;
        if (!held) {
            ++failed;
            note("showing " + std::to_string(shown) + ": active " + (s.active ? "yes" : "NO") +
                 ", above the game " + (s.above ? "yes" : "NO") + ", covered " +
                 (s.covered ? "yes" : "NO") + ", key to the game " +
                 (s.key_to_game ? "YES" : "no") + (s.lost ? ", lost after active" : "") +
                 "; active window:" + s.timeline);
        }
        // The child hides it with its button and plays on.
        const auto [cx, cy] = look.centre(screen);
        look.click(cx, cy + kButtonBelowCentre);
        const double hide_deadline = now_ms() + 1000;
        while (x.viewable(screen) && now_ms() < hide_deadline) sleep_until_ms(now_ms() + 5);
        if (x.viewable(screen)) {
            ++not_hidden;
        } else {
            sleep_until_ms(now_ms() + 100);
            look.key("p");
            sleep_until_ms(now_ms() + 300);
            if (const auto memory = memory_of(program.pid())) rss_hidden.push_back(memory->rss_mb);
            idle_runtime = cpu_runtime_ns(program.pid()).value_or(0);
        }
        if (shown % 25 == 0) {
            note(std::to_string(shown) + " showings, " + std::to_string(failed) + " not held");
        }
    }
    std::sort(activated_ms.begin(), activated_ms.end());
    if (!activated_ms.empty()) {
        note("map to active: median " + format_ms(activated_ms[activated_ms.size() / 2]) +
             ", max " + format_ms(activated_ms.back()));
    }
    for (const double value : tick_to_drawn)
        result("showing_tick_to_drawn_ms", "nu-morvane", value);
    for (const double value : cpu_ms) result("showing_cpu_ms", "nu-morvane", value);
    for (const double value : rss_hidden)
        result("rss_hidden_after_showing_mb", "nu-morvane", value);
    result("showings", "nu-morvane", shown);
    result("showings_not_held", "nu-morvane", failed);
    result("showings_not_active", "nu-morvane", not_active);
    result("showings_game_above", "nu-morvane", not_above);
    result("showings_not_covered", "nu-morvane", not_covered);
    result("showings_key_to_game", "nu-morvane", keys_to_game);
    result("showings_lost_after_active", "nu-morvane", lost);
    result("showings_click_not_hiding", "nu-morvane", not_hidden);
    return 0;
}

// ---------------------------------------------------------------------------------------
// table: median, min and max of each figure, and our medians as ratios to the reference.

struct Row {
    const char* metric;
    const char* label;
    const char* unit;
    const char* target;  // text; checked below
};

constexpr Row kRows[] = {
    {"wakeups_per_min", "Wakeups per idle minute, all threads", "1/min", "<= reference"},
    {"bursts_per_min", "Wakeups from idle per minute (50 ms apart)", "1/min", ""},
    {"rss_hidden_mb", "Resident memory hidden (VmRSS)", "MB", "<= 1.1 x reference"},
    {"hwm_hidden_mb", "Peak resident memory hidden (VmHWM)", "MB", ""},
    {"rss_shown_mb", "VmRSS after the time-over screen", "MB", "<= 36 MB"},
    {"hwm_shown_mb", "VmHWM after the time-over screen", "MB", ""},
    {"startup_ms", "Start to hidden and idle", "ms", "<= 2 x reference"},
    {"startup_hidden", "Window hidden when idle after start (1 = yes)", "-", ""},
    {"tick_to_mapped_ms", "Tick to window mapped", "ms", ""},
    {"tick_to_screen_ms", "Tick to mapped + maximised + focused", "ms", ""},
    {"tick_to_drawn_ms", "Tick to message drawn (pixels), every run", "ms",
     "<= 100 ms median, <= 150 ms worst"},
    {"first_tick_to_screen_ms", "First showing after start (cold): tick to mapped + focused", "ms",
     ""},
    {"first_tick_to_drawn_ms", "First showing after start (cold): tick to message drawn", "ms",
     "<= 150 ms"},
    {"first_cpu_shown_tick_ms", "First showing after start (cold): CPU of the tick", "ms", ""},
    {"cpu_hidden_tick_ms", "CPU of a hidden tick (crash-safe write included)", "ms", "< 2 ms"},
    {"cpu_first_shown_tick_ms", "CPU of a tick showing the screen", "ms", "<= 30 ms median"},
    {"cpu_repeat_shown_tick_ms", "CPU of a tick with the screen up", "ms", ""},
    {"showing_tick_to_drawn_ms", "Showings over a game: tick to message drawn", "ms", ""},
    {"showing_cpu_ms", "Showings over a game: CPU of the tick", "ms", ""},
    {"rss_hidden_after_showing_mb", "VmRSS hidden again after a showing", "MB", ""},
    {"showings", "Showings over a game", "-", ""},
    {"showings_not_held", "Showings not held (any of the next five)", "-", ""},
    {"showings_not_active", "Showings: screen not active at the judgement", "-", ""},
    {"showings_game_above", "Showings: game above the screen", "-", ""},
    {"showings_key_to_game", "Showings: a key reached the game", "-", ""},
    {"showings_lost_after_active", "Showings: active, then another window", "-", ""},
    {"profile_read_cpu_us", "Profile read, 1,000 users (CPU)", "us", ""},
    {"profile_write_cpu_us", "Crash-safe write, 1,000 users (CPU)", "us", ""},
    {"profile_write_wall_us", "Crash-safe write, 1,000 users (wall)", "us", ""},
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string format_number(double value) {
    char text[32];
    const double magnitude = std::fabs(value);
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string summary(const std::vector<double>& values) {
    if (values.empty()) return "-";
    return format_number(median(values)) + " (" +
           format_number(*std::min_element(values.begin(), values.end())) + "-" +
           format_number(*std::max_element(values.begin(), values.end())) + ")";
}

int cmd_table(const Args& args) {
    if (args.rest.size() != 1) fail("table needs one results file");
    std::map<std::string, std::map<std::string, std::vector<double>>> values;
    std::istringstream lines(slurp(args.rest[0]));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag, metric, name;
        double value = 0;
        if (words >> tag >> metric >> name >> value && tag == "RESULT") {
            values[metric][name].push_back(value);
        }
    }
    std::printf(
        "| Figure | Unit | nu-morvane median (min-max) | n | reference median (min-max) "
        "| Ratio | Target | Met |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : kRows) {
        const auto& ours = values[row.metric]["nu-morvane"];
        const auto& reference = values[row.metric]["reference"];
        if (ours.empty() && reference.empty()) continue;
        std::string ratio = "-";
        std::string met;
        const double our_median = ours.empty() ? NAN : median(ours);
        if (!ours.empty() && !reference.empty() && median(reference) > 0) {
            const double r = our_median / median(reference);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", r);
            ratio = text;
            const std::string target = row.target;
            if (target == "<= reference") met = r <= 1.0 ? "yes" : "no";
            if (target == "<= 1.1 x reference") met = r <= 1.1 ? "yes" : "no";
            if (target == "<= 2 x reference") met = r <= 2.0 ? "yes" : "no";
        }
        if (!ours.empty() && std::string(row.target) == "< 100 ms") {
            met = our_median < 100 ? "yes" : "no";
        }
        if (!ours.empty() && std::string(row.target) == "< 2 ms") {
            met = our_median < 2 ? "yes" : "no";
        }
        if (!ours.empty()) {
            const double worst = *std::max_element(ours.begin(), ours.end());
            const std::string target = row.target;
            if (target == "<= 36 MB") met = our_median <= 36 ? "yes" : "no";
            if (target == "<= 30 ms median") met = our_median <= 30 ? "yes" : "no";
            if (target == "<= 150 ms") met = worst <= 150 ? "yes" : "no";
            if (target == "<= 100 ms median, <= 150 ms worst") {
                met = our_median <= 100 && worst <= 150 ? "yes" : "no";
            }
        }
        std::printf("| %s | %s | %s | %zu | %s | %s | %s | %s |\n", row.label, row.unit,
                    summary(ours).c_str(), ours.size(), summary(reference).c_str(), ratio.c_str(),
                    row.target, met.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGINT, end_children_and_exit);
    signal(SIGTERM, end_children_and_exit);
    signal(SIGHUP, end_children_and_exit);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s startup|idle|prepare|date|screen|ticks|showings|table ...\n",
                     argv[0]);
        return 2;
    }
    try {
        const std::string command = argv[1];
        Args args = parse_args(argc, argv, 2);
        if (args.options.count("faketime") != 0 && args.options.count("today") == 0) {
            char today[16];
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            std::strftime(today, sizeof today, "%Y-%m-%d", &local);
            args.options["today"] = today;
        }
        if (command == "startup") return cmd_startup(args);
        if (command == "idle") return cmd_idle(args);
        if (command == "date") return cmd_date(args);
        if (command == "prepare") return cmd_prepare(args);
        if (command == "screen") return cmd_screen(args);
        if (command == "ticks") return cmd_ticks(args);
        if (command == "showings") return cmd_showings(args);
        if (command == "table") return cmd_table(args);
        std::fprintf(stderr, "nm-bench-probe: unknown command %s\n", command.c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nm-bench-probe: %s\n", error.what());
        return 1;
    }
}
