/*
 * Converts the form's twips geometry to pixels, each value divided by the screen's factor for its
 * axis, and hands the four values to the system's topmost placement.
 */
#include "platform/topmost.h"

#include "platform/checked_math.h"

namespace nm {

void place_form_topmost(forms::Form& form, Desktop& desktop) {
    const WindowHandle handle = form.handle();
    const double tx = desktop.screen.twips_per_pixel_x();
    const double ty = desktop.screen.twips_per_pixel_y();
    // Left and width use the horizontal factor, top and height the vertical one. All four are
    // converted before anything is placed.
    const std::int32_t x = round_to_int32(checked_div(form.left(), tx));
    const std::int32_t y = round_to_int32(checked_div(form.top(), ty));
    const std::int32_t cx = round_to_int32(checked_div(form.width(), tx));
    const std::int32_t cy = round_to_int32(checked_div(form.height(), ty));
    desktop.system.place_topmost(handle, x, y, cx, cy);
}

}  // namespace nm
