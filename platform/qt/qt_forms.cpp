#include "platform/qt/qt_forms.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "app_info.h"
#include "platform/qt/asset_images.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/screen_covers.h"
#include "platform/qt/wayland_overlay.h"
#include "platform/qt/x11_support.h"

namespace nm::qt {

namespace {

using forms::Twips;

// Pixels of a twips length on one axis, for placing a native widget. Absurd values are
// clamped rather than converted, so no cast overflows.
int to_pixels(Twips twips, double per_pixel) {
    const double pixels = std::clamp(static_cast<double>(twips) / per_pixel, -1.0e6, 1.0e6);
    return static_cast<int>(std::lround(pixels));
}

QString display_text(std::string_view text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar('\r'), QChar('\n'));
    return result;
}

QFont design_font(const forms::Font& font) {
    QFont result(QString::fromStdString(font.name));
    result.setPointSizeF(font.size_points);
    result.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    result.setItalic(false);
    result.setUnderline(false);
    result.setStrikeOut(false);
    return result;
}

QColor to_qcolor(const forms::Rgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

[[noreturn]] void toolkit_error(const std::string& detail) {
    throw FatalError(FatalKind::Toolkit, detail);
}

// Geometry in twips, read back exactly as set; the native widget follows in pixels.
template <class Base>
class Placed : public Base {
  public:
    Placed(QWidget* widget, const TwipsScale& scale, const forms::ControlDesign& design)
        : widget_(widget),
          scale_(scale),
          left_(design.left),
          top_(design.top),
          width_(design.width),
          height_(design.height) {
        place();
    }

    Twips left() const override { return left_; }
    Twips top() const override { return top_; }
    Twips width() const override { return width_; }
    Twips height() const override { return height_; }
    void set_left(Twips value) override {
        left_ = value;
        place();
    }
    void set_top(Twips value) override {
        top_ = value;
        place();
    }
    void set_width(Twips value) override {
        width_ = value;
        place();
    }
    void set_height(Twips value) override {
        height_ = value;
        place();
    }

  protected:
    void place() const {
        const int x = to_pixels(left_, scale_.x);
        const int y = to_pixels(top_, scale_.y);
        const int w = std::max(0, to_pixels(width_, scale_.x));
        const int h = std::max(0, to_pixels(height_, scale_.y));
        widget_->setGeometry(x, y, w, h);
    }

    QWidget* widget_;
    TwipsScale scale_;
    // Mutable: a label settles its size from its text when the size is first read.
    mutable Twips left_, top_, width_, height_;
};

// Each line centred; the label's own edges are its text's.
constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop;
// How long after mapping the window manager has surely placed the screen (milliseconds).
constexpr int kRefitDelay = 500;

// Measuring text loads the fonts (fontconfig, FreeType, HarfBuzz): megabytes that a
// program hidden nearly all its life need not carry. So while the window is not on the
// screen a change of text or font only marks the size as pending; it is measured when
// anything reads or sets the label's geometry, or before the shown window is painted
// (start-up shows the window for a moment but never paints it). The result is the same
// as measuring at once: the size depends only on the last text and font, and the
// horizontal centre stays where the last size set or measured put it. The time-over
// screen sets the message's font name, weight and size in turn before the window goes
// on the screen: only the last font is measured (each font costs a search through every
// installed font).
class QtLabel : public Placed<forms::Label> {
  public:
    QtLabel(QLabel* label, const TwipsScale& scale, const forms::ControlDesign& design)
        : Placed(label, scale, design), label_(label), caption_(design.text) {
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(false);
        label_->setAlignment(Qt::Alignment(kTextFlags));
        label_->setText(display_text(caption_));
        // The design size holds until the first change of text or font.
    }

    Twips left() const override {
        settle();
        return left_;
    }
    Twips top() const override {
        settle();
        return top_;
    }
    Twips width() const override {
        settle();
        return width_;
    }
    Twips height() const override {
        settle();
        return height_;
    }
    // A size set by code replaces the measured one, after the measurement has moved the
    // centre as it would have at the change of text or font.
    void set_left(Twips value) override {
        settle();
        Placed::set_left(value);
    }
    void set_top(Twips value) override {
        settle();
        Placed::set_top(value);
    }
    void set_width(Twips value) override {
        settle();
        Placed::set_width(value);
    }
    void set_height(Twips value) override {
        settle();
        Placed::set_height(value);
    }

    // Measures a pending change of text or font.
    void settle() const {
        if (std::exchange(pending_, false)) fit_to_text();
    }

    std::string caption() const override { return caption_; }
    void set_caption(std::string_view text) override {
        caption_.assign(text);
        label_->setText(display_text(caption_));
        text_changed();
    }
    void set_font_name(std::string_view name) override {
        QFont font = label_->font();
        font.setFamily(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        change_font(font);
    }
    void set_font_bold(bool bold) override {
        QFont font = label_->font();
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        change_font(font);
    }
    void set_font_size(float points) override {
        if (!(points > 0.0f) || !std::isfinite(points)) {
            toolkit_error("Ung\u00fcltige Schriftgr\u00f6\u00dfe");
        }
        QFont font = label_->font();
        font.setPointSizeF(points);
        change_font(font);
    }

  private:
    void change_font(const QFont& font) {
        label_->setFont(font);
        text_changed();
    }

    void text_changed() {
        pending_ = true;
        // A window on the screen shows the new size at once.
        if (label_->isVisible()) settle();
    }

    // The whole text, every line, as the label draws it: the widest line, and the
    // height Qt's text layout gives all lines (the rounded line spacing would cut off the
    // last of ten lines). The horizontal centre stays in place, so a message placed
    // centred stays centred when its text changes.
    void fit_to_text() const {
        const QFontMetrics metrics(label_->font());
        const QRect bounds = metrics.boundingRect(QRect(), kTextFlags, label_->text());
        const auto new_width = static_cast<Twips>(bounds.width() * scale_.x);
        left_ += (width_ - new_width) / 2;
        width_ = new_width;
        height_ = static_cast<Twips>(bounds.height() * scale_.y);
        place();
    }

    QLabel* label_;
    std::string caption_;
    mutable bool pending_ = false;
};

class QtButton : public Placed<forms::CommandButton> {
  public:
    QtButton(QPushButton* button, const TwipsScale& scale, const forms::ControlDesign& design,
             const bool& shown)
        : Placed(button, scale, design), button_(button), shown_(shown) {}

    // The form shown (perhaps not yet on the screen) and the button shown within it: the
    // focus then lies on it once the window is active.
    void set_focus() override {
        if (!shown_ || !button_->isVisibleTo(button_->window()) || !button_->isEnabled() ||
            button_->focusPolicy() == Qt::NoFocus) {
            toolkit_error("Die Schaltfl\u00e4che \"" + button_->objectName().toStdString() +
                          "\" kann den Fokus nicht erhalten");
        }
        button_->setFocus(Qt::OtherFocusReason);
        if (button_->window()->focusWidget() != button_) {
            toolkit_error("Der Fokus l\u00e4sst sich nicht auf \"" +
                          button_->objectName().toStdString() + "\" setzen");
        }
    }

  private:
    QPushButton* button_;
    const bool& shown_;  // the form's Visible
};

class QtPictureBox : public Placed<forms::PictureBox> {
  public:
    using Placed::Placed;
};

// A picture at its own pixel size from the top-left corner, its transparent parts showing
// the window behind. Held as the file has it, palette indices (a quarter of a full-colour
// copy), and converted only while it is painted, which is seldom.
class PictureWidget : public QWidget {
  public:
    PictureWidget(QImage picture, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)) {}

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (picture_.isNull()) return;
        QPainter painter(this);
        painter.drawImage(0, 0, picture_);
    }

  private:
    QImage picture_;
};

}  // namespace

