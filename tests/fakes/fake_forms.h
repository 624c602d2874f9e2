#pragma once
// A fake of the forms toolkit, built from a form design like the real backends. Labels
// size themselves to their text with a simple deterministic metric; maximising takes
// the screen size given to the form; focus changes fail while the form is hidden.
#include <map>
#include <memory>
#include <string>

#include "platform/forms.h"
#include "tests/fakes/fake_desktop.h"

namespace nm::fakes {

// A control of the forms interface with its geometry in twips, as set.
template <class Interface>
class FakeControl : public Interface {
  public:
    FakeControl(CallLog& log, std::string name, const forms::ControlDesign& design)
        : log_(log),
          name_(std::move(name)),
          left_(design.left),
          top_(design.top),
          width_(design.width),
          height_(design.height) {}

    forms::Twips left() const override { return left_; }
    forms::Twips top() const override { return top_; }
    forms::Twips width() const override { return width_; }
    forms::Twips height() const override { return height_; }
    void set_left(forms::Twips v) override { left_ = v; }
    void set_top(forms::Twips v) override { top_ = v; }
    void set_width(forms::Twips v) override { width_ = v; }
    void set_height(forms::Twips v) override { height_ = v; }

  protected:
    CallLog& log_;
    std::string name_;
    forms::Twips left_, top_, width_, height_;
};

class FakeForm;

class FakeLabel : public FakeControl<forms::Label> {
  public:
    FakeLabel(CallLog& log, const forms::ControlDesign& design);
    std::string caption() const override { return caption_; }
    void set_caption(std::string_view text) override;
    void set_font_name(std::string_view name) override;
    void set_font_bold(bool bold) override;
    void set_font_size(float points) override;

    forms::Font font;
    // Twips per character and per line at 10 points; scales with the font size.
    static constexpr float kCharWidth = 100;
    static constexpr float kLineHeight = 240;

  private:
    void size_to_text();
    std::string caption_;
};

class FakeButton : public FakeControl<forms::CommandButton> {
  public:
    FakeButton(CallLog& log, const forms::ControlDesign& design, FakeForm& form)
        : FakeControl(log, design.name, design), form_(form) {}
    void set_focus() override;

  private:
    FakeForm& form_;
};

class FakePictureBox : public FakeControl<forms::PictureBox> {
  public:
    using FakeControl::FakeControl;
};

class FakeTimer : public forms::Timer {
  public:
    FakeTimer(CallLog& log, std::int32_t interval) : log_(log), interval_(interval) {}
    std::int32_t interval() const override { return interval_; }
    void set_interval(std::int32_t milliseconds) override {
        interval_ = milliseconds;
        log_.add("interval " + std::to_string(milliseconds));
    }

  private:
    CallLog& log_;
    std::int32_t interval_;
};

class FakeForm : public forms::Form {
  public:
    FakeForm(CallLog& log, const forms::FormDesign& design, forms::FormEvents& events);

    // Settings of the fake: what maximising gives, in twips.
    forms::Twips screen_width = 12000;
    forms::Twips screen_height = 9000;
    bool fail_focus = false;

    WindowHandle handle() const override { return 0x4711; }
    forms::Twips left() const override { return left_; }
    forms::Twips top() const override { return top_; }
    forms::Twips width() const override { return width_; }
    forms::Twips height() const override { return height_; }
    bool visible() const override { return visible_; }
    void set_visible(bool visible) override;
    void set_window_state(int state) override;
    void set_focus() override;
    forms::Label& label(std::string_view name) override;
    forms::CommandButton& button(std::string_view name) override;
    forms::PictureBox& picture_box(std::string_view name) override;
    forms::Timer& timer(std::string_view name) override;
    void load() override { events_.on_load(); }
    void prepare_showing() override { log_.add("prepare"); }

    FakeLabel& fake_label(std::string_view name);
    FakeTimer& fake_timer(std::string_view name);
    int window_state() const { return state_; }
    std::string focused;  // "" for none, "form" or a control name

  private:
    friend class FakeButton;
    CallLog& log_;
    forms::FormEvents& events_;
    forms::Twips left_ = 0, top_ = 0, width_, height_;
    bool visible_ = true;  // like a freshly loaded toolkit form, until code hides it
    int state_ = forms::kNormal;
    std::map<std::string, std::unique_ptr<FakeLabel>, std::less<>> labels_;
    std::map<std::string, std::unique_ptr<FakeButton>, std::less<>> buttons_;
    std::map<std::string, std::unique_ptr<FakePictureBox>, std::less<>> pictures_;
    std::map<std::string, std::unique_ptr<FakeTimer>, std::less<>> timers_;
};

}  // namespace nm::fakes
