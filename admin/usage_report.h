#pragma once
// The usage file as the parents' tool sees it: every user named by a key of the
// program's section, and for each of the user's three values what start-up makes of it.
// The file's lines come from the profile format's own scanner, and values are read as
// the profile service reads them (from the text already read, or through the system's
// profile service where the program uses that), so the tool refuses exactly what
// start-up refuses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/date_value.h"
#include "platform/fatal.h"
#include "platform/locale_format.h"

namespace nm::admin {

// A key line of the section, as the file has it.
struct KeyLine {
    std::string key;    // trimmed
    std::string value;  // trimmed, whole (not cut to the read size)
    int line = 0;       // 1-based line number in the file
    std::string text;   // the whole line, without its line ending
};

// The key lines of the first section named `section`, in file order, as the profile
// format reads them.
std::vector<KeyLine> section_keys(std::string_view content, std::string_view section);

// The first line of each key (ASCII case folded), as a read finds it.
class KeyIndex {
  public:
    explicit KeyIndex(const std::vector<KeyLine>& keys);
    const KeyLine* find(std::string_view key) const;  // key trimmed first, as a read does

  private:
    std::unordered_map<std::string, const KeyLine*> first_;
};

enum class Field { Dauer, Datum, Genehmigt };

std::string_view suffix_of(Field field);

// Why start-up refuses a value.
enum class Refusal {
    None,
    Empty,       // a number or a date is needed, the text is empty
    NotANumber,  // not a number in the user's locale
    TooLarge,    // outside the signed 32-bit range
    NotADate,    // not a date in the user's locale
};

struct Value {
    Field field = Field::Dauer;
    std::string key;                // user name + suffix, as start-up builds it
    std::optional<KeyLine> stored;  // the key's line, if the file has one
    std::string read_text;          // what the profile read gives, cut at a zero byte
    Refusal refusal = Refusal::None;
    std::int32_t number = 0;  // Dauer and Genehmigt, when accepted
    DateValue date;           // Datum, when accepted
    bool cut = false;         // the stored value is longer than a read returns
};

struct UserReport {
    std::string name;  // as first spelt in the file
    Value dauer, datum, genehmigt;

    bool refused() const;
    // What start-up would use: the allowance (30 for none or one that rounds to 0) and
    // today's count (0 if the stored day is not today). Empty where a value is refused.
    bool allowance_is_default() const;
    std::optional<std::int32_t> allowance() const;
    std::optional<std::int32_t> counted_today(const DateValue& today) const;
    // The program's next minute cannot be counted: today's count (or the allowance
    // check that follows it) would leave the 32-bit range, and the program ends.
    bool next_tick_overflows(const DateValue& today) const;
};

// Reads one value as start-up does: the key, the default, the read size.
class ProfileReader {
  public:
    virtual ~ProfileReader() = default;
    virtual std::string read(std::string_view key, std::string_view default_text,
                             std::size_t size) = 0;
};

// The profile read on the text already read: the first line of the key in the section,
// the value cut to size - 1 characters, or the default cut the same way.
class TextReader : public ProfileReader {
  public:
    explicit TextReader(const KeyIndex& index) : index_(index) {}
    std::string read(std::string_view key, std::string_view default_text,
                     std::size_t size) override;

  private:
    const KeyIndex& index_;
};

// The user names of the section in order of their first key; names that differ only in
// ASCII case are one user, as the profile service matches keys that way.
std::vector<std::string> user_names(const std::vector<KeyLine>& keys);

// One user's values as start-up reads them (also for a user not in the file), in the
// locale of that user's program.
UserReport judge_user(std::string_view name, const KeyIndex& index, ProfileReader& reader,
                      const LocaleFormat& locale);

// The text start-up uses for a missing value (Genehmigt: what it then writes).
std::string_view replacement_for(Field field);

bool same_user(std::string_view a, std::string_view b);

}  // namespace nm::admin
