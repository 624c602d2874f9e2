/*
 * The constructor registers the window class, creates the hidden popup and builds the controls in
 * design order. window_procedure finds the form through GWLP_USERDATA and hands messages to
 * on_message. There, button clicks and timer ticks reach FormEvents through dispatch, and WM_PAINT
 * draws pictures and then labels. Controls store twips and convert them through the form's
 * pixels_x and pixels_y whenever a native item is placed or drawn. run_message_loop pumps
 * messages, letting pre_translate take Tab first, and returns kFatalExitCode once end_with has
 * run.
 */
#include "platform/win32/win32_forms.h"

#include <algorithm>
#include <cmath>

#include "app_info.h"
#include "platform/checked_math.h"
#include "platform/win32/screen_covers.h"
#include "platform/win32/text.h"

namespace nm::win32 {

namespace {

// Registered once per process; a second form reuses the class because ERROR_CLASS_ALREADY_EXISTS
// is accepted.
constexpr wchar_t kWindowClass[] = L"NuMorvaneForm";
constexpr int kFirstButtonId = 100;  // clear of IDOK and IDCANCEL
// Pixels of exactly this colour in a picture bitmap are left undrawn by TransparentBlt in
// Win32PictureBox::paint.
constexpr COLORREF kTransparentColor = RGB(192, 192, 192);

// Every toolkit failure becomes a FatalError of kind Toolkit; inside a handler, dispatch catches
// it and ends the program.
[[noreturn]] void toolkit_error(std::string detail) {
    throw FatalError(FatalKind::Toolkit, std::move(detail));
}

COLORREF to_colorref(const forms::Rgb& rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

// Resource names are upper case; the design names its assets in lower case.
std::wstring resource_name(std::string_view asset) {
    std::wstring name = widen(asset);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; });
    return name;
}

// Extent of a text in a font, every line: the widest line and the height of all.
SIZE measure_text(const std::wstring& text, HFONT font) {
    SIZE size{};
    // The screen DC lets text be measured before any window exists.
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) toolkit_error("Kein Gerätekontext zum Messen eines Textes");
    // The old font is selected back before the DC is released, so the caller's font object stays
    // deletable.
    HGDIOBJ old = SelectObject(dc, font);
    if (text.empty()) {
        // An empty label keeps the height of one line.
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        size.cy = metrics.tmHeight;
    } else {
        RECT rect{0, 0, 0, 0};
        // DT_CALCRECT only measures. Without DT_WORDBREAK, lines break only at newlines. The flags
        // match those paint uses except DT_CENTER, so the measured box fits the drawn text.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_CALCRECT | DT_NOPREFIX | DT_LEFT | DT_TOP | DT_EXPANDTABS);
        size.cx = rect.right - rect.left;
        size.cy = rect.bottom - rect.top;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size;
}

}  // namespace

ScreenScale screen_scale() {
    ScreenScale scale;
    HDC screen = GetDC(nullptr);
    if (screen != nullptr) {
        scale.dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
        scale.dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    // A device that reports zero or negative pixels per inch would give an infinite or negative
    // twips-per-pixel factor.
    if (scale.dpi_x <= 0 || scale.dpi_y <= 0) {
        toolkit_error("Die Bildschirmauflösung ist nicht lesbar");
    }
    return scale;
}

GdiObject make_font(const forms::Font& font, int dpi_y) {
    // Points in hundredths, so 15.75 and 8.25 keep their fraction: -pt * dpi / 72.
    const int height =
        -MulDiv(static_cast<int>(std::lround(font.size_points * 100.0f)), dpi_y, 7200);
    HFONT handle =
        CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                    ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, widen(font.name).c_str());
    if (handle == nullptr) toolkit_error("Schrift \"" + font.name + "\" nicht verfügbar");
    return GdiObject(handle);
}

forms::Font default_font() {
    // The same design font is used by labels without a font, by the form's default font object and
    // by buttons without their own.
    return forms::Font{"MS Sans Serif", 8.25f, false};
}

// ---- controls -----------------------------------------------------------------------

Win32Control::Win32Control(Win32Form& form, const forms::ControlDesign& design)
    : form_(form),
      name_(design.name),
      left_(design.left),
      top_(design.top),
      width_(design.width),
      height_(design.height) {}

