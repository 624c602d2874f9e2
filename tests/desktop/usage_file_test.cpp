// The usage file on disk under the real program, from outside: editors saving while
// two children's copies tick fast, a lock held forever by another process, and kills at
// random instants around the tick that starts a new day. The clock runs fast under
// libfaketime; copies run as throw-away accounts (root only, skipped otherwise).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "platform/profile_text.h"
#include "tests/desktop/desktop_harness.h"

namespace nm::desktop_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSection = "Nu-Morvane";

// Throw-away accounts, each running its own copy with a fast clock.
class Accounts : public AccountTest {
  protected:
    Accounts() : AccountTest({kUsers[0], kUsers[1]}) {}

    // Starts the program as the account (0 or 1) with the clock from start, rate times fast.
    Program& start_as(int account, const std::string& start, int rate) {
        return this->start(accounts_[account], fast_clock(start, rate),
                           test_name() + "-" + accounts_[account].name());
    }

    static constexpr const char* kUsers[] = {"nmfile1", "nmfile2"};
};

// A parent edits the file like an editor, 1,000 saves per kind of editor, while both
// children's copies write a tick every 20 ms each (x3000). Before each save the editor
// reads the file, as an editor opens it: its own last save must be there (a value seen
// missing is looked at again 2 ms later; lost is what stays missing), every key must be
// there, and no count may be back by more than the one tick an editor's save itself
// can write back over.
TEST_F(Accounts, EditorsSavingMeanwhileLoseNothing) {
    std::string start = "; Nutzung der Kinder\n[Nu-Morvane]\nEva genehmigt=0\n";
    for (const char* name : kUsers) {
        start += user_lines(name, 100000, 0, "12/12/2026");
    }
    write_file(usage_file(), start);
    for (int account : {0, 1}) start_as(account, "2026-12-12 10:00:00", 3000);

    const std::string editor_copy = (usage_file().parent_path() / "Nubrix.ini.edit").string();
    int value = 0;
    std::map<std::string, int> highest;
    for (const bool rename_style : {true, false}) {
        SCOPED_TRACE(rename_style ? "rename" : "in place");
        int lost = 0, glimpses = 0, keys_lost = 0, counts_back = 0;
        std::string first_problem;
        for (int save = 0; save < 1000; ++save) {
            std::string content = read_file(usage_file());
            if (stored_in(content, "Eva genehmigt") != std::to_string(value)) {
                ++glimpses;
                std::this_thread::sleep_for(2ms);
                content = read_file(usage_file());
                if (stored_in(content, "Eva genehmigt") != std::to_string(value)) {
                    ++lost;
                    if (first_problem.empty()) first_problem = "lost edit " + std::to_string(value);
                }
            }
            for (const char* name : kUsers) {
                for (const char* suffix : {" genehmigt", " Dauer", " Datum"}) {
                    if (!stored_in(content, name + std::string(suffix))) {
                        ++keys_lost;
                        if (first_problem.empty())
                            first_problem = "no key " + std::string(name) + suffix;
                    }
                }
                const int count =
                    std::stoi(stored_in(content, name + std::string(" Dauer")).value_or("0"));
                if (count < highest[name] - 1) {
                    ++counts_back;
                    if (first_problem.empty()) {
                        first_problem = std::string(name) + " back from " +
                                        std::to_string(highest[name]) + " to " +
                                        std::to_string(count);
                    }
                }
                highest[name] = std::max(highest[name], count);
            }
            if (!first_problem.empty() && first_problem.find("\n") == std::string::npos) {
                first_problem += "\n" + content;
            }
            ++value;
            const std::string saved =
                profile::write_value(content, kSection, "Eva genehmigt", std::to_string(value));
            if (rename_style) {
                write_file(editor_copy, saved);
                std::filesystem::rename(editor_copy, usage_file());
            } else {
                const int fd = ::open(usage_file().c_str(), O_WRONLY | O_TRUNC);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, saved.data(), saved.size()),
                          static_cast<ssize_t>(saved.size()));
                ::close(fd);
            }
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(50ms);
        if (stored("Eva genehmigt") != std::to_string(value)) ++lost;
        // An editor saving in place that opened the file just before a copy swapped in
        // its new one, and empties it only afterwards, writes into the file swapped out:
        // that save is lost, and only the editor could prevent it (the same window the
        // unit race names). Seen about once in a few thousand saves here.
        EXPECT_LE(lost, rename_style ? 0 : 10) << first_problem;
        EXPECT_EQ(keys_lost, 0) << first_problem;
        EXPECT_EQ(counts_back, 0) << first_problem;
        std::printf(
            "%s: 1000 saves, %d lost, %d seen missing for an instant, %d keys lost, "
            "counts %d and %d\n",
            rename_style ? "rename" : "in place", lost, glimpses, keys_lost, highest["nmfile1"],
            highest["nmfile2"]);
    }
    for (const char* name : kUsers) {
        EXPECT_GT(highest[name], 50) << name << " ticked on\n" << read_file(usage_file());
    }
}

