#pragma once
// What start-up and the minute tick need of the main window. Hauptfenster (window/)
// implements it, so accounting never depends on the window layer.
#include "platform/forms.h"

namespace nm::accounting {

class MainWindow {
  public:
    virtual ~MainWindow() = default;
    virtual forms::Form& form() = 0;  // the window, with Copyright and Zeitgeber1
    virtual void ZeitAbgelaufen() = 0;
};

}  // namespace nm::accounting
