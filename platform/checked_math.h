#pragma once
// Arithmetic with the fault checks the program's handlers rely on: integer overflow
// and floating-point faults become fatal errors instead of wrapping or going NaN.
#include <cstdint>
#include <string_view>

namespace nm {

std::int32_t checked_add(std::int32_t a, std::int32_t b);
std::int32_t checked_sub(std::int32_t a, std::int32_t b);

// a / b; a zero divisor or a non-finite operand or result is a floating-point fault.
double checked_div(double a, double b);

// Any non-finite value is a floating-point fault; returns the value.
double checked_finite(double value);

// Rounds to the nearest integer, ties to even, into 32 bits; outside is an overflow.
std::int32_t round_to_int32(double value);

// Narrows to single precision without rounding to an integer; out of range overflows.
float to_single(double value);

}  // namespace nm