RECT Win32Control::pixel_rect() const {
    RECT rect;
    rect.left = form_.pixels_x(left_);
    rect.top = form_.pixels_y(top_);
    // Each edge is rounded on its own. Example at 96 dpi, 15 twips per pixel: left 100 and width
    // 100 both round from 6.67 to 7, so right is 14 rather than round(13.33) = 13.
    rect.right = rect.left + form_.pixels_x(width_);
    rect.bottom = rect.top + form_.pixels_y(height_);
    return rect;
}

void Win32Control::set_geometry(forms::Twips left, forms::Twips top, forms::Twips width,
                                forms::Twips height) {
    // The old values are kept so that a failing conversion leaves the control exactly as it was.
    const forms::Twips old[] = {left_, top_, width_, height_};
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    try {
        pixel_rect();  // a value without a pixel position fails here, not while drawing
    } catch (...) {
        left_ = old[0];
        top_ = old[1];
        width_ = old[2];
        height_ = old[3];
        throw;
    }
    // Runs only once the new values convert; labels and pictures repaint, and buttons move their
    // native window.
    geometry_changed();
}

// font_object_ is built from font_, which works because font_ is declared before it. The label
// keeps its design size here; only a later caption or font change sizes it to the text.
Win32Label::Win32Label(Win32Form& form, const forms::ControlDesign& design)
    : Win32Placed(form, design),
      caption_(design.text),
      wide_caption_(widen(design.text)),
      font_(design.font.value_or(default_font())),
      font_object_(make_font(font_, form.scale().dpi_y)),
      fore_color_(design.fore_color ? to_colorref(*design.fore_color) : RGB(0, 0, 0)),
      has_back_color_(design.back_color.has_value()),
      back_color_(design.back_color ? to_colorref(*design.back_color) : RGB(0, 0, 0)) {}

void Win32Label::set_caption(std::string_view text) {
    caption_ = std::string(text);
    // The wide copy is what gets measured and drawn, so both copies must change together.
    wide_caption_ = widen(text);
    size_to_text();
}

void Win32Label::set_font_name(std::string_view name) {
    font_.name = std::string(name);
    font_changed();
}

void Win32Label::set_font_bold(bool bold) {
    font_.bold = bold;
    font_changed();
}

void Win32Label::set_font_size(float points) {
    // The negated test also rejects NaN; allowed sizes lie in (0, 2160].
    if (!(points > 0.0f) || points > 2160.0f) {
        toolkit_error("Ungültige Schriftgröße für " + name_);
    }
    font_.size_points = points;
    font_changed();
}

void Win32Label::font_changed() {
    // Moving in the new font deletes the old GDI font through GdiObject.
    font_object_ = make_font(font_, form_.scale().dpi_y);
    size_to_text();
}

// The horizontal centre stays in place, so a message placed centred stays centred when
// its text changes (as on Linux).
void Win32Label::size_to_text() {
    const SIZE size = measure_text(wide_caption_, static_cast<HFONT>(font_object_.get()));
    // Example: width 1500 twips shrinking to 900 moves left by (1500 - 900) / 2 = 300, so the
    // centre stays put.
    const float new_width = to_single(size.cx * form_.scale().twips_x());
    // Going through set_geometry means a size that has no pixel position throws and leaves the old
    // geometry.
    set_geometry(to_single(left_ + (width_ - new_width) / 2.0), top_, new_width,
                 to_single(size.cy * form_.scale().twips_y()));
}

void Win32Label::geometry_changed() {
    form_.repaint();
}

void Win32Label::paint(HDC dc) const {
    RECT rect = pixel_rect();
    if (has_back_color_) {
        // The brush is created for each paint and deleted when brush leaves the block.
        GdiObject brush(CreateSolidBrush(back_color_));
        FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
    }
    // The background fill above still happens for an empty caption.
    if (wide_caption_.empty()) return;
    HGDIOBJ old_font = SelectObject(dc, font_object_.get());
    SetTextColor(dc, fore_color_);
    SetBkMode(dc, TRANSPARENT);
    // Drawn in the label's rectangle, centred horizontally from the top; DrawTextW clips to that
    // rectangle.
    DrawTextW(dc, wide_caption_.c_str(), static_cast<int>(wide_caption_.size()), &rect,
              DT_NOPREFIX | DT_CENTER | DT_TOP | DT_EXPANDTABS);
    SelectObject(dc, old_font);
}

