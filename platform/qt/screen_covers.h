#pragma once
// The other monitors while the time-over window is up: each gets a plain window in the
// window's background colour, frameless, above others and full-screen on its monitor,
// that takes no focus and stays out of task bars and pagers. The monitors
// (QGuiApplication::screens), the active window (_NET_ACTIVE_WINDOW) and the pointer
// are read anew at every showing, so a changed set of monitors is covered next time.
#include <QColor>
#include <QRect>

#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace nm::qt {

class ScreenCovers {
  public:
    explicit ScreenCovers(QColor color);
    ~ScreenCovers();
    ScreenCovers(const ScreenCovers&) = delete;
    ScreenCovers& operator=(const ScreenCovers&) = delete;

    // Before the hidden time-over window is shown: puts it on the monitor the child is
    // using (centred there, so that maximised or full-screen states apply to that
    // monitor) and shows a cover on every other monitor. Returns the chosen screen, or
    // none when Qt knows no screen.
    QScreen* prepare_showing(QWidget& window);
    // Hides and destroys the covers.
    void hide();

    // The covers now shown (tests look at them).
    std::vector<QWidget*> windows() const;

  private:
    void show_cover(QScreen& screen);

    QColor color_;
    std::vector<std::unique_ptr<QWidget>> covers_;
};

// The geometry, in root-window pixels, of the window _NET_ACTIVE_WINDOW names, unless it
// is none, gone or the excluded one. Empty when not on X11.
QRect active_window_rect(unsigned long excluded);

}  // namespace nm::qt
