/*
 * Each function returns its result or throws a FatalError: Overflow when an integer or narrowed
 * value leaves its range, FloatingPoint for a non-finite value or a zero divisor. checked_finite
 * is the check the others share.
 */
#include "platform/checked_math.h"

#include <cmath>
#include <limits>

#include "platform/fatal.h"

namespace nm {

std::int32_t checked_add(std::int32_t a, std::int32_t b) {
    std::int32_t result = 0;
    // The builtin reports whether the exact sum leaves 32 bits, so INT32_MAX + 1 throws rather
    // than wrapping.
    if (__builtin_add_overflow(a, b, &result)) {
        throw FatalError(FatalKind::Overflow, "Ganzzahlüberlauf bei einer Addition");
    }
    return result;
}

std::int32_t checked_sub(std::int32_t a, std::int32_t b) {
    std::int32_t result = 0;
    if (__builtin_sub_overflow(a, b, &result)) {
        throw FatalError(FatalKind::Overflow, "Ganzzahlüberlauf bei einer Subtraktion");
    }
    return result;
}

double checked_finite(double value) {
    if (!std::isfinite(value)) {
        throw FatalError(FatalKind::FloatingPoint, "Ungültige Gleitkommaoperation");
    }
    return value;
}

double checked_div(double a, double b) {
    // Operands are checked first so 1 / inf, whose quotient 0 is finite, still faults.
    checked_finite(a);
    checked_finite(b);
    if (b == 0.0) {
        throw FatalError(FatalKind::FloatingPoint, "Division durch Null");
    }
    return checked_finite(a / b);
}

std::int32_t round_to_int32(double value) {
    checked_finite(value);
    // Ties to even, whatever the current rounding mode is.
    double whole = std::floor(value);
    const double rest = value - whole;
    // Examples: 2.5 stays 2, 3.5 becomes 4, and -2.5 has floor -3, rest 0.5 and an odd whole, so
    // it becomes -2.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw FatalError(FatalKind::Overflow, "Wert außerhalb des Ganzzahlbereichs");
    }
    return static_cast<std::int32_t>(whole);
}

float to_single(double value) {
    checked_finite(value);
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw FatalError(FatalKind::Overflow, "Wert außerhalb des Gleitkommabereichs");
    }
    return static_cast<float>(value);
}

}  // namespace nm
