#pragma once
// Hauptfenster: the program's only window. It receives the toolkit's events and runs
// the handlers: Form_Load and Zeitgeber1_Timer (accounting/), InOrdnung_Click and the
// time-over screen ZeitAbgelaufen (here).
#include <string_view>

#include "accounting/main_window.h"
#include "accounting/usage_record.h"
#include "platform/desktop.h"
#include "platform/forms.h"

namespace nm::window {

inline constexpr std::string_view kMeldungLine1 = "Deine Spielzeit ist abgelaufen!";
inline constexpr std::string_view kMeldungLine2 = "Bitte den Computer ausschalten!";
inline constexpr std::string_view kTaskSwitchKeys = "%{TAB}";
inline constexpr float kMeldungWidth = 9072;
inline constexpr float kMeldungHeight = 1134;
inline constexpr float kMeldungFontSize = 14;

class Hauptfenster : public forms::FormEvents, public accounting::MainWindow {
  public:
    Hauptfenster(Desktop desktop, accounting::GlobaleVariablen& globals)
        : desktop_(desktop), globals_(globals) {}

    // The toolkit's form built from hauptfenster_design(), before its load event.
    void attach(forms::Form& form) { form_ = &form; }

    // forms::FormEvents
    void on_load() override;
    void on_timer(std::string_view timer_name) override;
    void on_click(std::string_view button_name) override;

    // accounting::MainWindow
    forms::Form& form() override;
    void ZeitAbgelaufen() override;

    void InOrdnung_Click();

  private:
    // Lets the toolkit get the screen ready while the program is idle, when the next tick
    // will go over the allowance and show it.
    void prepare_if_due();

    Desktop desktop_;
    accounting::GlobaleVariablen& globals_;
    forms::Form* form_ = nullptr;
};

}  // namespace nm::window
