/*
 * Implements the admin tool's services on Linux with POSIX and C library calls. read_file and
 * replace_file work on descriptors; replace_file writes a temporary copy under an advisory lock
 * and renames it over the file only while the file still holds what the caller expected. Account
 * lookups are cached in accounts_ on first use and feed both the permission checks of
 * storage_problems and the per-user locale lookup; locales opened with newlocale are cached in
 * locales_ and freed by FreeLocale. from_utf16 converts through UTF-8, then through iconv when the
 * process's code set differs.
 */
#include "platform/qt/linux_admin_services.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app_info.h"
#include "platform/profile_file.h"
#include "platform/qt/linux_system.h"

namespace nm::qt {

namespace {

// "a/b" gives "a", "/b" gives "/", "b" gives "."; "/" and "." map to themselves, which ends upward
// walks.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes its descriptor on every return path; a negative value from a failed open is kept but
// never closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

using Account = LinuxAdminServices::Account;
using admin::StorageProblem;

// What the mode bits let an account do (root: everything; ACLs are not read).
bool may(const Account& account, const struct stat& info, int want) {
    if (account.uid == 0) return true;
    int bits = info.st_mode & 07;
    // Owner bits decide even when they deny what group or other bits allow, as the kernel checks
    // them.
    if (info.st_uid == account.uid) {
        bits = (info.st_mode >> 6) & 07;
    } else if (info.st_gid == account.gid || std::find(account.groups.begin(), account.groups.end(),
                                                       info.st_gid) != account.groups.end()) {
        bits = (info.st_mode >> 3) & 07;
    }
    // Folder checks want 03 (write and search): mode 0755 seen through other bits gives 5, and 5 &
    // 3 = 1, so false.
    return (bits & want) == want;
}

std::string owner_name(uid_t uid) {
    // Falls back to the numeric uid when the account database has no name.
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return std::to_string(uid);
}

Account own_account() {
    Account account{::geteuid(), ::getegid(), {}, {}};
    // getgroups with 0 returns the count of supplementary groups; the second call fills them.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) ::getgroups(count, groups.data());
    account.groups.assign(groups.begin(), groups.end());
    return account;
}

}  // namespace

LinuxAdminServices::LinuxAdminServices(AdminPlaces places) : places_(std::move(places)) {}
LinuxAdminServices::~LinuxAdminServices() = default;

void LinuxAdminServices::FreeLocale::operator()(locale_t handle) const {
    if (handle != nullptr) ::freelocale(handle);
}

std::string LinuxAdminServices::usage_file() {
    return std::string(app_info::kUsageFileDir) + "/" + app_info::kTrademark + ".ini";
}

admin::FileContent LinuxAdminServices::read_file(const std::string& path) {
    admin::FileContent file;
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps a FIFO from blocking the open; fstat
    // then refuses any non-regular file.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        file.status =
            errno == ENOENT ? admin::FileContent::Missing : admin::FileContent::Unreadable;
        return file;
    }
    file.status = admin::FileContent::Ok;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        file.status = admin::FileContent::Unreadable;
        return file;
    }
    // Read-only when no write bit is set for anyone.
    file.read_only = (info.st_mode & 0222) == 0;
    file.owner = owner_name(info.st_uid);
    // The size only reserves; the loop reads until end of file, so a growing file is read whole.
    file.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            file.status = admin::FileContent::Unreadable;
            // The bytes read so far stay, but the status marks them Unreadable.
            break;
        }
        file.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return file;
}

std::string LinuxAdminServices::profile_read(const std::string& path, std::string_view section,
                                             std::string_view key, std::string_view default_text,
                                             std::size_t size) {
    return profile::read_file_value(path, section, key, default_text, size);
}

bool LinuxAdminServices::profile_write(const std::string& path, std::string_view section,
                                       std::string_view key, std::string_view value) {
    return profile::write_file_value(path, section, key, value);
}

