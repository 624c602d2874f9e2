/*
 * Tests ZeitAbgelaufen, which brings up the time-over screen, through a FakeProgram whose desk log
 * records each toolkit call as a string. The fixture loads the form from a usage file and then
 * empties the log. The tests check control positions against the window size, the order of the
 * logged steps, repeated calls, other screen sizes and dot densities, faults that stop the step
 * midway, and what the two buttons do when clicked.
 */
#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "tests/fakes/fake_program.h"

namespace nm {
namespace {

using fakes::FakeProgram;

class ZeitAbgelaufenTest : public ::testing::Test {
  protected:
    // Whatever load() logs is cleared, so contains and index_of in the tests see only the calls
    // made by the test's own ZeitAbgelaufen.
    ZeitAbgelaufenTest() {
        p.system().usage_file() = "[Nu-Morvane]\nMax genehmigt=30\n";
        p.form.load();
        p.desk.log.calls.clear();
    }
    FakeProgram p;
    forms::Control& control(const std::string& name) {
        if (name == "Logo") return p.form.picture_box(name);
        if (name == "Meldung" || name == "Copyright") return p.form.label(name);
        return p.form.button(name);
    }
};

TEST_F(ZeitAbgelaufenTest, LaysOutTheScreenOnAMaximisedWindow) {
    p.hauptfenster.ZeitAbgelaufen();
    // The expected positions below hold only for a 12000 x 9000 form, so the test stops here if
    // the maximised size differs.
    ASSERT_EQ(p.form.width(), 12000);
    ASSERT_EQ(p.form.height(), 9000);
    const forms::Label& copyright = p.form.label("Copyright");
    const struct {
        const char* name;
        float left, top;
    } expected[] = {
        {"Logo", 2902.5f, 120},
        {"Meldung", 1464, 3933},
        {"InOrdnung", 4260, 4740},
        {"Testschalter", 5452.5f, 4755},
        {"Copyright", 6000 - copyright.width() / 2, 4500 + copyright.height() / 2},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(control(e.name).left(), e.left) << e.name;
        EXPECT_EQ(control(e.name).top(), e.top) << e.name;
    }
    EXPECT_EQ(p.form.label("Meldung").caption(),
              "Deine Spielzeit ist abgelaufen!\r\nBitte den Computer ausschalten!");
    const fakes::FakeLabel& meldung = p.form.fake_label("Meldung");
    EXPECT_EQ(meldung.font.name, "Arial");
    EXPECT_TRUE(meldung.font.bold);
    EXPECT_EQ(meldung.font.size_points, 14);
    EXPECT_EQ(p.form.window_state(), forms::kMaximized);
    EXPECT_EQ(p.form.focused, "Testschalter");
    // 12000 x 9000 twips at 15 twips per pixel.
    EXPECT_TRUE(p.desk.log.contains("topmost 18193 0 0 800 600"));
}

// index_of gives each call's place in the log, and each place must exceed the previous one. This
// checks only the relative order, so other calls may come between the listed ones. The last check
// also rules out any call after the button gets focus.
TEST_F(ZeitAbgelaufenTest, StepsRunInOrder) {
    p.hauptfenster.ZeitAbgelaufen();
    const char* const order[] = {"keys %{TAB} wait",  "beep",       "show",
                                 "state 2",           "form.focus", "topmost",
                                 "Testschalter.focus"};
    int previous = -1;
    for (const char* call : order) {
        const int at = p.desk.log.index_of(call);
        EXPECT_GT(at, previous) << call;
        previous = at;
    }
    EXPECT_EQ(p.desk.log.calls.back(), "Testschalter.focus");
}

// A second call must not add the message again, so the caption keeps its two lines, while the beep
// and the form focus happen once per call.
TEST_F(ZeitAbgelaufenTest, RepeatedCallsKeepTwoLinesAndRepeatEveryStep) {
    p.hauptfenster.ZeitAbgelaufen();
    p.hauptfenster.ZeitAbgelaufen();
    EXPECT_EQ(p.form.label("Meldung").caption(),
              "Deine Spielzeit ist abgelaufen!\r\nBitte den Computer ausschalten!");
    int beeps = 0, window_focus = 0;
    for (const std::string& call : p.desk.log.calls) {
        beeps += call == "beep";
        window_focus += call == "form.focus";
    }
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(window_focus, 2);
}

TEST_F(ZeitAbgelaufenTest, PlacesByTheWindowSizeWhateverItIs) {
    struct Case {
        float width, height;
        double twips;
        const char* topmost;
        float meldung_left;
    };
    // Meldung's left is (width - 9072) / 2: (12000 - 9072) / 2 = 1464 in the first test and (6000
    // - 9072) / 2 = -1536 here, so a narrow screen gives a negative left. The topmost size is the
    // width and height divided by the twips per pixel, for example 4000 / 15 = 266.67, which gives
    // 267.
    const Case cases[] = {
        {6000, 4000, 15, "topmost 18193 0 0 400 267", -1536},        // narrower than 9072
        {7747.5f, 4755, 15, "topmost 18193 0 0 516 317", -662.25f},  // 516.5 rounds to even
        {19200, 14400, 12, "topmost 18193 0 0 1600 1200", 5064},     // 120 dots per inch
    };
    for (const Case& c : cases) {
        // Each case gets a fresh program, so neither the log nor the layout of an earlier case can
        // satisfy its checks.
        FakeProgram fresh;
        fresh.form.load();
        fresh.form.screen_width = c.width;
        fresh.form.screen_height = c.height;
        fresh.desk.screen.twips_x = fresh.desk.screen.twips_y = c.twips;
        fresh.hauptfenster.ZeitAbgelaufen();
        EXPECT_TRUE(fresh.desk.log.contains(c.topmost)) << c.width;
        EXPECT_EQ(fresh.form.label("Meldung").left(), c.meldung_left) << c.width;
        // Testschalter always lies within InOrdnung.
        forms::CommandButton& in_ordnung = fresh.form.button("InOrdnung");
        forms::CommandButton& test = fresh.form.button("Testschalter");
        EXPECT_GE(test.left(), in_ordnung.left());
        EXPECT_LE(test.left() + test.width(), in_ordnung.left() + in_ordnung.width());
        EXPECT_EQ(test.top(), in_ordnung.top() + 15);
        EXPECT_LE(test.top() + test.height(), in_ordnung.top() + in_ordnung.height());
    }
}

// A twips-per-pixel of zero ends the step with a FloatingPoint fatal error. The checks after the
// catch show that showing, maximising and form focus had already taken effect, while the layout
// had not run and the caption had not been set.
TEST_F(ZeitAbgelaufenTest, FaultsAreFatalAndLeaveEarlierStepsInEffect) {
    p.desk.screen.twips_x = 0;
    try {
        p.hauptfenster.ZeitAbgelaufen();
        ADD_FAILURE() << "no fault";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.kind(), FatalKind::FloatingPoint);
    }
    EXPECT_TRUE(p.form.visible());
    EXPECT_EQ(p.form.window_state(), forms::kMaximized);
    EXPECT_EQ(p.form.focused, "form");
    EXPECT_EQ(p.form.picture_box("Logo").left(), 600) << "the layout did not run";
    EXPECT_EQ(p.form.label("Meldung").caption(), "");

    FakeProgram focus;
    focus.form.load();
    // fail_focus makes a focus call fail, and that failure must surface as a Toolkit fatal error.
    focus.form.fail_focus = true;
    try {
        focus.hauptfenster.ZeitAbgelaufen();
        ADD_FAILURE() << "no fault";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.kind(), FatalKind::Toolkit);
    }
}

// Clicking Testschalter leaves the form showing. Clicking InOrdnung hides it without restoring the
// window, moving controls, changing the interval or touching the count.
TEST_F(ZeitAbgelaufenTest, TheButtonOnlyHidesAndTestschalterDoesNothing) {
    p.hauptfenster.ZeitAbgelaufen();
    const float left = p.form.button("InOrdnung").left();
    p.hauptfenster.on_click("Testschalter");
    EXPECT_TRUE(p.form.visible());
    p.hauptfenster.on_click("InOrdnung");
    EXPECT_FALSE(p.form.visible());
    EXPECT_EQ(p.form.window_state(), forms::kMaximized);
    EXPECT_EQ(p.form.button("InOrdnung").left(), left);
    EXPECT_EQ(p.interval(), 60000);
    EXPECT_EQ(p.usage().Dauer, 0);
}

}  // namespace
}  // namespace nm