class QtTimer : public forms::Timer {
  public:
    explicit QtTimer(std::int32_t interval) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
    }
    std::int32_t interval() const override { return timer_.interval(); }
    void set_interval(std::int32_t milliseconds) override {
        if (milliseconds < 0) toolkit_error("Ung\u00fcltiges Zeitgeber-Intervall");
        if (milliseconds == 0) {
            timer_.stop();
            timer_.setInterval(0);
            return;
        }
        // Restarts the countdown with the new period, even when the value is the same.
        timer_.start(milliseconds);
    }
    QTimer& qtimer() { return timer_; }

  private:
    QTimer timer_;
};

// The top-level window. It never closes on request (Alt+F4, the window manager's close):
// the program has no exit command.
class FormWidget : public QWidget {
  public:
    // before_paint runs whenever the shown window is about to be painted; show_request
    // when something other than the form shows it (the topmost placement).
    FormWidget(std::function<void()> before_paint, std::function<void()> show_request)
        : before_paint_(std::move(before_paint)), show_request_(std::move(show_request)) {}

    void request_show() { show_request_(); }

    // Runs once after the next time the window has painted itself.
    void after_next_paint(std::function<void()> then) { after_paint_ = std::move(then); }

    // Draws the window's region into a picture (the window itself is not painted).
    void render_into(QPaintDevice* target, const QRegion& region = QRegion()) {
        const bool was_rendering = std::exchange(rendering_, true);
        render(target, QPoint(), region);
        rendering_ = was_rendering;
    }

