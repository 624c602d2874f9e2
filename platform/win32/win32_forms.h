#pragma once
// The forms toolkit on Win32: a frameless popup window built from a FormDesign, with
// BUTTON children for command buttons, labels and picture boxes drawn by the window
// itself, and SetTimer timers. Geometry is kept here in twips as single-precision values;
// only placing or drawing a native item converts it to pixels. Every event goes through
// one guard: a FatalError escaping a handler stops the timers, shows one modal German
// message and ends the message loop with kFatalExitCode.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal.h"
#include "platform/forms.h"

namespace nm::win32 {

inline constexpr int kFatalExitCode = 3;

// The screen's pixels per inch, read once: the program is system-DPI aware, so they
// hold for its lifetime.
struct ScreenScale {
    int dpi_x = 96;
    int dpi_y = 96;
    double twips_x() const { return 1440.0 / dpi_x; }
    double twips_y() const { return 1440.0 / dpi_y; }
};
ScreenScale screen_scale();

// Owns a GDI object.
class GdiObject {
  public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    ~GdiObject() { reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    GdiObject& operator=(GdiObject&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (object_ != nullptr) DeleteObject(object_);
        object_ = nullptr;
    }
    HGDIOBJ get() const { return object_; }

  private:
    HGDIOBJ object_ = nullptr;
};

// A font of the design: face, points (fractions kept) and weight, Western character set.
GdiObject make_font(const forms::Font& font, int dpi_y);

// The toolkit's font for controls that have none of their own.
forms::Font default_font();

class Win32Form;
class ScreenCovers;

// Position and size in twips, as set; pixels are derived for the native item.
class Win32Control {
  public:
    Win32Control(Win32Form& form, const forms::ControlDesign& design);
    virtual ~Win32Control() = default;
    Win32Control(const Win32Control&) = delete;
    Win32Control& operator=(const Win32Control&) = delete;

    const std::string& name() const { return name_; }
    RECT pixel_rect() const;

  protected:
    void set_geometry(forms::Twips left, forms::Twips top, forms::Twips width, forms::Twips height);
    virtual void geometry_changed() = 0;

    Win32Form& form_;
    std::string name_;
    forms::Twips left_, top_, width_, height_;
};

// A control of the forms interface whose geometry is kept by Win32Control.
template <class Interface>
class Win32Placed : public Interface, public Win32Control {
  public:
    using Win32Control::Win32Control;

    forms::Twips left() const override { return left_; }
    forms::Twips top() const override { return top_; }
    forms::Twips width() const override { return width_; }
    forms::Twips height() const override { return height_; }
    void set_left(forms::Twips value) override { set_geometry(value, top_, width_, height_); }
    void set_top(forms::Twips value) override { set_geometry(left_, value, width_, height_); }
    void set_width(forms::Twips value) override { set_geometry(left_, top_, value, height_); }
    void set_height(forms::Twips value) override { set_geometry(left_, top_, width_, value); }
};

class Win32Label : public Win32Placed<forms::Label> {
  public:
    Win32Label(Win32Form& form, const forms::ControlDesign& design);

    std::string caption() const override { return caption_; }
    void set_caption(std::string_view text) override;
    void set_font_name(std::string_view name) override;
    void set_font_bold(bool bold) override;
    void set_font_size(float points) override;

    void paint(HDC dc) const;

  private:
    void geometry_changed() override;
    void font_changed();
    void size_to_text();

    std::string caption_;
    std::wstring wide_caption_;
    forms::Font font_;
    GdiObject font_object_;
    COLORREF fore_color_;
    bool has_back_color_;
    COLORREF back_color_;
};

class Win32Button : public Win32Placed<forms::CommandButton> {
  public:
    Win32Button(Win32Form& form, const forms::ControlDesign& design, int id);

    void set_focus() override;

    HWND hwnd() const { return hwnd_; }
    int tab_index() const { return tab_index_; }

