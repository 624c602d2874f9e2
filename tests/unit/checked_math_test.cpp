/*
 * Checks the checked arithmetic helpers. round_to_int32 rounds half to even and must reach both
 * ends of the 32-bit range exactly. Results out of that range, integer overflow in checked_add and
 * checked_sub, a zero divisor or an infinite dividend in checked_div, and doubles too large for
 * to_single all throw FatalError, and the tests compare its kind.
 */
#include "platform/checked_math.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/fatal.h"

namespace nm {
namespace {

// Runs the call and returns the kind of the FatalError it throws. A call that returns normally
// records a test failure, and the Toolkit value it then returns only gives the function something
// to return.
FatalKind kind_of(auto&& call) {
    try {
        call();
    } catch (const FatalError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no fatal error";
    return FatalKind::Toolkit;
}

TEST(CheckedMath, RoundsHalfToEvenInto32Bits) {
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, 344.5 gives 344 and
    // -1.5 gives -2. Values that are not ties round to the nearest integer, so 2.49 gives 2 and
    // 2.51 gives 3. The lowest value is written as -2147483647 - 1 because the literal 2147483648
    // does not fit an int.
    const std::pair<double, std::int32_t> cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {2.49, 2},
        {2.51, 3},
        {344.5, 344},
        {516.0, 516},
        {2147483647.0, 2147483647},
        {-2147483648.0, -2147483647 - 1},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(round_to_int32(value), expected) << value;
    }
}

TEST(CheckedMath, FaultsAreFatal) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.5 lies halfway between the odd 2147483647 and the even 2147483648, so half to
    // even picks 2147483648 and overflows, even though the integer part fits.
    EXPECT_EQ(kind_of([] { round_to_int32(2147483647.5); }), FatalKind::Overflow);
    EXPECT_EQ(kind_of([] { round_to_int32(-2147483649.0); }), FatalKind::Overflow);
    EXPECT_EQ(kind_of([] { checked_add(2147483647, 1); }), FatalKind::Overflow);
    EXPECT_EQ(kind_of([] { checked_sub(-2147483647 - 1, 10000); }), FatalKind::Overflow);
    // A finite dividend over zero and zero over zero are both floating-point faults, and so is an
    // infinite dividend.
    EXPECT_EQ(kind_of([] { checked_div(7740.0, 0.0); }), FatalKind::FloatingPoint);
    EXPECT_EQ(kind_of([] { checked_div(0.0, 0.0); }), FatalKind::FloatingPoint);
    EXPECT_EQ(kind_of([&] { checked_div(inf, 15.0); }), FatalKind::FloatingPoint);
    // 1e300 is beyond the float range, while 2902.5 is exact in a float and comes back unchanged.
    EXPECT_EQ(kind_of([] { to_single(1e300); }), FatalKind::Overflow);
    EXPECT_EQ(to_single(2902.5), 2902.5f);
}

}  // namespace
}  // namespace nm
