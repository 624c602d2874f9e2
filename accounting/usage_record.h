#pragma once
// The shared state of the program: the logged-on user's usage for the counted day.
#include <cstdint>
#include <string>

#include "platform/date_value.h"

namespace nm::accounting {

struct UsageRecord {
    std::string Benutzer;        // logged-on user's name, empty if none
    std::int32_t Dauer = 0;      // ticks counted on the counted day (minutes)
    DateValue Datum{};           // the counted day; the zero date until start-up
    std::int32_t Genehmigt = 0;  // minutes allowed per day
};

// Written by Form_Load, read and advanced by Zeitgeber1_Timer.
struct GlobaleVariablen {
    UsageRecord usage;
};

}  // namespace nm::accounting
