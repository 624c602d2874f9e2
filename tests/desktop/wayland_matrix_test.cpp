// The time-over screen of the real program in Wayland sessions: each compositor in a
// mount, network and PID namespace of its own (the X servers' files in /tmp hidden, so
// XWayland's display :0 and its abstract socket are this test's alone, and a private usage
// directory), one per process; sway headless, kwin, weston and mutter nested on an Xvfb.
// Full-screen games that count the keys they receive are active in turn (an X11 one, a
// native Qt 6 one, a native GTK 3 one, the terminal foot); the allowance is used up (the
// clock sped up, so the minute tick comes every real second or faster); the keys and clicks
// come through the compositor's own seat. The screen must cover every output above the game in
// every screenshot and take every keystroke, hide on its button and on Tab and Space, and come back
// at the next tick. With two outputs a window on the second one gets no keys either, not even after
// a click there.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr std::uint32_t kDarkBlue = 0x010042;
constexpr std::uint32_t kGameGreen = 0x00c000;
// weston-terminal knows no colour but its palette's: its green.
constexpr std::uint32_t kTerminalGreen = 0x00a800;
constexpr std::uint32_t kOtherRed = 0xc00000;
constexpr int kShots = 8;
constexpr const char* kDisplay = ":0";
// In a command line or environment: the session's private folder.
constexpr std::string_view kPrivate = "<private>";

// Grim, or the X display a nested compositor runs in.
enum class Shooter { Grim, HostX };
// How the child's keys and clicks arrive: through the compositor's own seat, as a real
// keyboard's and mouse's do (on wlroots a virtual keyboard, wtype, and a virtual pointer;
// a compositor nested on an X display takes XTEST input of that display). XTEST into
// XWayland would reach X11 clients only.
enum class Input { Wlroots, HostX };
// The X display (an Xvfb) a nested compositor runs in.
constexpr const char* kHostDisplay = ":5";
// Rows of that display below the compositor's outputs.
constexpr int kHostStrip = 16;
// Where the program is expected to show the screen: on the compositor's overlay layer
// (the layer shell), or as X11 windows through XWayland.
enum class Route { Overlay, XWayland };
// The game in front: an X11 window, or a native Wayland one (Qt 6 on its wayland
// platform; GTK 3 on GDK's wayland backend; the terminals foot and weston-terminal, each
// running a program that writes down what it reads).
enum class Game { X11, NativeQt, Gtk, Foot, WestonTerminal };
// With two outputs, the window on the second one: an X11 window, or a native Qt one.
enum class Other { X11, NativeQt };

const char* game_name(Game game) {
    switch (game) {
        case Game::X11:
            return "x11";
        case Game::NativeQt:
            return "native";
        case Game::Gtk:
            return "gtk";
        case Game::Foot:
            return "foot";
        case Game::WestonTerminal:
            return "weston-terminal";
    }
    return "";
}

struct Compositor {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    bool as_nobody;  // refuses to run as root
    Shooter shooter;
    int outputs;
    Input input;
    Route route;
    // The games in front, one after another in the same session.
    std::vector<Game> games;
    Other other = Other::X11;
};

void PrintTo(const Compositor& compositor, std::ostream* out) {
    *out << compositor.name;
}

const char* const kSwayConfig =
    "xwayland force\n"
    "output HEADLESS-1 resolution 1280x1024 position 0 0\n"
    "output HEADLESS-2 resolution 1280x1024 position 1280 0\n";

// Without animations: weston fades the whole output in at start-up and each window in as
// it maps, and a screenshot taken meanwhile shows every colour darkened.
const char* const kWestonConfig =
    "[shell]\n"
    "startup-animation=none\n"
    "animation=none\n"
    "close-animation=none\n"
    "focus-animation=none\n";