    // The native window, from now on for good (its handle never changes).
    void create_native() {
        winId();
        // Paints for an exposure run from the native window's own event, past event().
        windowHandle()->installEventFilter(this);
    }

    // Above all normal windows from now on. Through the window manager's state rather
    // than Qt's window flag, which would re-create the native window (and its handle).
    void keep_above() {
        const bool was_above = std::exchange(above_, true);
        if (isVisible() && !was_above) {
            // Shown, perhaps not yet taken on by the window manager: both ways.
            change_net_wm_state(native_id(), WmState::Above, StateChange::Add,
                                WindowPhase::BeforeShowing);
            change_net_wm_state(native_id(), WmState::Above, StateChange::Add, WindowPhase::Shown);
        }
    }

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        // Only a paint onto the window itself counts, not one rendered into a picture.
        if (after_paint_ && !rendering_) {
            // After this event: the painted frame is on the screen by then.
            QTimer::singleShot(0, this, std::exchange(after_paint_, nullptr));
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) about_to_paint();
        return QWidget::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) about_to_paint();
        return QWidget::eventFilter(watched, event);
    }

    void showEvent(QShowEvent* event) override {
        // Sent before the window is mapped. A window manager drops the state of a window
        // when it is hidden, so it goes on again at every showing.
        if (!event->spontaneous()) {
            if (!task_visible()) {
                change_net_wm_state(native_id(), WmState::SkipTaskbar | WmState::SkipPager,
                                    StateChange::Add, WindowPhase::BeforeShowing);
            }
            if (above_) {
                change_net_wm_state(native_id(), WmState::Above, StateChange::Add,
                                    WindowPhase::BeforeShowing);
            }
            // On every workspace while shown: a pager switching the workspace does not
            // leave it behind.
            show_on_all_workspaces(native_id(), WindowPhase::BeforeShowing);
        }
        QWidget::showEvent(event);
    }

  private:
    unsigned long native_id() { return static_cast<unsigned long>(winId()); }

    // A hidden window paints nothing (Qt skips it): it needs nothing settled.
    void about_to_paint() {
        if (isVisible()) before_paint_();
    }

    std::function<void()> before_paint_;
    std::function<void()> show_request_;
    std::function<void()> after_paint_;
    bool rendering_ = false;
    bool above_ = false;
};

void show_window(QWidget* window) {
    if (auto* form = dynamic_cast<FormWidget*>(window)) {
        form->request_show();
    } else {
        window->show();
    }
}

