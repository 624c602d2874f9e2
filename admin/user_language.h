#pragma once
// Which locale a user's program runs under, as the system's session start-up sets it:
// the language chosen for the user's account (AccountsService), the user's own
// ~/.config/locale.conf, else the system default (/etc/default/locale,
// /etc/locale.conf). The places come in as values, so tests use folders of their own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nm::admin {

struct LanguagePlaces {
    std::string accounts_dir;               // /var/lib/AccountsService/users
    std::vector<std::string> system_files;  // /etc/default/locale, /etc/locale.conf
};

// The locale names a user's program reads dates (LC_TIME) and numbers (LC_NUMERIC)
// under, and where they were found.
struct UserLanguage {
    std::string time;
    std::string numeric;
    std::string source;  // the file that decided the date's locale
};

// home: the user's home folder, if the user has an account. Nothing when no place names
// a locale for the user.
std::optional<UserLanguage> user_language(std::string_view user,
                                          const std::optional<std::string>& home,
                                          const LanguagePlaces& places);

}  // namespace nm::admin
