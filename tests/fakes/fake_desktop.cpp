/*
 * Records each desktop call as one text line in the shared CallLog and keeps profile files as
 * strings in the files map, written and read through the real profile format. index_of and
 * contains search that log by prefix, and value reads the usage file's Nu-Morvane section without
 * raising profile_reads.
 */
#include "tests/fakes/fake_desktop.h"

#include <cstring>

#include "platform/profile_text.h"

namespace nm::fakes {

bool CallLog::contains(const std::string& call) const {
    // A prefix match, so "write Max" also finds "write Max Dauer=12".
    return index_of(call) >= 0;
}

int CallLog::index_of(const std::string& prefix) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // rfind from position 0 is a starts-with test.
        if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> FakeSystem::value(const std::string& key) const {
    const auto file = files.find(usage_path());
    if (file == files.end()) return std::nullopt;
    // A default no stored value should equal, so an absent key differs from one stored as empty
    // text.
    const std::string missing = "\x01missing";
    std::string text = profile::read_value(file->second, "Nu-Morvane", key, missing, 256);
    if (text == missing) return std::nullopt;
    return text;
}

void FakeSystem::user_name(char* buffer, std::uint32_t& length) {
    // Like GetUserNameA: on success the length counts the terminating zero.
    if (!user || user->size() + 1 > length) return;
    std::memcpy(buffer, user->c_str(), user->size() + 1);
    length = static_cast<std::uint32_t>(user->size() + 1);
}

std::string FakeSystem::profile_read(const std::string& path, std::string_view section,
                                     std::string_view key, std::string_view default_text,
                                     std::size_t size) {
    ++profile_reads;
    const auto file = files.find(path);
    // An unknown path reads as empty content.
    const std::string content = file == files.end() ? std::string() : file->second;
    return profile::read_value(content, section, key, default_text, size);
}

void FakeSystem::profile_write(const std::string& path, std::string_view section,
                               std::string_view key, std::string_view value) {
    ++profile_writes;
    // Logged and counted before the failure check, so a failed write still shows up.
    log_.add("write " + std::string(key) + "=" + std::string(value));
    if (writes_fail) return;
    // files[path] creates an empty entry for a new path.
    files[path] = profile::write_value(files[path], section, key, value);
}

void FakeSystem::place_topmost(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                               std::int32_t cy) {
    log_.add("topmost " + std::to_string(window) + " " + std::to_string(x) + " " +
             std::to_string(y) + " " + std::to_string(cx) + " " + std::to_string(cy));
}

void FakeSystem::send_keys(std::string_view keys, bool wait) {
    log_.add("keys " + std::string(keys) + (wait ? " wait" : ""));
}

}  // namespace nm::fakes
