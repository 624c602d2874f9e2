// The parents' tool on Linux: a console program without Qt. The usage file through the
// same profile service as the program, the locale from the C library, the language of
// the messages from the locale's environment.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "app_info.h"
#include "platform/profile_file.h"
#include "platform/qt/linux_system.h"

namespace {

class LinuxAdminServices : public nm::admin::Services {
  public:
    std::string usage_file() override {
        return std::string(nm::app_info::kUsageFileDir) + "/" + nm::app_info::kTrademark + ".ini";
    }

    nm::admin::FileContent read_file(const std::string& path) override {
        nm::admin::FileContent file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            file.status = errno == ENOENT ? nm::admin::FileContent::Missing
                                          : nm::admin::FileContent::Unreadable;
            return file;
        }
        file.status = nm::admin::FileContent::Ok;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            file.status = nm::admin::FileContent::Unreadable;
        }
        char buffer[16384];
        while (file.status == nm::admin::FileContent::Ok) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                file.status = nm::admin::FileContent::Unreadable;
                break;
            }
            file.bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return file;
    }

    std::string profile_read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) override {
        return nm::profile::read_file_value(path, section, key, default_text, size);
    }

    bool profile_write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) override {
        return nm::profile::write_file_value(path, section, key, value);
    }

    nm::DateValue today() override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return nm::DateValue::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }

    nm::LocaleFormat locale() override {
        return nm::qt::locale_from_langinfo(nl_langinfo(RADIXCHAR), nl_langinfo(D_FMT));
    }

    std::string write_rights_hint(nm::admin::Language language) override {
        const std::string dir = nm::app_info::kUsageFileDir;
        if (language == nm::admin::Language::German) {
            return "Zum Schreiben braucht man Schreibrecht im Verzeichnis " + dir +
                   " (das Paket gibt es jedem Benutzer) oder root-Rechte (sudo).";
        }
        return "Writing needs write permission on the directory " + dir +
               " (the package gives it to every user) or root (sudo).";
    }
};

// The language of messages, as the C library would choose it.
std::string messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    LinuxAdminServices services;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return nm::admin::run(args, services, nm::admin::language_of_locale(messages_locale()),
                          std::cin, std::cout, std::cerr);
}
