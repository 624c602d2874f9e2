/*
 * Turns the C library's locale strings into a LocaleFormat, copies the user name into a caller's
 * fixed buffer, and takes the per-user lock that keeps a single copy running. parse_into splits a
 * strftime date format into DatePiece runs, recursing for the %D and %F shorthands, and
 * locale_from_date_pieces judges the result. CopyLock::path_for picks the lock file, and the
 * constructor opens and flocks it. The descriptor stays open until the destructor, so the lock
 * lasts as long as the object.
 */
#include "platform/qt/linux_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace nm::qt {

namespace {

// The pieces of a strftime date format (nl_langinfo(D_FMT)).
void parse_into(std::string_view format, std::vector<DatePiece>& pieces) {
    // Plain characters join the last Text piece or start one, so "%d.%m.%Y" gives day, ".", month,
    // ".", year.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (pieces.empty() || pieces.back().kind != DatePiece::Text)
                pieces.push_back(DatePiece::literal({}));
            pieces.back().text += format[i];
            continue;
        }
        bool no_padding = false;
        ++i;
        // Flags and modifiers of strftime.
        while (i < format.size() && std::strchr("-_0^#EO", format[i]) != nullptr) {
            if (format[i] == '-' || format[i] == '_') no_padding = true;
            ++i;
        }
        // A format that ends after a '%' or its flags adds one Other piece and stops.
        if (i >= format.size()) {
            pieces.push_back(DatePiece::other());
            break;
        }
        switch (format[i]) {
            case 'd':
                pieces.push_back(DatePiece::day(!no_padding));
                break;
            // %e pads with a space, not a zero, so it counts as unpadded.
            case 'e':
                pieces.push_back(DatePiece::day(false));
                break;
            case 'm':
                pieces.push_back(DatePiece::month(!no_padding));
                break;
            case 'b':
            case 'B':
            case 'h':
                pieces.push_back(DatePiece::month(true, false));
                break;
            case 'y':
                pieces.push_back(DatePiece::year(true));
                break;
            case 'Y':
                pieces.push_back(DatePiece::year());
                break;
            case 'D':
                parse_into("%m/%d/%y", pieces);
                break;
            case 'F':
                parse_into("%Y-%m-%d", pieces);
                break;
            // %% is a literal percent sign, merged into the text like any plain character.
            case '%':
                if (pieces.empty() || pieces.back().kind != DatePiece::Text)
                    pieces.push_back(DatePiece::literal({}));
                pieces.back().text += '%';
                break;
            default:  // weekday, era, ...
                pieces.push_back(DatePiece::other());
                break;
        }
    }
}

std::optional<LocaleFormat> parse_date_format(std::string_view format, char decimal) {
    std::vector<DatePiece> pieces;
    parse_into(format, pieces);
    return locale_from_date_pieces(decimal, pieces);
}

}  // namespace

LocaleFormat locale_from_langinfo(std::string_view radix, std::string_view date_format) {
    // A radix that is empty or longer than one byte falls back to '.'.
    const char decimal = radix.size() == 1 ? radix[0] : '.';
    if (auto locale = parse_date_format(date_format, decimal)) return *locale;
    return *parse_date_format("%m/%d/%y", decimal);
}

void deliver_user_name(std::string_view name, char* buffer, std::uint32_t& length) {
    // With length 4, a three-byte name fits with its zero and length stays 4. With length 3 it
    // does not fit, and length becomes 0.
    if (name.size() + 1 > length) {
        length = 0;
        return;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    length = static_cast<std::uint32_t>(name.size() + 1);
}

std::string CopyLock::path_for(const char* runtime_dir, std::string_view usage_dir, uid_t uid) {
    struct stat info {};
    // lstat, not stat, so a symlink in XDG_RUNTIME_DIR is not taken for a directory. A directory
    // that others may write to is passed over.
    if (runtime_dir != nullptr && runtime_dir[0] == '/' && ::lstat(runtime_dir, &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return std::string(runtime_dir) + "/nu-morvane.lock";
    }
    if (usage_dir.empty()) return {};
    return std::string(usage_dir) + "/nu-morvane-" + std::to_string(uid) + ".lock";
}

CopyLock::CopyLock(const std::string& path) {
    if (path.empty()) return;
    // Close-on-exec: a child that lived on (Qt may start dbus-launch) must not keep the
    // lock after this copy has ended.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // If open fails, fd_ stays negative and the state stays unavailable.
    if (fd_ < 0) return;
    struct stat info {};
    // A file that is not regular, or not owned by the real user, leaves the lock unavailable. fd_
    // stays open until the destructor.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return;
    int result = 0;
    // Retries only when a signal interrupted flock. With LOCK_NB, a lock already held fails at
    // once with EWOULDBLOCK.
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // Any other error keeps the state unavailable.
    if (result == 0) {
        state_ = State::held;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::another_copy_runs;
    }
}

CopyLock::~CopyLock() {
    // Closing the only descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace nm::qt
