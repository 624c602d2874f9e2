// The shared profile-file cases against the Linux profile service, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile_file.h"
#include "profile_cases.h"

namespace nm::profile_cases {
namespace {

// Each test gets a fresh directory under the system temp directory, named with the process id so
// that two test processes never share one; it is removed again after the test.
class ProfileCases : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("nm-profile-cases-" + std::to_string(::getpid()));
        // Clears whatever a run with the same process id left behind, so each case starts from an
        // empty directory.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // With no content the case starts with no file at all; an empty string still writes an empty
    // file. The path is returned either way, as dir_/name.ini.
    std::string prepare(std::string_view name, const std::optional<std::string_view>& content) {
        const std::string path = (dir_ / (std::string(name) + ".ini")).string();
        if (content) std::ofstream(path, std::ios::binary) << *content;
        return path;
    }

    // Reads in binary so that line endings and every other byte are compared exactly as written.
    static std::string content_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};

TEST_F(ProfileCases, Reads) {
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(std::string(c.name));
        const std::string path = prepare(c.name, c.content);
        EXPECT_EQ(profile::read_file_value(path, c.section, c.key, c.default_text, c.size),
                  c.expected);
        // Every difference between the services says why the program does not care.
        if (c.windows && *c.windows != c.expected) {
            // Checked only when the case gives a Windows result and that result differs from the
            // expected one.
            EXPECT_FALSE(c.why.empty());
        }
    }
}

TEST_F(ProfileCases, Writes) {
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(std::string(c.name));
        const std::string path = prepare(c.name, c.content);
        // Every write goes to the one section kSection, whatever the case.
        EXPECT_TRUE(profile::write_file_value(path, kSection, c.key, c.value));
        // A case without an expected Linux file checks only its read-backs.
        if (c.linux_file) {
            EXPECT_EQ(content_of(path), *c.linux_file);
        }
        // Reads back with "?" as the default and room for 32 characters, so a key that is not
        // found reads as "?".
        for (const ReadBack& read : c.reads) {
            EXPECT_EQ(profile::read_file_value(path, kSection, read.key, "?", 32), read.expected)
                << read.key;
        }
        // Both expected files must be given and differ before a reason is required.
        if (c.linux_file && c.windows_file && *c.linux_file != *c.windows_file) {
            EXPECT_FALSE(c.why.empty());
        }
    }
}

}  // namespace
}  // namespace nm::profile_cases
