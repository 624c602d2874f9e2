/*
 * Builds the fixed layout of Hauptfenster once: a frameless window with one timer, two buttons, a
 * logo picture and two labels, each with its name, position, size and font. Handlers later look
 * the controls up by these names, so renaming one here breaks the lookups in hauptfenster.cpp.
 * hauptfenster_design hands out one shared copy.
 */
#include "window/hauptfenster_design.h"

namespace nm::window {

namespace {

forms::FormDesign make_design() {
    using forms::ControlKind;
    forms::FormDesign d;
    d.name = "Hauptfenster";
    d.caption = "Zeitbegrenzung";
    d.width = 7740;
    d.height = 4755;
    d.frameless = true;
    d.icon = "stopwatch";
    d.back_color = forms::Rgb{1, 0, 66};

    forms::ControlDesign timer;
    timer.kind = ControlKind::Timer;
    timer.name = "Zeitgeber1";
    // Each tick runs Zeitgeber1_Timer and then the allowance check in prepare_if_due.
    timer.interval = 60000;
    d.controls.push_back(timer);

    forms::ControlDesign in_ordnung;
    in_ordnung.kind = ControlKind::CommandButton;
    in_ordnung.name = "InOrdnung";
    in_ordnung.text = "Ich schalte gleich aus";
    // Apart from the logo's top, these positions hold only until ZeitAbgelaufen re-centres the
    // controls on the maximised window.
    in_ordnung.left = 2160;
    in_ordnung.top = 1800;
    in_ordnung.width = 3480;
    in_ordnung.height = 480;
    in_ordnung.font = forms::Font{"Arial", 15.75f, true};
    in_ordnung.tab_index = 1;
    d.controls.push_back(in_ordnung);

    forms::ControlDesign testschalter;
    testschalter.kind = ControlKind::CommandButton;
    testschalter.name = "Testschalter";
    testschalter.text = "Testschalter";
    testschalter.left = 960;
    testschalter.top = 2040;
    testschalter.width = 1095;
    testschalter.height = 255;
    testschalter.tab_index = 3;
    d.controls.push_back(testschalter);

    forms::ControlDesign logo;
    logo.kind = ControlKind::PictureBox;
    logo.name = "Logo";
    logo.left = 600;
    logo.top = 120;
    logo.width = 6195;   // 413 px at 15 twips per pixel
    logo.height = 2655;  // 177 px
    logo.picture = "logo";
    d.controls.push_back(logo);

    forms::ControlDesign copyright;
    copyright.kind = ControlKind::Label;
    copyright.name = "Copyright";
    copyright.text = "Label1";
    copyright.left = 2835;
    copyright.top = 2625;
    copyright.width = 540;
    copyright.height = 210;
    copyright.font = forms::Font{"Arial", 8.25f, true};
    copyright.tab_index = 2;
    copyright.fore_color = forms::Rgb{255, 255, 255};
    d.controls.push_back(copyright);

    forms::ControlDesign meldung;
    meldung.kind = ControlKind::Label;
    meldung.name = "Meldung";
    meldung.left = 4680;
    meldung.top = 3600;
    // This small size is replaced in ZeitAbgelaufen, which sets the label to 9072 x 1134 before
    // centring it.
    meldung.width = 300;
    meldung.height = 195;
    meldung.tab_index = 0;
    meldung.fore_color = forms::Rgb{255, 255, 0};
    d.controls.push_back(meldung);

    return d;
}

}  // namespace

const forms::FormDesign& hauptfenster_design() {
    // As a function-local static, it is built on the first call, initialised thread-safely, and
    // kept for the rest of the program.
    static const forms::FormDesign design = make_design();
    return design;
}

}  // namespace nm::window