void keep_above(QWidget* window) {
    if (auto* form = dynamic_cast<FormWidget*>(window)) {
        form->keep_above();
    } else {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
}

TwipsScale primary_screen_scale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) toolkit_error("Kein Bildschirm vorhanden");
    return TwipsScale{1440.0 / screen->logicalDotsPerInchX(),
                      1440.0 / screen->logicalDotsPerInchY()};
}

QtForm::QtForm(const forms::FormDesign& design, forms::FormEvents& events)
    : events_(events),
      scale_(primary_screen_scale()),
      widget_(std::make_unique<FormWidget>([this] { settle_labels(); },
                                           [this] { set_visible(true); })) {
    FormWidget& w = *widget_;
    w.setObjectName(QString::fromStdString(design.name));
    Qt::WindowFlags flags = Qt::Window;
    if (design.frameless) flags |= Qt::FramelessWindowHint;
    w.setWindowFlags(flags);
    w.setWindowTitle(QString::fromStdString(design.caption));
    const QIcon icon = asset_icon(design.icon);
    if (!icon.isNull()) w.setWindowIcon(icon);
    if (design.back_color) {
        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, to_qcolor(*design.back_color));
        w.setPalette(palette);
        w.setAutoFillBackground(true);
    }
    covers_ = std::make_unique<ScreenCovers>(w.palette().color(QPalette::Window));
    w.resize(std::max(1, to_pixels(design.width, scale_.x)),
             std::max(1, to_pixels(design.height, scale_.y)));

    std::vector<std::pair<int, QWidget*>> tab_order;
    std::vector<QWidget*> created;
    for (const forms::ControlDesign& control : design.controls) {
        const QString name = QString::fromStdString(control.name);
        QWidget* native = nullptr;
        switch (control.kind) {
            case forms::ControlKind::Timer: {
                auto timer = std::make_unique<QtTimer>(control.interval);
                QObject::connect(&timer->qtimer(), &QTimer::timeout, &w,
                                 [this, timer_name = control.name] {
                                     dispatch([&] { events_.on_timer(timer_name); });
                                 });
                timers_.emplace(control.name, std::move(timer));
                continue;
            }
            case forms::ControlKind::CommandButton: {
                auto* button = new QPushButton(display_text(control.text), &w);
                // No default button: Enter on a focused button does nothing.
                button->setAutoDefault(false);
                button->setDefault(false);
                button->setFocusPolicy(Qt::StrongFocus);
                QObject::connect(button, &QPushButton::clicked, &w,
                                 [this, button_name = control.name] {
                                     dispatch([&] { events_.on_click(button_name); });
                                 });
                native = button;
                if (control.font) button->setFont(design_font(*control.font));
                controls_.emplace(control.name,
                                  std::make_unique<QtButton>(button, scale_, control, shown_));
                break;
            }
            case forms::ControlKind::PictureBox: {
                auto* picture = new PictureWidget(asset_picture(control.picture), &w);
                native = picture;
                controls_.emplace(control.name,
                                  std::make_unique<QtPictureBox>(picture, scale_, control));
                break;
            }
            case forms::ControlKind::Label: {
                auto* label = new QLabel(&w);
                if (control.font) label->setFont(design_font(*control.font));
                if (control.fore_color) {
                    QPalette palette = label->palette();
                    palette.setColor(QPalette::WindowText, to_qcolor(*control.fore_color));
                    label->setPalette(palette);
                }
                if (control.back_color) {
                    QPalette palette = label->palette();
                    palette.setColor(QPalette::Window, to_qcolor(*control.back_color));
                    label->setPalette(palette);
                    label->setAutoFillBackground(true);
                }
                native = label;
                controls_.emplace(control.name, std::make_unique<QtLabel>(label, scale_, control));
                break;
            }
        }
        native->setObjectName(name);
        created.push_back(native);
        if (control.tab_index >= 0) tab_order.emplace_back(control.tab_index, native);
    }

    // The design lists controls front to back: the first listed is drawn on top, so the
    // small Testschalter stays behind InOrdnung when the time-over screen stacks them.
    for (auto it = created.rbegin(); it != created.rend(); ++it) (*it)->raise();

    std::sort(tab_order.begin(), tab_order.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* previous = nullptr;
    for (const auto& [index, control] : tab_order) {
        if (control->focusPolicy() == Qt::NoFocus) continue;
        if (previous != nullptr) QWidget::setTabOrder(previous, control);
        previous = control;
    }

    // The native window exists from creation on, so its handle never changes.
    w.create_native();
    if (design.back_color) {
        set_window_background(static_cast<unsigned long>(w.winId()), design.back_color->red,
                              design.back_color->green, design.back_color->blue);
    }
    // A window manager that takes over the display (or one that ends) knows nothing of
    // the screen's states: it is asked again.
    on_window_manager_change(widget_.get(), [this] {
        if (shown_ && widget_->isVisible() && !overlay_) reassert();
    });
    for (auto& [name, timer] : timers_) timer->qtimer().start();
}

