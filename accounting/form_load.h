#pragma once
#include <string>

#include "accounting/main_window.h"
#include "accounting/usage_record.h"
#include "platform/desktop.h"

namespace nm::accounting {

// Start-up: identifies the user, loads the usage record (a new day starts from zero),
// makes sure an allowance is set, fills the about text, leaves the window hidden and
// topmost.
void Form_Load(MainWindow& window, Desktop& desktop, GlobaleVariablen& globals);

// The ten-line about text of the label Copyright, lines joined by CR LF.
std::string about_text(Application& app);

}  // namespace nm::accounting