Win32Button::Win32Button(Win32Form& form, const forms::ControlDesign& design, int id)
    : Win32Placed(form, design), tab_index_(design.tab_index) {
    // Only the form's scale is needed here, so the rectangle can be computed before the button
    // window exists.
    const RECT rect = pixel_rect();
    // A plain push button, never the default one: Enter does not click it.
    hwnd_ = CreateWindowExW(0, L"BUTTON", widen(design.text).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON,
                            rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                            form.hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            form.instance(), nullptr);
    if (hwnd_ == nullptr) toolkit_error("Die Schaltfläche " + name_ + " fehlt");
    // A design font gets its own font object, kept alive as long as the button because the button
    // only holds the handle.
    HFONT font = form.default_font_object();
    if (design.font) {
        font_object_ = make_font(*design.font, form.scale().dpi_y);
        font = static_cast<HFONT>(font_object_.get());
    }
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Earlier controls of the design lie above later ones: InOrdnung covers Testschalter,
    // which lies inside it, so a click anywhere on "Ich schalte gleich aus" hides the
    // screen (as on Linux).
    SetWindowPos(hwnd_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Button::geometry_changed() {
    // Only position and size change; SWP_NOZORDER keeps the stacking set at construction.
    const RECT rect = pixel_rect();
    SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Button::set_focus() {
    // Focusing a hidden or disabled button would silently fail, so it is reported instead.
    if (!IsWindowVisible(hwnd_) || !IsWindowEnabled(hwnd_)) {
        toolkit_error("Die Schaltfläche " + name_ + " kann den Fokus nicht erhalten");
    }
    SetFocus(hwnd_);
    // SetFocus can be refused, for example when the window is not active; the check turns that
    // into an error.
    if (GetFocus() != hwnd_) {
        toolkit_error("Die Schaltfläche " + name_ + " hat den Fokus nicht erhalten");
    }
}

Win32PictureBox::Win32PictureBox(Win32Form& form, const forms::ControlDesign& design)
    : Win32Placed(form, design) {
    if (!design.picture.empty()) {
        // The asset name is upper-cased to match the resource. An empty picture leaves no bitmap,
        // so paint draws nothing.
        HANDLE image = LoadImageW(form.instance(), resource_name(design.picture).c_str(),
                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        if (image == nullptr) toolkit_error("Das Bild \"" + design.picture + "\" fehlt");
        bitmap_ = GdiObject(image);
        BITMAP info{};
        GetObjectW(image, sizeof(info), &info);
        // The bitmap's own pixel size is used for drawing, independent of the box size.
        bitmap_size_ = SIZE{info.bmWidth, info.bmHeight};
    }
}

void Win32PictureBox::geometry_changed() {
    form_.repaint();
}

void Win32PictureBox::paint(HDC dc) const {
    if (bitmap_.get() == nullptr) return;
    const RECT box = pixel_rect();
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(source, bitmap_.get());
    // SaveDC and RestoreDC undo the clip rectangle, so items painted later are not clipped to this
    // box.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    // Drawn from the box's top-left corner at its own size; parts beyond the box are clipped away.
    TransparentBlt(dc, box.left, box.top, bitmap_size_.cx, bitmap_size_.cy, source, 0, 0,
                   bitmap_size_.cx, bitmap_size_.cy, kTransparentColor);
    RestoreDC(dc, saved);
    SelectObject(source, old_bitmap);
    DeleteDC(source);
}

Win32Timer::Win32Timer(Win32Form& form, const forms::ControlDesign& design, UINT_PTR id)
    : form_(form), name_(design.name), id_(id) {
    // A design interval of 0 leaves the timer unset, and a negative one fails construction.
    set_interval(design.interval);
}

void Win32Timer::set_interval(std::int32_t milliseconds) {
    if (milliseconds < 0) toolkit_error("Ungültiges Intervall für " + name_);
    interval_ = milliseconds;
    // The interval is stored before the timer is killed or set, so interval() reports 0 after a
    // stop.
    if (milliseconds == 0) {
        KillTimer(form_.hwnd(), id_);
        return;
    }
    // Setting the timer again replaces it: the countdown starts anew.
    if (SetTimer(form_.hwnd(), id_, static_cast<UINT>(milliseconds), nullptr) == 0) {
        toolkit_error("Der Zeitgeber " + name_ + " lässt sich nicht stellen");
    }
}

// Unlike set_interval(0), stop leaves interval_ as it was.
void Win32Timer::stop() {
    KillTimer(form_.hwnd(), id_);
}

// ---- the form -----------------------------------------------------------------------

Win32Form::Win32Form(HINSTANCE instance, const forms::FormDesign& design, forms::FormEvents& events)
    : instance_(instance), events_(events), scale_(screen_scale()) {
    const COLORREF back_color =
        design.back_color ? to_colorref(*design.back_color) : GetSysColor(COLOR_BTNFACE);
    background_ = GdiObject(CreateSolidBrush(back_color));
    covers_ = std::make_unique<ScreenCovers>(instance, back_color);
    default_font_ = make_font(default_font(), scale_.dpi_y);
    if (!design.icon.empty()) {
        const std::wstring icon = resource_name(design.icon);
        icon_big_ = static_cast<HICON>(LoadImageW(instance, icon.c_str(), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), 0));
        icon_small_ = static_cast<HICON>(LoadImageW(instance, icon.c_str(), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON),
                                                    GetSystemMetrics(SM_CYSMICON), 0));
        // Both the large and the small icon must load; either one missing is fatal.
        if (icon_big_ == nullptr || icon_small_ == nullptr) {
            toolkit_error("Das Symbol \"" + design.icon + "\" fehlt");
        }
    }

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // hbrBackground stays null; WM_ERASEBKGND fills the background itself.
    window_class.lpfnWndProc = &Win32Form::window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = icon_big_;
    window_class.hIconSm = icon_small_;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = kWindowClass;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        toolkit_error("Die Fensterklasse lässt sich nicht anmelden");
    }

    // Frameless, so the outer size is the client area; centred on the work area, hidden.
    const int width = pixels_x(design.width);
    const int height = pixels_y(design.height);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Example: a work area from 0 to 1920 and a width of 600 give x = 660; a form wider than the
    // work area gets a left edge before it.
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    hwnd_ =
        CreateWindowExW(0, kWindowClass, widen(design.caption).c_str(), WS_POPUP | WS_CLIPCHILDREN,
                        x, y, width, height, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) toolkit_error("Das Fenster " + design.name + " fehlt");
    // Without a design icon both handles are null and no icon is set.
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_big_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));

    // Buttons get ids 100, 101 and so on, and timers 1, 2 and so on, in design order. Design order
    // is also the stacking order of buttons and the paint order of labels and pictures.
    int next_button = kFirstButtonId;
    UINT_PTR next_timer = 1;
    for (const forms::ControlDesign& control : design.controls) {
        switch (control.kind) {
            case forms::ControlKind::Label:
                labels_.push_back(std::make_unique<Win32Label>(*this, control));
                break;
            case forms::ControlKind::CommandButton:
                buttons_.push_back(std::make_unique<Win32Button>(*this, control, next_button++));
                break;
            case forms::ControlKind::PictureBox:
                pictures_.push_back(std::make_unique<Win32PictureBox>(*this, control));
                break;
            case forms::ControlKind::Timer:
                timers_.push_back(std::make_unique<Win32Timer>(*this, control, next_timer++));
                break;
        }
    }
}

