#include "platform/qt/screen_covers.h"

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "platform/monitor_layout.h"
#include "platform/qt/x11_support.h"

namespace nm::qt {

namespace {

// A screen in device pixels: Qt keeps a screen's origin and scales its size.
PixelRect device_rect(const QScreen& screen) {
    const QRect logical = screen.geometry();
    const double ratio = screen.devicePixelRatio();
    return PixelRect{logical.x(), logical.y(), static_cast<std::int32_t>(logical.width() * ratio),
                     static_cast<std::int32_t>(logical.height() * ratio)};
}

std::optional<PixelPoint> pointer_position() {
    const QPoint logical = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(logical);
    if (screen == nullptr) return PixelPoint{logical.x(), logical.y()};
    const QPoint origin = screen->geometry().topLeft();
    const double ratio = screen->devicePixelRatio();
    return PixelPoint{origin.x() + static_cast<std::int32_t>((logical.x() - origin.x()) * ratio),
                      origin.y() + static_cast<std::int32_t>((logical.y() - origin.y()) * ratio)};
}

// XWayland names its outputs XWAYLAND0, XWAYLAND1, ...
bool through_xwayland(const QScreen& screen) {
    return screen.name().startsWith(QStringLiteral("XWAYLAND"));
}

std::vector<Monitor> monitors_of(const QList<QScreen*>& screens) {
    std::vector<Monitor> monitors;
    for (const QScreen* screen : screens) {
        monitors.push_back(Monitor{device_rect(*screen), screen->devicePixelRatio(),
                                   screen == QGuiApplication::primaryScreen()});
    }
    return monitors;
}

std::optional<PixelRect> pixel_rect(const QRect& rect) {
    if (rect.isEmpty()) return std::nullopt;
    return PixelRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

}  // namespace

// A cover: the background colour, and where asked the time-over window drawn in the
// middle, its button answering clicks as the window's own.
class Abdeckung : public QWidget {
  public:
    Abdeckung(QWidget* message, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
        set_message(message);
    }

    void set_message(QWidget* message) {
        if (message_ == message) return;
        message_ = message;
        update();
    }

    // Where the window's content lies on the cover: centred.
    QPoint offset() const {
        if (message_ == nullptr) return {};
        return QPoint((width() - message_->width()) / 2, (height() - message_->height()) / 2);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (message_ == nullptr || !message_->isVisible()) return;
        QPainter painter(this);
        message_->render(&painter, offset(), QRegion(),
                         QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }

    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = button_at(event->position().toPoint());
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        QAbstractButton* button = button_at(event->position().toPoint());
        const bool same = button != nullptr && button == pressed_;
        pressed_ = nullptr;
        if (same && button->isEnabled() && button->isVisible()) button->click();
    }

  private:
    QAbstractButton* button_at(QPoint position) const {
        if (message_ == nullptr || !message_->isVisible()) return nullptr;
        QWidget* child = message_->childAt(position - offset());
        return qobject_cast<QAbstractButton*>(child);
    }

    QPointer<QWidget> message_;
    QPointer<QAbstractButton> pressed_;
};

bool through_xwayland() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [](const QScreen* screen) { return through_xwayland(*screen); });
}

ScreenCovers::ScreenCovers(QColor color) : color_(color) {}

ScreenCovers::~ScreenCovers() {
    if (window_ != nullptr) window_->removeEventFilter(this);
}

QScreen* ScreenCovers::prepare_showing(QWidget& window) {
    hide();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const std::vector<Monitor> monitors = monitors_of(screens);
    const std::optional<PixelRect> active = pixel_rect(active_window_rect(window.internalWinId()));
    // XWayland moves its pointer only while it is over an X11 window: with a native
    // Wayland window active, its pointer is wherever the child last left an X11 window.
    std::optional<PixelPoint> pointer;
    if (active || !through_xwayland()) pointer = pointer_position();
    const std::optional<MonitorLayout> layout = layout_monitors(monitors, active, pointer);
    if (!layout) return nullptr;

    QScreen* chosen = screens[static_cast<qsizetype>(layout->screen)];
    window.setScreen(chosen);
    QRect placed = window.geometry();
    placed.moveCenter(chosen->geometry().center());
    window.move(placed.topLeft());
    if (window_ != &window) {
        if (window_ != nullptr) window_->removeEventFilter(this);
        window_ = &window;
        window_->installEventFilter(this);
    }
    planned_ = chosen;
    message_everywhere_ = layout->message_everywhere;
    to_cover_.clear();
    for (std::size_t index : layout->covers) {
        to_cover_.emplace_back(screens[static_cast<qsizetype>(index)]);
    }
    if (covers_own_monitor()) to_cover_.emplace_back(chosen);
    return chosen;
}

