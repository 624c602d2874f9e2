#pragma once
// The forms toolkit on Qt Widgets: a frameless top-level QWidget built from a
// FormDesign, with QLabel, QPushButton, a picture widget and QTimer as its controls.
// Geometry lives here in twips as single-precision values; only placing the native
// widget converts it to pixels. Every event goes through one guard: a FatalError
// escaping a handler stops the timers, shows one modal German message and ends the
// event loop with kFatalExitCode.
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal.h"
#include "platform/forms.h"

class QWidget;

namespace nm::qt {

inline constexpr int kFatalExitCode = 3;

// The one modal message of a fatal error (German), above everything else.
void show_fatal_message(const FatalError& error, QWidget* parent) noexcept;

// Twips per pixel of the primary screen on each axis: 1440 / logical DPI.
struct TwipsScale {
    double x = 15.0;
    double y = 15.0;
};
TwipsScale primary_screen_scale();

// Keeps a top-level window above all normal windows, shown or hidden.
void keep_above(QWidget* window);
// Shows a top-level window; the program's form shows as its Visible does.
void show_window(QWidget* window);

class FormWidget;
class QtTimer;
class ScreenCovers;
class WaylandOverlay;

class QtForm : public forms::Form {
  public:
    QtForm(const forms::FormDesign& design, forms::FormEvents& events);
    ~QtForm() override;
    QtForm(const QtForm&) = delete;
    QtForm& operator=(const QtForm&) = delete;

    WindowHandle handle() const override;
    forms::Twips left() const override;
    forms::Twips top() const override;
    forms::Twips width() const override;
    forms::Twips height() const override;
    bool visible() const override;
    void set_visible(bool visible) override;
    void set_window_state(int state) override;
    void set_focus() override;

    forms::Label& label(std::string_view name) override;
    forms::CommandButton& button(std::string_view name) override;
    forms::PictureBox& picture_box(std::string_view name) override;
    forms::Timer& timer(std::string_view name) override;

    void load() override;
    void prepare_showing() override;

    // Whether a fatal error has ended the program's event handling, and its exit code.
    bool ended() const { return ended_; }
    int exit_code() const { return ended_ ? kFatalExitCode : 0; }

    // The native top-level widget (tests and the desktop services look at it).
    QWidget* widget() const;
    // The overlay surfaces showing the screen, if it is up that way.
    const WaylandOverlay* overlay() const { return overlay_.get(); }

    // Runs one event handler; the single place where handlers' failures are caught.
    template <class Handler>
    void dispatch(Handler&& handler) {
        if (ended_) return;
        ++events_handled_;
        try {
            handler();
            after_handler();
        } catch (const FatalError& error) {
            end_with(error);
        } catch (const std::exception& error) {
            end_with(FatalError(FatalKind::Toolkit, error.what()));
        } catch (...) {
            end_with(FatalError(FatalKind::Toolkit, "Unbekannte Ausnahme"));
        }
    }

  private:
    template <class T>
    T& find(std::string_view name, const char* kind);
    void end_with(const FatalError& error) noexcept;
    // What a handler changed reaches the overlay's picture.
    void after_handler();
    // Measures the labels whose text or font changed while the window was hidden.
    void settle_labels();
    // The compositor answered whether it offers the layer shell: the screen goes on its
    // overlay layer, or on X11.
    void show_where_answered(bool offered);
    // Puts the window on the monitor in use and on the screen once the window manager is
    // done with the task switch.
    void show_on_x11();
    // Puts the window, laid out, on the screen: its first frame shows its controls.
    void map_now();
    // Renders the first frame of the maximised window into its background, before the
    // window is mapped.
    void render_first_frame();
    // Loads what painting the window needs, off the screen, once in the program's life.
    void prepare_now();
    // A window already up is asked again for its place: its states, every workspace, in
    // front with the focus and the keyboard.
    void reassert();
    void refit_full_screen();

    forms::FormEvents& events_;
    TwipsScale scale_;
    std::unique_ptr<FormWidget> widget_;
    std::unique_ptr<ScreenCovers> covers_;
    // While the screen is up on a Wayland compositor's overlay layer (the window itself
    // then stays unmapped).
    std::unique_ptr<WaylandOverlay> overlay_;
    std::map<std::string, std::unique_ptr<forms::Control>, std::less<>> controls_;
    std::map<std::string, std::unique_ptr<QtTimer>, std::less<>> timers_;
    bool ended_ = false;
    // The window state last set was maximised (kept while the window is hidden).
    bool maximised_ = false;
    // Visible as the program set it. The native window follows once the window manager
    // has finished with the keys sent before (a task switch); until then the window is
    // laid out hidden.
    bool shown_ = false;
    // Inside the load event: the window is only placed, never put on the screen.
    bool loading_ = false;
    // The focus was asked for while the window was not yet on the screen.
    bool focus_wanted_ = false;
    // What painting needs is loaded (ahead of a showing, or by one).
    bool prepared_ = false;
    bool prepare_posted_ = false;
    // Counts the handlers run, so a first frame rendered ahead is known to be current.
    std::uint64_t events_handled_ = 0;
    struct FirstFrame {
        std::uint64_t events_handled;
        QSize size;
    };
    std::optional<FirstFrame> first_frame_;
};

}  // namespace nm::qt