QtForm::~QtForm() {
    cancel_after_window_manager();
}

void QtForm::settle_labels() {
    for (auto& [name, control] : controls_) {
        if (auto* label = dynamic_cast<QtLabel*>(control.get())) label->settle();
    }
}

QWidget* QtForm::widget() const {
    return widget_.get();
}

WindowHandle QtForm::handle() const {
    return static_cast<WindowHandle>(widget_->winId());
}

forms::Twips QtForm::left() const {
    return static_cast<forms::Twips>(widget_->geometry().x() * scale_.x);
}
forms::Twips QtForm::top() const {
    return static_cast<forms::Twips>(widget_->geometry().y() * scale_.y);
}
forms::Twips QtForm::width() const {
    return static_cast<forms::Twips>(widget_->geometry().width() * scale_.x);
}
forms::Twips QtForm::height() const {
    return static_cast<forms::Twips>(widget_->geometry().height() * scale_.y);
}

bool QtForm::visible() const {
    return shown_;
}

void QtForm::set_visible(bool visible) {
    if (!visible) {
        shown_ = false;
        focus_wanted_ = false;
        if (std::exchange(first_frame_, std::nullopt) && !widget_->isVisible()) {
            // A first frame rendered for a showing that did not happen: the server frees it.
            const QColor colour = widget_->palette().color(QPalette::Window);
            set_window_background(static_cast<unsigned long>(widget_->winId()), colour.red(),
                                  colour.green(), colour.blue());
        }
        cancel_after_window_manager();
        // The keyboard taken for the shown screen goes back before the window goes.
        release_keyboard();
        covers_->hide();
        overlay_.reset();
        widget_->setVisible(false);
        widget_->setAttribute(Qt::WA_DontShowOnScreen, false);
        // Qt keeps the window's backing store, an image of the whole window (5 MB at
        // 1280x1024 in shared memory), while it is hidden. The next showing does not need
        // it: its first frame is the window's background picture, and Qt paints the whole
        // window anyway when it finds the store's size changed. So it goes with the window.
        // (A window never painted, as at start-up, has none to give back.)
        if (QBackingStore* store = widget_->backingStore();
            store != nullptr && (store->size().width() > 1 || store->size().height() > 1)) {
            store->resize(QSize(1, 1));
        }
        return;
    }
    if (shown_) {
        // Shown already: if it was left behind (another workspace, below a window, the
        // focus taken), it comes back; an overlay the compositor closed is made again.
        if (loading_) return;
        if (overlay_ && !overlay_->working() && widget_->isVisible()) {
            overlay_.reset();
            widget_->setVisible(false);
            widget_->setAttribute(Qt::WA_DontShowOnScreen, false);
            shown_ = false;
            set_visible(true);
        } else if (widget_->isVisible() && !overlay_) {
            reassert();
        }
        return;
    }
    shown_ = true;
    if (loading_) return;  // load() shows it at its end, if it is still to be shown
    // In a Wayland session the compositor is asked first whether it has the layer shell:
    // then the window is drawn on its overlay layer, above native Wayland windows too,
    // and stays unmapped on X11. Meanwhile the handler lays out the hidden window.
    if (through_xwayland()) {
        overlay_ = WaylandOverlay::connect(*widget_, widget_->palette().color(QPalette::Window),
                                           [this](bool offered) { show_where_answered(offered); });
        if (overlay_) return;
    }
    show_on_x11();
}

