#pragma once
#include "platform/desktop.h"
#include "platform/forms.h"

namespace nm {

// Places the form topmost where it stands: its twips geometry divided by the screen's
// twips per pixel, each rounded half to even into 32 bits, shown. A zero factor is a
// floating-point fault, a value outside 32 bits an overflow.
void place_form_topmost(forms::Form& form, Desktop& desktop);

}  // namespace nm
