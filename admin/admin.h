#pragma once
// The parents' tool: status (a table of every user in the usage file and every value
// start-up would refuse), set (a user's allowance) and repair (refused values replaced
// by start-up's defaults). All reads and writes go through the backend's profile
// service, the same one the program uses; time and locale come in as values.
#include <cstddef>
#include <iosfwd>
#include <optional>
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
    // Nobody may write the file itself (the program replaces it all the same, where the
    // folder lets it); the owner's name, said with it.
    bool read_only = false;
    std::string owner;
};

// Why the program cannot store its counts in the file, for some users or for all.
struct StorageProblem {
    enum Kind {
        FolderMissing,       // place: the first folder of the path that is missing
        NotAFile,            // place: the path; what: "directory", "fifo", "socket", "device"
        ReadOnlyFileSystem,  // place: the folder
        DiskFull,            // place: the folder; what: the bytes free
        FolderNotWritable,   // place: the folder; users: who cannot create files in it
        FileNotReadable,     // place: the file; users: who cannot read it; what: owner, mode
        StickyFolder,        // place: the folder; users: who may not replace another's file
        ReadOnlyFile,        // place: the file (Windows: the read-only attribute)
    } kind;
    std::string place;
    std::string what;
    std::vector<std::string> users;  // empty: every user
};

// The locale a user's program reads the file under.
struct UserLocale {
    std::optional<LocaleFormat> format;  // none: named, but not usable here
    std::string name;                    // e.g. de_DE.UTF-8
    std::string source;                  // the setting it comes from
};

// What the tool needs of the system; each backend provides it.
class Services {
  public:
    virtual ~Services() = default;
    // The usage file the program uses ("/var/lib/nubrix/Nubrix.ini", "c:\Nubrix.ini").
    virtual std::string usage_file() = 0;
    virtual FileContent read_file(const std::string& path) = 0;
    // Values are read from the text of the file by the program's own profile format
    // (Linux); otherwise through profile_read, the system's profile service (Windows).
    virtual bool reads_profile_text() { return true; }
    virtual std::string profile_read(const std::string& path, std::string_view section,
                                     std::string_view key, std::string_view default_text,
                                     std::size_t size) = 0;
    // False when the file could not be written.
    virtual bool profile_write(const std::string& path, std::string_view section,
                               std::string_view key, std::string_view value) = 0;
    // Puts content in place of the whole file if the file still holds expected; false
    // if it could not, leaving the file as it was.
    virtual bool replace_file(const std::string& path, std::string_view expected,
                              std::string_view content) = 0;
    virtual DateValue today() = 0;
    // The locale of whoever runs the tool.
    virtual LocaleFormat locale() = 0;
    // The locale the program of the named user runs under; nothing when unknown. Only
    // asked where knows_user_locales().
    virtual bool knows_user_locales() { return false; }
    virtual std::optional<UserLocale> user_locale(std::string_view) { return std::nullopt; }
    // Why the program of these users (or of the user running the tool, where none has
    // an account here) cannot store its counts in the file.
    virtual std::vector<StorageProblem> storage_problems(const std::string&,
                                                         const std::vector<std::string>&) {
        return {};
    }
    // A UTF-16 file: whether the program reads it (the Windows profile API does), and
    // its text in the 8-bit form the program uses; nothing where a character has none.
    virtual bool program_reads_utf16() { return false; }
    virtual std::optional<std::string> from_utf16(std::string_view bytes);
    // A text of the file (8-bit) as the console shows it; the same by default.
    virtual std::string display(std::string_view file_text) { return std::string(file_text); }
    // Where writing needs which rights, said after a failed write.
    virtual std::string write_rights_hint(Language language, const std::string& path) = 0;
};

// A text made safe for a terminal: control characters, escape sequences, C1 controls,
// direction overrides and bytes that are no UTF-8 shown as \xHH or \uHHHH.
std::string visible(std::string_view text);

// UTF-16 with its byte-order mark to UTF-8; nothing if it is not valid UTF-16.
std::optional<std::string> utf16_to_utf8(std::string_view bytes);

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefusedValues = 1;  // values or a file the program cannot use
inline constexpr int kExitUsage = 2;          // wrong command line or value; nothing changed
inline constexpr int kExitFileError = 3;      // the file could not be read or written

// Runs one command line (without the program name).
int run(const std::vector<std::string>& args, Services& services, Language language,
        std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace nm::admin
