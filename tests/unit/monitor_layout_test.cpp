/*
 * Checks layout_monitors, which takes the monitor list, an optional active-window rectangle and an
 * optional pointer position, and gives either no layout or one naming the chosen screen's index,
 * the indices of the other monitors to cover, and whether a message goes onto every monitor. One
 * table-driven test runs each case through the same three comparisons, and two smaller tests cover
 * the empty result and coordinates at the ends of the 32-bit range. As the table expects, the
 * active window's largest overlap decides first, with ties going to the primary and then to the
 * lowest index. Next comes the pointer's monitor, then the primary, then the first.
 */
#include "platform/monitor_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nm {
namespace {

// Default scale for the monitors built below; only the mixed-density list varies it, and there the
// rectangles stay in device pixels.
constexpr double kNoScale = 1.0;

// The aggregate order is rectangle, scale, primary flag; the helper takes primary before scale so
// most calls can leave out both trailing arguments.
Monitor monitor(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                bool primary = false, double scale = kNoScale) {
    return Monitor{PixelRect{left, top, width, height}, scale, primary};
}

// One row of the table: the inputs to layout_monitors and the layout expected back, with name
// printed beside any failed comparison.
struct LayoutCase {
    std::string name;
    std::vector<Monitor> monitors;
    std::optional<PixelRect> active;
    std::optional<PixelPoint> pointer;
    // Expected index into monitors of the chosen screen.
    std::size_t screen;
    // Expected cover indices in ascending order; a mirror of the screen, a second copy of an
    // already covered rectangle and a monitor of zero area do not appear.
    std::vector<std::size_t> covers;
    // False by default, so only the cases where neither window nor pointer settles the screen and
    // more than one monitor is usable need to set it.
    bool message_everywhere = false;
};

TEST(MonitorLayout, ChoosesTheScreenAndCoversTheRest) {
    const std::vector<Monitor> side_by_side = {monitor(0, 0, 1280, 1024, true),
                                               monitor(1280, 0, 1920, 1080)};
    const std::vector<Monitor> stacked = {monitor(0, 0, 1920, 1080, true),
                                          monitor(0, 1080, 1920, 1080)};
    // A high-density laptop panel left of the primary desktop monitor, both in device
    // pixels; the primary one is listed second.
    const std::vector<Monitor> mixed_density = {monitor(-3840, 0, 3840, 2160, false, 2.0),
                                                monitor(0, 0, 1920, 1080, true, 1.0)};
    // Neither monitor is primary, so ties fall to index 0.
    const std::vector<Monitor> two_plain = {monitor(0, 0, 800, 600), monitor(800, 0, 800, 600)};
    // In the mixed-density spanning case the window runs from -300 to 400, putting 300 × 400 =
    // 120000 pixels on the panel and 400 × 400 = 160000 on the primary one, so index 1 wins
    // although the panel's scale is 2.0. The pointer cases {1280, 0} and {-1, 0} show a monitor
    // holds its left edge but not its right.
    const LayoutCase cases[] = {
        {"one monitor, active window on it",
         {monitor(0, 0, 1280, 1024, true)},
         PixelRect{100, 100, 400, 300},
         PixelPoint{5, 5},
         0,
         {}},
        {"one monitor, nothing known", {monitor(0, 0, 1280, 1024)}, {}, {}, 0, {}},
        {"side by side, active window on the second",
         side_by_side,
         PixelRect{1400, 100, 800, 600},
         PixelPoint{10, 10},
         1,
         {0}},
        {"side by side, full-screen game on the first",
         side_by_side,
         PixelRect{0, 0, 1280, 1024},
         PixelPoint{2000, 500},
         0,
         {1}},
        {"stacked, active window below", stacked, PixelRect{10, 1500, 300, 200}, {}, 1, {0}},
        {"stacked, window spanning both, most of it above",
         stacked,
         PixelRect{0, 900, 500, 200},
         {},
         0,
         {1}},
        {"side by side, window spanning both, most of it right",
         side_by_side,
         PixelRect{1200, 0, 200, 500},
         PixelPoint{0, 0},
         1,
         {0}},
        {"window spanning both in equal parts: the primary one",
         side_by_side,
         PixelRect{1180, 0, 200, 500},
         PixelPoint{1500, 10},
         0,
         {1}},
        {"equal parts, neither primary: the first",
         two_plain,
         PixelRect{700, 0, 200, 100},
         {},
         0,
         {1}},
        {"mixed density, window on the dense panel",
         mixed_density,
         PixelRect{-3000, 200, 1600, 1200},
         {},
         0,
         {1}},
        {"mixed density, device pixels decide a spanning window",
         mixed_density,
         PixelRect{-300, 0, 700, 400},
         {},
         1,
         {0}},
        {"no active window: the pointer's monitor",
         side_by_side,
         {},
         PixelPoint{1500, 900},
         1,
         {0}},
        {"no active window, pointer on a negative monitor",
         mixed_density,
         {},
         PixelPoint{-1, 0},
         0,
         {1}},
        {"active window off every monitor: the pointer's",
         side_by_side,
         PixelRect{5000, 5000, 100, 100},
         PixelPoint{1280, 0},
         1,
         {0}},
        // Nobody knows the child's monitor: the message goes onto every one.
        {"nothing known: the primary one", mixed_density, {}, {}, 1, {0}, true},
        {"nothing known, no primary: the first", two_plain, {}, PixelPoint{-5, -5}, 0, {1}, true},
        {"nothing known, three monitors",
         {monitor(0, 0, 1024, 768), monitor(1024, 0, 1024, 768, true), monitor(2048, 0, 1024, 768)},
         PixelRect{5000, 0, 10, 10},
         {},
         1,
         {0, 2},
         true},
        {"three monitors",
         {monitor(0, 0, 1024, 768), monitor(1024, 0, 1024, 768, true), monitor(2048, 0, 1024, 768)},
         PixelRect{2100, 10, 100, 100},
         {},
         2,
         {0, 1}},
        {"a mirror of the chosen monitor gets no cover",
         {monitor(0, 0, 1280, 1024, true), monitor(0, 0, 1280, 1024), monitor(1280, 0, 800, 600)},
         PixelRect{0, 0, 10, 10},
         {},
         0,
         {2}},
        {"a monitor repeated elsewhere is covered once",
         {monitor(0, 0, 1280, 1024, true), monitor(1280, 0, 800, 600), monitor(1280, 0, 800, 600)},
         {},
         PixelPoint{0, 0},
         0,
         {1}},
        {"a monitor without area is left out",
         {monitor(0, 0, 0, 0, true), monitor(0, 0, 1280, 1024), monitor(1280, 0, 0, 768)},
         {},
         {},
         1,
         {}},
        {"an empty active window counts as none",
         side_by_side,
         PixelRect{1400, 10, 0, 0},
         PixelPoint{20, 20},
         0,
         {1}},
    };
    for (const LayoutCase& c : cases) {
        const std::optional<MonitorLayout> layout =
            layout_monitors(c.monitors, c.active, c.pointer);
        // ASSERT returns from the whole test, so the first case without a layout ends the loop
        // before layout is dereferenced.
        ASSERT_TRUE(layout.has_value()) << c.name;
        EXPECT_EQ(layout->screen, c.screen) << c.name;
        EXPECT_EQ(layout->covers, c.covers) << c.name;
        EXPECT_EQ(layout->message_everywhere, c.message_everywhere) << c.name;
    }
}

// An empty list, or one whose only monitor has zero width, gives no layout even when a window and
// a pointer are given.
TEST(MonitorLayout, NoUsableMonitorGivesNone) {
    EXPECT_FALSE(layout_monitors({}, PixelRect{0, 0, 10, 10}, PixelPoint{1, 1}).has_value());
    EXPECT_FALSE(layout_monitors({monitor(0, 0, 0, 768)}, {}, PixelPoint{0, 0}).has_value());
}

TEST(MonitorLayout, RectanglesAtTheEdgesOfTheCoordinateRange) {
    // Left 2147483000 plus width 647 is exactly INT32_MAX and top is INT32_MIN; right() returns a
    // 64-bit value so the sum cannot overflow, and column 2147483646 is the last one inside.
    const PixelRect far{2147483000, -2147483647 - 1, 647, 1000};
    EXPECT_EQ(far.right(), std::int64_t{2147483647});
    EXPECT_TRUE(far.contains(2147483646, -2147483647 - 1));
    EXPECT_EQ(far.overlap(PixelRect{2147483000, -2147483647 - 1, 647, 1000}), 647 * 1000);
    // Areas beyond 32 bits do not wrap: two huge monitors, the window on the second.
    const std::vector<Monitor> huge = {monitor(-2000000000, 0, 2000000000, 100000),
                                       monitor(0, 0, 2000000000, 100000)};
    // Each monitor holds 2000000000 × 100000 pixels; the window overlaps the first by 100 × 100000
    // and the second by 1999999900 × 100000, so index 1 is expected only if these products are
    // kept whole.
    const auto layout = layout_monitors(huge, PixelRect{-100, 0, 2000000000, 100000}, {});
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->screen, 1u);
}

}  // namespace
}  // namespace nm
