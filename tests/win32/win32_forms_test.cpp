// The Win32 forms toolkit with the real window design, in this process under Wine. It
// needs Wine's X11 driver: without a display the tests are skipped (the Windows test
// run provides one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/win32/win32_forms.h"
#include "window/hauptfenster_design.h"

namespace nm::win32 {
namespace {

// Keeps the events in the order they arrive; each timer tick also records GetTickCount, so a test
// can measure when the tick came.
struct Recorder : forms::FormEvents {
    std::vector<std::string> events;
    std::vector<DWORD> tick_times;
    void on_load() override { events.push_back("load"); }
    void on_timer(std::string_view name) override {
        events.push_back("timer " + std::string(name));
        tick_times.push_back(GetTickCount());
    }
    void on_click(std::string_view name) override {
        events.push_back("click " + std::string(name));
    }
};

// Runs the message loop as the program does, for a while or until done() holds.
template <class Done>
void pump(Win32Form& form, DWORD milliseconds, Done done) {
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps round between
    // the two readings.
    const DWORD start = GetTickCount();
    // done() is checked before every round, so the pump returns as soon as the awaited event has
    // been handled.
    while (!done() && GetTickCount() - start < milliseconds) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The form sees each message first; when it takes one, that message is neither
            // translated nor dispatched.
            if (form.pre_translate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until new input arrives or 10 ms pass, so the loop does not spin while it waits.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
// Runs the loop for the whole time given, with no early end.
void pump(Win32Form& form, DWORD milliseconds) {
    pump(form, milliseconds, [] { return false; });
}

// Without a display the test is skipped before any window is made; otherwise each test gets a
// newly built form that reports to events_.
class Win32Forms : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0) {
            GTEST_SKIP() << "no X display for Wine";
        }
        form_ = std::make_unique<Win32Form>(GetModuleHandleW(nullptr),
                                            window::hauptfenster_design(), events_);
    }

