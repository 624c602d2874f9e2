#pragma once
// The parents' tool's services on Linux, without Qt: the usage file through the same
// profile format and service as the program, the tool's locale from the C library, each
// child's locale from the system's settings for that child's account, and the checks of
// whether a child's program can store into the file. The places those settings are read
// from come in as values, so tests use folders of their own.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "admin/admin.h"
#include "admin/user_language.h"

struct __locale_struct;

namespace nm::qt {

struct AdminPlaces {
    admin::LanguagePlaces language{"/var/lib/AccountsService/users",
                                   {"/etc/default/locale", "/etc/locale.conf"}};
    // A passwd file to take the accounts from; empty: the system's account database.
    std::string accounts_file;
};

class LinuxAdminServices : public admin::Services {
  public:
    explicit LinuxAdminServices(AdminPlaces places = {});
    ~LinuxAdminServices() override;

    std::string usage_file() override;
    admin::FileContent read_file(const std::string& path) override;
    std::string profile_read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) override;
    bool profile_write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) override;
    bool replace_file(const std::string& path, std::string_view expected,
                      std::string_view content) override;
    DateValue today() override;
    LocaleFormat locale() override;
    bool knows_user_locales() override { return true; }
    std::optional<admin::UserLocale> user_locale(std::string_view user) override;
    std::vector<admin::StorageProblem> storage_problems(
        const std::string& path, const std::vector<std::string>& users) override;
    std::optional<std::string> from_utf16(std::string_view bytes) override;
    std::string write_rights_hint(admin::Language language, const std::string& path) override;

    // An account as the permission checks need it.
    struct Account {
        unsigned uid = 0;
        unsigned gid = 0;
        std::string home;
        std::vector<unsigned> groups;
    };

  private:
    const Account* account_of(std::string_view user);
    __locale_struct* loaded(const std::string& name);

    struct FreeLocale {
        void operator()(__locale_struct* handle) const;
    };

    AdminPlaces places_;
    std::optional<std::map<std::string, Account, std::less<>>> accounts_;
    std::optional<std::optional<admin::UserLanguage>> system_default_;
    std::map<std::string, std::unique_ptr<__locale_struct, FreeLocale>> locales_;
};

}  // namespace nm::qt
