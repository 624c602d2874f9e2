#include "platform/profile_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "platform/profile_text.h"

namespace nm::profile {
namespace {

// Readable by every user: the file is shared by all users of the machine.
constexpr mode_t kSharedMode = 0644;

// How long a write waits for another process's lock before it goes on without it, and
// how long and how often it tries to swap its file in before it fails: together well
// under the half second that a tick may spend on the file.
constexpr auto kLockPatience = std::chrono::milliseconds(250);
constexpr auto kWritePatience = std::chrono::milliseconds(450);
constexpr int kWriteAttempts = 8;
constexpr int kSureAttempts = 4;
// An empty file changed this recently is taken for an editor's save under way.
constexpr long kFreshEmptySeconds = 2;
// A read that sees the file change while it reads, or finds it empty, reads again
// after a pause, this often at most.
constexpr int kReadAttempts = 10;
constexpr auto kReadPause = std::chrono::milliseconds(5);

class Fd {
  public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a failed write).
    bool close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// Removes what the temporary name holds at the end (the new file that did not go in,
// or the old one swapped out for it) unless kept.
class TempFile {
  public:
    explicit TempFile(std::string name) : name_(std::move(name)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!committed_) ::unlink(name_.c_str());
    }
    const std::string& name() const { return name_; }
    void commit() { committed_ = true; }

  private:
    std::string name_;
    bool committed_ = false;
};

enum class Load { ok, missing, refused, unsteady };

// What a read saw: the content, and the file it came from.
struct Snapshot {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::string content;
};

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the whole file once. A link or anything but a regular file in its place is
// refused (O_NONBLOCK keeps a planted FIFO from blocking the open). Unsteady: the file
// changed while it was read (its size, time or length read differ before and after).
Load load_once(const std::string& path, Snapshot& snapshot) {
    snapshot = Snapshot();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno == ENOENT ? Load::missing : Load::refused;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return Load::refused;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return Load::refused;
        }
        snapshot.content.append(buffer, static_cast<std::size_t>(got));
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return Load::refused;
    snapshot.exists = true;
    snapshot.device = after.st_dev;
    snapshot.inode = after.st_ino;
    snapshot.modified = after.st_mtim;
    const bool steady = before.st_size == after.st_size &&
                        static_cast<std::size_t>(after.st_size) == snapshot.content.size() &&
                        same_time(before.st_mtim, after.st_mtim);
    return steady ? Load::ok : Load::unsteady;
}

// Reads until a read sees the file hold still, a few times at most; the last read
// counts if none does. An empty file is read again too for a while: it is what an
// editor that saves in place leaves between emptying the file and writing it, and
// writing back what was read then would lose the whole file.
Load load(const std::string& path, Snapshot& snapshot) {
    Load result = Load::missing;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        result = load_once(path, snapshot);
        const bool empty = result == Load::ok && snapshot.content.empty();
        if (result != Load::unsteady && !empty) return result;
        std::this_thread::sleep_for(kReadPause);
    }
    return result;
}

// Whether the file now at name is the one the snapshot was read from, unchanged: the
// same content (that is what a write must not lose) from the same file, not written
// since.
bool still_as_read(const std::string& name, const Snapshot& snapshot) {
    Snapshot now;
    return load_once(name, now) == Load::ok && now.device == snapshot.device &&
           now.inode == snapshot.inode && same_time(now.modified, snapshot.modified) &&
           now.content == snapshot.content;
}

ino_t inode_of(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t done = ::write(fd, data.data(), data.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named <file>.tmp-<process id>-XXXXXX.
std::string temp_prefix(const std::string& path) {
    return path + ".tmp-";
}

// Removes temporary files left by killed writes: only this user's, only of this file's
// naming, only those whose writing process is gone. Another user's files, and files of
// a process still running, are never touched.
void remove_stale_temp_files(const std::string& path) {
    const std::string directory = directory_of(path);
    const std::string prefix = base_name_of(temp_prefix(path));
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        // The process id, then '-' and the six characters mkostemp filled in.
        const std::string_view rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6 ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos ||
            dash > 9) {
            continue;
        }
        const pid_t writer = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
        if (writer <= 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat info {};
        const std::string full = directory + "/" + std::string(name);
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        ::unlink(full.c_str());
    }
}

// The lock file sits next to the usage file and is never removed, so every process
// locks the same inode. Opened read-only so that any user can open and lock it.
// Polled rather than blocking, so a lock held forever costs a write only the patience.
Fd lock_exclusive(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    Fd fd(::open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                 kSharedMode));
    if (!fd) return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Fd();
    // The creator's umask must not keep other users from opening it.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kSharedMode) {
        ::fchmod(fd.get(), kSharedMode);
    }
    auto pause = std::chrono::microseconds(100);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return Fd();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    return fd;
}

enum class Swap { done, changed, failed };