    // Declared before form_, so form_ is destroyed first and never outlives the recorder it was
    // given.
    Recorder events_;
    std::unique_ptr<Win32Form> form_;
};

TEST_F(Win32Forms, BuiltFromTheDesign) {
    Win32Form& form = *form_;
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(form.width(), 7740.0f);
    EXPECT_EQ(form.height(), 4755.0f);
    EXPECT_EQ(form.timer("Zeitgeber1").interval(), 60000);
    EXPECT_EQ(form.label("Copyright").caption(), "Label1");
    EXPECT_EQ(form.label("Meldung").caption(), "");
    EXPECT_EQ(form.label("Meldung").width(), 300.0f);  // the design's size until a change
    EXPECT_EQ(form.picture_box("Logo").width(), 6195.0f);
    EXPECT_EQ(form.picture_box("Logo").height(), 2655.0f);
    EXPECT_EQ(form.button("Testschalter").width(), 1095.0f);
    // A name not in the design throws FatalError, as does a name asked for as a control of the
    // wrong kind.
    EXPECT_THROW(form.label("Nichts"), FatalError);
    EXPECT_THROW(form.timer("InOrdnung"), FatalError);

    char caption[64] = {};
    GetWindowTextA(form.hwnd(), caption, sizeof(caption));
    EXPECT_STREQ(caption, "Zeitbegrenzung");
    // The window has neither a caption nor a sizing frame.
    EXPECT_EQ(GetWindowLongPtrW(form.hwnd(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_NE(SendMessageW(form.hwnd(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(form.hwnd(), WM_GETICON, ICON_SMALL, 0), 0);

    form.load();
    EXPECT_EQ(events_.events, std::vector<std::string>{"load"});
}

TEST_F(Win32Forms, LabelsSizeThemselvesToEveryLine) {
    forms::Label& label = form_->label("Copyright");
    label.set_caption("Kurz");
    const float one_line = label.height();
    const float short_width = label.width();
    EXPECT_GT(one_line, 0.0f);

    label.set_caption("Kurz\r\nEine deutlich l\xC3\xA4ngere Zeile\r\n\r\nEnde");
    // Four lines, one of them empty, give four times the height of one line.
    EXPECT_FLOAT_EQ(label.height(), 4 * one_line);
    EXPECT_GT(label.width(), 3 * short_width);

    // A size set by code holds until the text or the font changes.
    label.set_width(9072);
    label.set_height(1134);
    EXPECT_EQ(label.width(), 9072.0f);
    // A new font size drops the width and height set by code and sizes the label to its text
    // again.
    label.set_font_size(14);
    EXPECT_NE(label.width(), 9072.0f);
    EXPECT_GT(label.height(), 4 * one_line);

    // Positions keep their half twips.
    label.set_left(2902.5f);
    EXPECT_EQ(label.left(), 2902.5f);
    // A position out of range throws and leaves the old position as it was.
    EXPECT_THROW(label.set_left(1e30f), FatalError);
    EXPECT_EQ(label.left(), 2902.5f);
}

TEST_F(Win32Forms, FocusNeedsAVisibleWindow) {
    Win32Form& form = *form_;
    // Both the hidden form and its button refuse the focus.
    EXPECT_THROW(form.set_focus(), FatalError);
    EXPECT_THROW(form.button("Testschalter").set_focus(), FatalError);

    form.set_visible(true);
    form.set_focus();
    EXPECT_EQ(GetFocus(), form.hwnd());
    form.button("Testschalter").set_focus();
    EXPECT_NE(GetFocus(), form.hwnd());
    char text[32] = {};
    // The focused child's window text is the button's name.
    GetWindowTextA(GetFocus(), text, sizeof(text));
    EXPECT_STREQ(text, "Testschalter");
}

TEST_F(Win32Forms, EnterOnTestschalterClicksNothingAndCloseRequestsAreIgnored) {
    Win32Form& form = *form_;
    form.set_visible(true);
    form.set_window_state(forms::kMaximized);
    form.button("Testschalter").set_focus();
    const HWND button = GetFocus();

    // lParam 1 is a repeat count of 1; 0xC0000001 adds the bits that mark a key being released
    // that was down.
    PostMessageW(button, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(button, WM_KEYUP, VK_RETURN, 0xC0000001);
    pump(form, 200);
    EXPECT_TRUE(events_.events.empty());

    // Space is the button's own click, which has no handler in the window.
    PostMessageW(button, WM_KEYDOWN, VK_SPACE, 1);
    PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
    // Waits at most 500 ms, but returns at the first recorded event.
    pump(form, 500, [&] { return !events_.events.empty(); });
    EXPECT_EQ(events_.events, std::vector<std::string>{"click Testschalter"});

    // Both ways of asking the window to close are sent; afterwards it must still exist and be
    // visible.
    SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
    SendMessageW(form.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    pump(form, 100);
    EXPECT_TRUE(IsWindow(form.hwnd()));
    EXPECT_TRUE(form.visible());
}

TEST_F(Win32Forms, SettingTheIntervalRestartsTheCountdown) {
    Win32Form& form = *form_;
    forms::Timer& timer = form.timer("Zeitgeber1");
    // Set once, then again 250 ms later: were the countdown not restarted, the tick would come
    // about 150 ms after the second call instead of 400.
    timer.set_interval(400);
    pump(form, 250);
    const DWORD restarted = GetTickCount();
    timer.set_interval(400);
    // Stops at the first tick, so only one event is expected.
    pump(form, 3000, [&] { return !events_.tick_times.empty(); });
    ASSERT_EQ(events_.events.size(), 1u);
    EXPECT_EQ(events_.events[0], "timer Zeitgeber1");
    // Not before a whole new period (timer granularity allowed for).
    EXPECT_GE(events_.tick_times[0] - restarted, 380u);
    EXPECT_EQ(timer.interval(), 400);
}

}  // namespace
}  // namespace nm::win32