  private:
    void geometry_changed() override;

    HWND hwnd_ = nullptr;  // destroyed with its parent
    GdiObject font_object_;
    int tab_index_;
};

class Win32PictureBox : public Win32Placed<forms::PictureBox> {
  public:
    Win32PictureBox(Win32Form& form, const forms::ControlDesign& design);

    // The picture at its own pixel size, silver transparent, clipped to the box.
    void paint(HDC dc) const;

  private:
    void geometry_changed() override;

    GdiObject bitmap_;
    SIZE bitmap_size_{};
};

class Win32Timer : public forms::Timer {
  public:
    Win32Timer(Win32Form& form, const forms::ControlDesign& design, UINT_PTR id);

    std::int32_t interval() const override { return interval_; }
    // A new interval restarts the countdown; 0 stops the timer.
    void set_interval(std::int32_t milliseconds) override;

    const std::string& name() const { return name_; }
    UINT_PTR id() const { return id_; }
    void stop();

  private:
    Win32Form& form_;
    std::string name_;
    UINT_PTR id_;
    std::int32_t interval_ = 0;
};

class Win32Form : public forms::Form {
  public:
    Win32Form(HINSTANCE instance, const forms::FormDesign& design, forms::FormEvents& events);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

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

    HWND hwnd() const { return hwnd_; }
    HINSTANCE instance() const { return instance_; }
    const ScreenCovers& covers() const { return *covers_; }
    const ScreenScale& scale() const { return scale_; }
    HFONT default_font_object() const { return static_cast<HFONT>(default_font_.get()); }

    // Pixels of a twips value on each axis, rounded half to even; out of range overflows.
    int pixels_x(double twips) const;
    int pixels_y(double twips) const;

    // Redraws what the window paints itself (labels, pictures).
    void repaint() const;

    // Handles keys the window answers itself before they are dispatched: Tab and
    // Shift+Tab move the focus between the buttons in tab order.
    bool pre_translate(const MSG& message);

    bool ended() const { return ended_; }
    int exit_code() const { return ended_ ? kFatalExitCode : 0; }

    // Runs one event handler; the single place where handlers' failures are caught. A
    // handler is never entered while another runs.
    template <class Handler>
    void dispatch(Handler&& handler) {
        if (ended_ || in_handler_) return;
        in_handler_ = true;
        try {
            handler();
        } catch (const FatalError& error) {
            end_with(error);
        } catch (const std::exception& error) {
            end_with(FatalError(FatalKind::Toolkit, error.what()));
        } catch (...) {
            end_with(FatalError(FatalKind::Toolkit, "Unbekannte Ausnahme"));
        }
        in_handler_ = false;
    }

  private:
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void paint();
    void end_with(const FatalError& error);
    void move_focus(bool backwards);
    template <class T>
    T& find(std::vector<std::unique_ptr<T>>& items, std::string_view name, const char* kind);

    HINSTANCE instance_;
    forms::FormEvents& events_;
    ScreenScale scale_;
    HWND hwnd_ = nullptr;
    GdiObject background_;
    GdiObject default_font_;
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    std::unique_ptr<ScreenCovers> covers_;  // the other monitors while the window is up
    HWND saved_focus_ = nullptr;            // the button that had the focus when the window lost it
    int pending_state_ = -1;                // a window state set while hidden, applied when shown
    bool loaded_ = false;
    bool in_handler_ = false;
    bool ended_ = false;

    std::vector<std::unique_ptr<Win32Label>> labels_;
    std::vector<std::unique_ptr<Win32Button>> buttons_;
    std::vector<std::unique_ptr<Win32PictureBox>> pictures_;
    std::vector<std::unique_ptr<Win32Timer>> timers_;
};

// The fatal message: modal, above the topmost window, German text.
void show_fatal_message(const FatalError& error);

// Runs the message loop until the program ends; returns its exit status.
int run_message_loop(Win32Form& form);

}  // namespace nm::win32