std::vector<std::pair<std::string, std::string>> wlroots_env(int outputs) {
    return {{"WLR_BACKENDS", "headless"},
            {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
            {"WLR_LIBINPUT_NO_DEVICES", "1"},
            {"WLR_RENDERER", "pixman"}};
}

const std::vector<std::string> kSway{"/usr/bin/sway", "-c", "<private>/sway.conf"};

// One output at scale 2, as a HiDPI screen is set up: 1280x1024 in surface units.
const char* const kSwayScaledConfig =
    "xwayland force\n"
    "output HEADLESS-1 resolution 2560x2048 position 0 0 scale 2\n";
const std::vector<std::string> kSwayScaled{"/usr/bin/sway", "-c", "<private>/sway-scaled.conf"};

// A copy of kwin_wayland: the file capability of the installed one makes its exec fail
// here. Nested on an Xvfb, which is photographed and typed into; one window of it per
// output.
std::vector<std::string> kwin(int outputs) {
    return {"/usr/bin/dbus-run-session",
            "--",
            "<private>/kwin_wayland",
            "--x11-display",
            kHostDisplay,
            "--xwayland",
            "--width",
            "1280",
            "--height",
            "1024",
            "--output-count",
            std::to_string(outputs),
            "--socket",
            "wayland-1"};
}

// Weston on its X11 backend, one window of the Xvfb per output.
std::vector<std::string> weston(int outputs) {
    return {"/usr/bin/weston",
            "--backend=x11-backend.so",
            "--use-pixman",
            "--xwayland",
            "--width=1280",
            "--height=1024",
            "--output-count=" + std::to_string(outputs),
            "--socket=wayland-1",
            "--config=<private>/weston.ini"};
}

// Mutter nested: one window of the Xvfb, its monitors side by side in it.
const std::vector<std::string> kMutter{
    "/usr/bin/dbus-run-session", "--",       "/usr/bin/mutter", "--nested", "--wayland",
    "--wayland-display",         "wayland-1"};
std::vector<std::pair<std::string, std::string>> mutter_env(int outputs) {
    return {{"MUTTER_DEBUG_DUMMY_MODE_SPECS", "1280x1024"},
            {"MUTTER_DEBUG_NUM_DUMMY_MONITORS", std::to_string(outputs)}};
}

const std::vector<Compositor>& compositors() {
    using enum Game;
    static const std::vector<Compositor> table{
        {"sway",
         kSway,
         wlroots_env(1),
         true,
         Shooter::Grim,
         1,
         Input::Wlroots,
         Route::Overlay,
         {X11}},
        {"sway_two_outputs",
         kSway,
         wlroots_env(2),
         true,
         Shooter::Grim,
         2,
         Input::Wlroots,
         Route::Overlay,
         {X11}},
        {"sway_native",
         kSway,
         wlroots_env(1),
         true,
         Shooter::Grim,
         1,
         Input::Wlroots,
         Route::Overlay,
         {NativeQt, Gtk}},
        {"sway_native_two_outputs",
         kSway,
         wlroots_env(2),
         true,
         Shooter::Grim,
         2,
         Input::Wlroots,
         Route::Overlay,
         {NativeQt}},
        {"kwin_wayland",
         kwin(1),
         {},
         false,
         Shooter::HostX,
         1,
         Input::HostX,
         Route::Overlay,
         {X11}},
        {"kwin_native",
         kwin(1),
         {},
         false,
         Shooter::HostX,
         1,
         Input::HostX,
         Route::Overlay,
         {NativeQt, Gtk, WestonTerminal}},
        {"kwin_native_two_outputs",
         kwin(2),
         {},
         false,
         Shooter::HostX,
         2,
         Input::HostX,
         Route::Overlay,
         {NativeQt},
         Other::NativeQt},
        {"weston",
         weston(1),
         {},
         false,
         Shooter::HostX,
         1,
         Input::HostX,
         Route::XWayland,
         {X11, NativeQt, Gtk, Foot}},
        {"weston_two_outputs",
         weston(2),
         {},
         false,
         Shooter::HostX,
         2,
         Input::HostX,
         Route::XWayland,
         {NativeQt},
         Other::NativeQt},
        {"mutter",
         kMutter,
         mutter_env(1),
         false,
         Shooter::HostX,
         1,
         Input::HostX,
         Route::XWayland,
         {X11, NativeQt, Gtk, Foot},
         Other::X11},
        {"mutter_two_outputs",
         kMutter,
         mutter_env(2),
         false,
         Shooter::HostX,
         2,
         Input::HostX,
         Route::XWayland,
         {NativeQt},
         Other::NativeQt},
        {"sway_scale_2",
         kSwayScaled,
         wlroots_env(1),
         true,
         Shooter::Grim,
         1,
         Input::Wlroots,
         Route::Overlay,
         {X11}},
    };
    return table;
}

// The session's own folder (the compositor's configuration, home and runtime directory),
// on the private /tmp; set once the namespace is made.
fs::path& private_dir() {
    static fs::path dir;
    return dir;
}
fs::path runtime_dir() {
    return private_dir() / "run";
}

// The text with the placeholder for the private folder filled in.
std::string expand(std::string text) {
    if (const auto at = text.find(kPrivate); at != std::string::npos) {
        text.replace(at, kPrivate.size(), private_dir().string());
    }
    return text;
}

// Whether the name in /tmp is one of an X server's: its socket directory, a display's
// lock file or the temporary file that becomes one.
bool is_x_server_file(std::string_view name) {
    if (name == ".X11-unix") return true;
    const bool lock_prefix = name.rfind(".X", 0) == 0 || name.rfind(".tX", 0) == 0;
    return lock_prefix && name.size() > 5 && name.substr(name.size() - 5) == "-lock";
}

// Puts a fresh tmpfs over /tmp in this mount namespace and mounts every entry of the
// real /tmp back onto it, except the X server files: the compositor's XWayland sees no
// other display and its lock files and socket stay here, while a tree under test that
// lives in /tmp is the very same. What cannot be mounted back is reported; an entry that
// went away meanwhile is no fault.
std::string private_tmp_without_x_server_files() {
    const int host = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (host < 0) return "cannot open /tmp";
    std::string errors;
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        close(host);
        return "cannot mount a tmpfs over /tmp";
    }
    DIR* entries = fdopendir(dup(host));
    if (entries == nullptr) {
        close(host);
        return "cannot read /tmp";
    }
    const std::string via = "/proc/self/fd/" + std::to_string(host) + "/";
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || is_x_server_file(name)) continue;
        struct stat status {};
        if (fstatat(host, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string target = "/tmp/" + name;
        if (S_ISLNK(status.st_mode)) {
            std::string link(4096, '\0');
            const ssize_t n = readlinkat(host, name.c_str(), link.data(), link.size());
            if (n > 0 &&
                symlink(link.substr(0, static_cast<std::size_t>(n)).c_str(), target.c_str()) != 0) {
                errors += " " + name;
            }
            continue;
        }
        const bool made =
            S_ISDIR(status.st_mode)
                ? mkdir(target.c_str(), 0700) == 0
                : close(open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0;
        if (!made) {
            errors += " " + name;
            continue;
        }
        if (mount((via + name).c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            const int error = errno;
            S_ISDIR(status.st_mode) ? rmdir(target.c_str()) : unlink(target.c_str());
            if (error != ENOENT) errors += " " + name + " (" + strerror(error) + ")";
        }
    }
    closedir(entries);
    close(host);
    return errors.empty() ? "" : "not mounted back into the private /tmp:" + errors;
}

// Starts a command with exactly this environment, output to a file; the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& output, bool as_nobody = false, int input = -1) {
    std::vector<std::string> args;
    for (const auto& arg : argv) args.push_back(expand(arg));
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    dup2(input >= 0 ? input : open("/dev/null", O_RDONLY), 0);
    setsid();
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(126);
    }
    // Ends with the test, however the test ends (set after the change of user, which
    // clears it).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> c_args;
    for (auto& arg : args) c_args.push_back(arg.data());
    c_args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& value : env) envp.push_back(const_cast<char*>(value.c_str()));
    envp.push_back(nullptr);
    execve(c_args[0], c_args.data(), envp.data());
    _exit(127);
}

// Runs a command to its end, killed after ten seconds; its exit status (-1: none).
int run_and_wait(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const fs::path& output, bool as_nobody = false) {
    const pid_t pid = spawn(argv, env, output, as_nobody);
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> base_env() {
    return {"PATH=/usr/bin:/bin", "HOME=" + (private_dir() / "home").string(),
            "XDG_RUNTIME_DIR=" + runtime_dir().string(), "LANG=C.UTF-8"};
}

// A screenshot as pixels: P6 PPM read back.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

std::optional<Image> read_ppm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) return std::nullopt;
    Image image{width, height, {}};
    image.pixels.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = (bytes[3 * i] << 16) | (bytes[3 * i + 1] << 8) | bytes[3 * i + 2];
    }
    return image;
}

