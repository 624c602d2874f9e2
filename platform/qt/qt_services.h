#pragma once
// The desktop services on Linux with Qt and X11: the user, the usage file, topmost
// placement, keystrokes through XTEST, the X bell, the clock and the user's locale; the
// application object (title, trademark, version, task-bar presence) and the screen.
#include "platform/desktop.h"
#include "platform/profile_file.h"

namespace nm::qt {

class LinuxSystemServices : public SystemServices {
  public:
    // Takes the user's locale once (the toolkit does the same); locale() reads it.
    LinuxSystemServices();
    void user_name(char* buffer, std::uint32_t& length) override;
    std::string profile_directory() override;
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

  private:
    // A write waits for the next write of the same file, so that the tick's count and
    // day reach the disk together; at the latest it goes to disk before the program
    // places a window, sends keys or beeps, and at the end of the current event.
    profile::HeldWrites profile_;
};

// Needs a QApplication; names it after the program.
class QtApplication : public Application {
  public:
    QtApplication();
    std::string title() override;
    std::string trademark() override;
    std::string version() override;
    void set_task_visible(bool visible) override;
};

class QtScreen : public Screen {
  public:
    double twips_per_pixel_x() override;
    double twips_per_pixel_y() override;
};

// Whether the program's windows show in the task bar (the application object's flag).
bool task_visible();

}  // namespace nm::qt
