#pragma once
// The parents' tool: status (a table of every user in the usage file and every value
// start-up would refuse), set (a user's allowance) and repair (refused values replaced
// by start-up's defaults). All reads and writes go through the backend's profile
// service, the same one the program uses; time and locale come in as values.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_value.h"
#include "platform/locale_format.h"

namespace nm::admin {

enum class Language { German, English };

// German for a locale name such as "de_DE.UTF-8" or "de", English otherwise.
Language language_of_locale(std::string_view name);

struct FileContent {
    enum Status { Ok, Missing, Unreadable } status = Missing;
    std::string bytes;
};

// What the tool needs of the system; each backend provides it.
class Services {
  public:
    virtual ~Services() = default;
    // The usage file the program uses ("/var/lib/nubrix/Nubrix.ini", "c:\Nubrix.ini").
    virtual std::string usage_file() = 0;
    virtual FileContent read_file(const std::string& path) = 0;
    virtual std::string profile_read(const std::string& path, std::string_view section,
                                     std::string_view key, std::string_view default_text,
                                     std::size_t size) = 0;
    // False when the file could not be written.
    virtual bool profile_write(const std::string& path, std::string_view section,
                               std::string_view key, std::string_view value) = 0;
    virtual DateValue today() = 0;
    virtual LocaleFormat locale() = 0;
    // A text of the file (8-bit) as the console shows it; the same by default.
    virtual std::string display(std::string_view file_text) { return std::string(file_text); }
    // Where writing needs which rights, said after a failed write.
    virtual std::string write_rights_hint(Language language) = 0;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefusedValues = 1;  // values start-up would refuse remain
inline constexpr int kExitUsage = 2;          // wrong command line or value; nothing changed
inline constexpr int kExitFileError = 3;      // the file could not be read or written

// Runs one command line (without the program name).
int run(const std::vector<std::string>& args, Services& services, Language language,
        std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace nm::admin
