#pragma once
// The parents' tool's services on an in-memory usage file, through the real profile
// format; a clock and a locale that tests set.
#include <optional>
#include <string>

#include "admin/admin.h"
#include "platform/profile_text.h"

namespace nm::fakes {

class FakeAdminServices : public admin::Services {
  public:
    std::optional<std::string> file;  // none: the file does not exist
    bool unreadable = false;
    bool writes_fail = false;
    int writes = 0;
    DateValue today_value = DateValue::from_ymd(2026, 12, 12);
    LocaleFormat locale_value = LocaleFormat::german();

    std::string usage_file() override { return "/fake/Nubrix.ini"; }
    admin::FileContent read_file(const std::string&) override {
        if (unreadable) return {admin::FileContent::Unreadable, {}};
        if (!file) return {admin::FileContent::Missing, {}};
        return {admin::FileContent::Ok, *file};
    }
    std::string profile_read(const std::string&, std::string_view section, std::string_view key,
                             std::string_view default_text, std::size_t size) override {
        return profile::read_value(unreadable ? "" : file.value_or(""), section, key, default_text,
                                   size);
    }
    bool profile_write(const std::string&, std::string_view section, std::string_view key,
                       std::string_view value) override {
        if (writes_fail) return false;
        ++writes;
        file = profile::write_value(file.value_or(""), section, key, value);
        return true;
    }
    DateValue today() override { return today_value; }
    LocaleFormat locale() override { return locale_value; }
    std::string write_rights_hint(admin::Language) override { return "(rights)"; }
};

}  // namespace nm::fakes
