#pragma once
#include <cstdint>

#include "accounting/main_window.h"
#include "accounting/usage_record.h"
#include "platform/desktop.h"

namespace nm::accounting {

inline constexpr std::int32_t kIntervalStep = 10000;    // ms less per tick when escalating
inline constexpr std::int32_t kLowestInterval = 10000;  // ms, the floor
inline constexpr std::int32_t kGraceTicks = 2;          // ticks over before escalating

// The minute tick: count, store count and today's date, and once over the allowance
// bring up the time-over screen and, from the third tick over, shorten the interval.
void Zeitgeber1_Timer(MainWindow& window, Desktop& desktop, GlobaleVariablen& globals);

}  // namespace nm::accounting
