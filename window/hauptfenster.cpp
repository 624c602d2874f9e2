#include "window/hauptfenster.h"

#include <string>

#include "accounting/form_load.h"
#include "accounting/zeitgeber1_timer.h"
#include "platform/checked_math.h"
#include "platform/fatal.h"
#include "platform/topmost.h"

namespace nm::window {

namespace {

// W / 2 - w / 2, in double, checked, passed on as single precision without rounding.
float centred(double outer, double inner) {
    return to_single(checked_finite(checked_div(outer, 2.0) - checked_div(inner, 2.0)));
}

float checked_single(double value) {
    return to_single(checked_finite(value));
}

}  // namespace

forms::Form& Hauptfenster::form() {
    if (form_ == nullptr) {
        throw FatalError(FatalKind::Toolkit, "Hauptfenster ist nicht geladen");
    }
    return *form_;
}

void Hauptfenster::on_load() {
    accounting::Form_Load(*this, desktop_, globals_);
    prepare_if_due();
}

void Hauptfenster::on_timer(std::string_view timer_name) {
    if (timer_name == "Zeitgeber1") {
        accounting::Zeitgeber1_Timer(*this, desktop_, globals_);
        prepare_if_due();
    }
}

void Hauptfenster::prepare_if_due() {
    // The next tick adds one to Dauer: over the allowance then if Dauer has reached it.
    const accounting::UsageRecord& usage = globals_.usage;
    if (usage.Dauer >= usage.Genehmigt) form().prepare_showing();
}

void Hauptfenster::on_click(std::string_view button_name) {
    // Testschalter has no handler: its clicks do nothing.
    if (button_name == "InOrdnung") {
        InOrdnung_Click();
    }
}

void Hauptfenster::InOrdnung_Click() {
    form().set_visible(false);
}

void Hauptfenster::ZeitAbgelaufen() {
    forms::Form& f = form();

    // Alt+Tab first, waited for, so that the system's task switch has run before the
    // window comes up and cannot land on top of it; then the beep, and the window shown,
    // maximised and given the focus.
    desktop_.system.send_keys(kTaskSwitchKeys, true);
    desktop_.system.beep();
    f.set_visible(true);
    f.set_window_state(forms::kMaximized);
    f.set_focus();

    // Topmost over the whole maximised area, placed as at start-up.
    place_form_topmost(f, desktop_);

    // The controls are centred on the window's own width and height, read from the
    // window at each use (the maximised size by now). The logo keeps its top.
    forms::PictureBox& logo = f.picture_box("Logo");
    logo.set_left(centred(f.width(), logo.width()));

    // The message label is placed from a fixed 9072 x 1134 box around the middle before
    // its text is set; the label then shrinks to its two lines. The caption is reset to
    // the first line first, so repeated showings never stack the second line.
    forms::Label& meldung = f.label("Meldung");
    meldung.set_font_name("Arial");
    meldung.set_font_bold(true);
    meldung.set_font_size(kMeldungFontSize);
    meldung.set_width(kMeldungWidth);
    meldung.set_height(kMeldungHeight);
    meldung.set_left(centred(f.width(), meldung.width()));
    meldung.set_top(centred(f.height(), meldung.height()));
    meldung.set_caption(kMeldungLine1);
    std::string message = meldung.caption();
    message += "\r\n";
    message += kMeldungLine2;
    meldung.set_caption(message);

    // The button just below the centre line.
    forms::CommandButton& in_ordnung = f.button("InOrdnung");
    in_ordnung.set_left(centred(f.width(), in_ordnung.width()));
    in_ordnung.set_top(
        checked_single(checked_div(f.height(), 2.0) + checked_div(in_ordnung.height(), 2.0)));

    // Testschalter goes a whole height of its own below the centre line (not half), so
    // the small button lies wholly within InOrdnung, which covers it.
    forms::CommandButton& testschalter = f.button("Testschalter");
    testschalter.set_left(centred(f.width(), testschalter.width()));
    testschalter.set_top(checked_single(checked_div(f.height(), 2.0) + testschalter.height()));

    // The about text under the button.
    forms::Label& copyright = f.label("Copyright");
    copyright.set_left(centred(f.width(), copyright.width()));
    copyright.set_top(
        checked_single(checked_div(f.height(), 2.0) + checked_div(copyright.height(), 2.0)));

    // The focus is parked on Testschalter, which has no handler: Enter or Space typed
    // into the screen by a child still playing do not dismiss it, only a click on
    // InOrdnung does.
    testschalter.set_focus();
}

}  // namespace nm::window
