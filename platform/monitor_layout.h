#pragma once
// Where the time-over screen and the plain covers go when the desktop has several
// monitors. The backends supply the monitors, the active window and the pointer; this
// decides, so the rule is the same on every system and is tested once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nm {

// A rectangle in device pixels of the virtual desktop; right and bottom are exclusive.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    std::int64_t right() const { return std::int64_t{left} + width; }
    std::int64_t bottom() const { return std::int64_t{top} + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(std::int32_t x, std::int32_t y) const;
    bool contains(const PixelRect& other) const;
    // The area both share, in device pixels (0 when apart).
    std::int64_t overlap(const PixelRect& other) const;
    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Monitor {
    PixelRect rect;      // device pixels, so monitors of different density compare fairly
    double scale = 1.0;  // device pixels per logical pixel, as the system reports it
    bool primary = false;
};

struct MonitorLayout {
    std::size_t screen = 0;           // index of the monitor that gets the time-over window
    std::vector<std::size_t> covers;  // indexes of the monitors that get a cover
    // Neither the active window nor the pointer told which monitor the child uses: every
    // cover shows the message and its button too, not just the colour.
    bool message_everywhere = false;
};

// The time-over window goes to the monitor the child is using: the one sharing the
// largest area with the active window (the primary one wins a tie, then the first),
// else the one under the pointer, else the primary one, else the first. Every other
// monitor gets a cover, except one whose area lies within the chosen monitor (a mirror
// of it: a cover there would lie over the screen) or repeats a monitor already covered.
// Monitors without area are left out. When the screen went to the primary or the first
// monitor only for want of anything better, the covers show the message as well. No
// usable monitor: none. A pointer the system cannot vouch for (XWayland's, while a native
// Wayland window has the focus) is passed as none.
std::optional<MonitorLayout> layout_monitors(const std::vector<Monitor>& monitors,
                                             const std::optional<PixelRect>& active_window,
                                             const std::optional<PixelPoint>& pointer);

}  // namespace nm
