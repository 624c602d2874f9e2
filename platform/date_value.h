#pragma once
// A date-and-time value: a calendar day plus a time of day. "Today" is a day at
// time of day zero; a stored text that carries a time keeps it, so such a value
// never equals today.
#include <compare>
#include <cstdint>

namespace nm {

struct DateValue {
    std::int32_t year = 1899;
    std::int32_t month = 12;
    std::int32_t day = 30;
    std::int32_t seconds_of_day = 0;  // 0 .. 86399

    static constexpr DateValue from_ymd(std::int32_t y, std::int32_t m, std::int32_t d,
                                        std::int32_t seconds = 0) {
        return DateValue{y, m, d, seconds};
    }

    friend constexpr auto operator<=>(const DateValue&, const DateValue&) = default;
};

}  // namespace nm