void QtForm::show_where_answered(bool offered) {
    if (!shown_ || ended_) return;
    if (!offered) {
        overlay_.reset();
        show_on_x11();
        return;
    }
    settle_labels();
    widget_->setAttribute(Qt::WA_DontShowOnScreen, true);
    widget_->setVisible(true);
    // The message's surface takes the keyboard itself.
    focus_wanted_ = false;
    overlay_->show();
}

void QtForm::show_on_x11() {
    // Shown on the monitor in use, the other monitors covered while it is up.
    covers_->prepare_showing(*widget_);
    if (maximised_) {
        // Mapped straight into its maximised state on its monitor: a window manager that
        // dropped the states when it was hidden would otherwise show it at its normal size
        // for a moment, with the game around it.
        const QScreen* screen = widget_->screen();
        if (screen != nullptr) widget_->setGeometry(screen->geometry());
        widget_->setWindowState((widget_->windowState() & ~Qt::WindowMinimized) |
                                Qt::WindowMaximized | Qt::WindowFullScreen);
    }
    // On the screen once the window manager has finished with the task switch sent
    // before, and not before the current event is over: by then the window is laid out.
    after_window_manager([this] { map_now(); });
    // Meanwhile its first frame is rendered, once the handler has laid the window out.
    QTimer::singleShot(0, widget_.get(), [this] {
        if (shown_ && maximised_ && !ended_ && !widget_->isVisible()) render_first_frame();
    });
}

void QtForm::prepare_showing() {
    if (prepared_ || std::exchange(prepare_posted_, true)) return;
    // After the current event: the tick that asked has ended by then.
    QTimer::singleShot(0, widget_.get(), [this] { prepare_now(); });
}

void QtForm::prepare_now() {
    // A showing under way loads all of it itself.
    if (ended_ || shown_ || std::exchange(prepared_, true)) return;
    // The first measurement of a text reads the font database (every installed font), the
    // first drawing loads the fonts' files, text shaping and the style's drawing code: on
    // a system with thousands of fonts well over 100 ms, which the tick that shows the
    // screen would otherwise spend before the window comes up. The labels measured as
    // they would be before the first paint, then the hidden window drawn once into a
    // picture at its current (design) size that is thrown away.
    settle_labels();
    QImage picture(widget_->size(), QImage::Format_RGB32);
    if (!picture.isNull()) widget_->render_into(&picture);
}

void QtForm::render_first_frame() {
    settle_labels();
    const auto id = static_cast<unsigned long>(widget_->winId());
    const QSize size = widget_->size();
    set_window_background_picture(id, size.width(), size.height(), [this](QImage& band, int top) {
        widget_->render_into(&band, QRegion(0, top, band.width(), band.height()));
    });
    first_frame_ = FirstFrame{events_handled_, size};
}

void QtForm::map_now() {
    if (!shown_ || widget_->isVisible()) return;
    prepared_ = true;
    settle_labels();
    if (maximised_) {
        // Its first frame, rendered before it is mapped: the message and the button are
        // there the moment the window is. Rendered already while the window manager
        // finished with the task switch, unless a handler has run since or the size changed.
        const bool ready = first_frame_ && first_frame_->events_handled == events_handled_ &&
                           first_frame_->size == widget_->size();
        if (!ready) render_first_frame();
        // Once the window has painted itself the picture is not needed: the plain colour
        // again, and the display server frees the picture.
        const auto id = static_cast<unsigned long>(widget_->winId());
        const QColor colour = widget_->palette().color(QPalette::Window);
        widget_->after_next_paint([id, colour] {
            set_window_background(id, colour.red(), colour.green(), colour.blue());
        });
    }
    first_frame_.reset();
    if (maximised_) {
        // The native window takes its geometry now, not while Qt maps it: Qt drops the
        // native window's states by message when it sets the geometry, and the state is
        // asked for again after that and before the map.
        if (QWindow* native = widget_->windowHandle()) native->setGeometry(widget_->geometry());
        ask_full_screen_before_map(static_cast<unsigned long>(widget_->winId()));
    }
    covers_->show_covers();
    widget_->setVisible(true);
    if (std::exchange(focus_wanted_, false)) set_focus();
    // By then the window manager has placed it: if not over the whole monitor, once more.
    if (maximised_) QTimer::singleShot(kRefitDelay, widget_.get(), [this] { refit_full_screen(); });
}