Win32Form::~Win32Form() {
    if (hwnd_ != nullptr) {
        // Clearing the pointer first routes every message sent during DestroyWindow, WM_DESTROY
        // included, to DefWindowProcW, so on_message never runs on a form being destroyed.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    // The icons are freed only after the window that showed them is gone.
    if (icon_big_ != nullptr) DestroyIcon(icon_big_);
    if (icon_small_ != nullptr) DestroyIcon(icon_small_);
}

WindowHandle Win32Form::handle() const {
    return reinterpret_cast<WindowHandle>(hwnd_);
}

forms::Twips Win32Form::left() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    // The window rectangle is in screen pixels, converted back to twips at the form's scale.
    return to_single(rect.left * scale_.twips_x());
}

forms::Twips Win32Form::top() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    return to_single(rect.top * scale_.twips_y());
}

forms::Twips Win32Form::width() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    return to_single((rect.right - rect.left) * scale_.twips_x());
}

forms::Twips Win32Form::height() const {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    return to_single((rect.bottom - rect.top) * scale_.twips_y());
}

bool Win32Form::visible() const {
    return IsWindowVisible(hwnd_) != FALSE;
}

void Win32Form::set_visible(bool visible) {
    if (!visible) {
        ShowWindow(hwnd_, SW_HIDE);
        // The cover windows on the other monitors go away with the form.
        covers_->hide();
        return;
    }
    // Shown on the monitor in use, the other monitors covered.
    const bool maximized = !IsWindowVisible(hwnd_) && win32::prepare_showing(hwnd_, *covers_);
    int command = maximized ? SW_SHOWMAXIMIZED : SW_SHOW;
    // A state set while hidden overrides the maximize choice and is used only once.
    if (pending_state_ == forms::kMaximized) command = SW_SHOWMAXIMIZED;
    if (pending_state_ == forms::kMinimized) command = SW_SHOWMINIMIZED;
    if (pending_state_ == forms::kNormal) command = SW_SHOWNORMAL;
    pending_state_ = -1;
    ShowWindow(hwnd_, command);
}

