#pragma once
// The desktop services that start-up, the minute tick and the time-over screen call.
// Each backend (platform/qt, platform/win32) implements them; tests use fakes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_value.h"
#include "platform/locale_format.h"

namespace nm {

using WindowHandle = std::uintptr_t;

// Operating-system services. Results of the system calls are not examined by callers.
class SystemServices {
  public:
    virtual ~SystemServices() = default;

    // Shaped like GetUserNameA: writes the 8-bit name and a terminating zero into
    // buffer (capacity given by length on entry) and sets length to the bytes written,
    // zero included. On failure the buffer and length may be left as they were.
    virtual void user_name(char* buffer, std::uint32_t& length) = 0;

    // Directory of the usage file, ending in its separator ("c:\" on Windows).
    virtual std::string profile_directory() = 0;
    virtual std::string profile_read(const std::string& path, std::string_view section,
                                     std::string_view key, std::string_view default_text,
                                     std::size_t size) = 0;
    virtual void profile_write(const std::string& path, std::string_view section,
                               std::string_view key, std::string_view value) = 0;

    // Places the window topmost at (x, y) with size (cx, cy) in pixels and shows it.
    virtual void place_topmost(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                               std::int32_t cy) = 0;

    // Synthesises a keystroke sequence ("%{TAB}" is Alt+Tab); with wait, returns only
    // once the system has taken it.
    virtual void send_keys(std::string_view keys, bool wait) = 0;
    virtual void beep() = 0;

    // The current local date at time of day zero.
    virtual DateValue today() = 0;
    virtual LocaleFormat locale() = 0;
};

// The application object of the toolkit.
class Application {
  public:
    virtual ~Application() = default;
    virtual std::string title() = 0;      // "Nu-Morvane"
    virtual std::string trademark() = 0;  // "Nubrix", from the version information
    virtual std::string version() = 0;    // "1.01.0005", from the version information
    // Whether the program shows in the system's task list; start-up switches it off.
    virtual void set_task_visible(bool visible) = 0;
};

// The screen object of the toolkit.
class Screen {
  public:
    virtual ~Screen() = default;
    virtual double twips_per_pixel_x() = 0;
    virtual double twips_per_pixel_y() = 0;
};

// The three together, as the handlers receive them.
struct Desktop {
    SystemServices& system;
    Application& app;
    Screen& screen;
};

}  // namespace nm
