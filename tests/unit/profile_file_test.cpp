// The usage file on disk through POSIX; the Windows build uses the system profile API.
#if !defined(_WIN32)
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile_text.h"

namespace {

namespace fs = std::filesystem;
using nm::profile::read_file_value;
using nm::profile::read_value;
using nm::profile::write_file_value;
using nm::profile::write_value;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void spit(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Waits for a forked child and gives its exit code, or -1 if it did not exit normally.
int wait_exit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class ProfileFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "profile_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        file_ = (dir_ / "Nubrix.ini").string();
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string file_;
};

TEST_F(ProfileFile, MissingFileGivesDefaultAndWriteCreatesItReadableByAll) {
    EXPECT_EQ(read_file_value(file_, "Nu-Morvane", "Max Dauer", "0", 32), "0");

    const mode_t old_mask = ::umask(077);  // a strict umask must not hide the file from others
    const bool written = write_file_value(file_, "Nu-Morvane", "Max genehmigt", "30");
    ::umask(old_mask);

    ASSERT_TRUE(written);
    EXPECT_EQ(slurp(file_), "[Nu-Morvane]\nMax genehmigt=30\n");
    EXPECT_EQ(read_file_value(file_, "Nu-Morvane", "Max genehmigt", "0", 32), "30");
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((file_ + ".lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(ProfileFile, WriteKeepsOtherKeysAndLeavesNoTemporaryFile) {
    const std::string before =
        "; von Hand\r\n[Nu-Morvane]\r\nEva Dauer=3\r\nMax Dauer=11\r\n\r\n[Andere]\r\nx=1\r\n";
    spit(file_, before);
    ASSERT_TRUE(write_file_value(file_, "Nu-Morvane", "Max Dauer", "12"));
    ASSERT_TRUE(write_file_value(file_, "Nu-Morvane", "Max Datum", "30.04.2000"));
    EXPECT_EQ(slurp(file_), write_value(write_value(before, "Nu-Morvane", "Max Dauer", "12"),
                                        "Nu-Morvane", "Max Datum", "30.04.2000"));
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Nubrix.ini", "Nubrix.ini.lock"}));
}

TEST_F(ProfileFile, WritingTheValueAlreadyThereLeavesTheFileAlone) {
    spit(file_, "[Nu-Morvane]\nMax Datum=30.04.2000\n");
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    ASSERT_TRUE(write_file_value(file_, "Nu-Morvane", "Max Datum", "30.04.2000"));
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(slurp(file_), "[Nu-Morvane]\nMax Datum=30.04.2000\n");
}

TEST_F(ProfileFile, LinkPlantedInPlaceOfTheFileIsNotFollowed) {
    const fs::path target = dir_ / "fremd.ini";
    spit(target, "[Nu-Morvane]\nMax Dauer=5\n");
    fs::create_symlink(target, file_);

    EXPECT_EQ(read_file_value(file_, "Nu-Morvane", "Max Dauer", "0", 32), "0");
    EXPECT_FALSE(write_file_value(file_, "Nu-Morvane", "Max Dauer", "6"));
    EXPECT_EQ(slurp(target), "[Nu-Morvane]\nMax Dauer=5\n");
    EXPECT_TRUE(fs::is_symlink(file_));
}

TEST_F(ProfileFile, WriteWhereNoFileCanBeChangesNothing) {
    spit(dir_ / "datei", "x");
    const std::string paths[] = {
        (dir_ / "fehlt" / "Nubrix.ini").string(),  // directory missing
        (dir_ / "datei" / "Nubrix.ini").string(),  // "directory" is a file
    };
    for (const auto& path : paths) {
        EXPECT_FALSE(write_file_value(path, "S", "k", "1")) << path;
        EXPECT_EQ(read_file_value(path, "S", "k", "0", 32), "0") << path;
    }
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"datei"});
    EXPECT_EQ(slurp(dir_ / "datei"), "x");
}

TEST_F(ProfileFile, WriteIntoReadOnlyDirectoryChangesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    ASSERT_TRUE(write_file_value(file_, "S", "k", "1"));
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(write_file_value(file_, "S", "k", "2"));
    EXPECT_EQ(slurp(file_), "[S]\nk=1\n");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Nubrix.ini", "Nubrix.ini.lock"}));
}

TEST_F(ProfileFile, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kKeys = 200;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (const char* user : {"Max", "Eva"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);  // returns when the parent closes its end
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                ok &= write_file_value(file_, "Nu-Morvane",
                                       std::string(user) + " " + std::to_string(i),
                                       std::to_string(i));
            }
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : writers) EXPECT_EQ(wait_exit(pid), 0);

    const std::string content = slurp(file_);
    for (const char* user : {"Max", "Eva"}) {
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = std::string(user) + " " + std::to_string(i);
            ASSERT_EQ(read_value(content, "Nu-Morvane", key, "fehlt", 32), std::to_string(i))
                << key;
        }
    }
}

TEST_F(ProfileFile, KilledWriterLeavesTheOldOrTheNewFile) {
    // A file of some size, so that a kill can land inside a write.
    std::string before = "[Nu-Morvane]\nk=0\n";
    for (int user = 0; user < 300; ++user) {
        before += "Benutzer" + std::to_string(user) + " Dauer=" + std::to_string(user) + "\n";
    }
    spit(file_, before);

    std::mt19937 random(20000430);
    std::uniform_int_distribution<int> delay_us(0, 15000);
    for (int round = 0; round < 25; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (long i = 1;; ++i) write_file_value(file_, "Nu-Morvane", "k", std::to_string(i));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(wait_exit(pid), -1);

        // Whole and parseable: exactly the old file with some value of k written over.
        const std::string content = slurp(file_);
        const std::string value = read_value(content, "Nu-Morvane", "k", "fehlt", 32);
        ASSERT_TRUE(content == write_value(before, "Nu-Morvane", "k", value))
            << "round " << round << ": torn file of " << content.size() << " bytes";
    }
    // The killed writers' locks died with them.
    EXPECT_TRUE(write_file_value(file_, "Nu-Morvane", "k", "fertig"));
}

}  // namespace
#endif
