#pragma once
// The other monitors while the time-over window is up: each gets a window in the
// window's background colour, frameless, above others and full-screen on its monitor,
// that takes no focus and stays out of task bars and pagers. The monitors
// (QGuiApplication::screens), the active window (_NET_ACTIVE_WINDOW) and the pointer
// are read anew at every showing, so a changed set of monitors is covered next time.
// Where the child's monitor is not known, every cover shows the message too, drawn from
// the time-over window itself, and a click on its button there is a click on the button;
// through XWayland, where covers are unmanaged windows above all, the window's own
// monitor then gets one as well.
// Should the window end up on another monitor than planned (a Wayland compositor puts
// an X11 window where it likes), the covers move so that none lies over it.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <map>
#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace nm::qt {

class Abdeckung;

class ScreenCovers : public QObject {
  public:
    explicit ScreenCovers(QColor color);
    ~ScreenCovers();
    ScreenCovers(const ScreenCovers&) = delete;
    ScreenCovers& operator=(const ScreenCovers&) = delete;

    // Before the hidden time-over window is shown: puts it on the monitor the child is
    // using (centred there, so that maximised or full-screen states apply to that
    // monitor) and notes every other monitor for a cover. Returns the chosen screen, or
    // none when Qt knows no screen.
    QScreen* prepare_showing(QWidget& window);
    // Shows the covers noted, as the window goes on the screen.
    void show_covers();
    // Hides and destroys the covers.
    void hide();

    // The covers now shown (tests look at them).
    std::vector<QWidget*> windows() const;
    // Whether the covers show the message too.
    bool message_everywhere() const { return message_everywhere_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Covers on exactly these screens, the message on them as asked.
    void cover(const std::vector<QScreen*>& screens);
    // The window lies on another monitor than the one it was placed on: the covers
    // follow it.
    void follow_window();
    // Whether the time-over window's own monitor gets a cover (with the message) as well.
    bool covers_own_monitor() const;

    QColor color_;
    QWidget* window_ = nullptr;
    QScreen* planned_ = nullptr;
    bool message_everywhere_ = false;
    std::vector<QPointer<QScreen>> to_cover_;
    std::map<QScreen*, std::unique_ptr<Abdeckung>> covers_;
};

// Whether the X11 screens are XWayland's (the program is a guest in a Wayland session).
bool through_xwayland();

}  // namespace nm::qt
