/*
 * Works out the locale names a user's program reads dates and numbers under, by reading KEY=value
 * files from three kinds of place in a fixed order. settings_of turns one file into a map,
 * first_set picks the first non-empty value among several keys, and take folds each map into the
 * result. A later place that names a locale overrides an earlier one. The result is empty when no
 * place yields a time locale.
 */
#include "admin/user_language.h"

#include <fstream>
#include <map>

namespace nm::admin {

namespace {

// The settings of a KEY=value file (shell syntax as these files use it: comments,
// "export", quotes around the value).
std::map<std::string, std::string> settings_of(const std::string& path) {
    std::map<std::string, std::string> settings;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Strips a CR so that files with CR LF endings give the same values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line[start] == '[') continue;
        std::string_view text = std::string_view(line).substr(start);
        if (text.starts_with("export ")) text.remove_prefix(7);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        std::string value(text.substr(equals + 1));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        // Quotes are removed only when both ends carry the same quote character, so "de" gives de
        // but "de' stays as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // emplace keeps the first assignment of a key, so a later line setting the same key again
        // is ignored.
        settings.emplace(std::string(text.substr(0, equals)), value);
    }
    return settings;
}

std::string first_set(const std::map<std::string, std::string>& settings,
                      std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto found = settings.find(name);
        // An empty value counts as unset, so LC_ALL= falls through to the next name.
        if (found != settings.end() && !found->second.empty()) return found->second;
    }
    return {};
}

}  // namespace

std::optional<UserLanguage> user_language(std::string_view user,
                                          const std::optional<std::string>& home,
                                          const LanguagePlaces& places) {
    // From the weakest to the strongest: the system default, the user's own file, the
    // account's language; each category (LC_ALL over LC_TIME over LANG) in each place.
    UserLanguage found;
    auto take = [&](const std::map<std::string, std::string>& settings, const std::string& from,
                    bool formats_too) {
        // Example: with LANG=de_DE.UTF-8 and LC_TIME=en_GB.UTF-8, time is en_GB.UTF-8 and numeric
        // falls back to LANG's de_DE.UTF-8.
        const std::string lang = first_set(settings, {"LC_ALL", "LANG"});
        std::string time = first_set(settings, {"LC_ALL", "LC_TIME"});
        std::string numeric = first_set(settings, {"LC_ALL", "LC_NUMERIC"});
        if (formats_too) {
            // Ubuntu's AccountsService keeps the region's formats apart from the language.
            const std::string formats = first_set(settings, {"FormatsLocale"});
            if (time.empty()) time = formats;
            if (numeric.empty()) numeric = formats;
        }
        if (time.empty()) time = lang;
        if (numeric.empty()) numeric = lang;
        // source changes only when this place decides the time locale; a place giving only
        // LC_NUMERIC leaves it as it was.
        if (!time.empty()) {
            found.time = time;
            found.source = from;
        }
        if (!numeric.empty()) found.numeric = numeric;
    };
    for (const std::string& file : places.system_files) {
        // Once one system file has given a time locale, the later system files are not read.
        if (found.time.empty()) take(settings_of(file), file, false);
    }
    if (home) {
        const std::string file = *home + "/.config/locale.conf";
        take(settings_of(file), file, false);
    }
    // A name with a slash, or . or .., would make the joined path leave accounts_dir, so such
    // users get no account file.
    if (!places.accounts_dir.empty() && !user.empty() && user.find('/') == std::string_view::npos &&
        user != "." && user != "..") {
        const std::string file = places.accounts_dir + "/" + std::string(user);
        auto settings = settings_of(file);
        // The account's language is its LANG for the session.
        if (const auto language = settings.find("Language"); language != settings.end()) {
            // emplace leaves a LANG that the file already has in place.
            settings.emplace("LANG", language->second);
        }
        take(settings, file, true);
    }
    if (found.time.empty()) return std::nullopt;
    // Numbers follow the date's locale when no place set any numeric key.
    if (found.numeric.empty()) found.numeric = found.time;
    return found;
}

}  // namespace nm::admin