// A screenshot kept for a failure's artifacts.
void write_ppm(const Image& image, const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const std::uint32_t pixel : image.pixels) {
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                             static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
}

// Whether two colours differ by a few steps at most on each channel: a compositor's
// screenshots need not keep colours exactly (weston-screenshooter gave 0x00c000 as
// 0x00be00 and as 0x00b800).
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int difference =
            static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (difference < -12 || difference > 12) return false;
    }
    return true;
}

// What a screenshot shows.
struct Shot {
    bool border_blue = true;  // the outer two-pixel ring of every output is the background
    int game = 0;             // pixels of the game
    int other = 0;            // pixels of the other window
    int blue = 0;
    int foreign() const { return game + other; }
};

Shot analyse(const Image& image, int outputs, std::uint32_t game_colour) {
    Shot shot;
    const int output_width = image.width / outputs;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.at(x, y);
            const int ox = x % output_width;
            if (near(pixel, kDarkBlue)) {
                ++shot.blue;
                continue;
            }
            if (ox < 2 || y < 2 || ox >= output_width - 2 || y >= image.height - 2) {
                shot.border_blue = false;
            }
            if (near(pixel, game_colour)) ++shot.game;
            if (near(pixel, kOtherRed)) ++shot.other;
        }
    }
    return shot;
}

// How sharp the picture is at the screenshot's resolution: pairs of columns (2k, 2k+1)
// whose two pixels in a row differ by more than 5/8 of full contrast on a channel (the
// message's yellow on the blue has edges of full contrast). A picture drawn at half the
// resolution and scaled up twice by the compositor has none: each of its pixels covers
// such a pair whole, or the scaling blends its neighbours into both (a step of a quarter
// of the contrast at most).
int fine_steps(const Image& image) {
    const auto step = [](std::uint32_t a, std::uint32_t b) {
        int largest = 0;
        for (int shift : {0, 8, 16}) {
            largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                                 static_cast<int>((b >> shift) & 0xff)));
        }
        return largest;
    };
    int steps = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x + 1 < image.width; x += 2) {
            if (step(image.at(x, y), image.at(x + 1, y)) > 160) ++steps;
        }
    }
    return steps;
}

// A plain X11 window of its own connection that counts the keys it receives; the game
// asks for the full-screen state.
class Client {
  public:
    Client(const char* title, std::uint32_t color, bool fullscreen)
        : display_(XOpenDisplay(kDisplay)) {
        if (display_ == nullptr) return;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 800, 600, 0, 0, color);
        XStoreName(display_, window_, title);
        if (fullscreen) {
            Atom state = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STATE", False),
                            XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&state),
                            1);
        }
        XSelectInput(display_, window_, KeyPressMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~Client() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return display_ != nullptr; }
    Window window() const { return window_; }
    int keys() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress) ++keys_;
        }
        return keys_;
    }

  private:
    Display* display_;
    Window window_ = 0;
    int keys_ = 0;
};

class WaylandMatrix : public ::testing::TestWithParam<Compositor> {
  protected:
    void SetUp() override {
        static const char* started = nullptr;
        if (started != nullptr && started != GetParam().name) {
            GTEST_SKIP() << "one compositor per process; run with --gtest_filter";
        }
        if (geteuid() != 0) GTEST_SKIP() << "needs root for its own namespaces";
        ASSERT_TRUE(fs::exists(kFakeTime));
        dir_ = artifact_dir() / "wayland" / GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (started == nullptr) {
            started = GetParam().name;
            start_session();
        }
        ASSERT_NE(display_, nullptr) << read_file(dir_ / "compositor.log");
    }

