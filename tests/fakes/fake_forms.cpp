/*
 * Builds a FakeForm's controls from a FormDesign into one map per control kind, keyed by name, and
 * hands them out by name, throwing a toolkit FatalError for unknown names. Labels recompute width
 * and height from caption and font on each change. Buttons and the form log each focus attempt to
 * the CallLog, then fail while the form is hidden or fail_focus is set; hiding clears the focus.
 * Maximising moves the form to 0,0 and takes screen_width and screen_height.
 */
#include "tests/fakes/fake_forms.h"

#include <algorithm>

#include "platform/fatal.h"

namespace nm::fakes {

namespace {
// Serves all four maps; their std::less<> comparator lets find take a string_view without building
// a string. The control stays owned by its map.
template <typename Map>
auto& find_control(Map& map, std::string_view name) {
    const auto it = map.find(name);
    if (it == map.end()) {
        throw FatalError(FatalKind::Toolkit, "unknown control " + std::string(name));
    }
    return *it->second;
}
}  // namespace

FakeLabel::FakeLabel(CallLog& log, const forms::ControlDesign& design)
    : FakeControl(log, design.name, design),
      font(design.font.value_or(forms::Font{"Default", 8.25f, false})),
      caption_(design.text) {}

void FakeLabel::size_to_text() {
    // Caption "ab\r\ncde" at 10 points gives widest 3 and 2 lines, so 300 by 480 twips; at 8.25
    // points scale 0.825 gives 247.5 by 396.
    std::size_t widest = 0, lines = 1, current = 0;
    for (std::size_t i = 0; i < caption_.size(); ++i) {
        // Only a CR LF pair breaks a line; a lone CR or LF counts as a character.
        if (caption_[i] == '\r' && i + 1 < caption_.size() && caption_[i + 1] == '\n') {
            widest = std::max(widest, current);
            current = 0;
            ++lines;
            ++i;
        } else {
            ++current;
        }
    }
    widest = std::max(widest, current);
    // Font name and bold do not enter the metric, so their setters recompute the same size.
    const float scale = font.size_points / 10.0f;
    width_ = static_cast<float>(widest) * kCharWidth * scale;
    height_ = static_cast<float>(lines) * kLineHeight * scale;
}

void FakeLabel::set_caption(std::string_view text) {
    caption_ = text;
    size_to_text();
}
void FakeLabel::set_font_name(std::string_view name) {
    font.name = name;
    size_to_text();
}
void FakeLabel::set_font_bold(bool bold) {
    font.bold = bold;
    size_to_text();
}
void FakeLabel::set_font_size(float points) {
    font.size_points = points;
    size_to_text();
}

void FakeButton::set_focus() {
    // Logged before the check, so a refused attempt still appears in the log.
    log_.add(name_ + ".focus");
    if (!form_.visible_ || form_.fail_focus) {
        throw FatalError(FatalKind::Toolkit, name_ + " kann den Fokus nicht erhalten");
    }
    form_.focused = name_;
}

FakeForm::FakeForm(CallLog& log, const forms::FormDesign& design, forms::FormEvents& events)
    : log_(log), events_(events), width_(design.width), height_(design.height) {
    // emplace keeps the first control of a name within a kind and drops later duplicates.
    for (const forms::ControlDesign& c : design.controls) {
        switch (c.kind) {
            case forms::ControlKind::Label:
                labels_.emplace(c.name, std::make_unique<FakeLabel>(log, c));
                break;
            case forms::ControlKind::CommandButton:
                buttons_.emplace(c.name, std::make_unique<FakeButton>(log, c, *this));
                break;
            case forms::ControlKind::PictureBox:
                pictures_.emplace(c.name, std::make_unique<FakePictureBox>(log, c.name, c));
                break;
            case forms::ControlKind::Timer:
                timers_.emplace(c.name, std::make_unique<FakeTimer>(log, c.interval));
                break;
        }
    }
}

void FakeForm::set_visible(bool visible) {
    visible_ = visible;
    log_.add(visible ? "show" : "hide");
    // Hiding clears focus, so focused is "" afterwards.
    if (!visible) focused.clear();
}

void FakeForm::set_window_state(int state) {
    state_ = state;
    log_.add("state " + std::to_string(state));
    // Only maximising changes geometry; a later kNormal keeps the maximised size and position.
    if (state == forms::kMaximized) {
        left_ = 0;
        top_ = 0;
        width_ = screen_width;
        height_ = screen_height;
    }
}

void FakeForm::set_focus() {
    log_.add("form.focus");
    if (!visible_ || fail_focus) {
        throw FatalError(FatalKind::Toolkit, "Hauptfenster kann den Fokus nicht erhalten");
    }
    focused = "form";
}

forms::Label& FakeForm::label(std::string_view name) {
    return find_control(labels_, name);
}
forms::CommandButton& FakeForm::button(std::string_view name) {
    return find_control(buttons_, name);
}
forms::PictureBox& FakeForm::picture_box(std::string_view name) {
    return find_control(pictures_, name);
}
forms::Timer& FakeForm::timer(std::string_view name) {
    return find_control(timers_, name);
}
FakeLabel& FakeForm::fake_label(std::string_view name) {
    return find_control(labels_, name);
}
FakeTimer& FakeForm::fake_timer(std::string_view name) {
    return find_control(timers_, name);
}

}  // namespace nm::fakes
