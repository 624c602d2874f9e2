// The shared profile-file cases against the Windows profile API (under Wine), on real
// files in a temporary directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "profile_cases.h"

namespace nm::profile_cases {
namespace {

class ProfileApi : public ::testing::Test {
  protected:
    // The directory name carries the process id, so concurrent runs of the test binary use
    // different directories.
    void SetUp() override {
        std::array<char, MAX_PATH> temp{};
        GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
        dir_ = std::string(temp.data()) + "nm-profile-api-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    // Each prepared file is deleted before the directory, because RemoveDirectoryA removes only an
    // empty directory.
    void TearDown() override {
        for (const std::string& path : files_) DeleteFileA(path.c_str());
        RemoveDirectoryA(dir_.c_str());
    }

    // Any leftover file of that name is deleted first, so a case without content really starts
    // with no file. The content is written in binary mode so its line ends reach the file
    // untranslated. The path is recorded even without content, because a write case creates the
    // file.
    std::string prepare(std::string_view name, const std::optional<std::string_view>& content) {
        const std::string path = dir_ + "\\" + std::string(name) + ".ini";
        DeleteFileA(path.c_str());
        if (content) std::ofstream(path, std::ios::binary) << *content;
        files_.push_back(path);
        return path;
    }

    // The API is told size, not the 255 of the buffer, so size must not exceed 255. A size of 32
    // cuts a value to 31 characters plus the terminator.
    static std::string read(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_text, std::size_t size) {
        std::array<char, 255> buffer{};
        GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                 std::string(default_text).c_str(), buffer.data(),
                                 static_cast<DWORD>(size), path.c_str());
        return buffer.data();
    }

    static std::string content_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(ProfileApi, Reads) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(std::string(c.name));
        const std::string path = prepare(c.name, c.content);
        // Where the case records a Windows answer, that answer is expected; otherwise the answer
        // shared with the Linux service is.
        EXPECT_EQ(read(path, c.section, c.key, c.default_text, c.size),
                  c.windows.value_or(c.expected));
    }
}

TEST_F(ProfileApi, Writes) {
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(std::string(c.name));
        const std::string path = prepare(c.name, c.content);
        WritePrivateProfileStringA(std::string(kSection).c_str(), std::string(c.key).c_str(),
                                   std::string(c.value).c_str(), path.c_str());
        // Only cases that give the Windows file after the write are compared byte for byte; the
        // read-backs below run for every case.
        if (c.windows_file) {
            EXPECT_EQ(content_of(path), *c.windows_file);
        }
        for (const ReadBack& back : c.reads) {
            // The default "?" cannot be mistaken for any expected value, so a key missing after
            // the write shows up as "?".
            EXPECT_EQ(read(path, kSection, back.key, "?", 32), back.expected) << back.key;
        }
    }
}

}  // namespace
}  // namespace nm::profile_cases
