/*
 * Judges the usage file's values the way program start-up reads them. The section's key lines are
 * copied out, indexed case-insensitively and grouped into user names by their Dauer, Datum and
 * Genehmigt suffixes. For each user, judge_user reads every field through a ProfileReader with
 * start-up's fallback and read size, parses it under the given locale and records why it is
 * refused. UserReport then derives the allowance, today's count and whether the next tick
 * overflows from those judged values. KeyIndex holds pointers into the vector it was built from,
 * so that vector must outlive it unchanged.
 */
#include "admin/usage_report.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "accounting/usage_file.h"
#include "platform/profile_text.h"

namespace nm::admin {

namespace {

using profile::trim_blanks;

// Folds ASCII letters only; every other byte, such as UTF-8 umlauts, stays as it is.
std::string folded(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Compares through same_user, so suffix matching follows the profile's own name rules.
bool ends_with_folded(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           same_user(text.substr(text.size() - suffix.size()), suffix);
}

// Reads one field as start-up would, keeping the stored line, the text the reader returned and, if
// parsing throws, the reason for refusal.
Value judge(Field field, std::string_view user, const KeyIndex& index, ProfileReader& reader,
            const LocaleFormat& locale) {
    Value value;
    value.field = field;
    value.key = std::string(user) + std::string(suffix_of(field));
    // The profile service trims keys: the empty user's " Dauer" is the line "Dauer=".
    if (const KeyLine* line = index.find(value.key)) value.stored = *line;
    const std::string_view fallback = field == Field::Dauer   ? accounting::kDefaultCount
                                      : field == Field::Datum ? accounting::kDefaultDay
                                                              : accounting::kDefaultAllowanceRead;
    std::string text = reader.read(value.key, fallback, accounting::kReadSize);
    // The text ends at its first NUL, as a C string would; with none, find gives npos and min
    // keeps the whole text.
    text.resize(std::min(text.find('\0'), text.size()));
    value.read_text = text;
    // A read keeps at most kReadSize - 1 characters, so a stored value of kReadSize characters or
    // more is seen shortened.
    value.cut = value.stored && value.stored->value.size() >= accounting::kReadSize;
    try {
        if (field == Field::Datum) {
            value.date = text_to_date(text, locale);
        } else {
            value.number = text_to_int32(text, locale);
        }
    } catch (const FatalError& error) {
        // Overflow is checked first, so a too-large number is never reported as empty or
        // malformed.
        if (error.kind() == FatalKind::Overflow) {
            value.refusal = Refusal::TooLarge;
        } else if (trim_blanks(text).empty()) {
            value.refusal = Refusal::Empty;
        } else {
            value.refusal = field == Field::Datum ? Refusal::NotADate : Refusal::NotANumber;
        }
    }
    return value;
}

}  // namespace

bool same_user(std::string_view a, std::string_view b) {
    return profile::same_name(a, b);
}

std::string_view suffix_of(Field field) {
    switch (field) {
        case Field::Dauer:
            return accounting::kDauerSuffix;
        case Field::Datum:
            return accounting::kDatumSuffix;
        case Field::Genehmigt:
            break;
    }
    return accounting::kGenehmigtSuffix;
}

// Genehmigt is repaired with the written default, which need not be the text judge falls back to
// when reading.
std::string_view replacement_for(Field field) {
    switch (field) {
        case Field::Dauer:
            return accounting::kDefaultCount;
        case Field::Datum:
            return accounting::kDefaultDay;
        case Field::Genehmigt:
            break;
    }
    return accounting::kDefaultAllowanceWritten;
}

// Copies each entry into owned strings, so the result does not depend on content.
std::vector<KeyLine> section_keys(std::string_view content, std::string_view section) {
    std::vector<KeyLine> keys;
    for (const profile::Entry& entry : profile::section_entries(content, section)) {
        keys.push_back(KeyLine{std::string(entry.key), std::string(entry.value),
                               static_cast<int>(entry.line), std::string(entry.text)});
    }
    return keys;
}

KeyIndex::KeyIndex(const std::vector<KeyLine>& keys) {
    first_.reserve(keys.size());
    // emplace keeps an existing entry, so of "Anna Dauer" and "ANNA DAUER" only the first line is
    // found.
    for (const KeyLine& line : keys) first_.emplace(folded(line.key), &line);
}

const KeyLine* KeyIndex::find(std::string_view key) const {
    // The key is trimmed before folding, so " Dauer" finds the line "Dauer".
    const auto found = first_.find(folded(trim_blanks(key)));
    return found == first_.end() ? nullptr : found->second;
}

std::string TextReader::read(std::string_view key, std::string_view default_text,
                             std::size_t size) {
    const KeyLine* line = index_.find(key);
    const std::string_view text = line ? std::string_view(line->value) : default_text;
    // Like a buffer that keeps room for its terminator: with size 4, "12345" reads as "123"; size
    // 0 gives nothing.
    if (size == 0) return {};
    return std::string(text.substr(0, size - 1));
}

bool UserReport::refused() const {
    return dauer.refusal != Refusal::None || datum.refusal != Refusal::None ||
           genehmigt.refusal != Refusal::None;
}

bool UserReport::allowance_is_default() const {
    return genehmigt.refusal == Refusal::None && genehmigt.number == 0;
}

std::optional<std::int32_t> UserReport::allowance() const {
    if (genehmigt.refusal != Refusal::None) return std::nullopt;
    // A stored 0 means start-up's default allowance of 30.
    return genehmigt.number == 0 ? 30 : genehmigt.number;
}

std::optional<std::int32_t> UserReport::counted_today(const DateValue& today) const {
    if (dauer.refusal != Refusal::None || datum.refusal != Refusal::None) return std::nullopt;
    // Start-up compares the whole value: a stored day with a time of day is never today.
    return datum.date == today ? dauer.number : 0;
}

bool UserReport::next_tick_overflows(const DateValue& today) const {
    const auto counted = counted_today(today);
    const auto allowed = allowance();
    if (!counted || !allowed) return false;
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    // A count already at the int32 maximum cannot take another minute.
    if (*counted == most) return true;
    // Over the allowance, the tick also adds the two minutes of grace to the allowance.
    return *counted + 1 > *allowed && *allowed > most - 2;
}

// Each key line yields at most one name, from the first suffix it matches; names come back in
// order of first appearance.
std::vector<std::string> user_names(const std::vector<KeyLine>& keys) {
    std::vector<std::string> names;
    std::unordered_set<std::string> known;
    for (const KeyLine& line : keys) {
        for (const Field field : {Field::Dauer, Field::Datum, Field::Genehmigt}) {
            const std::string_view suffix = suffix_of(field);
            std::string name;
            if (ends_with_folded(line.key, suffix)) {
                name = line.key.substr(0, line.key.size() - suffix.size());
            } else if (!same_user(line.key, trim_blanks(suffix))) {
                continue;  // neither a user's key nor the empty user's (stored trimmed)
            }
            // Duplicates are detected folded but kept in their first spelling.
            if (known.insert(folded(name)).second) names.push_back(name);
            break;
        }
    }
    return names;
}

// The three fields are judged independently, so one refusal does not hide another.
UserReport judge_user(std::string_view name, const KeyIndex& index, ProfileReader& reader,
                      const LocaleFormat& locale) {
    UserReport user;
    user.name = std::string(name);
    user.dauer = judge(Field::Dauer, name, index, reader, locale);
    user.datum = judge(Field::Datum, name, index, reader, locale);
    user.genehmigt = judge(Field::Genehmigt, name, index, reader, locale);
    return user;
}

}  // namespace nm::admin
