// The Qt forms toolkit and the Linux services, on Qt's offscreen platform (no display):
// the design as built, twips geometry, self-sizing labels, the timer, focus, the keys of
// the buttons, close requests, and the one guard around every event.
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/fatal.h"
#include "platform/qt/linux_system.h"
#include "platform/qt/qt_forms.h"
#include "window/hauptfenster_design.h"

namespace nm::qt {
namespace {

struct RecordingEvents : forms::FormEvents {
    std::vector<std::string> log;
    std::function<void()> on_load_action;
    void on_load() override {
        log.push_back("load");
        if (on_load_action) on_load_action();
    }
    void on_timer(std::string_view name) override { log.push_back("timer " + std::string(name)); }
    void on_click(std::string_view name) override { log.push_back("click " + std::string(name)); }
};

class QtFormTest : public ::testing::Test {
  protected:
    RecordingEvents events;
    QtForm form{window::hauptfenster_design(), events};

    template <class T>
    T* native(const char* name) {
        return form.widget()->findChild<T*>(name);
    }
    void show() {
        form.set_visible(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.widget()));
    }
};

TEST_F(QtFormTest, IsBuiltAsDesigned) {
    EXPECT_EQ(form.timer("Zeitgeber1").interval(), 60000);
    EXPECT_EQ(form.label("Meldung").caption(), "");
    EXPECT_EQ(form.label("Copyright").caption(), "Label1");
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(form.widget()->windowTitle(), "Zeitbegrenzung");
    EXPECT_TRUE(form.widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FLOAT_EQ(form.width(), 7740);
    EXPECT_FLOAT_EQ(form.height(), 4755);

    auto& in_ordnung = form.button("InOrdnung");
    EXPECT_FLOAT_EQ(in_ordnung.left(), 2160);
    EXPECT_FLOAT_EQ(in_ordnung.width(), 3480);
    EXPECT_EQ(native<QPushButton>("InOrdnung")->geometry(), QRect(144, 120, 232, 32));
    const QFont font = native<QPushButton>("InOrdnung")->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 15.75);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << "fonts-liberation missing?";
    EXPECT_DOUBLE_EQ(native<QLabel>("Copyright")->font().pointSizeF(), 8.25);

    // The logo at its own size, 413 x 177 pixels, with the silver background masked out.
    const QLabel* logo = native<QLabel>("Logo");
    EXPECT_EQ(logo->size(), QSize(413, 177));
    const QPixmap picture = logo->pixmap();
    EXPECT_EQ(picture.size(), QSize(413, 177));
    EXPECT_FALSE(picture.mask().isNull());

    // Tab order of the buttons by their tab positions; InOrdnung above Testschalter.
    EXPECT_EQ(native<QPushButton>("InOrdnung")->nextInFocusChain(),
              native<QPushButton>("Testschalter"));
    const auto children = form.widget()->children();
    EXPECT_GT(children.indexOf(native<QPushButton>("InOrdnung")),
              children.indexOf(native<QPushButton>("Testschalter")));
}

TEST_F(QtFormTest, GeometryReadsBackExactlyHalfTwipsIncluded) {
    auto& logo = form.picture_box("Logo");
    logo.set_left(2902.5f);
    logo.set_top(-120.5f);
    EXPECT_EQ(logo.left(), 2902.5f);
    EXPECT_EQ(logo.top(), -120.5f);
    EXPECT_EQ(native<QLabel>("Logo")->pos(), QPoint(194, -8));
}

TEST_F(QtFormTest, LabelsFitTheirWholeTextUntilCodeSetsASize) {
    auto& label = form.label("Meldung");
    label.set_font_name("Arial");
    label.set_font_bold(true);
    label.set_font_size(14);
    label.set_caption("Bitte den Computer ausschalten!");
    const float one_width = label.width();
    const float one_height = label.height();
    EXPECT_GT(one_width, 2000);
    EXPECT_GT(one_height, 200);

    const std::string text = "kurz\r\nBitte den Computer ausschalten!\r\nnoch eine";
    label.set_caption(text);
    EXPECT_EQ(label.caption(), text);
    EXPECT_EQ(native<QLabel>("Meldung")->text(),
              "kurz\nBitte den Computer ausschalten!\nnoch eine");
    EXPECT_EQ(label.width(), one_width) << "as wide as the widest line";
    EXPECT_NEAR(label.height(), 3 * one_height, 3 * 15) << "as high as all three lines";
    // The label shows every line: Qt's layout of the text fits the label's pixels.
    const QLabel* native_label = native<QLabel>("Meldung");
    EXPECT_GE(native_label->height(), native_label->sizeHint().height());

    label.set_width(9072);
    label.set_height(1134);
    EXPECT_EQ(label.width(), 9072);
    EXPECT_EQ(label.height(), 1134);
    label.set_font_size(8.25f);  // a font change fits it again
    EXPECT_LT(label.width(), one_width);
}

TEST_F(QtFormTest, TimerIntervalTakesEffectAtOnce) {
    auto& timer = form.timer("Zeitgeber1");
    QTest::qWait(50);
    timer.set_interval(50000);
    EXPECT_EQ(timer.interval(), 50000);
    timer.set_interval(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.log.size() >= 2; }, 2000));
    EXPECT_EQ(events.log.front(), "timer Zeitgeber1");
}