// Under the program's lock; the file is checked just before the new one is renamed
// into place, and a crash leaves the old file or the new one.
bool LinuxAdminServices::replace_file(const std::string& path, std::string_view expected,
                                      std::string_view content) {
    // The lock file sits beside the file; it is created when absent and never removed, and flock
    // works on a read-only descriptor.
    const Fd lock(
        ::open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    // A lock held for long (a hung writer) is waited for a second at most.
    for (int wait = 0; lock.get() >= 0 && wait < 100; ++wait) {
        // 100 tries at 10 ms give the second; the lock is released when `lock` closes at return.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
        ::usleep(10000);
    }
    struct stat info {};
    // Only an existing regular file is replaced; a link or a missing file fails here.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The pid and mkostemp's random suffix give a unique name in the same folder, so the rename
    // stays on one file system.
    std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-XXXXXX";
    const Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    // Copies the permission bits; the new file's owner is the process's user.
    bool ok = ::fchmod(out.get(), info.st_mode & 0777) == 0;
    for (std::string_view rest = content; ok && !rest.empty();) {
        const ssize_t done = ::write(out.get(), rest.data(), rest.size());
        if (done < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin.
        ok = done > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(done));
    }
    // Data is flushed first; the content is compared with expected just before the rename, so a
    // change made by another writer since the caller's read aborts the replacement.
    ok = ok && ::fsync(out.get()) == 0 && read_file(path).bytes == expected &&
         ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushes the folder so the rename survives a crash; a failure here is ignored, as the file is
    // already in place.
    const Fd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return true;
}

DateValue LinuxAdminServices::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return DateValue::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

LocaleFormat LinuxAdminServices::locale() {
    // Uses the process locale that main set with setlocale.
    return locale_from_langinfo(nl_langinfo(RADIXCHAR), nl_langinfo(D_FMT));
}

std::optional<admin::UserLocale> LinuxAdminServices::user_locale(std::string_view user) {
    const Account* account = account_of(user);
    // Without an account here only the system default can apply: looked up once.
    if (!account && !system_default_) {
        system_default_ = admin::user_language({}, std::nullopt, places_.language);
    }
    const auto language =
        account ? admin::user_language(user, account->home, places_.language) : *system_default_;
    if (!language) return std::nullopt;
    admin::UserLocale found;
    found.name = language->time;
    found.source = language->source;
    const auto time = loaded(language->time);
    const auto numeric = loaded(language->numeric);
    // When either locale fails to load, the name and source are still reported without a format.
    if (time && numeric) {
        found.format =
            locale_from_langinfo(nl_langinfo_l(RADIXCHAR, numeric), nl_langinfo_l(D_FMT, time));
    }
    return found;
}

std::vector<StorageProblem> LinuxAdminServices::storage_problems(
    const std::string& path, const std::vector<std::string>& users) {
    std::vector<StorageProblem> problems;
    const std::string folder = folder_of(path);
    struct stat folder_info {};
    if (::stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
        // The first folder of the path that is not there.
        std::string missing = folder;
        // Walks up until a folder exists: for /a/b/c with only /a present, /a/b is reported.
        for (std::string up = folder_of(missing); up != missing; up = folder_of(missing)) {
            struct stat info {};
            if (::stat(up.c_str(), &info) == 0) break;
            missing = up;
        }
        problems.push_back({StorageProblem::FolderMissing, missing, {}, {}});
        return problems;
    }
    struct stat file_info {};
    // lstat, so a symbolic link at the path is reported as "link" rather than followed.
    const bool exists = ::lstat(path.c_str(), &file_info) == 0;
    if (exists && !S_ISREG(file_info.st_mode)) {
        const char* what = S_ISDIR(file_info.st_mode)    ? "directory"
                           : S_ISFIFO(file_info.st_mode) ? "fifo"
                           : S_ISLNK(file_info.st_mode)  ? "link"
                                                         : "other";
        problems.push_back({StorageProblem::NotAFile, path, what, {}});
        return problems;
    }
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY) {
            problems.push_back({StorageProblem::ReadOnlyFileSystem, folder, {}, {}});
            return problems;
        }
        // A write puts a whole new copy of the file next to it.
        const unsigned long long free_bytes =
            static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
        const unsigned long long needed =
            (exists ? static_cast<unsigned long long>(file_info.st_size) : 0) + 4096;
        if (free_bytes < needed) {
            problems.push_back({StorageProblem::DiskFull, folder, std::to_string(free_bytes), {}});
            return problems;
        }
    }
    // The children named in the file that have an account here; where none has,
    // whoever runs the tool.
    std::vector<std::pair<std::string, Account>> who;
    for (const std::string& user : users) {
        // Names without an account here are skipped.
        if (const Account* account = account_of(user)) who.emplace_back(user, *account);
    }
    if (who.empty()) who.emplace_back(owner_name(::geteuid()), own_account());
    std::vector<std::string> cannot_create, cannot_read, cannot_replace;
    for (const auto& [name, account] : who) {
        // Creating the temporary file and renaming it need write and search on the folder.
        if (!may(account, folder_info, 03)) {
            cannot_create.push_back(name);
            continue;
        }
        if (!exists) continue;
        if (!may(account, file_info, 04)) cannot_read.push_back(name);
        // In a sticky folder a rename over a file owned by another user fails unless the caller
        // owns the file or the folder, or is root.
        if ((folder_info.st_mode & S_ISVTX) && account.uid != 0 &&
            account.uid != file_info.st_uid && account.uid != folder_info.st_uid) {
            cannot_replace.push_back(name);
        }
    }
    if (!cannot_create.empty()) {
        problems.push_back({StorageProblem::FolderNotWritable, folder, {}, cannot_create});
    }
    if (!cannot_read.empty()) {
        char mode[8];
        // "%04o" gives e.g. "0640"; eight bytes hold four digits and the terminator.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file_info.st_mode & 07777));
        problems.push_back({StorageProblem::FileNotReadable, path,
                            owner_name(file_info.st_uid) + ", " + mode, cannot_read});
    }
    if (!cannot_replace.empty()) {
        problems.push_back({StorageProblem::StickyFolder, folder, {}, cannot_replace});
    }
    return problems;
}