    void start_session() {
        // XWayland's files and the usage directory private; a network namespace for the
        // abstract sockets; a PID namespace, so nothing started here outlives the test.
        ASSERT_EQ(unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID), 0);
        // The namespace's first process only reaps; when the test ends it is killed, and
        // with it everything started in the namespace.
        if (fork() == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                if (wait(nullptr) < 0) pause();
            }
        }
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        const std::string not_mounted = private_tmp_without_x_server_files();
        ASSERT_EQ(not_mounted, "");
        const fs::path usage = usage_file().parent_path();
        fs::create_directories(usage);
        ASSERT_EQ(mount("tmpfs", usage.c_str(), "tmpfs", 0, nullptr), 0);
        mkdir("/tmp/.X11-unix", 01777);
        chmod("/tmp/.X11-unix", 01777);

        // The compositor's own folder: a new name on the private /tmp, short enough for
        // the sockets in its runtime directory.
        std::string folder = "/tmp/nm-wayland-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        private_dir() = folder;
        chmod(folder.c_str(), 0755);
        const Compositor& c = GetParam();
        for (const fs::path& own : {private_dir() / "home", runtime_dir()}) {
            ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
            if (c.as_nobody) {
                ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
            }
        }
        write_file(private_dir() / "sway.conf", kSwayConfig);
        chmod((private_dir() / "sway.conf").c_str(), 0644);
        write_file(private_dir() / "sway-scaled.conf", kSwayScaledConfig);
        chmod((private_dir() / "sway-scaled.conf").c_str(), 0644);
        write_file(private_dir() / "weston.ini", kWestonConfig);

        if (std::string_view(c.name).rfind("kwin", 0) == 0) {
            // A copy carries no file capability.
            ASSERT_TRUE(fs::copy_file("/usr/bin/kwin_wayland", private_dir() / "kwin_wayland"));
        }
        std::vector<std::string> env = base_env();
        for (const auto& [name, value] : c.env) env.push_back(name + "=" + value);
        // Windows may go while they are looked at: their errors are no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (c.input == Input::HostX) {
            // A strip below the outputs for the pointer to come from (see below).
            spawn(
                {"/usr/bin/Xvfb", kHostDisplay, "-screen", "0",
                 std::to_string(1280 * c.outputs) + "x" + std::to_string(1024 + kHostStrip) + "x24",
                 "-noreset", "-nolisten", "tcp"},
                base_env(), dir_ / "xvfb.log");
            for (int attempt = 0; attempt < 50 && host_ == nullptr; ++attempt) {
                host_ = XOpenDisplay(kHostDisplay);
                if (host_ == nullptr) std::this_thread::sleep_for(100ms);
            }
            ASSERT_NE(host_, nullptr) << read_file(dir_ / "xvfb.log");
            env.push_back(std::string("DISPLAY=") + kHostDisplay);
        }
        compositor_ = spawn(c.argv, env, dir_ / "compositor.log", c.as_nobody);
        const bool is_weston = std::string_view(c.name).rfind("weston", 0) == 0;
        const bool is_kwin = std::string_view(c.name).rfind("kwin", 0) == 0;
        if ((is_weston || is_kwin) && c.outputs == 2) {
            // Weston's X11 backend and kwin's open a window per output, all at the origin of
            // a display without a window manager: the second one goes beside the first,
            // where the compositor's layout has it. Kwin names both alike; the second made
            // has the higher number. (Mutter's one window holds both.)
            ASSERT_TRUE(wait_until(
                [&] {
                    const auto windows = host_windows(is_weston ? "Weston Compositor - screen1"
                                                                : "KDE Wayland Compositor ");
                    if (windows.size() != (is_weston ? 1u : 2u)) return false;
                    XMoveWindow(host_, windows.back(), 1280, 0);
                    XSync(host_, False);
                    return true;
                },
                10s))
                << read_file(dir_ / "compositor.log");
        }
        // XWayland may start only with its first client: try to connect until it answers.
        if (!wait_until([] { return fs::exists("/tmp/.X11-unix/X0"); }, 20s)) return;
        for (int attempt = 0; attempt < 50 && display_ == nullptr; ++attempt) {
            if (c.as_nobody) {
                // XWayland admits its own user only; let this test's root in.
                run_and_wait({"/usr/bin/xhost", "+si:localuser:root"},
                             {"PATH=/usr/bin:/bin", std::string("DISPLAY=") + kDisplay},
                             dir_ / "xhost.log", true);
            }
            // mutter's XWayland wants the cookie it writes into the runtime directory.
            for (const auto& entry : fs::directory_iterator(runtime_dir())) {
                if (entry.path().filename().string().rfind(".mutter-Xwaylandauth", 0) == 0) {
                    xauthority_ = entry.path().string();
                    setenv("XAUTHORITY", xauthority_.c_str(), 1);
                }
            }
            display_ = XOpenDisplay(kDisplay);
            if (display_ == nullptr) std::this_thread::sleep_for(200ms);
        }
        if (c.input == Input::HostX) {
            // Weston's X11 backend follows the pointer only once it has entered its window,
            // which Xvfb's pointer, starting at the display's centre, never did: it comes in
            // from the strip below, now that the compositor runs.
            pointer_to(640, 1024 + kHostStrip / 2);
            pointer_to(600, 400);
        }
        if (c.input == Input::Wlroots) {
            // The session's mouse, plugged in from the start as a real one is.
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            spawn({NM_VIRTUAL_POINTER_PATH, std::to_string(1280 * c.outputs), "1024"},
                  wayland_env(), dir_ / "virtual_pointer.log", false, ends[0]);
            close(ends[0]);
            pointer_commands_ = ends[1];
            ASSERT_TRUE(wait_until(
                [&] {
                    return read_file(dir_ / "virtual_pointer.log").find("ready") !=
                           std::string::npos;
                },
                5s))
                << read_file(dir_ / "virtual_pointer.log");
        }
    }

    static void TearDownTestSuite() {
        if (pointer_commands_ >= 0) close(pointer_commands_);
        pointer_commands_ = -1;
        if (host_ != nullptr) XCloseDisplay(host_);
        host_ = nullptr;
        if (display_ != nullptr) XCloseDisplay(display_);
        display_ = nullptr;
        if (compositor_ > 0) {
            // The compositor leads its own process group, XWayland included.
            kill(-compositor_, SIGTERM);
            if (!wait_until([] { return waitpid(compositor_, nullptr, WNOHANG) == compositor_; },
                            5s)) {
                kill(-compositor_, SIGKILL);
                waitpid(compositor_, nullptr, 0);
            }
            kill(-compositor_, SIGKILL);
        }
        compositor_ = -1;
    }

    // The top-level windows of the nested compositor's X display whose name (_NET_WM_NAME)
    // begins so, in the order of their numbers.
    static std::vector<Window> host_windows(std::string_view prefix) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree(host_, DefaultRootWindow(host_), &root, &parent, &children, &count) == 0) {
            return found;
        }
        const Atom net_wm_name = XInternAtom(host_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(host_, "UTF8_STRING", False);
        for (unsigned int i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(host_, children[i], net_wm_name, 0, 64, False, utf8, &type,
                                   &format, &n, &after, &data) == Success &&
                data != nullptr) {
                if (std::string_view(reinterpret_cast<const char*>(data), n).starts_with(prefix)) {
                    found.push_back(children[i]);
                }
                XFree(data);
            }
        }
        if (children != nullptr) XFree(children);
        std::sort(found.begin(), found.end());
        return found;
    }

    std::vector<std::string> wayland_env() const {
        std::vector<std::string> env = base_env();
        env.push_back("WAYLAND_DISPLAY=wayland-1");
        if (GetParam().shooter == Shooter::Grim) {
            for (const auto& entry : fs::directory_iterator(runtime_dir())) {
                if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) {
                    env.push_back("SWAYSOCK=" + entry.path().string());
                }
            }
        }
        return env;
    }

    int swaymsg(const std::vector<std::string>& words) {
        std::vector<std::string> argv{"/usr/bin/swaymsg"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_and_wait(argv, wayland_env(), dir_ / "swaymsg.log", true);
    }

    std::optional<Image> screenshot(const std::string& name) {
        const fs::path ppm = dir_ / (name + ".ppm");
        fs::remove(ppm);
        const auto started = std::chrono::steady_clock::now();
        const auto trouble = [&](const std::string& what, int status, const fs::path& log) {
            shot_trouble_ = what + "; exit status " + std::to_string(status) + " after " +
                            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()) +
                            " ms (-1: killed after 10 s); " + read_file(log);
        };
        if (GetParam().shooter == Shooter::HostX) return host_screenshot();
        const int status = run_and_wait({"/usr/bin/grim", "-t", "ppm", ppm.string()}, wayland_env(),
                                        dir_ / "grim.log", false);
        if (status != 0) {
            trouble("grim failed", status, dir_ / "grim.log");
            return std::nullopt;
        }
        auto image = read_ppm(ppm);
        if (!image) shot_trouble_ = "cannot read " + ppm.string();
        return image;
    }

    // Whether a small patch of the first output off the screen's controls shows the game:
    // quick enough to catch the screen hidden, which the next tick ends within a third of a second.
    bool game_glimpsed() {
        std::optional<Image> patch;
        if (GetParam().shooter == Shooter::HostX) {
            patch = host_screenshot(Rect{2, 900, 4, 4});
        } else {
            const fs::path ppm = dir_ / "glimpse.ppm";
            fs::remove(ppm);
            if (run_and_wait({"/usr/bin/grim", "-g", "2,900 4x4", "-t", "ppm", ppm.string()},
                             wayland_env(), dir_ / "grim.log") == 0) {
                patch = read_ppm(ppm);
            }
        }
        return patch && std::any_of(patch->pixels.begin(), patch->pixels.end(),
                                    [&](auto pixel) { return near(pixel, game_colour_); });
    }

    // The nested compositor's X display as it is shown (or a part of it).
    std::optional<Image> host_screenshot(std::optional<Rect> part = std::nullopt) {
        const Window root = DefaultRootWindow(host_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(host_, root, &attributes);
        const Rect area =
            part.value_or(Rect{0, 0, attributes.width, attributes.height - kHostStrip});
        XImage* picture = XGetImage(host_, root, area.x, area.y, static_cast<unsigned>(area.width),
                                    static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
        if (picture == nullptr) {
            shot_trouble_ = "XGetImage failed";
            return std::nullopt;
        }
        Image image{area.width, area.height, {}};
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                image.pixels[static_cast<std::size_t>(y) * image.width + x] =
                    static_cast<std::uint32_t>(XGetPixel(picture, x, y) & 0xffffff);
            }
        }
        XDestroyImage(picture);
        return image;
    }

    // The viewable window of this name: a child of the root window, or of a frame there
    // where the compositor's window manager puts one around X11 windows.
    std::optional<Window> viewable_window(const std::string& name, Window parent = 0,
                                          int depth = 0) {
        if (parent == 0) parent = DefaultRootWindow(display_);
        Window root = 0, above = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, parent, &root, &above, &children, &count) == 0) return found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            char* title = nullptr;
            if (XFetchName(display_, children[i], &title) != 0 && title != nullptr) {
                if (name == title) found = children[i];
                XFree(title);
            }
            if (!found && depth < 2) found = viewable_window(name, children[i], depth + 1);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // Every viewable window with a name or a state: name, geometry on the root window,
    // _NET_WM_STATE; for the failure messages.
    std::string describe_windows(Window parent = 0, int depth = 0) {
        if (parent == 0) parent = DefaultRootWindow(display_);
        Window root = 0, above = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::string text;
        if (XQueryTree(display_, parent, &root, &above, &children, &count) == 0) return text;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            char* title = nullptr;
            std::string name;
            if (XFetchName(display_, children[i], &title) != 0 && title != nullptr) {
                name = title;
                XFree(title);
            }
            Window child = 0;
            int x = 0, y = 0;
            XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
            std::string states;
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i],
                                   XInternAtom(display_, "_NET_WM_STATE", False), 0, 32, False,
                                   XA_ATOM, &type, &format, &n, &after, &data) == Success &&
                data != nullptr) {
                for (unsigned long k = 0; k < n; ++k) {
                    char* atom = XGetAtomName(display_, reinterpret_cast<Atom*>(data)[k]);
                    if (atom != nullptr) {
                        states += std::string(" ") + (atom + std::string_view(atom).rfind('_') + 1);
                        XFree(atom);
                    }
                }
                XFree(data);
            }
            if (!name.empty() || !states.empty()) {
                text += "\n  0x" + std::to_string(children[i]) + " \"" + name + "\" " +
                        std::to_string(attributes.width) + "x" + std::to_string(attributes.height) +
                        "+" + std::to_string(x) + "+" + std::to_string(y) + states;
            }
            if (depth < 2) text += describe_windows(children[i], depth + 1);
        }
        if (children != nullptr) XFree(children);
        return text;
    }

    // The position on the root window and the size of the viewable window of this name.
    std::optional<Rect> window_rect(const std::string& name) {
        const auto window = viewable_window(name);
        if (!window) return std::nullopt;
        XWindowAttributes attributes{};
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes(display_, *window, &attributes) == 0 ||
            XTranslateCoordinates(display_, *window, DefaultRootWindow(display_), 0, 0, &x, &y,
                                  &child) == 0) {
            return std::nullopt;
        }
        return Rect{x, y, attributes.width, attributes.height};
    }

    // Watches a showing from outside, on the nested compositor's X display: from the first
    // screenshot in which the screen's colour comes up on an output (after one without it)
    // and for a second on, every output that shows it shows it over the whole output,
    // its outer ring included: no window frame, no panel, no smaller window first. What
    // went wrong, or empty; the screenshots that show it are kept.
    std::string watch_first_frames(const std::string& run) {
        const int outputs = GetParam().outputs;
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> appeared;
        bool seen_without = false;
        int shots = 0;
        std::string faults;
        while (std::chrono::steady_clock::now() - started < 20s &&
               (!appeared || std::chrono::steady_clock::now() - *appeared < 1s)) {
            const auto image = host_screenshot();
            if (!image) return shot_trouble_;
            const auto now = std::chrono::steady_clock::now();
            // Each output on its own.
            std::vector<Shot> per_output;
            const int width = image->width / outputs;
            for (int output = 0; output < outputs; ++output) {
                Image part{width, image->height, {}};
                for (int y = 0; y < image->height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        part.pixels.push_back(image->at(output * width + x, y));
                    }
                }
                per_output.push_back(analyse(part, 1, game_colour_));
            }
            const bool any_blue = std::any_of(per_output.begin(), per_output.end(),
                                              [](const Shot& shot) { return shot.blue > 10000; });
            if (!appeared) {
                if (!any_blue) {
                    seen_without = true;
                    continue;
                }
                if (!seen_without) continue;
                appeared = now;
            }
            ++shots;
            const auto at =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *appeared).count();
            for (int output = 0; output < outputs; ++output) {
                const Shot& shot = per_output[static_cast<std::size_t>(output)];
                if (shot.blue > 10000 && !shot.border_blue) {
                    const std::string name = run + "-first-frames-" + std::to_string(at) + "ms";
                    write_ppm(*image, dir_ / (name + ".ppm"));
                    faults += " [output " + std::to_string(output + 1) + " at " +
                              std::to_string(at) + " ms: its edge not the screen's colour, " +
                              std::to_string(shot.blue) + " pixels of it; " + name + ".ppm]";
                }
            }
        }
        if (!appeared) return "the screen's colour never came up";
        if (!faults.empty()) return "in " + std::to_string(shots) + " screenshots:" + faults;
        return "";
    }

    // Keys (X keysym names) as the row types them, through the compositor's own keyboard
    // path (a virtual keyboard; the nested compositor's X display, with the gap between
    // them).
    void type(const std::vector<std::string>& keys, std::chrono::milliseconds gap = 20ms) {
        switch (GetParam().input) {
            case Input::Wlroots: {
                // The virtual keyboard plugged in 400 ms before its first key: clients take
                // a new keyboard of the seat when it comes, and a key before that is lost.
                std::vector<std::string> argv{"/usr/bin/wtype", "-s", "400"};
                for (const auto& key : keys) {
                    argv.push_back("-k");
                    argv.push_back(key);
                }
                const int status = run_and_wait(argv, wayland_env(), dir_ / "wtype.log");
                EXPECT_EQ(status, 0) << read_file(dir_ / "wtype.log");
                break;
            }
            case Input::HostX:
                for (const auto& key : keys) {
                    const KeyCode code = XKeysymToKeycode(host_, XStringToKeysym(key.c_str()));
                    XTestFakeKeyEvent(host_, code, True, CurrentTime);
                    XSync(host_, False);
                    XTestFakeKeyEvent(host_, code, False, CurrentTime);
                    XSync(host_, False);
                    std::this_thread::sleep_for(gap);
                }
                break;
        }
    }

    // The nested compositor's pointer moved to a point of its output layout.
    static void pointer_to(int x, int y) {
        XTestFakeMotionEvent(host_, -1, x, y, CurrentTime);
        XSync(host_, False);
    }

    // Clicked through the compositor's own pointer path, at a point of the output layout.
    void seat_click(int x, int y) {
        if (GetParam().input == Input::HostX) {
            pointer_to(x, y);
            std::this_thread::sleep_for(100ms);
            XTestFakeButtonEvent(host_, 1, True, CurrentTime);
            // Through XWayland press and release together: at the pace of the clock here a
            // tick comes every sixth of a second once the interval is at its floor, and a
            // tick puts the focus on Testschalter, which takes the press from InOrdnung (as
            // the focus moving away from a pressed button does on Windows). The overlay
            // reads the button itself.
            if (GetParam().route == Route::Overlay) {
                XSync(host_, False);
                std::this_thread::sleep_for(50ms);
            }
            XTestFakeButtonEvent(host_, 1, False, CurrentTime);
            XSync(host_, False);
            return;
        }
        wayland_click(x, y);
    }

    // Clicked with the session's virtual pointer, at a point of the output layout.
    void wayland_click(int x, int y) {
        const std::string command = "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
        const std::string acknowledged = "clicked " + std::to_string(x) + " " + std::to_string(y);
        const auto before = read_file(dir_ / "virtual_pointer.log").size();
        ASSERT_EQ(write(pointer_commands_, command.data(), command.size()),
                  static_cast<ssize_t>(command.size()));
        EXPECT_TRUE(wait_until(
            [&] {
                return read_file(dir_ / "virtual_pointer.log").find(acknowledged, before) !=
                       std::string::npos;
            },
            5s));
    }

    // The whole scenario over one game: the screen up above it, every key kept, the
    // button, the next tick.
    void over_game(Game game);

    static inline pid_t compositor_ = -1;
    static inline int pointer_commands_ = -1;
    static inline Display* host_ = nullptr;
    static inline Display* display_ = nullptr;
    static inline std::string xauthority_;
    fs::path dir_;
    std::uint32_t game_colour_ = kGameGreen;  // the colour of the game in front
    std::string shot_trouble_;                // why the last screenshot failed
};

