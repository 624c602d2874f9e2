#pragma once
// The usage file: per user, the count, the counted day and the allowance, in one section
// named after the application title, in <profile directory><trademark>.ini. Every
// operation is exactly one profile read or write; the path is built anew each time.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_value.h"
#include "platform/desktop.h"

namespace nm::accounting {

inline constexpr std::string_view kDauerSuffix = " Dauer";
inline constexpr std::string_view kDatumSuffix = " Datum";
inline constexpr std::string_view kGenehmigtSuffix = " genehmigt";
inline constexpr std::string_view kDefaultCount = "0";
inline constexpr std::string_view kDefaultDay = "01.01.1999";
inline constexpr std::string_view kDefaultAllowanceRead = "0";
inline constexpr std::string_view kDefaultAllowanceWritten = "30";
// A read gives at most kReadSize - 1 characters of a value.
inline constexpr std::size_t kReadSize = 32;

class UsageFile {
  public:
    UsageFile(SystemServices& system, Application& app) : system_(system), app_(app) {}

    std::int32_t read_count(std::string_view user);
    DateValue read_day(std::string_view user);
    std::int32_t read_allowance(std::string_view user);

    void write_count(std::string_view user, std::int32_t count);
    void write_day(std::string_view user, const DateValue& today);
    void write_default_allowance(std::string_view user);

    std::string path();

  private:
    // A value as read, and what names it in a fatal message (key, text, file).
    struct Stored {
        std::string text;
        std::string what;
    };
    Stored read(std::string_view user, std::string_view suffix, std::string_view fallback);
    void write(std::string_view user, std::string_view suffix, std::string_view value);

    SystemServices& system_;
    Application& app_;
};

}  // namespace nm::accounting