// Killed at random instants around the tick that starts a new day, the program leaves
// the count and the day of one tick: the old day with the old count, or the new day with
// a count of the new day, never the new count with the old day.
TEST_F(Accounts, AKillLeavesCountAndDayOfTheSameTick) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay_ms(300, 1300);
    int old_pairs = 0, new_pairs = 0;
    for (int round = 0; round < 30; ++round) {
        fresh_usage_dir();
        chmod(usage_file().parent_path().c_str(), 0777);
        write_file(usage_file(), "[Nu-Morvane]\n" + user_lines("nmfile1", 100, 5, "12/12/2026"));
        // x120: start-up (a few tenths of a real second) ends before midnight, the first
        // tick comes half a real second later, after midnight.
        Program& program = start_as(0, "2026-12-12 23:59:10", 120);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        program.kill_now();
        const std::string content = read_file(usage_file());
        const auto count = stored_in(content, "nmfile1 Dauer");
        const auto day = stored_in(content, "nmfile1 Datum");
        if (day == "12/12/2026") {
            ASSERT_EQ(count, "5") << "round " << round << ": the new count with the old day\n"
                                  << content;
            ++old_pairs;
        } else {
            ASSERT_EQ(day, "12/13/2026") << content;
            ASSERT_TRUE(count && std::stoi(*count) >= 1) << content;
            ++new_pairs;
        }
        ASSERT_EQ(stored_in(content, "nmfile1 genehmigt"), "100") << content;
    }
    std::printf("30 kills: %d left the old day and count, %d the new\n", old_pairs, new_pairs);
    EXPECT_GT(old_pairs, 0);
    EXPECT_GT(new_pairs, 0);
}

// Another process takes the lock and never lets go (as `flock Nubrix.ini.lock sleep
// infinity` would): the copy still writes every tick and the time-over screen comes at
// the tick that goes over the allowance, with the tick gaps unchanged.
TEST_F(Accounts, ALockHeldForeverStopsNeitherTheWritesNorTheScreen) {
    write_file(usage_file(), "[Nu-Morvane]\n" + user_lines("nmfile1", 3, 0, "12/12/2026"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string lock = usage_file().string() + ".lock";
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        (void)!::write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    struct Holder {
        pid_t pid;
        ~Holder() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } held{holder};
    char go;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    close(ready[0]);
    close(ready[1]);

    WindowWatch watch;
    const pid_t pid = start_as(0, "2026-12-12 10:00:00", 60).pid();
    // Each count as it reaches the disk, and when; then when the screen maps.
    std::vector<double> at;
    const auto begin = Clock::now();
    int seen = 0;
    std::optional<WindowId> window;
    double mapped_ms = -1;
    wait_until(
        [&] {
            const auto count = stored("nmfile1 Dauer");
            const int now = count ? std::stoi(*count) : 0;
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            while (seen < now) {
                ++seen;
                at.push_back(ms);
            }
            if (!window) window = find_window(watch, pid, "Zeitbegrenzung");
            if (window && seen >= 4 && mapped_ms < 0) {
                for (const WindowEvent& e : watch.events(*window)) {
                    if (e.kind == WindowEvent::Map && e.at_ms > at[2]) mapped_ms = ms;
                }
            }
            return seen >= 5 && mapped_ms >= 0;
        },
        20s);
    ASSERT_GE(at.size(), 5u) << "every tick written despite the lock\n" << read_file(usage_file());
    ASSERT_GE(mapped_ms, 0) << "the screen came";
    const double tick = (at[3] - at[1]) / 2;
    EXPECT_NEAR(at[4] - at[3], tick, tick * 0.25) << "gaps unchanged";
    // Mapped by the time the next tick's count is on disk: the screen came with this tick. (How
    // soon within the tick depends on the machine: the window manager's switch alone may
    // take half a second.)
    EXPECT_LE(mapped_ms, at[4]) << "the screen at the tick of count 4";
    std::printf("lock held: ticks written %.0f ms apart, screen %.0f ms after count 4 on disk\n",
                tick, mapped_ms - at[3]);
}

}  // namespace
}  // namespace nm::desktop_test
