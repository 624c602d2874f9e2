#pragma once
// The INI-style profile format, on texts: parse and edit a whole file's content in
// memory, so the rules are testable without files.
//
// Rules: sections and keys match without regard to ASCII case and the first match
// wins; spaces and tabs around keys and values are trimmed; a missing section or key
// gives the default, but "key=" with nothing after it gives the empty text; a read
// returns at most size - 1 characters, of the value or of the default. Lines starting
// with ';' are comments. A write replaces the value of the first matching key, or adds
// the key after the last key of the first matching section, or adds the section at the
// end of the file; every other byte stays as it was. New lines take the file's own line
// ending (CR LF or LF; LF for a new file).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nm::profile {

// A key line of a section as the rules above read it.
struct Entry {
    std::string_view key;    // trimmed
    std::string_view value;  // trimmed, whole (a read cuts it to its size)
    std::size_t line = 0;    // 1-based line number; a byte-order mark is no line
    std::string_view text;   // the whole line, without its line ending
};

// The key lines of the first section named `section`, in file order. Where keys repeat,
// the first is the one a read finds. Views into content.
std::vector<Entry> section_entries(std::string_view content, std::string_view section);

// Whether the content is UTF-16 text (it starts with a UTF-16 byte-order mark): the
// rules read nothing in it and write nothing into it.
bool is_utf16(std::string_view content);

// The text without the blanks (spaces and tabs) around it, as names and values are read.
std::string_view trim_blanks(std::string_view text);

// Whether two section or key names match (ASCII letters folded).
bool same_name(std::string_view a, std::string_view b);

std::string read_value(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view default_text, std::size_t size);

bool writable(std::string_view content, std::string_view section, std::string_view key,
              std::string_view value);

std::string write_value(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace nm::profile
