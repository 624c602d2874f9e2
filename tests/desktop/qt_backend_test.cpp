// The Qt forms toolkit and the Linux services, on Qt's offscreen platform (no display):
// the design as built, twips geometry, self-sizing labels, the compiled-in pictures, the
// timer, focus, the keys of the buttons, close requests, and the one guard around every
// event.
#include <QApplication>
#include <QFile>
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
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/qt/asset_images.h"
#include "platform/qt/linux_system.h"
#include "platform/qt/qt_forms.h"
#include "window/hauptfenster_design.h"

namespace nm::qt {
namespace {

// Tests the Qt forms toolkit and the Linux helpers on Qt's offscreen platform. Each QtFormTest
// gets a fresh QtForm built from the main window's design, with a RecordingEvents sink. A test
// drives the form through the toolkit's twips accessors, then checks the matching Qt widgets,
// found by object name, and the log of events the form delivered. Twips map to pixels at 15 per
// pixel throughout, so 2160 twips is 144 pixels. Standalone tests decode the compiled-in pictures,
// feed damaged copies to the decoders, turn langinfo formats into LocaleFormat and copy user names
// into fixed buffers, all under the one QApplication that main creates.
struct RecordingEvents : forms::FormEvents {
    std::vector<std::string> log;
    // Runs after "load" is logged, so a test can make on_load throw and still see the call
    // recorded.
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
    // Declared before form so that it is built first and outlives the form that calls into it.
    RecordingEvents events;
    QtForm form{window::hauptfenster_design(), events};

    template <class T>
    T* native(const char* name) {
        return form.widget()->findChild<T*>(name);
    }
    void show() {
        // Asserts the window really reached the screen, so focus and geometry checks after it act
        // on a shown window.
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
    // The design's twips divided by 15: 2160 to 144 and 3480 to 232.
    EXPECT_EQ(native<QPushButton>("InOrdnung")->geometry(), QRect(144, 120, 232, 32));
    const QFont font = native<QPushButton>("InOrdnung")->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 15.75);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << "fonts-liberation missing?";
    EXPECT_DOUBLE_EQ(native<QLabel>("Copyright")->font().pointSizeF(), 8.25);

    // The logo at its own size, 413 x 177 pixels, drawn with the silver background left
    // out: the corner, silver in the file, shows the window's dark blue; the middle of the
    // "B" is white.
    QWidget* logo = native<QWidget>("Logo");
    EXPECT_EQ(logo->size(), QSize(413, 177));
    const QImage drawn = logo->grab().toImage();
    // The corner pixels must be the window colour, which shows that the logo's silver was drawn
    // transparent rather than painted.
    EXPECT_EQ(drawn.pixel(0, 0), qRgb(1, 0, 66));
    EXPECT_EQ(drawn.pixel(412, 176), qRgb(1, 0, 66));
    EXPECT_EQ(drawn.pixel(76, 88), qRgb(255, 255, 255));
    EXPECT_EQ(form.widget()->windowIcon().availableSizes(),
              (QList<QSize>{QSize(32, 32), QSize(16, 16)}));

