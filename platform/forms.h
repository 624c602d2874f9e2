#pragma once
// The small forms toolkit the window is written against: a top-level form built from a
// design, with labels, command buttons, a picture box and a timer. Geometry is in twips
// as single-precision values; backends convert to pixels only to place native widgets.
// Captions are UTF-8; CR LF separates lines. A failing call throws FatalError(Toolkit).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace nm::forms {

using Twips = float;

enum class ControlKind { Timer, CommandButton, PictureBox, Label };

struct Font {
    std::string name;
    float size_points = 8.25f;
    bool bold = false;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct ControlDesign {
    ControlKind kind = ControlKind::Label;
    std::string name;
    std::string text;
    Twips left = 0, top = 0, width = 0, height = 0;
    std::optional<Font> font;   // none: the toolkit's default font
    int tab_index = -1;         // -1: takes no tab position
    std::int32_t interval = 0;  // timers only, milliseconds; enabled from creation
    std::string picture;        // picture boxes: asset name
    std::optional<Rgb> fore_color;
    std::optional<Rgb> back_color;  // none: transparent (labels) or the toolkit's default
};

struct FormDesign {
    std::string name;
    std::string caption;
    Twips width = 0, height = 0;  // outer size; frameless, so equal to the client area
    bool frameless = true;
    std::string icon;  // asset name
    std::optional<Rgb> back_color;
    std::vector<ControlDesign> controls;
};

class Control {
  public:
    virtual ~Control() = default;
    virtual Twips left() const = 0;
    virtual Twips top() const = 0;
    virtual Twips width() const = 0;
    virtual Twips height() const = 0;
    virtual void set_left(Twips value) = 0;
    virtual void set_top(Twips value) = 0;
    virtual void set_width(Twips value) = 0;
    virtual void set_height(Twips value) = 0;
};

// A label sizes itself to its whole text (every line, in its font) whenever its text or
// font changes; a width or height set by code holds until the next such change.
class Label : public Control {
  public:
    virtual std::string caption() const = 0;
    virtual void set_caption(std::string_view text) = 0;
    virtual void set_font_name(std::string_view name) = 0;
    virtual void set_font_bold(bool bold) = 0;
    virtual void set_font_size(float points) = 0;
};

class CommandButton : public Control {
  public:
    virtual void set_focus() = 0;
};

class PictureBox : public Control {};

// Periodic, enabled from creation; setting the interval restarts the countdown.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual std::int32_t interval() const = 0;
    virtual void set_interval(std::int32_t milliseconds) = 0;
};

enum WindowState : int { kNormal = 0, kMinimized = 1, kMaximized = 2 };

class Form {
  public:
    virtual ~Form() = default;
    virtual WindowHandle handle() const = 0;
    virtual Twips left() const = 0;
    virtual Twips top() const = 0;
    virtual Twips width() const = 0;
    virtual Twips height() const = 0;
    virtual bool visible() const = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_window_state(int state) = 0;
    virtual void set_focus() = 0;

    // Controls by design name; an unknown name is a toolkit error.
    virtual Label& label(std::string_view name) = 0;
    virtual CommandButton& button(std::string_view name) = 0;
    virtual PictureBox& picture_box(std::string_view name) = 0;
    virtual Timer& timer(std::string_view name) = 0;

    // Raises the load event (once, before the event loop runs any timer).
    virtual void load() = 0;

    // The window is likely to be shown at the next tick: the toolkit may do ahead, once
    // the current event is over, the work that showing it needs (fonts, drawing code).
    // Nothing visible changes. Toolkits that need no such work ignore it.
    virtual void prepare_showing() {}
};

// Handlers of a form's events, called on the UI thread, one at a time. A FatalError
// escaping one of them ends the program with the fatal message.
class FormEvents {
  public:
    virtual ~FormEvents() = default;
    virtual void on_load() = 0;
    virtual void on_timer(std::string_view timer_name) = 0;
    virtual void on_click(std::string_view button_name) = 0;
};

}  // namespace nm::forms
