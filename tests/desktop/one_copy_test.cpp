// One copy per user, with the real program as a throw-away account: a second start while
// the account's copy runs ends at once with status 0 and writes nothing, and the running
// copy counts on, one minute a tick (a clock x60), with its one window. With the lock in
// the account's runtime directory and, without one, beside the usage file; and a file
// another account put in the lock's place does not keep the account's copy from running.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccount = "nmcopy1";

class OneCopy : public AccountTest {
  protected:
    OneCopy() : AccountTest({kAccount}) {}

    // The program as the account with a clock x60 from clock_start, with or without its
    // runtime directory.
    Program& start_copy(RuntimeDir runtime, const std::string& clock_start,
                        const std::string& name) {
        return start(accounts_[0], fast_clock(clock_start), name, runtime);
    }
};

TEST_F(OneCopy, ASecondStartEndsAtOnceAndTheFirstCountsOnWithItsOneWindow) {
    struct Case {
        const char* name;
        RuntimeDir runtime;  // Missing: the lock lies beside the usage file
    } cases[] = {{"runtime-dir", RuntimeDir::Given}, {"beside-usage-file", RuntimeDir::Missing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(usage_file(), "[Nu-Morvane]\n" + user_lines(kAccount, 30, 0, "12/12/2026"));
        WindowWatch watch;
        Program& first =
            start_copy(c.runtime, "2026-12-12 10:00:00", std::string("one-copy-first-") + c.name);
        ASSERT_TRUE(wait_until([] { return stored_count(kAccount) >= 1; }, 20s))
            << "the first copy never ticked: " << first.output();

        // The second copy's clock is a day later: had it loaded and ticked, the stored day
        // and count would show it.
        Program& second =
            start_copy(c.runtime, "2026-12-13 10:00:00", std::string("one-copy-second-") + c.name);
        const std::optional<int> status = second.wait_exit(10s);
        ASSERT_TRUE(status.has_value()) << "the second start still runs";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_EQ(second.output(), "") << "it ends quietly";

        // Ten minutes: every tick one more, none lost or repeated, none going back.
        int seen = stored_count(kAccount);
        const int last = seen + 10;
        std::string counts = std::to_string(seen);
        bool stepped = true;
        wait_until(
            [&] {
                const int count = stored_count(kAccount);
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
        usage_file().parent_path() / ("nu-morvane-" + std::to_string(accounts_[0].uid()) + ".lock");
    const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Program& copy = start_copy(RuntimeDir::Missing, "2026-12-12 10:00:00", "one-copy-foreign-lock");
    EXPECT_TRUE(wait_until([] { return stored_count(kAccount) >= 1; }, 20s))
        << "the copy did not run: " << copy.output();
    close(fd);
}

}  // namespace
}  // namespace nm::desktop_test