// A native Wayland window that writes down every key it receives: the Qt 6 or the GTK 3
// game (its colour and output given), or a terminal running a program that writes what it
// reads (foot in the colour given; weston-terminal filled with its palette's green).
class NativeWindow {
  public:
    NativeWindow(Game kind, const std::vector<std::string>& env, const fs::path& dir,
                 const std::string& name, const char* colour = "00c000", int output = 0)
        : kind_(kind), keys_file_(dir / (name + "-keys.txt")) {
        std::vector<std::string> window_env = env;
        std::vector<std::string> argv;
        if (kind == Game::Foot) {
            argv = {"/usr/bin/foot",
                    "--fullscreen",
                    "-o",
                    std::string("colors.background=") + colour,
                    "/bin/sh",
                    "-c",
                    "stty raw -echo; exec cat > \"$0\"",
                    keys_file_.string()};
        } else if (kind == Game::WestonTerminal) {
            // It runs a program of no arguments: a script, told the file by the environment.
            const fs::path script = dir / (name + ".sh");
            write_file(script,
                       "#!/bin/sh\n"
                       "set -- $(stty size)\n"
                       "cells=$(($1 * $2 - 1)); [ \"$cells\" -gt 0 ] || cells=0\n"
                       "printf '\\033[?25l\\033[42m'\n"
                       "head -c \"$cells\" /dev/zero | tr '\\0' ' '\n"
                       "stty raw -echo\n"
                       "exec cat > \"$KEYS_FILE\"\n");
            fs::permissions(script, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
            window_env.push_back("KEYS_FILE=" + keys_file_.string());
            argv = {"/usr/bin/weston-terminal", "--fullscreen", "--shell=" + script.string()};
        } else if (kind == Game::Gtk) {
            window_env.push_back("GDK_BACKEND=wayland");
            // No accessibility bus to look for in the session.
            window_env.push_back("NO_AT_BRIDGE=1");
            argv = {"/usr/bin/python3", NM_GTK_GAME_PATH, keys_file_.string(), colour,
                    std::to_string(output)};
        } else {
            window_env.push_back("QT_QPA_PLATFORM=wayland");
            argv = {NM_NATIVE_GAME_PATH, keys_file_.string(), colour, std::to_string(output)};
        }
        pid_ = spawn(argv, window_env, dir / (name + ".log"));
    }
    ~NativeWindow() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // The Qt and GTK games write a line per key; a terminal passes each key's bytes on raw.
    int keys() const {
        const std::string text = read_file(keys_file_);
        if (kind_ == Game::Foot || kind_ == Game::WestonTerminal) {
            return static_cast<int>(text.size());
        }
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

  private:
    Game kind_;
    fs::path keys_file_;
    pid_t pid_ = -1;
};

void WaylandMatrix::over_game(Game game) {
    const Compositor& c = GetParam();
    const bool overlay = c.route == Route::Overlay;
    // This game's files in the row's folder.
    const std::string run = game_name(game);
    const auto file = [&](const std::string& name) { return dir_ / (run + "-" + name); };
    game_colour_ = game == Game::WestonTerminal ? kTerminalGreen : kGameGreen;
    const std::string user = login_name();
    write_file(usage_file(), "[Nu-Morvane]\n" + user + " Dauer=40\n" + user +
                                 " Datum=12/12/2026\n" + user + " genehmigt=30\n");

    // What the screenshots show now.
    const auto look = [&](const std::string& name) -> std::optional<Shot> {
        const auto image = screenshot(run + "-" + name);
        if (!image) return std::nullopt;
        return analyse(*image, c.outputs, game_colour_);
    };
    const auto covered = [&](const Shot& shot) { return shot.border_blue && shot.foreign() == 0; };

    // With two outputs, a window on the second one first, then the game on the first.
    std::unique_ptr<Client> x11_other;
    std::unique_ptr<NativeWindow> native_other;
    if (c.outputs == 2 && c.other == Other::X11) {
        swaymsg({"focus", "output", "HEADLESS-2"});
        x11_other = std::make_unique<Client>("OTHER", kOtherRed, true);
        ASSERT_TRUE(x11_other->ok());
        ASSERT_TRUE(wait_until([&] { return viewable_window("OTHER").has_value(); }, 5s));
        swaymsg({"focus", "output", "HEADLESS-1"});
    } else if (c.outputs == 2) {
        // Started with the pointer on the second output, full screen there.
        pointer_to(1280 + 640, 512);
        native_other = std::make_unique<NativeWindow>(Game::NativeQt, wayland_env(), dir_,
                                                      run + "-other", "c00000", 1);
        ASSERT_TRUE(wait_until(
            [&] {
                const auto shot = look("before");
                return shot && shot->other > 0;
            },
            10s))
            << read_file(file("other.log")) << shot_trouble_;
    }
    std::unique_ptr<Client> x11_game;
    std::unique_ptr<NativeWindow> native_game;
    if (game == Game::X11) {
        x11_game = std::make_unique<Client>("GAME", kGameGreen, true);
        ASSERT_TRUE(x11_game->ok());
    } else {
        native_game = std::make_unique<NativeWindow>(game, wayland_env(), dir_, run + "-game");
    }
    const auto game_keys = [&] { return x11_game ? x11_game->keys() : native_game->keys(); };
    const auto other_keys = [&] {
        return x11_other ? x11_other->keys() : native_other ? native_other->keys() : 0;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            const auto shot = look("before");
            return shot && shot->game > 0;
        },
        10s))
        << "the game is not to be seen: " << read_file(file("game.log")) << shot_trouble_;
    std::this_thread::sleep_for(500ms);
    if (c.input == Input::HostX) {
        // The pointer back over the first output, whose window then has the keyboard.
        pointer_to(600, 400);
    }
    type({"g"});
    ASSERT_TRUE(wait_until([&] { return game_keys() == 1; }, 3s)) << "the game has no keyboard";

