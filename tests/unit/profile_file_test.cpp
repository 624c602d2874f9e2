// The usage file on disk through POSIX; the Windows build uses the system profile API.
#if !defined(_WIN32)
#include "platform/profile_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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
using nm::profile::write_file_values;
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

// Kills a forked child that loops forever when the test is done with it, or fails.
struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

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
            // A write gives up after half a second of others' changes (on a machine so
            // busy that the lock holder sleeps through the lock's patience); like the next
            // tick, the writer then writes again.
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                const std::string key = std::string(user) + " " + std::to_string(i);
                bool written = false;
                for (int attempt = 0; attempt < 3 && !written; ++attempt) {
                    written = write_file_value(file_, "Nu-Morvane", key, std::to_string(i));
                }
                ok &= written;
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

TEST_F(ProfileFile, KilledWriterLeavesTheOldOrTheNewFileAndNothingThatStays) {
    // A file of some size, so that a kill can land inside a write.
    std::string before = "[Nu-Morvane]\nk=0\nd=0\n";
    for (int user = 0; user < 300; ++user) {
        before += "Benutzer" + std::to_string(user) + " Dauer=" + std::to_string(user) + "\n";
    }
    spit(file_, before);

    std::mt19937 random(20000430);
    std::uniform_int_distribution<int> delay_us(0, 15000);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (long i = 1;; ++i) {
                const std::string n = std::to_string(i);
                write_file_values(file_, {{"Nu-Morvane", "k", n}, {"Nu-Morvane", "d", n}});
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(wait_exit(pid), -1);

        // Whole and parseable: exactly the old file with some value of k and d written
        // over, and the two written together.
        const std::string content = slurp(file_);
        const std::string k = read_value(content, "Nu-Morvane", "k", "fehlt", 32);
        const std::string d = read_value(content, "Nu-Morvane", "d", "fehlt", 32);
        ASSERT_EQ(k, d) << "round " << round;
        ASSERT_TRUE(content ==
                    write_value(write_value(before, "Nu-Morvane", "k", k), "Nu-Morvane", "d", d))
            << "round " << round << ": torn file of " << content.size() << " bytes";
    }
    // The killed writers' locks died with them, and the next writer of the same user
    // removes what their temporary files left (a new process: once per process).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(write_file_value(file_, "Nu-Morvane", "k", "fertig") ? 0 : 1);
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Nubrix.ini", "Nubrix.ini.lock"}));
}

TEST_F(ProfileFile, OnlyOwnTemporaryFilesOfEndedWritersAreRemoved) {
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(wait_exit(ended), 0);
    const std::string stale = "Nubrix.ini.tmp-" + std::to_string(ended) + "-a1B2c3";
    const std::string running = "Nubrix.ini.tmp-" + std::to_string(::getppid()) + "-a1B2c3";
    const std::vector<std::string> kept = {"Nubrix.ini.tmp-x-a1B2c3", "Nubrix.ini.tmp-abcdef",
                                           "Other.ini.tmp-" + std::to_string(ended) + "-a1B2c3",
                                           running};
    for (const auto& name : kept) spit(dir_ / name, "fremd");
    spit(dir_ / stale, "alt");
    fs::create_directory(dir_ / ("Nubrix.ini.tmp-" + std::to_string(ended) + "-dir123"));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(write_file_value(file_, "S", "k", "1") ? 0 : 1);
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_FALSE(fs::exists(dir_ / stale));
    for (const auto& name : kept) EXPECT_EQ(slurp(dir_ / name), "fremd") << name;
    EXPECT_TRUE(fs::is_directory(dir_ / ("Nubrix.ini.tmp-" + std::to_string(ended) + "-dir123")));
}

