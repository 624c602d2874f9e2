#pragma once
#include "platform/forms.h"

namespace nm::window {

// The design of Hauptfenster: the window and its six controls as the toolkit creates
// them at program start, before any handler runs.
const forms::FormDesign& hauptfenster_design();

}  // namespace nm::window