    // Tab order of the buttons by their tab positions; InOrdnung above Testschalter.
    EXPECT_EQ(native<QPushButton>("InOrdnung")->nextInFocusChain(),
              native<QPushButton>("Testschalter"));
    // Qt stacks later siblings above earlier ones, so InOrdnung coming later in children() means
    // it lies on top of Testschalter.
    const auto children = form.widget()->children();
    EXPECT_GT(children.indexOf(native<QPushButton>("InOrdnung")),
              children.indexOf(native<QPushButton>("Testschalter")));
}

TEST_F(QtFormTest, GeometryReadsBackExactlyHalfTwipsIncluded) {
    auto& logo = form.picture_box("Logo");
    // Half twips are kept exactly on read-back, while the widget is placed at the rounded pixel:
    // 2902.5 / 15 = 193.5 gives 194, and -120.5 / 15 = -8.03 gives -8.
    logo.set_left(2902.5f);
    logo.set_top(-120.5f);
    EXPECT_EQ(logo.left(), 2902.5f);
    EXPECT_EQ(logo.top(), -120.5f);
    EXPECT_EQ(native<QWidget>("Logo")->pos(), QPoint(194, -8));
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

    // CRLF line breaks are kept in caption() but reach QLabel as plain newlines.
    const std::string text = "kurz\r\nBitte den Computer ausschalten!\r\nnoch eine";
    label.set_caption(text);
    EXPECT_EQ(label.caption(), text);
    EXPECT_EQ(native<QLabel>("Meldung")->text(),
              "kurz\nBitte den Computer ausschalten!\nnoch eine");
    EXPECT_EQ(label.width(), one_width) << "as wide as the widest line";
    // Three lines should be about three times one line's height, within 15 twips (one pixel) per
    // line.
    EXPECT_NEAR(label.height(), 3 * one_height, 3 * 15) << "as high as all three lines";
    // The label shows every line: Qt's layout of the text fits the label's pixels.
    const QLabel* native_label = native<QLabel>("Meldung");
    EXPECT_GE(native_label->height(), native_label->sizeHint().height());

    // An explicit size from code ends the self-sizing until the next font change, as the
    // set_font_size step below shows.
    label.set_width(9072);
    label.set_height(1134);
    EXPECT_EQ(label.width(), 9072);
    EXPECT_EQ(label.height(), 1134);
    label.set_font_size(8.25f);  // a font change fits it again
    EXPECT_LT(label.width(), one_width);
}

// While the window is hidden a label measures its text only when its geometry is used:
// the same steps must end in the same geometry as when it is read after every step.
TEST_F(QtFormTest, LabelsMeasuredLateEndWhereLabelsMeasuredAtOnceEnd) {
    using Step = std::function<void(forms::Label&)>;
    // Steps applied to two labels in lock step; left and top depend on width and height read at
    // that moment, so they pick up any measurement still owed.
    const std::vector<Step> steps = {
        // The time-over screen's order: a size set right after a change of font.
        [](forms::Label& l) { l.set_font_name("Arial"); },
        [](forms::Label& l) { l.set_font_bold(true); },
        [](forms::Label& l) { l.set_font_size(14); },
        [](forms::Label& l) { l.set_width(9072); },
        [](forms::Label& l) { l.set_height(1134); },
        [](forms::Label& l) { l.set_left(7200 - l.width() / 2); },
        [](forms::Label& l) { l.set_top(6000 - l.height() / 2); },
        [](forms::Label& l) { l.set_caption("Deine Spielzeit ist abgelaufen!"); },
        [](forms::Label& l) { l.set_caption(l.caption() + "\r\nBitte den Computer ausschalten!"); },
        // Two changes in a row, then a width and the next text.
        [](forms::Label& l) { l.set_font_size(8.25f); },
        [](forms::Label& l) { l.set_caption("kurz"); },
        [](forms::Label& l) { l.set_width(3000); },
        [](forms::Label& l) { l.set_caption("ein wenig l\u00e4nger"); },
    };
    RecordingEvents other_events;
    QtForm other(window::hauptfenster_design(), other_events);
    forms::Label& at_once = other.label("Meldung");
    forms::Label& late = form.label("Meldung");
    // at_once has its geometry read after every step, which forces a measurement each time; late
    // is read only at the checks, so font and caption changes pile up unmeasured in between.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i](at_once);
        const float left = at_once.left(), top = at_once.top();
        const float width = at_once.width(), height = at_once.height();
        steps[i](late);
        // Step 3 sets the width, so left is still unchanged at this point and reading it must
        // reflect the text measured after steps 0 to 2.
        if (i == 3) {
            EXPECT_NE(late.left(), 4680) << "the centre moved with the measured text";
        }
        // Every few steps only, so that several changes stay pending in between.
        if (i % 4 == 3 || i + 1 == steps.size()) {
            EXPECT_EQ(late.left(), left);
            EXPECT_EQ(late.top(), top);
            EXPECT_EQ(late.width(), width);
            EXPECT_EQ(late.height(), height);
        }
    }
}

// A text set while hidden is measured before the shown window is drawn, read or not.
TEST_F(QtFormTest, ShowingTheWindowSizesLabelsChangedWhileHidden) {
    const std::string text = "Zeitbegrenzung\r\nVersion 1.01.0005\r\n\r\nNubrix";
    RecordingEvents other_events;
    QtForm other(window::hauptfenster_design(), other_events);
    other.label("Copyright").set_caption(text);
    // Reading the width forces other's label to measure now; form's label is never read before it
    // is shown.
    other.label("Copyright").width();
    form.label("Copyright").set_caption(text);
    show();
    // Lets any measuring or layout that the showing queued run before the geometries are compared.
    QTest::qWait(20);
    const QLabel* shown = native<QLabel>("Copyright");
    EXPECT_EQ(shown->geometry(), other.widget()->findChild<QLabel*>("Copyright")->geometry());
    EXPECT_GE(shown->height(), shown->sizeHint().height());
}

// Getting ready ahead of a showing (fonts, drawing) leaves the window hidden and its
// controls where a form that was not prepared puts them.
TEST_F(QtFormTest, PreparingAShowingAheadChangesNothingVisible) {
    const std::string text = "Zeitbegrenzung\r\nVersion 1.01.0005\r\n\r\nNubrix";
    RecordingEvents other_events;
    QtForm other(window::hauptfenster_design(), other_events);
    for (QtForm* f : {&form, &other}) f->label("Copyright").set_caption(text);
    // Called twice to check that a repeated preparation neither shows the window nor moves
    // anything.
    form.prepare_showing();
    form.prepare_showing();
    QTest::qWait(20);
    EXPECT_FALSE(form.visible());
    EXPECT_FALSE(form.widget()->isVisible());
    for (const char* name : {"Copyright", "Meldung"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(form.label(name).left(), other.label(name).left());
        EXPECT_EQ(form.label(name).width(), other.label(name).width());
        EXPECT_EQ(form.label(name).height(), other.label(name).height());
    }
    show();
    // Controls that prepare_showing never touched are compared too, so no side effect on them goes
    // unnoticed.
    for (const char* name : {"Copyright", "Meldung", "InOrdnung", "Testschalter", "Logo"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(native<QWidget>(name)->geometry(),
                  other.widget()->findChild<QWidget*>(name)->geometry());
    }
}

TEST(AssetPictures, DecodeToTheirSizesWithTheBackgroundsTransparent) {
    const QImage logo = asset_picture("logo").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(logo.size(), QSize(413, 177));
    // Every pixel must be either fully transparent or fully opaque and not silver; the count of
    // transparent ones must equal the count checked against the file.
    int transparent = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb pixel = logo.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                ++transparent;
            } else {
                EXPECT_EQ(qAlpha(pixel), 255);
                EXPECT_NE(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), qRgb(192, 192, 192));
            }
        }
    }
    EXPECT_EQ(transparent, 49102) << "every silver pixel of the file";  // counted with Pillow
    // The bottom row of the file is the picture's last row.
    EXPECT_EQ(logo.pixel(76, 88), qRgb(255, 255, 255));
    // The bottom-right pixel lies in the silver background and so must be transparent.
    EXPECT_EQ(qAlpha(logo.pixel(412, 176)), 0);

    QFile ico(":/stopwatch.ico");
    ASSERT_TRUE(ico.open(QIODevice::ReadOnly));
    const std::vector<QImage> icons = decode_ico(ico.readAll(), "stopwatch.ico");
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].size(), QSize(32, 32));
    EXPECT_EQ(icons[1].size(), QSize(16, 16));
    // Pixels as Pillow reads them; the top rows come last in the file.
    for (const QImage& icon : icons) {
        // Row height - 1 is the bottom-left corner, which the icon's mask leaves transparent.
        EXPECT_EQ(qAlpha(icon.pixel(0, icon.height() - 1)), 0) << "masked corner";
    }
    EXPECT_EQ(icons[0].pixel(16, 16), qRgb(255, 255, 255));
    EXPECT_EQ(icons[0].pixel(16, 1), qRgb(192, 192, 192));
    EXPECT_EQ(icons[1].pixel(8, 8), qRgb(0, 0, 0));
    EXPECT_EQ(icons[1].pixel(2, 1), qRgb(0, 0, 0));
    EXPECT_EQ(icons[1].pixel(3, 2), qRgb(192, 192, 192));
    // Unknown asset names give null images rather than errors.
    EXPECT_TRUE(asset_icon("nirgends").isNull());
    EXPECT_TRUE(asset_picture("nirgends").isNull());
}