    std::vector<std::string> env = base_env();
    env.push_back(std::string("DISPLAY=") + kDisplay);
    env.push_back("USER=" + user);
    env.push_back(std::string("LD_PRELOAD=") + kFakeTime);
    // On the overlay layer the screen is seen hidden in screenshots only, between the
    // click and the next tick: at half the pace the ticks come every 330 ms at the most.
    env.push_back(std::string("FAKETIME=@2026-12-12 10:00:00 ") + (overlay ? "x30" : "x60"));
    env.push_back("NO_FAKE_STAT=1");
    if (!xauthority_.empty()) env.push_back("XAUTHORITY=" + xauthority_);
    // The session's Wayland display, as a program started in it has.
    env.push_back("WAYLAND_DISPLAY=wayland-1");
    struct Killer {
        pid_t pid;
        ~Killer() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } program{spawn({NM_PROGRAM_PATH}, env, file("program.out"))};
    // Up: on the overlay layer every output covered (no X11 window of it mapped); through
    // XWayland its X11 window viewable.
    const auto screen_up = [&] {
        if (!overlay) return viewable_window("Zeitbegrenzung").has_value();
        const auto shot = look("up");
        return shot && covered(*shot);
    };
    const auto screen_gone = [&] {
        if (!overlay) return !viewable_window("Zeitbegrenzung").has_value();
        return game_glimpsed();
    };
    // Under weston full screen from its first frame. (Mutter shows a window a little smaller
    // for its first 40 ms or so as it maps it, the game around it: not checked there.)
    if (std::string_view(c.name).rfind("weston", 0) == 0) {
        EXPECT_EQ(watch_first_frames(run), "") << read_file(file("program.out"));
    }
    ASSERT_TRUE(wait_until(screen_up, 20s)) << read_file(file("program.out"));
    if (overlay) {
        EXPECT_FALSE(viewable_window("Zeitbegrenzung").has_value())
            << "on the overlay layer the X11 window stays unmapped" << describe_windows();
    }