void Win32Form::set_window_state(int state) {
    if (state != forms::kNormal && state != forms::kMinimized && state != forms::kMaximized) {
        toolkit_error("Ungültiger Fensterzustand " + std::to_string(state));
    }
    if (!IsWindowVisible(hwnd_)) {
        // The state is applied by the next set_visible(true).
        pending_state_ = state;  // a hidden window stays hidden
        return;
    }
    ShowWindow(hwnd_, state == forms::kMaximized   ? SW_MAXIMIZE
                      : state == forms::kMinimized ? SW_MINIMIZE
                                                   : SW_RESTORE);
}

void Win32Form::set_focus() {
    if (!IsWindowVisible(hwnd_) || !IsWindowEnabled(hwnd_)) {
        toolkit_error("Das Fenster kann den Fokus nicht erhalten");
    }
    SetFocus(hwnd_);
    if (GetFocus() != hwnd_) toolkit_error("Das Fenster hat den Fokus nicht erhalten");
}

// Linear search by exact name; with duplicate names the first one wins, and an unknown name is
// fatal.
template <class T>
T& Win32Form::find(std::vector<std::unique_ptr<T>>& items, std::string_view name,
                   const char* kind) {
    for (auto& item : items) {
        if (item->name() == name) return *item;
    }
    toolkit_error(std::string(kind) + " \"" + std::string(name) + "\" gibt es nicht");
}

forms::Label& Win32Form::label(std::string_view name) {
    return find(labels_, name, "Die Beschriftung");
}

forms::CommandButton& Win32Form::button(std::string_view name) {
    return find(buttons_, name, "Die Schaltfläche");
}

forms::PictureBox& Win32Form::picture_box(std::string_view name) {
    return find(pictures_, name, "Das Bildfeld");
}

forms::Timer& Win32Form::timer(std::string_view name) {
    return find(timers_, name, "Der Zeitgeber");
}

void Win32Form::load() {
    // A second load does nothing, so on_load runs at most once.
    if (loaded_) return;
    loaded_ = true;
    dispatch([this] { events_.on_load(); });
}

int Win32Form::pixels_x(double twips) const {
    // Example at 96 dpi: 1440 twips divided by 15 twips per pixel give 96 pixels.
    return round_to_int32(checked_div(twips, scale_.twips_x()));
}

int Win32Form::pixels_y(double twips) const {
    return round_to_int32(checked_div(twips, scale_.twips_y()));
}

void Win32Form::repaint() const {
    // TRUE erases first, so WM_ERASEBKGND repaints the background before the labels and pictures.
    if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
}

bool Win32Form::pre_translate(const MSG& message) {
    // Only Tab key presses aimed at this window or one of its children are taken; everything else
    // is dispatched normally.
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
    if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
    // GetKeyState sets the high bit, making the value negative, while Shift is held.
    move_focus(GetKeyState(VK_SHIFT) < 0);
    return true;
}

void Win32Form::move_focus(bool backwards) {
    std::vector<Win32Button*> order;
    for (auto& button : buttons_) {
        // A negative tab index, a hidden button or a disabled button keeps it out of the Tab
        // order.
        if (button->tab_index() >= 0 && IsWindowVisible(button->hwnd()) &&
            IsWindowEnabled(button->hwnd())) {
            order.push_back(button.get());
        }
    }
    if (order.empty()) return;
    // std::sort is not stable, so buttons with equal tab indices have no fixed order among
    // themselves.
    std::sort(order.begin(), order.end(), [](const Win32Button* a, const Win32Button* b) {
        return a->tab_index() < b->tab_index();
    });
    const HWND focus = GetFocus();
    const auto current = std::find_if(order.begin(), order.end(),
                                      [focus](const Win32Button* b) { return b->hwnd() == focus; });
    std::size_t next = 0;
    if (current != order.end()) {
        const std::size_t at = static_cast<std::size_t>(current - order.begin());
        // Wraps at both ends. Example with three buttons: backwards from index 0 gives (0 + 3 - 1)
        // % 3 = 2.
        next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
    } else if (backwards) {
        // When no listed button has the focus, forward goes to the first and backward to the last.
        next = order.size() - 1;
    }
    SetFocus(order[next]->hwnd());
}

