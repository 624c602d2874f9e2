#pragma once
// The property every profile write keeps, shared by the unit test and the fuzz harness:
// after writing one key, every other key of every section reads exactly as before, and
// the key written reads back as its value (trimmed), or, where the write was refused,
// the content is unchanged. Returns what broke, or nothing.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_text.h"

namespace nm::profile_property {

// Every text that could name a section or a key in the content: a rough superset taken
// line by line (what lies between '[' and ']', what lies before '='), plus the key and
// section written. Capped so that a huge input stays quick.
inline std::set<std::string> names_in(std::string_view content, char open, char close) {
    std::set<std::string> names;
    std::size_t pos = 0;
    while (pos <= content.size() && names.size() < 48) {
        auto end = content.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view line = content.substr(pos, end - pos);
        const auto a = open == 0 ? 0 : line.find(open);
        const auto b = line.find(close, a == std::string_view::npos ? 0 : a);
        if (a != std::string_view::npos && b != std::string_view::npos && b >= a) {
            const auto from = open == 0 ? 0 : a + 1;
            names.emplace(line.substr(from, b - from));
        }
        pos = end + 1;
    }
    return names;
}

inline std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

inline bool same_ascii_folded(std::string_view a, std::string_view b) {
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return fold(x) == fold(y); });
}

inline std::optional<std::string> check_write(std::string_view content, std::string_view section,
                                              std::string_view key, std::string_view value) {
    const std::string after = profile::write_value(content, section, key, value);
    if (!profile::writable(content, section, key, value)) {
        if (after != content) return "a refused write changed the content";
        return std::nullopt;
    }
    constexpr std::string_view kMissing = "\x01missing";
    constexpr std::size_t kSize = 1 << 20;
    std::set<std::string> sections = names_in(content, '[', ']');
    sections.emplace(section);
    std::set<std::string> keys = names_in(content, 0, '=');
    keys.emplace(key);
    for (const std::string& s : sections) {
        for (const std::string& k : keys) {
            const std::string was = profile::read_value(content, s, k, kMissing, kSize);
            const std::string now = profile::read_value(after, s, k, kMissing, kSize);
            const bool written = same_ascii_folded(trimmed(s), trimmed(section)) &&
                                 same_ascii_folded(trimmed(k), trimmed(key));
            if (written) {
                if (now != trimmed(value)) return "[" + s + "] " + k + " reads \"" + now + "\"";
            } else if (now != was) {
                return "[" + s + "] " + k + " was \"" + was + "\", now \"" + now + "\"";
            }
        }
    }
    return std::nullopt;
}

// The property of the scanner, shared the same way: the entries it gives for a section
// are what reads find. The first entry of each key reads as its value, later entries
// of the same key are shadowed, names in the content that are no entry read as the
// default, and line numbers rise.
inline std::optional<std::string> check_scan(std::string_view content, std::string_view section) {
    constexpr std::string_view kMissing = "\x01missing";
    constexpr std::size_t kSize = 1 << 20;
    const std::vector<profile::Entry> entries = profile::section_entries(content, section);
    std::set<std::string> seen;
    std::size_t line = 0;
    for (const profile::Entry& entry : entries) {
        if (entry.line <= line) return "line numbers do not rise at " + std::string(entry.key);
        line = entry.line;
        if (entry.text.find(entry.value) == std::string_view::npos) {
            return "value not in its line: " + std::string(entry.text);
        }
        std::string folded(entry.key);
        for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const bool first = seen.insert(folded).second;
        const std::string read = profile::read_value(content, section, entry.key, kMissing, kSize);
        if (first && read != entry.value) {
            return std::string(entry.key) + " scans as \"" + std::string(entry.value) +
                   "\", reads as \"" + read + "\"";
        }
    }
    for (const std::string& key : names_in(content, 0, '=')) {
        std::string folded = trimmed(key);
        for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (seen.count(folded) == 0 &&
            profile::read_value(content, section, key, kMissing, kSize) != kMissing) {
            return key + " is read but not scanned";
        }
    }
    return std::nullopt;
}

}  // namespace nm::profile_property
