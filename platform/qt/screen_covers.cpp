#include "platform/qt/screen_covers.h"

#include <QtGui/qguiapplication_platform.h>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/monitor_layout.h"
#include "platform/qt/x11_support.h"

// X11 last: its macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nm::qt {

namespace {

Display* qt_display() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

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

}  // namespace

QRect active_window_rect(unsigned long excluded) {
    Display* display = qt_display();
    if (display == nullptr) return {};
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window window = 0;
    if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32 && count == 1) {
            window = *reinterpret_cast<const unsigned long*>(data);
        }
        XFree(data);
    }
    if (window == 0 || window == excluded) return {};
    // A window that is gone answers with an error: ignore it for this request only.
    XSync(display, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    const bool found = XGetWindowAttributes(display, window, &attributes) != 0 &&
                       attributes.map_state == IsViewable &&
                       XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!found) return {};
    return QRect(x, y, attributes.width, attributes.height);
}

ScreenCovers::ScreenCovers(QColor color) : color_(color) {}

ScreenCovers::~ScreenCovers() = default;

QScreen* ScreenCovers::prepare_showing(QWidget& window) {
    hide();
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<Monitor> monitors;
    for (const QScreen* screen : screens) {
        monitors.push_back(Monitor{device_rect(*screen), screen->devicePixelRatio(),
                                   screen == QGuiApplication::primaryScreen()});
    }
    std::optional<PixelRect> active;
    const QRect active_rect = active_window_rect(window.internalWinId());
    if (!active_rect.isEmpty()) {
        active =
            PixelRect{active_rect.x(), active_rect.y(), active_rect.width(), active_rect.height()};
    }
    const std::optional<MonitorLayout> layout =
        layout_monitors(monitors, active, pointer_position());
    if (!layout) return nullptr;

    QScreen* chosen = screens[static_cast<qsizetype>(layout->screen)];
    window.setScreen(chosen);
    QRect placed = window.geometry();
    placed.moveCenter(chosen->geometry().center());
    window.move(placed.topLeft());
    for (std::size_t index : layout->covers) {
        show_cover(*screens[static_cast<qsizetype>(index)]);
    }
    return chosen;
}

void ScreenCovers::show_cover(QScreen& screen) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus;
    // A Wayland compositor puts a managed X11 window on the output it chooses (sway: the
    // focused one, full-screen there); only an unmanaged one keeps its place, above
    // every managed window and without focus.
    const bool unmanaged = through_xwayland(screen);
    if (unmanaged) flags |= Qt::X11BypassWindowManagerHint;
    auto cover = std::make_unique<QWidget>(nullptr, flags);
    cover->setObjectName(QStringLiteral("Abdeckung"));
    cover->setAttribute(Qt::WA_ShowWithoutActivating);
    cover->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    cover->setFocusPolicy(Qt::NoFocus);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, color_);
    cover->setPalette(palette);
    cover->setAutoFillBackground(true);
    cover->setScreen(&screen);
    // The geometry covers the monitor where no window manager acts on the state.
    cover->setGeometry(screen.geometry());
    if (!unmanaged) {
        cover->setWindowState(Qt::WindowFullScreen);
        change_net_wm_state(cover->winId(), {"SKIP_TASKBAR", "SKIP_PAGER", "ABOVE"}, true, false);
    }
    cover->show();
    covers_.push_back(std::move(cover));
}

void ScreenCovers::hide() {
    for (auto& cover : covers_) cover->hide();
    covers_.clear();
}

std::vector<QWidget*> ScreenCovers::windows() const {
    std::vector<QWidget*> result;
    for (const auto& cover : covers_) result.push_back(cover.get());
    return result;
}

}  // namespace nm::qt
