/*
 * Picks the monitor a window belongs on and lists the other monitors to cover. choose_screen
 * decides in a fixed order: first the monitor with the largest overlap with the active window,
 * then the one under the pointer, then the first primary, then the first non-empty one. Only the
 * first two count as known. layout_monitors then collects each other monitor that is non-empty,
 * not inside the chosen one, and not the same rectangle as one already listed. message_everywhere
 * is set when the choice was not known and such monitors exist.
 */
#include "platform/monitor_layout.h"

#include <algorithm>

namespace nm {

// Half-open: the right and bottom edges belong outside. For a monitor at x 0 that is 1920 wide, x
// 1920 is outside it.
bool PixelRect::contains(std::int32_t x, std::int32_t y) const {
    return !empty() && x >= left && y >= top && x < right() && y < bottom();
}

bool PixelRect::contains(const PixelRect& other) const {
    return !empty() && !other.empty() && other.left >= left && other.top >= top &&
           other.right() <= right() && other.bottom() <= bottom();
}

std::int64_t PixelRect::overlap(const PixelRect& other) const {
    if (empty() || other.empty()) return 0;
    // A width or height of zero or less means the rectangles only touch or lie apart, so the area
    // is 0.
    const std::int64_t width = std::min(right(), other.right()) - std::max(left, other.left);
    const std::int64_t height = std::min(bottom(), other.bottom()) - std::max(top, other.top);
    return width > 0 && height > 0 ? width * height : 0;
}

namespace {

std::optional<std::size_t> largest_overlap(const std::vector<Monitor>& monitors,
                                           const PixelRect& window) {
    std::optional<std::size_t> best;
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const std::int64_t area = monitors[i].rect.overlap(window);
        // A window that overlaps no monitor gives no result, so choose_screen goes on to the
        // pointer.
        if (area == 0) continue;
        // A tie in area goes to a primary monitor; otherwise the earlier index keeps its place.
        if (!best || area > best_area ||
            (area == best_area && monitors[i].primary && !monitors[*best].primary)) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

std::optional<std::size_t> first_where(const std::vector<Monitor>& monitors, auto&& predicate) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // A monitor with an empty rectangle is never chosen.
        if (!monitors[i].rect.empty() && predicate(monitors[i])) return i;
    }
    return std::nullopt;
}

struct Choice {
    std::size_t screen = 0;
    bool known = false;  // from the active window or the pointer
};

std::optional<Choice> choose_screen(const std::vector<Monitor>& monitors,
                                    const std::optional<PixelRect>& active_window,
                                    const std::optional<PixelPoint>& pointer) {
    if (active_window) {
        if (auto found = largest_overlap(monitors, *active_window)) return Choice{*found, true};
    }
    if (pointer) {
        const auto under_pointer = [&](const Monitor& m) {
            return m.rect.contains(pointer->x, pointer->y);
        };
        if (auto found = first_where(monitors, under_pointer)) return Choice{*found, true};
    }
    if (auto found = first_where(monitors, [](const Monitor& m) { return m.primary; })) {
        return Choice{*found, false};
    }
    if (auto found = first_where(monitors, [](const Monitor&) { return true; })) {
        return Choice{*found, false};
    }
    return std::nullopt;
}

}  // namespace

std::optional<MonitorLayout> layout_monitors(const std::vector<Monitor>& monitors,
                                             const std::optional<PixelRect>& active_window,
                                             const std::optional<PixelPoint>& pointer) {
    const std::optional<Choice> choice = choose_screen(monitors, active_window, pointer);
    if (!choice) return std::nullopt;
    MonitorLayout layout;
    layout.screen = choice->screen;
    const PixelRect& chosen = monitors[choice->screen].rect;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const PixelRect& rect = monitors[i].rect;
        // Monitors inside the chosen one, and rectangles equal to one already listed, are left out
        // of covers.
        if (i == choice->screen || rect.empty() || chosen.contains(rect)) continue;
        const bool repeated = std::any_of(layout.covers.begin(), layout.covers.end(),
                                          [&](std::size_t j) { return monitors[j].rect == rect; });
        if (!repeated) layout.covers.push_back(i);
    }
    layout.message_everywhere = !choice->known && !layout.covers.empty();
    return layout;
}

}  // namespace nm
