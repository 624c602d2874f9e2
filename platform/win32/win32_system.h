#pragma once
// The desktop services on Windows: the user and profile API, topmost placement,
// SendInput, the default beep, the local clock and locale, the version resource and
// the screen's DPI.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace nm::win32 {

class Win32System : public SystemServices {
  public:
    void user_name(char* buffer, std::uint32_t& length) override;
    std::string profile_directory() override { return "c:\\"; }
    std::string profile_read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) override;
    void profile_write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) override;
    void place_topmost(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                       std::int32_t cy) override;
    void send_keys(std::string_view keys, bool wait) override;
    void beep() override;
    DateValue today() override;
    LocaleFormat locale() override;
};

// Title from the build, trademark and version from the program's own version resource.
class Win32Application : public Application {
  public:
    std::string title() override;
    std::string trademark() override;
    std::string version() override;
    // Off: the window becomes a tool window, which the task bar does not list. Applied
    // to the window once it exists.
    void set_task_visible(bool visible) override;

    void attach(HWND window);

  private:
    void apply();

    HWND window_ = nullptr;
    bool task_visible_ = true;
};

class Win32Screen : public Screen {
  public:
    double twips_per_pixel_x() override;
    double twips_per_pixel_y() override;
};

// A value of the StringFileInfo block of a module's version resource; empty if the
// module has none or lacks the value.
std::string version_string(const std::wstring& module_path, const std::wstring& name);

// Path of the running program.
std::wstring program_path();

// The keystrokes of a key text ("%{TAB}": Alt down, Tab down, Tab up, Alt up). "%", "^"
// and "+" hold Alt, Ctrl and Shift for the next key; {TAB}, {ENTER}, {ESC} and letters
// and digits are the keys. Anything else is a toolkit error.
std::vector<INPUT> key_inputs(std::string_view keys);

}  // namespace nm::win32