void ScreenCovers::show_covers() {
    std::vector<QScreen*> covered;
    for (const QPointer<QScreen>& screen : std::exchange(to_cover_, {})) {
        if (screen) covered.push_back(screen);
    }
    cover(covered);
}

void ScreenCovers::cover(const std::vector<QScreen*>& screens) {
    for (auto it = covers_.begin(); it != covers_.end();) {
        if (std::find(screens.begin(), screens.end(), it->first) == screens.end()) {
            it->second->hide();
            it = covers_.erase(it);
        } else {
            ++it;
        }
    }
    QWidget* message = message_everywhere_ ? window_ : nullptr;
    // A Wayland compositor puts a managed X11 window on the output it chooses (sway: the
    // focused one, full-screen there); only an unmanaged one keeps its place, above every
    // managed window and without focus. Weston keeps a managed full-screen window on its
    // output but stacks unmanaged ones below full-screen windows and its panel.
    const bool below = unmanaged_windows_below_fullscreen();
    for (QScreen* screen : screens) {
        auto found = covers_.find(screen);
        if (found != covers_.end()) {
            found->second->set_message(message);
            continue;
        }
        Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus;
        const bool unmanaged = through_xwayland(*screen) && !below;
        if (unmanaged) flags |= Qt::X11BypassWindowManagerHint;
        auto cover = std::make_unique<Abdeckung>(message, flags);
        cover->setObjectName(QStringLiteral("Abdeckung"));
        cover->setAttribute(Qt::WA_ShowWithoutActivating);
        cover->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        cover->setFocusPolicy(Qt::NoFocus);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window, color_);
        cover->setPalette(palette);
        cover->setAutoFillBackground(true);
        cover->setScreen(screen);
        // The geometry covers the monitor where no window manager acts on the state.
        cover->setGeometry(screen->geometry());
        if (!unmanaged) {
            cover->setWindowState(Qt::WindowFullScreen);
            change_net_wm_state(cover->winId(),
                                WmState::SkipTaskbar | WmState::SkipPager | WmState::Above,
                                StateChange::Add, WindowPhase::BeforeShowing);
            show_on_all_workspaces(cover->winId(), WindowPhase::BeforeShowing);
        }
        cover->show();
        covers_.emplace(screen, std::move(cover));
    }
}

bool ScreenCovers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && !covers_.empty()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                follow_window();
                break;
            case QEvent::UpdateRequest:
                // The window is about to paint: the copies of its message follow.
                if (message_everywhere_) {
                    for (auto& [screen, cover] : covers_) cover->update();
                }
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenCovers::follow_window() {
    if (window_ == nullptr || !window_->isVisible()) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const std::vector<Monitor> monitors = monitors_of(screens);
    const std::optional<PixelRect> frame = pixel_rect(window_->frameGeometry());
    if (!frame) return;
    const auto layout = layout_monitors(monitors, frame, std::nullopt);
    if (!layout || monitors[layout->screen].rect.overlap(*frame) == 0) return;
    QScreen* actual = screens[static_cast<qsizetype>(layout->screen)];
    if (actual == planned_ || covers_.find(actual) == covers_.end()) return;
    // The child's monitor now shows a cover: it gets the message there too.
    planned_ = actual;
    message_everywhere_ = true;
    std::vector<QScreen*> covered;
    for (std::size_t index : layout->covers) {
        covered.push_back(screens[static_cast<qsizetype>(index)]);
    }
    if (covers_own_monitor()) covered.push_back(actual);
    cover(covered);
}

bool ScreenCovers::covers_own_monitor() const {
    // A compositor that stacks unmanaged X11 windows above all (mutter) may yet leave the
    // managed screen undrawn for a second or more after mapping and focusing it, a native
    // game showing in its place: seen with a native window focused on one of two outputs.
    // Where the child's monitor is not known the covers carry the message anyway, so the
    // screen's own monitor gets one too, above the screen; the screen keeps the keyboard.
    return message_everywhere_ && through_xwayland() && !unmanaged_windows_below_fullscreen();
}

void ScreenCovers::hide() {
    to_cover_.clear();
    for (auto& [screen, cover] : covers_) cover->hide();
    covers_.clear();
}

std::vector<QWidget*> ScreenCovers::windows() const {
    std::vector<QWidget*> result;
    for (const auto& [screen, cover] : covers_) result.push_back(cover.get());
    return result;
}

}  // namespace nm::qt
