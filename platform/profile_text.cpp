#include "platform/profile_text.h"

#include <algorithm>

namespace nm::profile {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Only ASCII letters fold, as in the Windows profile API; other bytes match exactly.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One line of the content as offsets into it. A line ends at CR LF, LF or a lone CR
// (old Mac files, or an editor that left one at the end), so no CR ever becomes part
// of a value and a write never has to add a line break after one.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;   // end of the text, before its line ending
    std::size_t next = 0;  // start of the following line
    bool terminated = false;
};

Line line_at(std::string_view content, std::size_t pos) {
    Line line;
    line.begin = pos;
    const auto ending = content.find_first_of("\r\n", pos);
    line.terminated = ending != std::string_view::npos;
    line.end = line.terminated ? ending : content.size();
    line.next = content.size();
    if (line.terminated) {
        const bool crlf =
            content[ending] == '\r' && ending + 1 < content.size() && content[ending + 1] == '\n';
        line.next = ending + (crlf ? 2 : 1);
    }
    return line;
}

std::string_view ending_of(std::string_view content, const Line& line) {
    return content.substr(line.end, line.next - line.end);
}

enum class Kind { other, section, key };

// What a line says: a section header "[name]", a key "name=value", or something else
// (blank, a comment starting with ';', a line without '=') that is kept but never matches.
struct Parsed {
    Kind kind = Kind::other;
    std::string_view name;
    std::size_t value_begin = 0;  // offset of the value's first non-blank, for replacing it
    std::string_view value;
};

Parsed parse(std::string_view content, const Line& line) {
    Parsed parsed;
    const std::string_view text = content.substr(line.begin, line.end - line.begin);
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || text[start] == ';') return parsed;
    if (text[start] == '[') {
        const auto close = text.rfind(']');
        if (close != std::string_view::npos && close > start) {
            parsed.kind = Kind::section;
            parsed.name = trim(text.substr(start + 1, close - start - 1));
            return parsed;
        }
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return parsed;
    parsed.kind = Kind::key;
    parsed.name = trim(text.substr(0, equals));
    auto value_start = text.find_first_not_of(kBlanks, equals + 1);
    if (value_start == std::string_view::npos) value_start = text.size();
    parsed.value_begin = line.begin + value_start;
    parsed.value = trim(text.substr(value_start));
    return parsed;
}

// The one walk over the content that reads and writes share: every line of the first
// section named `section` (its header included, first), with its number, until the
// next header or the end. The visitor returns false to stop.
template <typename Visit>
void walk_section(std::string_view content, std::string_view section, Visit&& visit) {
    section = trim(section);
    // A byte-order mark from an editor must not hide the first section header.
    std::size_t pos = content.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    std::size_t number = 0;
    bool inside = false;
    while (pos < content.size()) {
        const Line line = line_at(content, pos);
        pos = line.next;
        ++number;
        const Parsed parsed = parse(content, line);
        if (parsed.kind == Kind::section) {
            // Only the first matching section counts, as with the Windows profile API.
            if (inside) return;
            inside = same_name(parsed.name, section);
            if (inside && !visit(line, parsed, number)) return;
        } else if (inside && !visit(line, parsed, number)) {
            return;
        }
    }
}

// Where a key is, or where it would go.
struct Location {
    bool section_found = false;
    bool key_found = false;
    std::size_t value_begin = 0;  // key found: the value's span
    std::size_t value_end = 0;
    std::string_view value;
    std::size_t insert_at = 0;        // section found, key not: after the section's last key line
    bool insert_needs_break = false;  // that line ends the content without a line ending
    std::string_view insert_eol;      // that line's own line ending, if it has one
};

Location locate(std::string_view content, std::string_view section, std::string_view key) {
    key = trim(key);
    Location where;
    walk_section(content, section, [&](const Line& line, const Parsed& parsed, std::size_t) {
        if (parsed.kind == Kind::section) {
            where.section_found = true;
        } else if (parsed.kind != Kind::key) {
            return true;
        } else if (same_name(parsed.name, key)) {
            where.key_found = true;
            where.value_begin = parsed.value_begin;
            where.value_end = line.end;
            where.value = parsed.value;
            return false;
        }
        where.insert_at = line.next;
        where.insert_needs_break = !line.terminated;
        where.insert_eol = ending_of(content, line);
        return true;
    });
    return where;
}

// New lines follow the file's first line ending; a file without one gets LF.
std::string_view line_ending_of(std::string_view content) {
    const std::size_t start = content.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    const Line first = line_at(content, start);
    return first.terminated ? ending_of(content, first) : std::string_view("\n");
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    return trim(text);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

bool is_utf16(std::string_view content) {
    return content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF");
}

std::vector<Entry> section_entries(std::string_view content, std::string_view section) {
    std::vector<Entry> entries;
    walk_section(content, section, [&](const Line& line, const Parsed& parsed, std::size_t number) {
        if (parsed.kind == Kind::key) {
            entries.push_back(Entry{parsed.name, parsed.value, number,
                                    content.substr(line.begin, line.end - line.begin)});
        }
        return true;
    });
    return entries;
}

bool writable(std::string_view content, std::string_view section, std::string_view key,
              std::string_view value) {
    // A UTF-16 file (saved so by a Windows editor) would be broken by 8-bit lines.
    if (is_utf16(content)) return false;
    const std::string_view name = trim(key);
    const std::string_view title = trim(section);
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
    // A key with '=' or one that reads as a comment or a header would be read back as
    // another key, or not at all; a ']' in a section name would end the header early.
    if (name.find('=') != std::string_view::npos || name.starts_with(';') ||
        name.starts_with('[')) {
        return false;
    }
    return title.find(']') == std::string_view::npos;
}

// The default is cut to size - 1 characters just like a stored value, as Windows does.
std::string read_value(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view default_text, std::size_t size) {
    const Location where = locate(content, section, key);
    const std::string_view text = where.key_found ? where.value : default_text;
    if (size == 0) return {};
    return std::string(text.substr(0, size - 1));
}

std::string write_value(std::string_view content, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (!writable(content, section, key, value)) return std::string(content);
    const Location where = locate(content, section, key);
    const std::string_view eol = line_ending_of(content);
    const std::string_view name = trim(key);
    std::string result;
    result.reserve(content.size() + section.size() + name.size() + value.size() + 8);

    if (where.key_found) {
        // Key, '=' and the blanks after it stay as written; the old value and any
        // trailing blanks give way to the new value.
        result.append(content.substr(0, where.value_begin));
        result.append(value);
        result.append(content.substr(where.value_end));
        return result;
    }

    if (where.section_found) {
        result.append(content.substr(0, where.insert_at));
        // The new line ends like the line before it; after a last line without an
        // ending, the file keeps ending without one.
        if (where.insert_needs_break) result.append(eol);
        result.append(name).append("=").append(value);
        if (!where.insert_needs_break) result.append(where.insert_eol);
        result.append(content.substr(where.insert_at));
        return result;
    }

    result.append(content);
    if (!content.empty() && !content.ends_with('\n') && !content.ends_with('\r')) {
        result.append(eol);
    }
    result.append("[").append(trim(section)).append("]").append(eol);
    result.append(name).append("=").append(value).append(eol);
    return result;
}

}  // namespace nm::profile
