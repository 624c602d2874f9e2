/*
 * Reads and writes one user's values in the usage file through the system profile service, always
 * in the section named after the application title. A read builds the key from user name and
 * suffix, fetches the text with a fallback, cuts it at the first zero byte and converts it in the
 * system locale, handing the conversion a description of key, text and file. A write formats the
 * value and stores it under the same key. Nothing is kept between calls but the two service
 * references.
 */
#include "accounting/usage_file.h"

#include <algorithm>
#include <utility>

#include "platform/locale_format.h"

namespace nm::accounting {

namespace {
// The key is the user name followed directly by the suffix: user Max with " Dauer" gives "Max
// Dauer", and an empty user gives the suffix alone, leading space included.
std::string key_of(std::string_view user, std::string_view suffix) {
    std::string key(user);
    key += suffix;
    return key;
}

// Names the value in a fatal message: the key, the text found and the file.
std::string describe(std::string_view key, std::string_view text, std::string_view path) {
    std::string what = "Schlüssel \"";
    what += key;
    what += "\", gelesener Text \"";
    what += text;
    what += "\", Datei ";
    what += path;
    return what;
}
}  // namespace

std::string UsageFile::path() {
    return system_.profile_directory() + app_.trademark() + ".ini";
}

UsageFile::Stored UsageFile::read(std::string_view user, std::string_view suffix,
                                  std::string_view fallback) {
    const std::string file = path();
    const std::string key = key_of(user, suffix);
    std::string text = system_.profile_read(file, app_.title(), key, fallback, kReadSize);
    // The value is the text up to the first zero byte, as from a C string buffer.
    text.resize(std::min(text.find('\0'), text.size()));
    // The description is built from the already cut text, so a message shows exactly what the
    // conversion saw.
    std::string what = describe(key, text, file);
    return {std::move(text), std::move(what)};
}

void UsageFile::write(std::string_view user, std::string_view suffix, std::string_view value) {
    system_.profile_write(path(), app_.title(), key_of(user, suffix), value);
}

std::int32_t UsageFile::read_count(std::string_view user) {
    const Stored stored = read(user, kDauerSuffix, kDefaultCount);
    return text_to_int32(stored.text, system_.locale(), stored.what);
}

DateValue UsageFile::read_day(std::string_view user) {
    const Stored stored = read(user, kDatumSuffix, kDefaultDay);
    return text_to_date(stored.text, system_.locale(), stored.what);
}

std::int32_t UsageFile::read_allowance(std::string_view user) {
    const Stored stored = read(user, kGenehmigtSuffix, kDefaultAllowanceRead);
    return text_to_int32(stored.text, system_.locale(), stored.what);
}

void UsageFile::write_count(std::string_view user, std::int32_t count) {
    write(user, kDauerSuffix, int32_to_text(count));
}

void UsageFile::write_day(std::string_view user, const DateValue& today) {
    write(user, kDatumSuffix, date_to_text(today, system_.locale()));
}

void UsageFile::write_default_allowance(std::string_view user) {
    // Writes the literal text "30" instead of formatting a number; Form_Load sets the allowance in
    // memory to 30 on its own, so the two must change together.
    write(user, kGenehmigtSuffix, kDefaultAllowanceWritten);
}

}  // namespace nm::accounting