// The program's texts are in its locale's code set: UTF-8 in every locale Debian
// sets up; an 8-bit code set where the tool itself runs under one. The C locale's
// ASCII says nothing of the children's, so UTF-8 then too.
std::optional<std::string> LinuxAdminServices::from_utf16(std::string_view bytes) {
    auto utf8 = admin::utf16_to_utf8(bytes);
    const std::string codeset = nl_langinfo(CODESET);
    // Also returns a failed UTF-16 conversion unchanged as nullopt; ANSI_X3.4-1968 is the C
    // library's name for ASCII.
    if (!utf8 || codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return utf8;
    const iconv_t convert = ::iconv_open(codeset.c_str(), "UTF-8");
    if (convert == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // iconv writes into a fixed buffer, so it is sized at four bytes per input byte plus slack.
    std::string result(utf8->size() * 4 + 16, '\0');
    char* in = utf8->data();
    std::size_t in_left = utf8->size();
    char* out = result.data();
    std::size_t out_left = result.size();
    const std::size_t done = ::iconv(convert, &in, &in_left, &out, &out_left);
    ::iconv_close(convert);
    // A character the code set does not have fails the conversion.
    if (done == static_cast<std::size_t>(-1) || done != 0 || in_left != 0) return std::nullopt;
    // Drops the unused tail of the buffer.
    result.resize(result.size() - out_left);
    return result;
}

std::string LinuxAdminServices::write_rights_hint(admin::Language language,
                                                  const std::string& path) {
    const std::string dir = admin::visible(folder_of(path));
    if (language == admin::Language::German) {
        return "Zum Schreiben braucht man Schreibrecht im Verzeichnis " + dir +
               " (das Paket gibt es jedem Benutzer) oder root-Rechte (sudo).";
    }
    return "Writing needs write permission on the directory " + dir +
           " (the package gives it to every user) or root (sudo).";
}

// Every account, read once.
const Account* LinuxAdminServices::account_of(std::string_view user) {
    if (!accounts_) {
        accounts_.emplace();
        auto take = [&](const passwd* entry) {
            accounts_->emplace(entry->pw_name,
                               Account{entry->pw_uid, entry->pw_gid, entry->pw_dir, {}});
        };
        // Empty: the system database through getpwent; otherwise the given file, which when it
        // cannot be opened leaves the map empty so every lookup fails.
        if (places_.accounts_file.empty()) {
            ::setpwent();
            while (const passwd* entry = ::getpwent()) take(entry);
            ::endpwent();
        } else if (FILE* file = std::fopen(places_.accounts_file.c_str(), "re")) {
            while (const passwd* entry = ::fgetpwent(file)) take(entry);
            std::fclose(file);
        }
    }
    const auto found = accounts_->find(user);
    if (found == accounts_->end()) return nullptr;
    Account& account = found->second;
    // From a passwd file only the primary group is known.
    if (!places_.accounts_file.empty()) {
        account.groups = {account.gid};
    } else if (account.groups.empty()) {
        int count = 64;
        account.groups.resize(static_cast<std::size_t>(count));
        // With too few slots getgrouplist returns -1 and sets count to the number needed, so the
        // second call fits.
        if (::getgrouplist(found->first.c_str(), account.gid, account.groups.data(), &count) < 0) {
            account.groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(found->first.c_str(), account.gid, account.groups.data(), &count);
        }
        // At least one entry, as the list includes the primary group.
        account.groups.resize(static_cast<std::size_t>(std::max(count, 1)));
    }
    // The pointer stays valid: map nodes never move and accounts_ is filled once.
    return &account;
}

// A locale by name, loaded once; also tried as name.UTF-8 where the setting gives
// only the language and country.
locale_t LinuxAdminServices::loaded(const std::string& name) {
    const auto found = locales_.find(name);
    if (found != locales_.end()) return found->second.get();
    locale_t handle = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, name.c_str(), nullptr);
    // "de_DE" is retried as "de_DE.UTF-8"; names with a code set are not retried.
    if (handle == nullptr && name.find('.') == std::string::npos) {
        handle = ::newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, (name + ".UTF-8").c_str(), nullptr);
    }
    // A failed load stores null, so the name is not tried again; FreeLocale skips null.
    locales_.emplace(name, std::unique_ptr<__locale_struct, FreeLocale>(handle));
    return handle;
}

}  // namespace nm::qt