// Another process holds the lock and never lets go: a write waits a quarter of a
// second for it, then goes on without it, safely.
TEST_F(ProfileFile, ALockHeldForeverDelaysAWriteOnlyBriefly) {
    spit(file_, "[S]\nk=1\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open((file_ + ".lock").c_str(), O_RDONLY | O_CREAT, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char go;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    const bool written = write_file_value(file_, "S", "k", "2");
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    wait_exit(holder);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(written);
    EXPECT_EQ(slurp(file_), "[S]\nk=2\n");
    RecordProperty(
        "write_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// Editors that do not know the lock save while writes go on: by writing a new file and
// renaming it over the old one, or by truncating the file and writing it in place.
// Every editor save must survive (the editor finds its own last value before each save),
// and no key of the writer may go missing for good.
TEST_F(ProfileFile, EditorSavesRacingWritesAreNeverLost) {
    std::string base = "[Nu-Morvane]\nEltern=0\n";
    for (int user = 0; user < 40; ++user) {
        base += "Benutzer" + std::to_string(user) + " genehmigt=30\n";
    }
    for (const bool rename_style : {true, false}) {
        SCOPED_TRACE(rename_style ? "rename" : "in place");
        spit(file_, base);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (long i = 1;; ++i) {
                write_file_value(file_, "Nu-Morvane", "Kind Dauer", std::to_string(i));
                // Hundreds of writes a second: thousands of times a real tick's rate.
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        const KillOnExit stop{writer};
        int lost = 0, saves = 0, glimpses = 0;
        std::string last;
        const std::string edit_name = (dir_ / "edit.tmp").string();
        for (int i = 1; i <= 800; ++i) {
            std::string content = slurp(file_);
            if (i > 1 && read_value(content, "Nu-Morvane", "Eltern", "", 32) != last) {
                // A write that swapped its file in and at once back out (the editor saved
                // in between) can show for an instant; lost is what stays lost.
                ++glimpses;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                content = slurp(file_);
                if (read_value(content, "Nu-Morvane", "Eltern", "", 32) != last) ++lost;
            }
            for (int user = 0; user < 40; ++user) {
                ASSERT_EQ(read_value(content, "Nu-Morvane",
                                     "Benutzer" + std::to_string(user) + " genehmigt", "", 32),
                          "30")
                    << "save " << i << ":\n"
                    << content;
            }
            last = std::to_string(i);
            const std::string updated = write_value(content, "Nu-Morvane", "Eltern", last);
            if (rename_style) {
                spit(edit_name, updated);
                fs::rename(edit_name, file_);
            } else {
                const int fd = ::open(file_.c_str(), O_WRONLY | O_TRUNC);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, updated.data(), updated.size()),
                          static_cast<ssize_t>(updated.size()));
                ::close(fd);
            }
            ++saves;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (read_value(slurp(file_), "Nu-Morvane", "Eltern", "", 32) != last) ++lost;
        if (rename_style) {
            EXPECT_EQ(lost, 0) << "of " << saves << " saves";
        } else {
            // One window stays: an editor that has looked the file up in its open() but
            // truncates it only after the writer's swap and check (preempted inside the
            // call) writes into the file swapped out. Here, with a write every half
            // millisecond on a busy machine, about one save in a thousand; at a tick a
            // minute, about never. The whole file is never lost (checked above).
            EXPECT_LE(lost, saves / 100) << "of " << saves << " saves";
        }
        RecordProperty(rename_style ? "rename_lost" : "in_place_lost", lost);
        RecordProperty(rename_style ? "rename_glimpses" : "in_place_glimpses", glimpses);
        EXPECT_NE(read_value(slurp(file_), "Nu-Morvane", "Kind Dauer", "", 32), "");
    }
}

TEST_F(ProfileFile, AnEditorPausingInItsInPlaceSaveLosesNothing) {
    // An editor that saves in place empties the file, pauses (a loaded machine), then
    // writes into the same file: a write meanwhile must not swap a file of its own in.
    const std::string parents = "[Nu-Morvane]\nKind genehmigt=90\nEva genehmigt=45\n";
    spit(file_, parents);
    const int editor = ::open(file_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(editor, 0);
    EXPECT_FALSE(write_file_value(file_, "Nu-Morvane", "Kind Dauer", "7"));
    ASSERT_EQ(::write(editor, parents.data(), parents.size()),
              static_cast<ssize_t>(parents.size()));
    ::close(editor);
    EXPECT_EQ(slurp(file_), parents);

    // A file left empty (emptied a minute ago) is the program's to fill.
    const int emptied = ::open(file_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(emptied, 0);
    const timespec minute_ago[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::futimens(emptied, minute_ago), 0);
    ::close(emptied);
    EXPECT_TRUE(write_file_value(file_, "Nu-Morvane", "Kind Dauer", "7"));
    EXPECT_EQ(read_value(slurp(file_), "Nu-Morvane", "Kind Dauer", "", 32), "7");
}

TEST_F(ProfileFile, AHeldWriteGoesToDiskWithTheNextWriteOfTheFile) {
    spit(file_, "[S]\nDauer=1\nDatum=12.12.2026\n");
    int requests = 0;
    {
        nm::profile::HeldWrites writes([&] { ++requests; });
        writes.write(file_, "S", "Dauer", "2");
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(slurp(file_), "[S]\nDauer=1\nDatum=12.12.2026\n") << "held";
        writes.write(file_, "S", "Datum", "13.12.2026");
        EXPECT_EQ(slurp(file_), "[S]\nDauer=2\nDatum=13.12.2026\n") << "both together";

        writes.write(file_, "S", "Dauer", "3");
        EXPECT_EQ(writes.read(file_, "S", "Dauer", "0", 32), "3") << "a read sees it";
        writes.write(file_, "S", "Dauer", "4");
        writes.commit();
        EXPECT_EQ(slurp(file_), "[S]\nDauer=4\nDatum=13.12.2026\n");

        const std::string other = (dir_ / "Andere.ini").string();
        writes.write(file_, "S", "Dauer", "5");
        writes.write(other, "S", "k", "1");
        EXPECT_EQ(slurp(file_), "[S]\nDauer=5\nDatum=13.12.2026\n") << "another file's write";
        EXPECT_FALSE(fs::exists(other)) << "held in turn";
    }
    EXPECT_EQ(slurp(dir_ / "Andere.ini"), "[S]\nk=1\n") << "written at the end";
    EXPECT_EQ(requests, 5);
}

}  // namespace
#endif
