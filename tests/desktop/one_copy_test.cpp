// One copy per user, with the real program as a throw-away account: a second start while
// the account's copy runs ends at once with status 0 and writes nothing, and the running
// copy counts on, one minute a tick (a clock x60), with its one window. With the lock in
// the account's runtime directory and, without one, beside the usage file; and a file
// another account put in the lock's place does not keep the account's copy from running.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/profile_text.h"
#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr const char* kAccount = "nmcopy1";

std::optional<std::string> stored(const std::string& key) {
    const std::string missing = "\x01";
    const std::string value =
        profile::read_value(read_file(usage_file()), "Nu-Morvane", key, missing, 256);
    if (value == missing) return std::nullopt;
    return value;
}

int stored_count() {
    const auto text = stored(std::string(kAccount) + " Dauer");
    return text ? std::stoi(*text) : -1;
}

class OneCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make and switch to a test account";
        remove_account();
        ASSERT_EQ(
            std::system((std::string("useradd -M -d /nonexistent -s /usr/sbin/nologin ") + kAccount)
                            .c_str()),
            0);
        const passwd* pw = getpwnam(kAccount);
        ASSERT_NE(pw, nullptr);
        uid_ = pw->pw_uid;
        // Every user's copy replaces the file in this directory.
        chmod(fresh_usage_dir().c_str(), 0777);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "nm-copy-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        runtime_dir_ = pattern;
        ASSERT_EQ(chown(runtime_dir_.c_str(), uid_, pw->pw_gid), 0);
    }
    void TearDown() override {
        programs_.clear();
        remove_account();
        if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
    }
    static void remove_account() {
        std::system(("pkill -KILL -u " + std::string(kAccount) + " >/dev/null 2>&1; userdel " +
                     kAccount + " >/dev/null 2>&1")
                        .c_str());
    }

    // The account's logon, with or without its runtime directory.
    Environment logon(bool runtime_dir) const {
        Environment env = session_environment();
        env["USER"] = kAccount;
        env["HOME"] = runtime_dir_.string();
        env.erase("XDG_RUNTIME_DIR");
        if (runtime_dir) env["XDG_RUNTIME_DIR"] = runtime_dir_.string();
        return env;
    }
    // The program as the account with a clock x60 from start. setpriv and env execute it
    // in their own place, so the pid is the program's; the clock is preloaded only into
    // the program (in setpriv, still root, libfaketime would make shared memory the
    // account cannot open).
    Program& start(const Environment& env, const std::string& clock_start,
                   const std::string& name) {
        programs_.push_back(std::make_unique<Program>(
            std::vector<std::string>{"/usr/bin/setpriv", std::string("--reuid=") + kAccount,
                                     std::string("--regid=") + kAccount, "--clear-groups",
                                     "/usr/bin/env", std::string("LD_PRELOAD=") + kFakeTime,
                                     "FAKETIME=@" + clock_start + " x60", "NO_FAKE_STAT=1",
                                     NM_PROGRAM_PATH},
            env, name));
        return *programs_.back();
    }

    uid_t uid_ = 0;
    std::filesystem::path runtime_dir_;
    std::vector<std::unique_ptr<Program>> programs_;
};

TEST_F(OneCopy, ASecondStartEndsAtOnceAndTheFirstCountsOnWithItsOneWindow) {
    struct Case {
        const char* name;
        bool runtime_dir;  // else the lock lies beside the usage file
    } cases[] = {{"runtime-dir", true}, {"beside-usage-file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(usage_file(), std::string("[Nu-Morvane]\n") + kAccount + " Dauer=0\n" +
                                     kAccount + " Datum=12/12/2026\n" + kAccount +
                                     " genehmigt=30\n");
        WindowWatch watch;
        Program& first = start(logon(c.runtime_dir), "2026-12-12 10:00:00",
                               std::string("one-copy-first-") + c.name);
        ASSERT_TRUE(wait_until([] { return stored_count() >= 1; }, 20s))
            << "the first copy never ticked: " << first.output();

        // The second copy's clock is a day later: had it loaded and ticked, the stored day
        // and count would show it.
        Program& second = start(logon(c.runtime_dir), "2026-12-13 10:00:00",
                                std::string("one-copy-second-") + c.name);
        const std::optional<int> status = second.wait_exit(10s);
        ASSERT_TRUE(status.has_value()) << "the second start still runs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_EQ(second.output(), "") << "it ends quietly";

        // Ten minutes: every tick one more, none lost or repeated, none going back.
        int seen = stored_count();
        const int last = seen + 10;
        std::string counts = std::to_string(seen);
        bool stepped = true;
        wait_until(
            [&] {
                const int count = stored_count();
                if (count != seen) {
                    counts += " " + std::to_string(count);
                    if (count != seen + 1) stepped = false;
                    seen = count;
                }
                return !stepped || seen >= last;
            },
            40s);
        EXPECT_TRUE(stepped) << "counts seen: " << counts;
        EXPECT_GE(seen, last) << "counts seen: " << counts;
        EXPECT_EQ(stored(std::string(kAccount) + " Datum"), "12/12/2026");
        EXPECT_TRUE(first.running()) << first.output();

        watch.pump();
        int windows = 0;
        for (WindowId window : watch.windows()) {
            const std::optional<pid_t> pid = window_pid(window);
            EXPECT_NE(pid, second.pid()) << "the second start made a window";
            if (pid == first.pid() && window_name(window) == "Zeitbegrenzung") ++windows;
        }
        EXPECT_EQ(windows, 1);
        programs_.clear();  // ends the first copy, and with it its lock
    }
}

// Another account's file where the lock beside the usage file would be, held by it: the
// account's copy runs all the same (counting is what it is for).
TEST_F(OneCopy, AnotherAccountsFileInTheLocksPlaceKeepsNoCopyFromRunning) {
    const std::filesystem::path lock =
        usage_file().parent_path() / ("nu-morvane-" + std::to_string(uid_) + ".lock");
    const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Program& copy = start(logon(false), "2026-12-12 10:00:00", "one-copy-foreign-lock");
    EXPECT_TRUE(wait_until([] { return stored_count() >= 1; }, 20s))
        << "the copy did not run: " << copy.output();
    close(fd);
}

}  // namespace
}  // namespace nm::desktop_test
