#pragma once
// Fakes of the desktop services: an in-memory usage file (through the real profile
// format), a clock that tests set, and a log of the calls in the order they happened.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace nm::fakes {

// One log shared by the fakes, so tests can check the order of calls across them.
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    bool contains(const std::string& call) const;
    // Position of the first call starting with prefix, or -1.
    int index_of(const std::string& prefix) const;
};

class FakeSystem : public SystemServices {
  public:
    explicit FakeSystem(CallLog& log) : log_(log) {}

    // Settings of the fake.
    std::optional<std::string> user = std::string("Max");  // none: the call fails
    DateValue today_value = DateValue::from_ymd(2026, 12, 12);
    LocaleFormat locale_value = LocaleFormat::german();
    std::string directory = "/fake/";
    bool writes_fail = false;
    std::map<std::string, std::string> files;  // path -> content

    int profile_reads = 0;
    int profile_writes = 0;

    std::string usage_path() const { return directory + "Nubrix.ini"; }
    std::string& usage_file() { return files[usage_path()]; }
    // Reads a value of the usage file's section as the program would, without counting.
    std::optional<std::string> value(const std::string& key) const;

    void user_name(char* buffer, std::uint32_t& length) override;
    std::string profile_directory() override { return directory; }
    std::string profile_read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) override;
    void profile_write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) override;
    void place_topmost(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                       std::int32_t cy) override;
    void send_keys(std::string_view keys, bool wait) override;
    void beep() override { log_.add("beep"); }
    DateValue today() override { return today_value; }
    LocaleFormat locale() override { return locale_value; }

  private:
    CallLog& log_;
};

class FakeApplication : public Application {
  public:
    std::string title() override { return "Nu-Morvane"; }
    std::string trademark() override { return "Nubrix"; }
    std::string version() override { return "1.01.0005"; }
    void set_task_visible(bool visible) override { task_visible = visible; }
    std::optional<bool> task_visible;
};

class FakeScreen : public Screen {
  public:
    double twips_x = 15;
    double twips_y = 15;
    double twips_per_pixel_x() override { return twips_x; }
    double twips_per_pixel_y() override { return twips_y; }
};

// The three together, as a test fixture member.
struct FakeDesktop {
    CallLog log;
    FakeSystem system{log};
    FakeApplication app;
    FakeScreen screen;
    Desktop desktop() { return Desktop{system, app, screen}; }
};

}  // namespace nm::fakes