void QtForm::refit_full_screen() {
    if (!shown_ || !maximised_ || !widget_->isVisible()) return;
    const QScreen* screen = widget_->screen();
    if (screen == nullptr) return;
    const auto id = static_cast<unsigned long>(widget_->winId());
    // Qt's geometry is what it asked for, which a tiling window manager may have refused
    // without a word: the size the display server reports counts.
    const auto reported = reported_size(id);
    if (widget_->geometry() == screen->geometry() &&
        (!reported || *reported == screen->geometry().size())) {
        return;
    }
    // The window manager may hold the full-screen state in its books and yet show the
    // window at another size (sway drops a state it read while the window was still on
    // its way): adding a state it thinks the window has changes nothing, so the state is
    // taken off and put on again. Not where full screen is a mode the window would leave
    // for a frame or more (weston), and which the window manager keeps by its state.
    if (!full_screen_is_a_mode()) {
        change_net_wm_state(id, WmState::Fullscreen, StateChange::Remove, WindowPhase::Shown);
    }
    change_net_wm_state(id, WmState::Fullscreen, StateChange::Add, WindowPhase::Shown);
}

void QtForm::reassert() {
    refit_full_screen();
    const auto id = static_cast<unsigned long>(widget_->winId());
    if (maximised_) {
        change_net_wm_state(id, WmState::Fullscreen, StateChange::Add, WindowPhase::Shown);
        change_net_wm_state(id, WmState::MaximizedVert | WmState::MaximizedHorz, StateChange::Add,
                            WindowPhase::Shown);
    }
    keep_above(widget_.get());
    change_net_wm_state(id, WmState::Above, StateChange::Add, WindowPhase::Shown);
    if (!task_visible()) {
        change_net_wm_state(id, WmState::SkipTaskbar | WmState::SkipPager, StateChange::Add,
                            WindowPhase::Shown);
    }
    show_on_all_workspaces(id, WindowPhase::Shown);
    present_window(id);
}

void QtForm::set_window_state(int state) {
    const Qt::WindowStates current = widget_->windowState();
    Qt::WindowStates states =
        current & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    maximised_ = state == forms::kMaximized;
    switch (state) {
        case forms::kNormal:
            break;
        case forms::kMinimized:
            states |= Qt::WindowMinimized;
            break;
        case forms::kMaximized: {
            // Covers the screen even where no window manager acts on the maximised state.
            const QScreen* screen = widget_->screen();
            if (screen == nullptr) toolkit_error("Kein Bildschirm vorhanden");
            widget_->setGeometry(screen->geometry());
            // Full screen too: a maximised window, even one kept above, stays below a
            // focused full-screen window and leaves panels and task bars free.
            states |= Qt::WindowMaximized | Qt::WindowFullScreen;
            break;
        }
        default:
            toolkit_error("Ung\u00fcltiger Fensterzustand " + std::to_string(state));
    }
    const bool shown = widget_->isVisible() && !(current & Qt::WindowMinimized);
    if (!(shown && maximised_)) widget_->setWindowState(states);
    if (widget_->isVisible() && maximised_) {
        // A shown window is asked to add the states, never to drop them first: Qt, when it
        // thinks one of them changed, takes all off and puts them on again, and the window
        // manager then shows the window at its normal size for a moment. Adding a state
        // the window has is no change for the window manager.
        const auto id = static_cast<unsigned long>(widget_->winId());
        change_net_wm_state(id, WmState::Fullscreen, StateChange::Add, WindowPhase::Shown);
        change_net_wm_state(id, WmState::MaximizedVert | WmState::MaximizedHorz, StateChange::Add,
                            WindowPhase::Shown);
    }
}