TEST(AssetPictures, DamagedFilesAreToolkitErrors) {
    QFile bmp_file(":/logo.bmp");
    QFile ico_file(":/stopwatch.ico");
    ASSERT_TRUE(bmp_file.open(QIODevice::ReadOnly) && ico_file.open(QIODevice::ReadOnly));
    const QByteArray bmp = bmp_file.readAll();
    const QByteArray ico = ico_file.readAll();
    // Returns a copy with one byte changed; the originals stay intact for the next cases.
    auto patched = [](QByteArray bytes, int at, char value) {
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        bool is_bmp;
    };
    // Each case breaks a file in one way named by its text: truncation, a one-byte header change,
    // or the other format's bytes.
    const Case cases[] = {
        {"bmp cut short", bmp.left(bmp.size() - 1), true},
        {"bmp header only", bmp.left(20), true},
        {"bmp 4 bits", patched(bmp, 28, 4), true},
        {"bmp compressed", patched(bmp, 30, 1), true},
        {"bmp index beyond 16 colours", patched(bmp, 46, 16), true},
        {"not a bmp", ico, true},
        {"ico cut short", ico.left(ico.size() - 1), false},
        {"ico 8 bits", patched(ico, 38 + 14, 8), false},  // the first image at 38
        {"ico size mismatch", patched(ico, 6, 16), false},
        {"ico palette beyond 16", patched(ico, 38 + 32, 17), false},
        {"not an ico", bmp, false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            if (c.is_bmp) {
                // Both decoders must reject every case with a Toolkit FatalError whose detail
                // names the file given, "x.bmp" or "x.ico"; a successful decode fails the case.
                decode_bmp(c.bytes, "x.bmp");
            } else {
                decode_ico(c.bytes, "x.ico");
            }
            ADD_FAILURE() << "decoded";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), FatalKind::Toolkit);
            EXPECT_NE(error.detail().find("x."), std::string::npos) << error.detail();
        }
    }
}

