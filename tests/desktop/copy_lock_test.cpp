// The lock that keeps one copy per user: where it lives, that the user's other copy is
// recognised and nothing else is taken for it (files of other users, links, FIFOs), and
// that it goes with its holder and is not inherited by what the holder starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/qt/linux_system.h"

namespace nm::qt {
namespace {

namespace fs = std::filesystem;
using State = CopyLock::State;

class CopyLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nm-copy-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(CopyLockTest, LivesInTheUsersOwnRuntimeDirectoryElseBesideTheUsageFile) {
    const uid_t uid = getuid();
    const std::string usage = (dir_ / "usage").string();
    const std::string beside = usage + "/nu-morvane-" + std::to_string(uid) + ".lock";
    const fs::path own = dir_ / "own";
    const fs::path shared = dir_ / "shared";
    const fs::path link = dir_ / "link";
    fs::create_directory(own);
    fs::create_directory(shared);
    chmod(own.c_str(), 0700);
    chmod(shared.c_str(), 0770);
    fs::create_directory_symlink(own, link);

    struct Case {
        const char* what;
        std::optional<std::string> runtime_dir;
        uid_t uid;
        std::string expected;
    } cases[] = {
        {"own, 0700", own.string(), uid, own.string() + "/nu-morvane.lock"},
        {"unset", std::nullopt, uid, beside},
        {"empty", std::string(), uid, beside},
        {"relative", "run/user", uid, beside},
        {"missing", (dir_ / "missing").string(), uid, beside},
        {"writable by its group", shared.string(), uid, beside},
        {"a link to the user's directory", link.string(), uid, beside},
        {"another user's", own.string(), uid + 1,
         usage + "/nu-morvane-" + std::to_string(uid + 1) + ".lock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            CopyLock::path_for(c.runtime_dir ? c.runtime_dir->c_str() : nullptr, usage, c.uid),
            c.expected)
            << c.what;
    }
    EXPECT_EQ(CopyLock::path_for(nullptr, "", uid), "") << "no usage directory";
}

TEST_F(CopyLockTest, TheUsersOtherCopyIsRecognisedAndNothingElseIsTakenForIt) {
    const std::string path = (dir_ / "nu-morvane.lock").string();
    {
        const CopyLock first(path);
        EXPECT_EQ(first.state(), State::held);
        EXPECT_EQ(CopyLock(path).state(), State::another_copy_runs);
    }
    EXPECT_EQ(CopyLock(path).state(), State::held) << "released with its holder";

    // What someone else put where the lock would be is never waited on: the copy runs.
    const fs::path link = dir_ / "link.lock";
    fs::create_symlink(path, link);
    const CopyLock holder(path);
    EXPECT_EQ(CopyLock(link.string()).state(), State::unavailable) << "a symlink";
    const fs::path fifo = dir_ / "fifo.lock";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CopyLock(fifo.string()).state(), State::unavailable) << "a FIFO";
    fs::create_directory(dir_ / "dir.lock");
    EXPECT_EQ(CopyLock((dir_ / "dir.lock").string()).state(), State::unavailable) << "a directory";
    EXPECT_EQ(CopyLock((dir_ / "missing" / "x.lock").string()).state(), State::unavailable);
    EXPECT_EQ(CopyLock("").state(), State::unavailable);

    if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
    // Another user made the file and holds it: that is not this user's copy.
    const fs::path foreign = dir_ / "foreign.lock";
    const int fd = open(foreign.c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(CopyLock(foreign.string()).state(), State::unavailable) << "another user's file";
    close(fd);
}

// A process the holder started and that outlives it (as dbus-launch may) keeps no lock,
// and a holder that is killed leaves none.
TEST_F(CopyLockTest, GoesWithItsHolderAlone) {
    const std::string path = (dir_ / "nu-morvane.lock").string();
    pid_t child = -1;
    {
        const CopyLock holder(path);
        ASSERT_EQ(holder.state(), State::held);
        // Closed on exec: its end says that the child runs the other program.
        int execed[2];
        ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
        child = fork();
        if (child == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        close(execed[1]);
        char byte = 0;
        EXPECT_EQ(read(execed[0], &byte, 1), 0);
        close(execed[0]);
    }
    EXPECT_EQ(CopyLock(path).state(), State::held) << "the started process holds it";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child = fork();
    if (child == 0) {
        const CopyLock holder(path);
        char state = holder.state() == State::held ? 'h' : 'x';
        if (write(ready[1], &state, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'h');
    EXPECT_EQ(CopyLock(path).state(), State::another_copy_runs);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(CopyLock(path).state(), State::held) << "the killed holder keeps nothing";
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace nm::qt