    // Every screenshot over a few seconds: every output in the screen's colour.
    std::this_thread::sleep_for(1s);
    int shots_covered = 0;
    std::string seen;
    for (int i = 0; i < kShots; ++i) {
        const std::string name = "shot" + std::to_string(i);
        const auto image = screenshot(run + "-" + name);
        ASSERT_TRUE(image.has_value()) << shot_trouble_;
        const Shot shot = analyse(*image, c.outputs, game_colour_);
        if (covered(shot)) {
            ++shots_covered;
        } else if (c.shooter == Shooter::HostX) {
            write_ppm(*image, file(name + ".ppm"));
        }
        seen += " [" + std::string(shot.border_blue ? "border blue" : "border NOT blue") +
                ", game " + std::to_string(shot.game) + ", other " + std::to_string(shot.other) +
                "]";
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(shots_covered, kShots) << seen << describe_windows();
    if (!overlay) {
        // Still a window of the compositor's: no cover of the program's own was taken for
        // a full-screen unmanaged game to be lifted above.
        const auto screen = viewable_window("Zeitbegrenzung");
        XWindowAttributes attributes{};
        EXPECT_TRUE(screen && XGetWindowAttributes(display_, *screen, &attributes) != 0 &&
                    attributes.override_redirect == False)
            << "the screen was made an unmanaged window" << describe_windows();
    }
    if (std::string_view(c.name) == "sway_scale_2") {
        // At scale 2 the message is drawn at the output's resolution.
        const auto image = screenshot(run + "-sharp");
        ASSERT_TRUE(image.has_value()) << shot_trouble_;
        EXPECT_EQ(image->width, 2560) << "the screenshot is not at the output's resolution";
        const int steps = fine_steps(*image);
        // Measured: about 3800 drawn at scale 2, none drawn at 1 and scaled up.
        EXPECT_GT(steps, 500) << "the picture is drawn at a lower resolution and scaled up";
    }

    // No key reaches the game or the other window.
    const int keys_before = game_keys();
    const int other_before = other_keys();
    type({"a", "b", "c", "d", "e", "f", "Return", "space"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(game_keys() - keys_before, 0);
    EXPECT_EQ(other_keys() - other_before, 0);

    if (c.outputs == 2) {
        // A click on the second output, off any button, gives it to no window: the keys
        // after it reach neither window, and every output stays covered.
        seat_click(1280 + 100, 100);
        type({"h", "i", "Return"});
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(game_keys() - keys_before, 0) << "after a click on the second output";
        EXPECT_EQ(other_keys() - other_before, 0) << "after a click on the second output";
        const auto image = screenshot(run + "-clicked");
        ASSERT_TRUE(image.has_value()) << shot_trouble_;
        const Shot shot = analyse(*image, c.outputs, game_colour_);
        if (!covered(shot) && c.shooter == Shooter::HostX) write_ppm(*image, file("clicked.ppm"));
        EXPECT_TRUE(covered(shot))
            << "after a click on the second output: game " << shot.game << ", other " << shot.other;
    }

    // The button hides the screen; the next tick brings it back. On the overlay layer the
    // hidden screen is seen only in a frame the compositor draws before the next tick, and
    // at this clock that tick may come within a frame of the click (a third of a second
    // apart at most): the click then leaves no trace, and gets two more chances.
    bool gone = false;
    for (int click = 0; click < (overlay ? 3 : 1) && !gone; ++click) {
        if (overlay) {
            // InOrdnung's centre: the middle of the output in use (the game's, the first),
            // 480 twips (32 pixels) lower.
            seat_click(640, 512 + 32);
        } else {
            const auto rect = window_rect("Zeitbegrenzung");
            ASSERT_TRUE(rect.has_value());
            seat_click(rect->x + rect->width / 2, rect->y + rect->height / 2 + 32);
        }
        gone = wait_until(screen_gone, overlay ? 2s : 5s);
    }
    EXPECT_TRUE(gone) << "the click did not hide the screen";
    EXPECT_TRUE(wait_until(screen_up, 10s)) << "the next tick did not bring it back";
    std::this_thread::sleep_for(1s);
    const auto back_image = screenshot(run + "-back");
    ASSERT_TRUE(back_image.has_value()) << shot_trouble_;
    const Shot back = analyse(*back_image, c.outputs, game_colour_);
    if (!covered(back) && c.shooter == Shooter::HostX) write_ppm(*back_image, file("back.ppm"));
    EXPECT_TRUE(covered(back)) << "after the next tick: game " << back.game << ", other "
                               << back.other << describe_windows();

    // The keyboard dismisses it too, as on X11: Tab to the button, Space. Every tick puts
    // the focus back on Testschalter, and with the clock this fast the ticks come every
    // sixth of a second: a tick between the two keys leaves the screen up, rightly. Whether
    // one came cannot be told from outside (when the usage file is read the keys may still
    // be on their way through the compositor), so the two keys, typed back to back, get
    // five chances, and one of them must hide the screen.
    const auto count = [&] {
        const std::string text = read_file(usage_file());
        const auto at = text.find(user + " Dauer=");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    bool hidden = false;
    std::string attempts;
    const int keys_before_tab = game_keys();
    for (int attempt = 0; attempt < 5 && !hidden; ++attempt) {
        const std::string before = count();
        type({"Tab", "space"}, 0ms);
        hidden = wait_until(screen_gone, 1s);
        attempts += std::string(" [") + (count() != before ? "ticked" : "no tick") +
                    (hidden ? ", hidden]" : ", still up]");
    }
    EXPECT_TRUE(hidden) << "Tab and Space did not hide the screen:" << attempts << "; "
                        << game_keys() - keys_before_tab << " keys reached the game"
                        << describe_windows();
    EXPECT_TRUE(wait_until(screen_up, 10s)) << "the next tick did not bring it back";
}

TEST_P(WaylandMatrix, TheScreenCoversEveryOutputAboveTheGameAndKeepsTheKeyboard) {
    for (const Game game : GetParam().games) {
        SCOPED_TRACE(std::string("game: ") + game_name(game));
        over_game(game);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandMatrix, ::testing::ValuesIn(compositors()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nm::desktop_test
