#include "admin/usage_report.h"

#include <algorithm>

#include "accounting/usage_file.h"

namespace nm::admin {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_folded(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           same_user(text.substr(text.size() - suffix.size()), suffix);
}

Value judge(Field field, std::string_view user, const std::vector<KeyLine>& keys,
            ProfileReader& reader, const LocaleFormat& locale) {
    Value value;
    value.field = field;
    value.key = std::string(user) + std::string(suffix_of(field));
    // The profile service trims keys: the empty user's " Dauer" is the line "Dauer=".
    const std::string_view wanted = trim(value.key);
    for (const KeyLine& line : keys) {
        if (same_user(line.key, wanted)) {
            value.stored = line;
            break;
        }
    }
    const std::string_view fallback = field == Field::Dauer   ? accounting::kDefaultCount
                                      : field == Field::Datum ? accounting::kDefaultDay
                                                              : accounting::kDefaultAllowanceRead;
    std::string text = reader.read(value.key, fallback, accounting::kReadSize);
    text.resize(std::min(text.find('\0'), text.size()));
    value.read_text = text;
    value.cut = value.stored && value.stored->value.size() >= accounting::kReadSize;
    try {
        if (field == Field::Datum) {
            value.date = text_to_date(text, locale);
        } else {
            value.number = text_to_int32(text, locale);
        }
    } catch (const FatalError& error) {
        if (error.kind() == FatalKind::Overflow) {
            value.refusal = Refusal::TooLarge;
        } else if (trim(text).empty()) {
            value.refusal = Refusal::Empty;
        } else {
            value.refusal = field == Field::Datum ? Refusal::NotADate : Refusal::NotANumber;
        }
    }
    return value;
}

}  // namespace

bool same_user(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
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

std::vector<KeyLine> section_keys(std::string_view content, std::string_view section) {
    std::vector<KeyLine> keys;
    section = trim(section);
    std::size_t pos = content.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    int number = 0;
    bool inside = false;
    bool found = false;
    while (pos < content.size()) {
        ++number;
        // A line ends at CR LF, LF or a lone CR, as for the profile format.
        const auto ending = content.find_first_of("\r\n", pos);
        const std::string_view text = content.substr(
            pos, ending == std::string_view::npos ? std::string_view::npos : ending - pos);
        pos = ending == std::string_view::npos          ? content.size()
              : content.compare(ending, 2, "\r\n") == 0 ? ending + 2
                                                        : ending + 1;

        const auto start = text.find_first_not_of(kBlanks);
        if (start == std::string_view::npos || text[start] == ';') continue;
        if (text[start] == '[') {
            const auto close = text.rfind(']');
            if (close != std::string_view::npos && close > start) {
                // Only the first matching section counts, as for the profile service.
                if (inside) break;
                if (!found && same_user(trim(text.substr(start + 1, close - start - 1)), section)) {
                    found = inside = true;
                }
                continue;
            }
        }
        const auto equals = text.find('=');
        if (!inside || equals == std::string_view::npos) continue;
        keys.push_back(KeyLine{std::string(trim(text.substr(0, equals))),
                               std::string(trim(text.substr(equals + 1))), number,
                               std::string(text)});
    }
    return keys;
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
    return genehmigt.number == 0 ? 30 : genehmigt.number;
}

std::optional<std::int32_t> UserReport::counted_today(const DateValue& today) const {
    if (dauer.refusal != Refusal::None || datum.refusal != Refusal::None) return std::nullopt;
    // Start-up compares the whole value: a stored day with a time of day is never today.
    return datum.date == today ? dauer.number : 0;
}

UserReport judge_user(std::string_view name, const std::vector<KeyLine>& keys,
                      ProfileReader& reader, const LocaleFormat& locale) {
    UserReport user;
    user.name = std::string(name);
    user.dauer = judge(Field::Dauer, name, keys, reader, locale);
    user.datum = judge(Field::Datum, name, keys, reader, locale);
    user.genehmigt = judge(Field::Genehmigt, name, keys, reader, locale);
    return user;
}

std::vector<UserReport> build_report(std::string_view content, std::string_view section,
                                     ProfileReader& reader, const LocaleFormat& locale) {
    const std::vector<KeyLine> keys = section_keys(content, section);
    std::vector<std::string> names;
    for (const KeyLine& line : keys) {
        for (const Field field : {Field::Dauer, Field::Datum, Field::Genehmigt}) {
            const std::string_view suffix = suffix_of(field);
            std::string name;
            if (ends_with_folded(line.key, suffix)) {
                name = line.key.substr(0, line.key.size() - suffix.size());
            } else if (!same_user(line.key, trim(suffix))) {
                continue;  // neither a user's key nor the empty user's (stored trimmed)
            }
            const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return same_user(n, name);
            });
            if (!known) names.push_back(name);
            break;
        }
    }
    std::vector<UserReport> users;
    for (const std::string& name : names) users.push_back(judge_user(name, keys, reader, locale));
    return users;
}

}  // namespace nm::admin
