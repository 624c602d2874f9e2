/*
 * Compares the main window's fixed design (caption, size in twips, frameless flag and its six
 * controls in order) against one table of expected values. It then checks that a freshly built
 * window, before its load event runs, shows these design values unchanged. A tab index of -1 marks
 * a control without one, and every non-negative tab index must be unique.
 */
#include "window/hauptfenster_design.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/fakes/fake_program.h"

namespace nm {
namespace {

TEST(HauptfensterDesign, HoldsTheWindowAndItsControls) {
    const forms::FormDesign& d = window::hauptfenster_design();
    EXPECT_EQ(d.caption, "Zeitbegrenzung");
    EXPECT_EQ(d.width, 7740);
    EXPECT_EQ(d.height, 4755);
    EXPECT_TRUE(d.frameless);

    struct Expected {
        const char* name;
        forms::ControlKind kind;
        const char* text;
        float left, top, width, height;
        const char* font;
        float points;
        int tab;
    };
    using K = forms::ControlKind;
    // Order matters: controls are compared by position, and the logo is later read as index 3. A
    // null font means the control has no font of its own, and every font that is given must be
    // bold.
    const Expected expected[] = {
        {"Zeitgeber1", K::Timer, "", 0, 0, 0, 0, nullptr, 0, -1},
        {"InOrdnung", K::CommandButton, "Ich schalte gleich aus", 2160, 1800, 3480, 480, "Arial",
         15.75f, 1},
        {"Testschalter", K::CommandButton, "Testschalter", 960, 2040, 1095, 255, nullptr, 0, 3},
        {"Logo", K::PictureBox, "", 600, 120, 6195, 2655, nullptr, 0, -1},
        {"Copyright", K::Label, "Label1", 2835, 2625, 540, 210, "Arial", 8.25f, 2},
        {"Meldung", K::Label, "", 4680, 3600, 300, 195, nullptr, 0, 0},
    };
    // ASSERT stops the test before the loop if the counts differ, so expected[i] never runs past
    // the table.
    ASSERT_EQ(d.controls.size(), std::size(expected));
    std::set<int> tabs;
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const forms::ControlDesign& c = d.controls[i];
        const Expected& e = expected[i];
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.kind, e.kind) << e.name;
        EXPECT_EQ(c.text, e.text) << e.name;
        EXPECT_EQ(c.left, e.left) << e.name;
        EXPECT_EQ(c.top, e.top) << e.name;
        EXPECT_EQ(c.width, e.width) << e.name;
        EXPECT_EQ(c.height, e.height) << e.name;
        EXPECT_EQ(c.font.has_value(), e.font != nullptr) << e.name;
        if (c.font) {
            EXPECT_EQ(c.font->name, e.font);
            EXPECT_EQ(c.font->size_points, e.points);
            EXPECT_TRUE(c.font->bold);
        }
        EXPECT_EQ(c.tab_index, e.tab) << e.name;
        if (c.tab_index >= 0) {
            // set::insert reports false on a repeated index, which catches two controls sharing a
            // tab index.
            EXPECT_TRUE(tabs.insert(c.tab_index).second) << e.name;
        }
    }
    // The logo box is the picture's own 413 x 177 pixels at 15 twips per pixel.
    EXPECT_EQ(d.controls[3].width / 15, 413);
    // 6195 / 15 = 413 and 2655 / 15 = 177, both exact.
    EXPECT_EQ(d.controls[3].height / 15, 177);
}

TEST(HauptfensterDesign, AFreshWindowIsAsDesignedBeforeItsLoadEvent) {
    fakes::FakeProgram p;
    EXPECT_EQ(p.interval(), 60000);
    EXPECT_EQ(p.form.label("Meldung").caption(), "");
    EXPECT_EQ(p.form.label("Copyright").caption(), "Label1");
    EXPECT_EQ(p.form.label("Copyright").width(), 540);
}

}  // namespace
}  // namespace nm