TEST_F(QtFormTest, ButtonFocusNeedsAShownWindow) {
    try {
        form.button("Testschalter").set_focus();
        FAIL() << "focus on a hidden button";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.kind(), FatalKind::Toolkit);
    }
    show();
    form.button("Testschalter").set_focus();
    EXPECT_EQ(form.widget()->focusWidget(), native<QPushButton>("Testschalter"));
}

TEST_F(QtFormTest, UnknownControlsAreToolkitErrors) {
    EXPECT_THROW(form.label("Nirgends"), FatalError);
    EXPECT_THROW(form.button("Meldung"), FatalError);  // a label, not a button
    EXPECT_THROW(form.timer("Zeitgeber2"), FatalError);
    EXPECT_THROW(form.set_window_state(7), FatalError);
}

TEST_F(QtFormTest, KeysOnTestschalterNeverReachInOrdnung) {
    show();
    form.widget()->activateWindow();
    form.button("Testschalter").set_focus();
    auto* testschalter = native<QPushButton>("Testschalter");
    QTest::keyClick(testschalter, Qt::Key_Return);
    QTest::keyClick(testschalter, Qt::Key_Enter);
    EXPECT_TRUE(events.log.empty());
    QTest::keyClick(testschalter, Qt::Key_Space);
    EXPECT_EQ(events.log, std::vector<std::string>{"click Testschalter"});
    QTest::mouseClick(native<QPushButton>("InOrdnung"), Qt::LeftButton);
    EXPECT_EQ(events.log.back(), "click InOrdnung");
}

TEST_F(QtFormTest, CloseRequestsAreIgnored) {
    show();
    EXPECT_FALSE(form.widget()->close());
    EXPECT_TRUE(form.visible());
}

TEST_F(QtFormTest, MaximisedCoversTheScreen) {
    show();
    form.set_window_state(forms::kMaximized);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.width(), screen.width() * 15);
    EXPECT_EQ(form.height(), screen.height() * 15);
}

TEST_F(QtFormTest, AFatalErrorStopsTheTimersShowsOneMessageAndEnds) {
    form.timer("Zeitgeber1").set_interval(1);
    int messages = 0;
    QString text;
    // Dismisses the modal message as a user would.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++messages;
            text = box->text();
            box->accept();
        }
    });
    closer.start(10);
    events.on_load_action = [] { throw FatalError(FatalKind::Overflow, "Ganzzahl\u00fcberlauf"); };
    form.load();
    EXPECT_TRUE(form.ended());
    EXPECT_EQ(form.exit_code(), kFatalExitCode);
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u00dcberlauf"))) << text.toStdString();

    // No tick ran during the message, and none runs after it; later events are ignored.
    QTest::qWait(30);
    native<QPushButton>("InOrdnung")->click();
    EXPECT_EQ(events.log, std::vector<std::string>{"load"});
}

TEST(LinuxLocale, FollowsTheDateFormatOfTheLocale) {
    struct Case {
        const char* radix;
        const char* d_fmt;
        LocaleFormat expected;
    };
    const Case cases[] = {
        {",", "%d.%m.%Y", {',', DateOrder::DMY, '.', true}},     // de_DE
        {".", "%m/%d/%Y", {'.', DateOrder::MDY, '/', true}},     // en_US
        {".", "%m/%d/%y", {'.', DateOrder::MDY, '/', true}},     // C
        {".", "%d/%m/%y", {'.', DateOrder::DMY, '/', true}},     // en_GB
        {",", "%Y-%m-%d", {',', DateOrder::YMD, '-', true}},     // sv_SE
        {".", "%F", {'.', DateOrder::YMD, '-', true}},           //
        {",", "%e.%m.%Y", {',', DateOrder::DMY, '.', false}},    // no leading zero on the day
        {",", "%-d.%-m.%Y", {',', DateOrder::DMY, '.', false}},  //
        {".", "", {'.', DateOrder::MDY, '/', true}},             // unusable: the C locale's
        {".", "%d %B %Y", {'.', DateOrder::MDY, '/', true}},     //
        {"\xd9\xab", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d", {'.', DateOrder::MDY, '/', true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d_fmt);
        const LocaleFormat got = locale_from_langinfo(c.radix, c.d_fmt);
        EXPECT_EQ(got.decimal_separator, c.expected.decimal_separator);
        EXPECT_EQ(got.date_order, c.expected.date_order);
        EXPECT_EQ(got.date_separator, c.expected.date_separator);
        EXPECT_EQ(got.date_leading_zeros, c.expected.date_leading_zeros);
    }
}

TEST(LinuxUserName, DeliveredWithItsZeroOrNotAtAll) {
    struct Case {
        std::string name;
        std::uint32_t capacity;
        std::uint32_t expected_length;
    };
    const Case cases[] = {
        {"max", 255, 4},
        {std::string(254, 'a'), 255, 255},  // fits exactly, the zero included
        {std::string(255, 'a'), 255, 0},    // no room for the zero
        {"", 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        std::string buffer(255, ' ');
        std::uint32_t length = c.capacity;
        deliver_user_name(c.name, buffer.data(), length);
        EXPECT_EQ(length, c.expected_length);
        if (length > 0) {
            EXPECT_EQ(buffer.substr(0, length - 1), c.name);
            EXPECT_EQ(buffer[length - 1], '\0');
        } else {
            EXPECT_EQ(buffer, std::string(255, ' '));
        }
    }
}

}  // namespace
}  // namespace nm::qt

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
