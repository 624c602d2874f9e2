/*
 * Implements admin::Services over one optional string that stands for the usage file, so
 * read_file, profile reads and both kinds of write all see the same content. Profile reads and
 * writes go through profile::read_value and profile::write_value, so the text a test inspects is
 * what the real format produces. The flags below make the file unreadable, read-only or failing to
 * write, and writes counts the writes that took effect.
 */
#pragma once
// The parents' tool's services on an in-memory usage file, through the real profile
// format; a clock, locales and storage problems that tests set.
#include <map>
#include <optional>
#include <string>

#include "admin/admin.h"
#include "platform/profile_text.h"

namespace nm::fakes {

class FakeAdminServices : public admin::Services {
  public:
    std::optional<std::string> file;  // none: the file does not exist
    // Makes read_file report Unreadable and profile_read see empty content; it does not affect
    // profile_write or replace_file.
    bool unreadable = false;
    // Only reported in read_file's Ok result; a successful profile_write clears it, replace_file
    // leaves it as is.
    bool read_only = false;
    bool writes_fail = false;
    // Counts only successful profile_write and replace_file calls.
    int writes = 0;
    DateValue today_value = DateValue::from_ymd(2026, 12, 12);
    LocaleFormat locale_value = LocaleFormat::german();
    // Each user's program's locale, where tests know it (knows_user_locales then).
    std::optional<std::map<std::string, admin::UserLocale>> user_locales;
    std::vector<admin::StorageProblem> problems;

    std::string usage_file() override { return "/fake/Nubrix.ini"; }
    admin::FileContent read_file(const std::string&) override {
        // Checked before presence, so an unreadable flag wins even when no file exists.
        if (unreadable) return {admin::FileContent::Unreadable, {}, false, {}};
        if (!file) return {admin::FileContent::Missing, {}, false, {}};
        return {admin::FileContent::Ok, *file, read_only, "root"};
    }
    std::string profile_read(const std::string&, std::string_view section, std::string_view key,
                             std::string_view default_text, std::size_t size) override {
        // Unreadable and missing files both read as empty content.
        return profile::read_value(unreadable ? "" : file.value_or(""), section, key, default_text,
                                   size);
    }
    bool profile_write(const std::string&, std::string_view section, std::string_view key,
                       std::string_view value) override {
        if (writes_fail) return false;
        ++writes;
        // A missing file is written onto empty content, so the first write creates it.
        file = profile::write_value(file.value_or(""), section, key, value);
        read_only = false;
        return true;
    }
    bool replace_file(const std::string&, std::string_view expected,
                      std::string_view content) override {
        // Replaces only when the current content equals expected; a missing file never equals it,
        // so the replace is refused and nothing is counted.
        if (writes_fail || file != expected) return false;
        ++writes;
        file = std::string(content);
        return true;
    }
    DateValue today() override { return today_value; }
    LocaleFormat locale() override { return locale_value; }
    bool knows_user_locales() override { return user_locales.has_value(); }
    std::optional<admin::UserLocale> user_locale(std::string_view user) override {
        // Requires user_locales to be set, which knows_user_locales reports.
        const auto found = user_locales->find(std::string(user));
        if (found == user_locales->end()) return std::nullopt;
        return found->second;
    }
    std::vector<admin::StorageProblem> storage_problems(const std::string&,
                                                        const std::vector<std::string>&) override {
        return problems;
    }
    std::string write_rights_hint(admin::Language, const std::string& path) override {
        // A fixed format, so tests can match on the path.
        return "(rights for " + path + ")";
    }
};

}  // namespace nm::fakes
