#pragma once
// The parts of the Linux system services that need neither Qt nor X11: the user's
// locale from the C library's description of it, the user name delivered in the shape
// start-up expects, and the lock that keeps one copy per user. Kept apart so they are
// testable with literal inputs.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale_format.h"

namespace nm::qt {

// The locale from nl_langinfo(RADIXCHAR) and nl_langinfo(D_FMT), by the rules of
// locale_from_date_pieces: date order, separator or words around the numbers, leading
// zeros, two-digit year. A D_FMT that does not name day, month and year once each falls
// back to the C locale's "%m/%d/%y".
LocaleFormat locale_from_langinfo(std::string_view radix, std::string_view date_format);

// Writes name and a terminating zero into buffer, whose capacity is length on entry, and
// sets length to the bytes written, zero included. A name that does not fit leaves the
// buffer alone and sets length to 0, so the caller sees no name.
void deliver_user_name(std::string_view name, char* buffer, std::uint32_t& length);

// One running copy per user and machine: an flock on a lock file of the user's own,
// held for the life of the process and released by the kernel when it ends, however
// it ends. Checked once at start.
class CopyLock {
  public:
    enum class State {
        held,               // this copy runs
        another_copy_runs,  // the user's other copy holds the lock: this one ends at once
        unavailable,        // no lock file to be had: this copy runs without one
    };

    // Where the lock lives: "nu-morvane.lock" in the user's runtime directory when
    // runtime_dir (XDG_RUNTIME_DIR) names a directory of this uid that nobody else may
    // write to (logind's /run/user/<uid>, one for all the user's sessions), else
    // "nu-morvane-<uid>.lock" in the usage file's directory. Empty when neither is usable.
    static std::string path_for(const char* runtime_dir, std::string_view usage_dir, uid_t uid);

    // Takes the lock at path without waiting. A file that is not a regular file of this
    // uid (another user's, a symlink, a FIFO) is never waited on or trusted: the lock is
    // then unavailable, so nobody else can keep a user's copy from starting.
    explicit CopyLock(const std::string& path);
    ~CopyLock();
    CopyLock(const CopyLock&) = delete;
    CopyLock& operator=(const CopyLock&) = delete;

    State state() const { return state_; }

  private:
    int fd_ = -1;
    State state_ = State::unavailable;
};

}  // namespace nm::qt