TEST_F(QtFormTest, TimerIntervalTakesEffectAtOnce) {
    auto& timer = form.timer("Zeitgeber1");
    // Under the design's 60000 ms interval no tick comes during this wait, and none is logged.
    QTest::qWait(50);
    timer.set_interval(50000);
    EXPECT_EQ(timer.interval(), 50000);
    // At least two ticks within two seconds shows that 20 ms replaced the pending interval at once
    // instead of after it expired; the first entry being a tick also shows load() was never
    // called.
    timer.set_interval(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.log.size() >= 2; }, 2000));
    EXPECT_EQ(events.log.front(), "timer Zeitgeber1");
}

TEST_F(QtFormTest, ButtonFocusNeedsAShownWindow) {
    try {
        // A hidden window cannot take focus, and the toolkit reports this as a Toolkit error
        // instead of doing nothing.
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
    // 7 is outside the window states the toolkit accepts.
    EXPECT_THROW(form.set_window_state(7), FatalError);
}

TEST_F(QtFormTest, KeysOnTestschalterNeverReachInOrdnung) {
    show();
    form.widget()->activateWindow();
    form.button("Testschalter").set_focus();
    auto* testschalter = native<QPushButton>("Testschalter");
    // Return and Enter must not press Testschalter; only Space clicks it.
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
    // close() returns false when the close event is ignored, and the form stays visible.
    EXPECT_FALSE(form.widget()->close());
    EXPECT_TRUE(form.visible());
}

TEST_F(QtFormTest, MaximisedCoversTheScreen) {
    show();
    form.set_window_state(forms::kMaximized);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Width and height in twips, 15 per screen pixel.
    EXPECT_EQ(form.width(), screen.width() * 15);
    EXPECT_EQ(form.height(), screen.height() * 15);
}

TEST_F(QtFormTest, AFatalErrorStopsTheTimersShowsOneMessageAndEnds) {
    // A 1 ms timer would log ticks right away if the error handling left timers running.
    form.timer("Zeitgeber1").set_interval(1);
    int messages = 0;
    QString text;
    // Dismisses the modal message as a user would.
    QTimer closer;
    // Polls every 10 ms for a modal message box and accepts it; without this, the modal message
    // raised inside load() would wait for a user and the test would hang.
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
    // kFatalExitCode is what the form reports after the message, not the code of the FatalError's
    // kind.
    EXPECT_EQ(form.exit_code(), kFatalExitCode);
    EXPECT_EQ(messages, 1);
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u00dcberlauf"))) << text.toStdString();

    // No tick ran during the message, and none runs after it; later events are ignored.
    QTest::qWait(30);
    native<QPushButton>("InOrdnung")->click();
    // Only "load" in the log: neither the 1 ms timer nor the later click reached the events.
    EXPECT_EQ(events.log, std::vector<std::string>{"load"});
}

TEST(LinuxLocale, FollowsTheDateFormatOfTheLocale) {
    struct Case {
        const char* radix;
        const char* d_fmt;
        LocaleFormat expected;
    };
    // Builds the expected format; the last field, the date words, is left empty for purely numeric
    // formats.
    const auto numeric = [](char decimal, DateOrder order, char separator, bool zeros,
                            bool two_digit_year) {
        return LocaleFormat{decimal, order, separator, zeros, two_digit_year, {}};
    };
    const auto words = [&](DateWords w) {
        // Formats with date words expect YMD order, '/' as separator and four-digit years, with
        // '.' as decimal.
        LocaleFormat locale = numeric('.', DateOrder::YMD, '/', true, false);
        locale.date_words = std::move(w);
        return locale;
    };
    // The expected separator falls back to '/' when the format has words or names between fields;
    // %e and %-d mean no leading zeros; an empty format gives the C locale's two-digit MDY.
    const Case cases[] = {
        {",", "%d.%m.%Y", numeric(',', DateOrder::DMY, '.', true, false)},     // de_DE
        {".", "%m/%d/%Y", numeric('.', DateOrder::MDY, '/', true, false)},     // en_US
        {".", "%m/%d/%y", numeric('.', DateOrder::MDY, '/', true, true)},      // C
        {".", "%d/%m/%y", numeric('.', DateOrder::DMY, '/', true, true)},      // en_GB
        {",", "%Y-%m-%d", numeric(',', DateOrder::YMD, '-', true, false)},     // sv_SE
        {".", "%F", numeric('.', DateOrder::YMD, '-', true, false)},           //
        {",", "%e.%m.%Y", numeric(',', DateOrder::DMY, '.', false, false)},    // no leading zero
        {",", "%-d.%-m.%Y", numeric(',', DateOrder::DMY, '.', false, false)},  //
        {".", "", numeric('.', DateOrder::MDY, '/', true, true)},              // unusable: C's
        {".", "%d %B %Y", numeric('.', DateOrder::DMY, '/', true, false)},     // month name
        {".", "%A %d %b %Y", numeric('.', DateOrder::DMY, '/', true, false)},  // weekday
        {".", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5",                    // ja_JP, zh_CN
         words({"", "\xe5\xb9\xb4", "\xe6\x9c\x88", "\xe6\x97\xa5"})},
        {".", "%Y\xeb\x85\x84 %m\xec\x9b\x94 %d\xec\x9d\xbc",  // ko_KR
         words({"", "\xeb\x85\x84 ", "\xec\x9b\x94 ", "\xec\x9d\xbc"})},
        {"\xd9\xab", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5 %A",  // and a weekday
         numeric('.', DateOrder::YMD, '/', true, false)},
        {",", "%d.%m.%Y.",
         [] {  // hr_HR
             // The trailing '.' after the year makes this a format with date words, where the
             // fourth word is the dot after the year.
             LocaleFormat l{',', DateOrder::DMY, '.', true, false, {}};
             l.date_words = DateWords{"", ".", ".", "."};
             return l;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d_fmt);
        EXPECT_EQ(locale_from_langinfo(c.radix, c.d_fmt), c.expected);
    }
}

TEST(LinuxUserName, DeliveredWithItsZeroOrNotAtAll) {
    struct Case {
        std::string name;
        std::uint32_t capacity;
        std::uint32_t expected_length;
    };
    // The length goes in as the buffer's capacity and comes out as characters written plus the
    // terminating zero, or 0 when name and zero do not fit.
    const Case cases[] = {
        {"max", 255, 4},
        {std::string(254, 'a'), 255, 255},  // fits exactly, the zero included
        {std::string(255, 'a'), 255, 0},    // no room for the zero
        {"", 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        // Filled with spaces so that a case expected to write nothing can show the buffer
        // untouched.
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
    // Must be set before QApplication exists, because the platform plugin is chosen when it is
    // built.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Keeps the shared application from quitting when a test's window closes while later tests
    // still need it.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
