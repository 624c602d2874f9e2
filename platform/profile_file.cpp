#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/profile_text.h"

namespace nm::profile {
namespace {

// Readable by every user: the file is shared by all users of the machine.
constexpr mode_t kSharedMode = 0644;

// A write waits this long for another process's write to finish; after that the
// file counts as locked and the write fails, which the program ignores.
constexpr auto kLockPatience = std::chrono::seconds(5);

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

// Removes the temporary file unless it was renamed into place.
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

enum class Load { ok, missing, refused };

// Reads the whole file. A link or anything but a regular file in its place is refused
// (O_NONBLOCK keeps a planted FIFO from blocking the open).
Load load(const std::string& path, std::string& content) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno == ENOENT ? Load::missing : Load::refused;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Load::refused;
    content.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) return Load::ok;
        if (got < 0) {
            if (errno == EINTR) continue;
            return Load::refused;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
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

// The lock file sits next to the usage file and is never removed, so every process
// locks the same inode. Opened read-only so that any user can open and lock it.
Fd lock_exclusive(const std::string& path) {
    Fd fd(::open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                 kSharedMode));
    if (!fd) return fd;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Fd();
    // The creator's umask must not keep other users from opening it.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kSharedMode) {
        ::fchmod(fd.get(), kSharedMode);
    }
    // Polled rather than blocking, so a lock held forever fails the write instead of
    // stalling the program's single thread.
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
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

}  // namespace

std::string read_file_value(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view default_text, std::size_t size) {
    std::string content;
    if (load(path, content) != Load::ok) content.clear();
    return read_value(content, section, key, default_text, size);
}

bool write_file_value(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value) {
    // Released last, when every step below is done or undone.
    const Fd lock = lock_exclusive(path);
    if (!lock) return false;

    std::string content;
    if (load(path, content) == Load::refused) return false;
    const std::string updated = write_value(content, section, key, value);
    // The file already says so (the day, at every tick of the same day): rewriting it
    // would only cost the waits for the disk.
    if (updated == content) return true;

    std::string name = path + ".tmp-XXXXXX";
    Fd out(::mkostemp(name.data(), O_CLOEXEC));  // O_CREAT | O_EXCL, mode 0600
    if (!out) return false;
    TempFile temp(std::move(name));
    if (::fchmod(out.get(), kSharedMode) != 0) return false;
    if (!write_all(out.get(), updated)) return false;
    if (::fsync(out.get()) != 0) return false;
    if (!out.close()) return false;

    if (::rename(temp.name().c_str(), path.c_str()) != 0) return false;
    temp.commit();

    // Makes the rename itself durable. The new file is in place already, so a failure
    // here does not turn the write into a failed one.
    const Fd directory(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) ::fsync(directory.get());
    return true;
}

}  // namespace nm::profile