bool exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Puts the temporary file in place of the file the snapshot was read from, if that file
// is still there unchanged; otherwise leaves the file on disk as whoever changed it left
// it. With the exchange, what was swapped out is checked after the fact, so nothing
// that came in between the check and the swap is lost: it is swapped back.
Swap swap_in(TempFile& temp, const std::string& path, const Snapshot& read, bool locked) {
    if (!read.exists) {
        if (::renameat2(AT_FDCWD, temp.name().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
            0) {
            temp.commit();
            return Swap::done;
        }
        if (errno == EEXIST) return Swap::changed;
        if (!unsupported(errno) || !locked) return Swap::failed;
        // A file system without the atomic forms: check, then rename, under the lock.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) return Swap::changed;
        if (::rename(temp.name().c_str(), path.c_str()) != 0) return Swap::failed;
        temp.commit();
        return Swap::done;
    }

    // Most changes since the read show here already; checking first keeps the swap
    // below from putting our file in place even for an instant when it must not be.
    if (!still_as_read(path, read)) return Swap::changed;
    const ino_t ours = inode_of(temp.name());
    if (!exchange(temp.name(), path)) {
        if (errno == ENOENT) return Swap::changed;  // the file is gone since the read
        if (!unsupported(errno) || !locked) return Swap::failed;
        if (!still_as_read(path, read)) return Swap::changed;
        if (::rename(temp.name().c_str(), path.c_str()) != 0) return Swap::failed;
        temp.commit();
        return Swap::done;
    }
    // The temporary name now holds the file that was in place.
    if (still_as_read(temp.name(), read)) return Swap::done;  // TempFile removes the old one

    // Someone changed or replaced the file after the read: theirs goes back.
    if (!exchange(temp.name(), path)) {
        // Cannot happen short of the directory changing under us; theirs at least
        // returns in place of ours.
        if (::rename(temp.name().c_str(), path.c_str()) == 0) temp.commit();
        return Swap::failed;
    }
    if (inode_of(temp.name()) != ours) {
        // Yet another file replaced ours in the meantime: it is the newest, and what is
        // in place now is the one it replaced. The newest goes in place again.
        // If that goes wrong, nothing is removed.
        const ino_t replaced = inode_of(path);
        const bool back = exchange(temp.name(), path);
        if (!back || inode_of(temp.name()) != replaced) temp.commit();
    }
    return Swap::changed;
}

// The process that has looked for stale temporary files (a forked child looks again).
std::atomic<pid_t> stale_files_checked_by{0};

}  // namespace

std::string read_file_value(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_text, std::size_t size) {
    Snapshot snapshot;
    const Load loaded = load(path, snapshot);
    if (loaded != Load::ok && loaded != Load::unsteady) snapshot.content.clear();
    return read_value(snapshot.content, section, key, default_text, size);
}

bool write_file_value(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value) {
    return write_file_values(path,
                             {Edit{std::string(section), std::string(key), std::string(value)}});
}

bool write_file_values(const std::string& path, const std::vector<Edit>& edits) {
    const auto start = std::chrono::steady_clock::now();
    // Released last, when every step below is done or undone. Without it the write goes
    // on all the same: the swap check is what keeps others' changes.
    const Fd lock = lock_exclusive(path, start + kLockPatience);
    if (stale_files_checked_by.exchange(::getpid()) != ::getpid()) remove_stale_temp_files(path);

    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        // A few attempts whatever the clock says: a clock that runs fast (or jumps) must
        // not turn a write that only met another writer into a failed one.
        if (attempt >= kSureAttempts &&
            std::chrono::steady_clock::now() - start >= kWritePatience) {
            break;
        }
        Snapshot read;
        const Load loaded = load(path, read);
        if (loaded == Load::refused) return false;
        if (loaded == Load::unsteady) continue;

        bool all_written = true;
        std::string updated = read.content;
        for (const Edit& edit : edits) {
            if (!writable(updated, edit.section, edit.key, edit.value)) {
                all_written = false;
                continue;
            }
            updated = write_value(updated, edit.section, edit.key, edit.value);
        }
        // The file already says so (the day, at every tick of the same day): rewriting it
        // would only cost the waits for the disk.
        if (updated == read.content) return all_written;

        std::string name = temp_prefix(path) + std::to_string(::getpid()) + "-XXXXXX";
        Fd out(::mkostemp(name.data(), O_CLOEXEC));  // O_CREAT | O_EXCL, mode 0600
        if (!out) return false;
        TempFile temp(std::move(name));
        // An editor that saves in place empties the file and then writes into that same
        // file; one swapped in meanwhile would take what it writes out of sight, the
        // parents' settings with it. So an empty file emptied a moment ago (by the
        // system's clock: the new file's time) is read again, and left alone if it stays
        // so; one that stays empty is written at a later tick.
        struct stat made {};
        if (read.exists && read.content.empty() && ::fstat(out.get(), &made) == 0) {
            const long age = made.st_mtim.tv_sec - read.modified.tv_sec;
            if (age >= 0 && age < kFreshEmptySeconds) continue;
        }
        if (::fchmod(out.get(), kSharedMode) != 0) return false;
        if (!write_all(out.get(), updated)) return false;
        if (::fsync(out.get()) != 0) return false;
        if (!out.close()) return false;

        const Swap swapped = swap_in(temp, path, read, static_cast<bool>(lock));
        if (swapped == Swap::failed) return false;
        if (swapped == Swap::changed) continue;
        // Makes the swap itself durable. The new file is in place already, so a failure
        // here does not turn the write into a failed one.
        const Fd directory(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory) ::fsync(directory.get());
        return all_written;
    }
    return false;
}

std::string HeldWrites::read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) {
    commit();
    return read_file_value(path, section, key, default_text, size);
}

void HeldWrites::write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) {
    Edit edit{std::string(section), std::string(key), std::string(value)};
    if (held_ && held_->path == path) {
        held_->edits.push_back(std::move(edit));
        commit();
        return;
    }
    commit();
    held_ = Held{path, {std::move(edit)}};
    if (request_commit_) request_commit_();
}

void HeldWrites::commit() {
    if (!held_) return;
    const Held held = std::move(*held_);
    held_.reset();
    write_file_values(held.path, held.edits);
}

}  // namespace nm::profile