void QtForm::set_focus() {
    if (!shown_) toolkit_error("Ein unsichtbares Fenster kann den Fokus nicht erhalten");
    // Not on the screen yet: it takes the focus once it is.
    if (!widget_->isVisible()) {
        focus_wanted_ = true;
        return;
    }
    // On the overlay the screen's surface holds the keyboard already.
    if (overlay_) return;
    widget_->raise();
    const auto id = static_cast<unsigned long>(widget_->winId());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Qt asks for the focus as an application with its last event's time, which window
        // managers with focus-stealing prevention refuse to a program the user has not
        // touched: ask as a task bar does, then hold the keyboard while the window is up.
        present_window(id);
    } else {
        widget_->activateWindow();
    }
}

template <class T>
T& QtForm::find(std::string_view name, const char* kind) {
    const auto it = controls_.find(name);
    T* control = it != controls_.end() ? dynamic_cast<T*>(it->second.get()) : nullptr;
    if (control == nullptr) {
        toolkit_error(std::string(kind) + " \"" + std::string(name) + "\" nicht gefunden");
    }
    return *control;
}

forms::Label& QtForm::label(std::string_view name) {
    return find<forms::Label>(name, "Bezeichnungsfeld");
}
forms::CommandButton& QtForm::button(std::string_view name) {
    return find<forms::CommandButton>(name, "Befehlsschaltfl\u00e4che");
}
forms::PictureBox& QtForm::picture_box(std::string_view name) {
    return find<forms::PictureBox>(name, "Bildfeld");
}
forms::Timer& QtForm::timer(std::string_view name) {
    const auto it = timers_.find(name);
    if (it == timers_.end()) {
        toolkit_error("Zeitgeber \"" + std::string(name) + "\" nicht gefunden");
    }
    return *it->second;
}

void QtForm::load() {
    // Start-up shows the window for a moment to place it and hides it again: it is never
    // put on the screen meanwhile, or a window manager may take it on and keep it mapped
    // (an invisible box above everything, catching clicks and the focus).
    loading_ = true;
    dispatch([this] { events_.on_load(); });
    loading_ = false;
    if (shown_) {
        // Shown at the end of its load: now for real.
        shown_ = false;
        set_visible(true);
    } else {
        // Hidden, as the window manager is told when a window is hidden.
        withdraw_window(static_cast<unsigned long>(widget_->winId()));
    }
}

void QtForm::after_handler() {
    if (overlay_) overlay_->redraw();
}

void QtForm::end_with(const FatalError& error) noexcept {
    ended_ = true;
    // No tick may run while the message is up, nor after it.
    for (auto& [name, timer] : timers_) timer->qtimer().stop();
    // The message needs the keyboard, and must not lie below the overlay.
    cancel_after_window_manager();
    focus_wanted_ = false;
    release_keyboard();
    overlay_.reset();
    // What the handler did stays done: a window it showed is on the screen, below the
    // message.
    if (widget_->testAttribute(Qt::WA_DontShowOnScreen)) {
        widget_->setVisible(false);
        widget_->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    if (shown_ && !loading_) map_now();
    const bool on_screen = widget_->isVisible();
    show_fatal_message(error, on_screen ? widget_.get() : nullptr);
    QCoreApplication::exit(kFatalExitCode);
}

void show_fatal_message(const FatalError& error, QWidget* parent) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(app_info::kTitle),
                        QString::fromStdString(fatal_message_text(error)), QMessageBox::Ok, parent);
        // Above the topmost time-over screen.
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
    } catch (...) {
        // The program ends all the same.
    }
}

}  // namespace nm::qt
