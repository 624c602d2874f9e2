// The parents' tool on Windows: a console program. The usage file through the Windows
// profile API, as the program reads and writes it (which also reads and writes a UTF-16
// file); the locale and the clock of the program's services, the current user's locale
// for every child (Windows keeps another user's in that user's own registry hive);
// German messages when the user's locale is German.
#include <windows.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "app_info.h"
#include "platform/win32/win32_system.h"

namespace {

// Converts 8-bit text from one code page to another through UTF-16. The first call of each API
// measures and the second fills. Empty input gives empty output.
std::string convert(std::string_view text, UINT from, UINT to) {
    if (text.empty()) return {};
    const int wide_size =
        MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A size of zero or less means the conversion failed. The caller then gets the input bytes
    // unchanged rather than nothing.
    if (wide_size <= 0) return std::string(text);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wide_size);
    const int size =
        WideCharToMultiByte(to, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string(text);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wide_size, result.data(), size, nullptr, nullptr);
    return result;
}

// The admin tool's services on Windows. Files go through the ANSI file API and standard streams,
// values through the profile API, and the date, locale and profile directory come from
// Win32System.
class Win32AdminServices : public nm::admin::Services {
  public:
    // The directory and the trademark name are joined by plain concatenation, with ".ini"
    // appended.
    std::string usage_file() override {
        return system_.profile_directory() + nm::app_info::kTrademark + ".ini";
    }

    nm::admin::FileContent read_file(const std::string& path) override {
        nm::admin::FileContent file;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // Only the two not-found errors count as Missing, whether the file or a directory on its
        // path is absent. Any other error, access denied for example, counts as Unreadable.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            file.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                              ? nm::admin::FileContent::Missing
                              : nm::admin::FileContent::Unreadable;
            return file;
        }
        // Binary mode gives the bytes as stored, whatever encoding the file has.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // An empty file stays Ok: a copy that inserts nothing marks the ostringstream, not in.
        // bytes holds whatever was read even when the status is Unreadable.
        file.status = in ? nm::admin::FileContent::Ok : nm::admin::FileContent::Unreadable;
        file.bytes = bytes.str();
        return file;
    }

    // Values through the profile API, which is what the program reads with.
    bool reads_profile_text() override { return false; }
    // The profile API the program reads with also takes a UTF-16 file, so this tool must accept
    // one too.
    bool program_reads_utf16() override { return true; }

    // The file's text in the ANSI code page, as the program's 8-bit calls see it; nothing
    // where a character has no form there.
    std::optional<std::string> from_utf16(std::string_view bytes) override {
        // The text goes from UTF-16 to UTF-8, then to wide characters, then to CP_ACP.
        // WC_NO_BEST_FIT_CHARS together with the lossy flag rejects any character the code page
        // would only approximate or replace. Text the program could not read back exactly
        // therefore gives nullopt instead of a look-alike.
        const auto utf8 = nm::admin::utf16_to_utf8(bytes);
        if (!utf8) return std::nullopt;
        // An empty file is empty text, not a failure. This also keeps the size calls away from
        // empty input, where they return 0.
        if (utf8->empty()) return std::string();
        const int wide_size = MultiByteToWideChar(CP_UTF8, 0, utf8->data(),
                                                  static_cast<int>(utf8->size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8->data(), static_cast<int>(utf8->size()), wide.data(),
                            wide_size);
        BOOL lossy = FALSE;
        const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                                             nullptr, 0, nullptr, &lossy);
        // A failed measure or any substituted character ends the conversion with nothing. The
        // second call needs no lossy flag, since the first call has already checked.
        if (size <= 0 || lossy) return std::nullopt;
        std::string result(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, result.data(),
                            size, nullptr, nullptr);
        return result;
    }

    // Compare-and-swap on the whole file: it writes only while the file still holds exactly the
    // bytes the caller read, so a change made in between is not overwritten. A missing file reads
    // as empty bytes, so an empty expected text matches it. The new content goes to path plus
    // ".new" and then replaces the original.
    bool replace_file(const std::string& path, std::string_view expected,
                      std::string_view content) override {
        if (read_file(path).bytes != expected) return false;
        const std::string temp = path + ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << content;
            // When writing or flushing fails, the original file is left untouched.
            if (!out.flush()) return false;
        }
        // MOVEFILE_REPLACE_EXISTING lets the new file take the original's name.
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
        return MoveFileExA(temp.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    }

    // Only the path's own attributes are checked. A path that cannot be queried, a missing one
    // included, reports no problem. The directory test comes first, so a read-only directory
    // reports NotAFile.
    std::vector<nm::admin::StorageProblem> storage_problems(
        const std::string& path, const std::vector<std::string>&) override {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return {};
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return {{nm::admin::StorageProblem::NotAFile, path, "directory", {}}};
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return {{nm::admin::StorageProblem::ReadOnlyFile, path, {}, {}}};
        }
        return {};
    }

    // Reads through the same Win32System call the program uses, so values come out as the program
    // sees them.
    std::string profile_read(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_text,
                             std::size_t size) override {
        return system_.profile_read(path, section, key, default_text, size);
    }

    // Each view is copied into a std::string to get the terminating null the API needs.
    bool profile_write(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) override {
        return WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                          std::string(value).c_str(), path.c_str()) != FALSE;
    }

    nm::DateValue today() override { return system_.today(); }
    nm::LocaleFormat locale() override { return system_.locale(); }

    // The file holds 8-bit text of the system's code page; the console shows UTF-8.
    std::string display(std::string_view file_text) override {
        return convert(file_text, CP_ACP, CP_UTF8);
    }

    // The German text when the language is German, the English text otherwise.
    std::string write_rights_hint(nm::admin::Language language, const std::string&) override {
        if (language == nm::admin::Language::German) {
            return "Zum Schreiben braucht man Schreibrecht auf die Datei (der Installer gibt es "
                   "der Gruppe \u201eBenutzer\u201c) oder Administratorrechte.";
        }
        return "Writing needs write permission on the file (the installer gives it to the Users "
               "group) or an administrator.";
    }

  private:
    // Supplies the profile directory, profile reads, date and locale.
    nm::win32::Win32System system_;
};

}  // namespace

// Console output is set to UTF-8 before anything is printed, matching display(). German is chosen
// by the primary language of the user's default locale, so every regional form of German counts.
// The arguments exclude the program name.
int main(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    Win32AdminServices services;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool german = PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())) == LANG_GERMAN;
    return nm::admin::run(args, services,
                          german ? nm::admin::Language::German : nm::admin::Language::English,
                          std::cin, std::cout, std::cerr);
}