void Win32Form::end_with(const FatalError& error) {
    // Set first, so dispatch refuses any handler that the message box's own loop might deliver.
    ended_ = true;
    // Stopped before the modal box appears, so no further WM_TIMER messages arrive while it is
    // shown.
    for (auto& timer : timers_) timer->stop();
    show_fatal_message(error);
    PostQuitMessage(kFatalExitCode);
}

void Win32Form::paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd_, &paint);
    // Pictures are painted before labels, so label text lies on top of any picture.
    for (const auto& picture : pictures_) picture->paint(dc);
    for (const auto& label : labels_) label->paint(dc);
    EndPaint(hwnd_, &paint);
}

LRESULT CALLBACK Win32Form::window_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
    // Messages before WM_NCCREATE find no pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* form = static_cast<Win32Form*>(create->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return form->on_message(message, wparam, lparam);
}

// No exception leaves this function: handlers run inside dispatch(), and drawing uses
// pixel positions already checked when they were set.
LRESULT Win32Form::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(hwnd_, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client,
                     static_cast<HBRUSH>(background_.get()));
            // Returning 1 tells Windows the background is erased.
            return 1;
        }
        case WM_PAINT:
            paint();
            return 0;
        case WM_CTLCOLORBTN:
            // The form's brush paints the area around each button.
            return reinterpret_cast<LRESULT>(background_.get());
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED) {
                for (auto& button : buttons_) {
                    if (button->hwnd() == reinterpret_cast<HWND>(lparam)) {
                        const std::string name = button->name();
                        // The button is matched by the window handle in lparam, not by the id. The
                        // name is copied so the handler gets its own string.
                        dispatch([this, &name] { events_.on_click(name); });
                        break;
                    }
                }
            }
            return 0;
        case WM_TIMER:
            for (auto& timer : timers_) {
                // wparam carries the timer id given in SetTimer; an unknown id is ignored.
                if (timer->id() == wparam) {
                    const std::string name = timer->name();
                    dispatch([this, &name] { events_.on_timer(name); });
                    break;
                }
            }
            return 0;
        case WM_ACTIVATE: {
            // Like a dialog, the window gives the focus back to the button that had it.
            if (LOWORD(wparam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                // Only a focus inside this form is remembered; any other focus clears it.
                saved_focus_ = IsChild(hwnd_, focus) ? focus : nullptr;
                return 0;
            }
            // The saved window is checked again because it may have been hidden since; otherwise
            // DefWindowProcW sets the focus.
            if (saved_focus_ != nullptr && IsChild(hwnd_, saved_focus_) &&
                IsWindowVisible(saved_focus_)) {
                SetFocus(saved_focus_);
                return 0;
            }
            break;
        }
        case WM_CLOSE:
            // The window has no handler for a close request: it is ignored.
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are used by the system, so they are masked off
            // before comparing; Alt+F4 and the system menu's close are swallowed.
            if ((wparam & 0xFFF0) == SC_CLOSE) return 0;
            break;
        case WM_DESTROY:
            // Quits with kFatalExitCode after a fatal end, otherwise with 0.
            PostQuitMessage(exit_code());
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void show_fatal_message(const FatalError& error) {
    // A stored value in the message is in the ANSI code page, as the profile API read it.
    MessageBoxW(nullptr, widen(fatal_message_text(error, ansi_byte)).c_str(),
                widen(app_info::kTitle).c_str(),
                MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
}

int run_message_loop(Win32Form& form) {
    MSG message{};
    int status = 0;
    for (;;) {
        const BOOL result = GetMessageW(&message, nullptr, 0, 0);
        if (result == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        // GetMessageW returns -1 on failure, which ends the loop as fatal.
        if (result == -1) {
            status = kFatalExitCode;
            break;
        }
        if (form.pre_translate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After end_with the status is always kFatalExitCode, whatever code the quit message carried.
    return form.ended() ? kFatalExitCode : status;
}

}  // namespace nm::win32
