#include "platform/qt/wayland_overlay.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>

#include "layer-shell-subset-client-protocol.h"

namespace nm::qt {

namespace {

int overlays_shown = 0;

constexpr std::uint32_t kAllEdges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
constexpr std::uint32_t kKeyboardNone = 0;
constexpr std::uint32_t kKeyboardExclusive = 1;
// How long the compositor may take to list its globals before the X11 route is taken: a
// compositor this slow is hung, and its XWayland with it.
constexpr int kAnswerMilliseconds = 10000;

// Every Wayland object is owned: destroyed (or released) with its owner.
template <class T, void (*Destroy)(T*)>
struct Destroyer {
    void operator()(T* object) const { Destroy(object); }
};
template <class T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, Destroyer<T, Destroy>>;

// Whatever was asked before the end reaches the compositor.
void flush_and_disconnect(wl_display* display) {
    wl_display_flush(display);
    wl_display_disconnect(display);
}
void release_pointer(wl_pointer* pointer) {
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(pointer);
    } else {
        wl_pointer_destroy(pointer);
    }
}
void release_keyboard(wl_keyboard* keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard);
    } else {
        wl_keyboard_destroy(keyboard);
    }
}

using Display = Owned<wl_display, flush_and_disconnect>;
using Registry = Owned<wl_registry, wl_registry_destroy>;
using Compositor = Owned<wl_compositor, wl_compositor_destroy>;
using Shm = Owned<wl_shm, wl_shm_destroy>;
using Seat = Owned<wl_seat, wl_seat_destroy>;
using Pointer = Owned<wl_pointer, release_pointer>;
using Keyboard = Owned<wl_keyboard, release_keyboard>;
using OutputProxy = Owned<wl_output, wl_output_destroy>;
using LayerShell = Owned<zwlr_layer_shell_v1, zwlr_layer_shell_v1_destroy>;
using LayerSurface = Owned<zwlr_layer_surface_v1, zwlr_layer_surface_v1_destroy>;
using WlSurface = Owned<wl_surface, wl_surface_destroy>;
using WlBuffer = Owned<wl_buffer, wl_buffer_destroy>;
using Callback = Owned<wl_callback, wl_callback_destroy>;
using XkbContext = Owned<xkb_context, xkb_context_unref>;
using XkbKeymap = Owned<xkb_keymap, xkb_keymap_unref>;
using XkbState = Owned<xkb_state, xkb_state_unref>;

// Memory shared with the compositor: unmapped with its owner.
struct Mapping {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (data != MAP_FAILED) munmap(data, size);
    }
};

// A file descriptor, closed with its owner.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// A shared-memory buffer the compositor reads; destroyed once it lets go.
struct Buffer {
    wl_surface* surface = nullptr;  // whose picture it holds
    Mapping memory;
    WlBuffer buffer;
};

struct Output {
    std::uint32_t name = 0;
    OutputProxy output;
    std::int32_t scale = 1;  // buffer pixels per surface unit the output shows
};

struct Surface {
    WlSurface surface;
    LayerSurface layer;
    Output* output = nullptr;  // the message's: once known
    bool message = false;
    bool configured = false;
    std::uint32_t width = 0;  // in surface units
    std::uint32_t height = 0;
    QImage drawn;          // the picture last handed over
    bool waiting = false;  // a new picture waits for the compositor to let go of one
};

}  // namespace

struct WaylandOverlay::State {
    WaylandOverlay* owner = nullptr;
    QPointer<QWidget> window;
    QColor color;
    std::function<void(bool)> answered;

    // Declared first, so destroyed last: every object below goes before the connection.
    Display display;
    Registry registry;
    Compositor compositor;
    Shm shm;
    LayerShell layer_shell;
    Seat seat;
    std::list<Output> outputs;
    Pointer pointer;
    Keyboard keyboard;
    Callback listed;          // the round trip after which every global is known
    Callback message_placed;  // the round trip after which the message's output is known
    std::list<Buffer> buffers;
    std::list<Surface> surfaces;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer answer_timeout;

    bool broken = false;
    bool covers_made = false;
    bool redraw_pending = false;
    bool counted = false;  // among the overlays shown

    // Pointer and keyboard.
    Surface* pointer_surface = nullptr;
    double pointer_x = 0;
    double pointer_y = 0;
    QPointer<QAbstractButton> pressed;
    // The keyboard's keymap (each keyboard sends its own; a virtual one may number its
    // keys as it likes) and the state of its modifiers.
    XkbContext xkb{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    XkbKeymap keymap;
    XkbState key_state;

    // Tells the answer once, from the event loop (the owner may go in the answer).
    void answer(bool offered) {
        if (!answered) return;
        answer_timeout.stop();
        QTimer::singleShot(0, window.data(),
                           [alive = QPointer<WaylandOverlay>(owner),
                            then = std::exchange(answered, nullptr), offered] {
                               if (alive) then(offered);
                           });
    }

    void fail() {
        broken = true;
        if (notifier) notifier->setEnabled(false);
        answer(false);
    }

    Surface* message() {
        for (Surface& s : surfaces) {
            if (s.message) return &s;
        }
        return nullptr;
    }

    // Where the window's picture lies on the message surface: centred.
    QPoint offset(const Surface& surface) const {
        if (window == nullptr) return {};
        return QPoint((static_cast<int>(surface.width) - window->width()) / 2,
                      (static_cast<int>(surface.height) - window->height()) / 2);
    }

    void flush() {
        if (!broken && wl_display_flush(display.get()) < 0 && errno != EAGAIN) fail();
    }

    // Reads and runs what the compositor sent; the socket said there is something.
    void read_events() {
        if (broken) return;
        wl_display* d = display.get();
        while (wl_display_prepare_read(d) != 0) {
            if (wl_display_dispatch_pending(d) < 0) {
                fail();
                return;
            }
        }
        flush();
        if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0 ||
            wl_display_get_error(d) != 0) {
            fail();
            return;
        }
        flush();
    }

    void make_surface(Output* output, bool is_message) {
        Surface& s = surfaces.emplace_back();
        s.message = is_message;
        s.output = output;
        s.surface.reset(wl_compositor_create_surface(compositor.get()));
        wl_surface_add_listener(s.surface.get(), &surface_listener, this);
        s.layer.reset(zwlr_layer_shell_v1_get_layer_surface(
            layer_shell.get(), s.surface.get(), output != nullptr ? output->output.get() : nullptr,
            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "nu-morvane"));
        zwlr_layer_surface_v1_add_listener(s.layer.get(), &layer_listener, this);
        zwlr_layer_surface_v1_set_anchor(s.layer.get(), kAllEdges);
        zwlr_layer_surface_v1_set_size(s.layer.get(), 0, 0);
        // Over panels too: no other surface's exclusive zone moves it.
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer.get(), -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            s.layer.get(), is_message ? kKeyboardExclusive : kKeyboardNone);
        wl_surface_commit(s.surface.get());
    }

    // Every output but the message's gets a cover, once the message's is known.
    void make_covers() {
        const Surface* shown = message();
        if (covers_made || shown == nullptr || shown->output == nullptr) return;
        covers_made = true;
        for (Output& output : outputs) {
            if (shown->output != &output) make_surface(&output, false);
        }
        flush();
    }

    // The scale a surface is drawn at: its output's; for the message before the compositor
    // has said where it is, the largest of all, so it is sharp on any of them.
    std::int32_t scale_of(const Surface& s) const {
        if (s.output != nullptr) return s.output->scale;
        std::int32_t largest = 1;
        for (const Output& o : outputs) largest = std::max(largest, o.scale);
        return largest;
    }

    // Hands the surface its picture, unless it shows that already. At most two buffers
    // per surface are with the compositor; a change meanwhile waits for one to come back.
    void draw(Surface& s) {
        if (!s.configured || s.width == 0 || s.height == 0) return;
        // Buffer scales came with wl_surface version 3.
        const bool scalable =
            wl_surface_get_version(s.surface.get()) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
        const std::int32_t scale = scalable ? scale_of(s) : 1;
        const std::uint32_t width = s.width * static_cast<std::uint32_t>(scale);
        const std::uint32_t height = s.height * static_cast<std::uint32_t>(scale);
        QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        // Painted in surface units, at the output's resolution.
        picture.setDevicePixelRatio(scale);
        picture.fill(color);
        if (s.message && window != nullptr) {
            QPainter painter(&picture);
            window->render(&painter, offset(s), QRegion(),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        if (picture == s.drawn) return;
        const auto held = std::count_if(buffers.begin(), buffers.end(), [&](const Buffer& b) {
            return b.surface == s.surface.get();
        });
        if (held >= 2) {
            s.waiting = true;
            return;
        }
        s.waiting = false;
        const std::size_t stride = std::size_t{width} * 4;
        const std::size_t size = stride * height;
        const Fd file(memfd_create("nu-morvane", MFD_CLOEXEC));
        if (file.fd < 0 || ftruncate(file.fd, static_cast<off_t>(size)) != 0) return;
        Buffer& b = buffers.emplace_back();
        b.memory.size = size;
        b.memory.data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
        if (b.memory.data == MAP_FAILED) {
            buffers.pop_back();
            return;
        }
        {
            const Owned<wl_shm_pool, wl_shm_pool_destroy> pool(
                wl_shm_create_pool(shm.get(), file.fd, static_cast<std::int32_t>(size)));
            b.buffer.reset(wl_shm_pool_create_buffer(
                pool.get(), 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888));
        }
        wl_buffer_add_listener(b.buffer.get(), &buffer_listener, this);
        b.surface = s.surface.get();
        std::memcpy(b.memory.data, picture.constBits(), size);
        s.drawn = std::move(picture);
        if (scalable) wl_surface_set_buffer_scale(s.surface.get(), scale);
        wl_surface_attach(s.surface.get(), b.buffer.get(), 0, 0);
        wl_surface_damage(s.surface.get(), 0, 0, static_cast<std::int32_t>(s.width),
                          static_cast<std::int32_t>(s.height));
        wl_surface_commit(s.surface.get());
    }

    // The window changed: the message is drawn again once the current event is over.
    void schedule_redraw() {
        if (redraw_pending) return;
        redraw_pending = true;
        QTimer::singleShot(0, owner, [this] {
            redraw_pending = false;
            if (Surface* s = message()) {
                draw(*s);
                flush();
            }
        });
    }

    QAbstractButton* button_at(const Surface* s, double x, double y) const {
        if (s == nullptr || !s->message || window == nullptr) return nullptr;
        const QPoint at = QPoint(static_cast<int>(x), static_cast<int>(y)) - offset(*s);
        return qobject_cast<QAbstractButton*>(window->childAt(at));
    }

    // A key on the message, by what the keyboard's keymap makes of it: the focus keys go
    // to the window's focus widget, as they would on X11; every other key ends here.
    void key(xkb_keysym_t symbol, bool shift, bool pressed_now) {
        struct Passed {
            xkb_keysym_t symbol;
            Qt::Key key;
            Qt::Key with_shift;
            char text;
        };
        static constexpr std::array<Passed, 5> kPassed{{
            {XKB_KEY_Tab, Qt::Key_Tab, Qt::Key_Backtab, '\t'},
            {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab, Qt::Key_Backtab, '\t'},
            {XKB_KEY_space, Qt::Key_Space, Qt::Key_Space, ' '},
            {XKB_KEY_Return, Qt::Key_Return, Qt::Key_Return, '\r'},
            {XKB_KEY_KP_Enter, Qt::Key_Enter, Qt::Key_Enter, '\r'},
        }};
        const auto* passed = std::find_if(kPassed.begin(), kPassed.end(),
                                          [&](const Passed& p) { return p.symbol == symbol; });
        if (passed == kPassed.end()) return;
        const int qt_key = shift ? passed->with_shift : passed->key;
        const QString text(QChar::fromLatin1(passed->text));
        if (window == nullptr) return;
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window.data();
        QKeyEvent event(pressed_now ? QEvent::KeyPress : QEvent::KeyRelease, qt_key,
                        shift ? Qt::ShiftModifier : Qt::NoModifier, text);
        // The key may hide the window, and that ends this overlay.
        const QPointer<WaylandOverlay> alive(owner);
        QCoreApplication::sendEvent(target, &event);
        if (alive) schedule_redraw();  // the focus or the button's look may have changed
    }

    Surface* surface_of(wl_surface* surface) {
        for (Surface& s : surfaces) {
            if (s.surface.get() == surface) return &s;
        }
        return nullptr;
    }

    // Listeners.
    static void registry_global(void* data, wl_registry* registry, std::uint32_t name,
                                const char* interface, std::uint32_t version) {
        auto* self = static_cast<State*>(data);
        const std::string_view kind(interface);
        if (kind == wl_compositor_interface.name && !self->compositor) {
            self->compositor.reset(static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u))));
        } else if (kind == wl_shm_interface.name && !self->shm) {
            self->shm.reset(
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)));
        } else if (kind == wl_seat_interface.name && !self->seat) {
            self->seat.reset(static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u))));
            wl_seat_add_listener(self->seat.get(), &seat_listener, self);
        } else if (kind == wl_output_interface.name) {
            Output& output = self->outputs.emplace_back();
            output.name = name;
            // From version 2 on an output tells its scale.
            output.output.reset(static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u))));
            wl_output_add_listener(output.output.get(), &output_listener, self);
        } else if (kind == zwlr_layer_shell_v1_interface.name && !self->layer_shell) {
            self->layer_shell.reset(static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1)));
        }
    }
    static void registry_remove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
        auto* self = static_cast<State*>(data);
        for (auto it = self->outputs.begin(); it != self->outputs.end(); ++it) {
            if (it->name != name) continue;
            // Its surfaces are closed by the compositor.
            for (Surface& s : self->surfaces) {
                if (s.output == &*it) s.output = nullptr;
            }
            self->outputs.erase(it);
            return;
        }
    }
    static constexpr wl_registry_listener registry_listener{registry_global, registry_remove};

    static void output_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, const char*, const char*,
                                std::int32_t) {}
    static void output_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                            std::int32_t) {}
    // Its properties are complete: the surfaces on it are drawn at its scale.
    static void output_done(void* data, wl_output* output) {
        auto* self = static_cast<State*>(data);
        for (Surface& s : self->surfaces) {
            if (s.output == nullptr || s.output->output.get() == output) self->draw(s);
        }
        self->flush();
    }
    static void output_scale(void* data, wl_output* output, std::int32_t factor) {
        auto* self = static_cast<State*>(data);
        for (Output& o : self->outputs) {
            if (o.output.get() == output) o.scale = std::max(factor, 1);
        }
    }
    static void output_name(void*, wl_output*, const char*) {}
    static void output_description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener output_listener{
        output_geometry, output_mode, output_done, output_scale, output_name, output_description};

    static void listed_done(void* data, wl_callback* /*callback*/, std::uint32_t) {
        auto* self = static_cast<State*>(data);
        self->listed.reset();
        self->answer(self->compositor && self->shm && self->layer_shell && !self->outputs.empty());
    }
    static constexpr wl_callback_listener listed_listener{listed_done};

    static void surface_enter(void* data, wl_surface* surface, wl_output* output) {
        auto* self = static_cast<State*>(data);
        Surface* shown = self->message();
        if (shown == nullptr || shown->surface.get() != surface || shown->output != nullptr) {
            return;
        }
        for (Output& o : self->outputs) {
            if (o.output.get() == output) shown->output = &o;
        }
        // At that output's scale, if it differs from the one guessed.
        self->draw(*shown);
        self->make_covers();
    }
    static void surface_leave(void*, wl_surface*, wl_output*) {}
    static constexpr wl_surface_listener surface_listener{surface_enter, surface_leave};

    static void layer_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                std::uint32_t width, std::uint32_t height) {
        auto* self = static_cast<State*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        for (Surface& s : self->surfaces) {
            if (s.layer.get() != layer) continue;
            const bool first = !s.configured;
            const bool changed = first || s.width != width || s.height != height;
            s.configured = true;
            s.width = width;
            s.height = height;
            if (changed) self->draw(s);
            if (first && s.message && s.output == nullptr) {
                // Mapped now: the compositor says on which output, or it does not say.
                self->message_placed.reset(wl_display_sync(self->display.get()));
                wl_callback_add_listener(self->message_placed.get(), &placed_listener, self);
            }
        }
        self->flush();
    }
    static void layer_closed(void* data, zwlr_layer_surface_v1* layer) {
        auto* self = static_cast<State*>(data);
        self->surfaces.remove_if([&](const Surface& s) { return s.layer.get() == layer; });
        if (self->message() == nullptr) self->broken = true;
    }
    static constexpr zwlr_layer_surface_v1_listener layer_listener{layer_configure, layer_closed};

    // The compositor did not say where it put the message: it goes on the first output,
    // made anew there, so that no cover can lie over it.
    static void placed_done(void* data, wl_callback* /*callback*/, std::uint32_t) {
        auto* self = static_cast<State*>(data);
        self->message_placed.reset();
        Surface* shown = self->message();
        if (shown == nullptr || shown->output != nullptr || self->outputs.empty()) return;
        self->surfaces.remove_if([](const Surface& s) { return s.message; });
        self->make_surface(&self->outputs.front(), true);
        self->make_covers();
    }
    static constexpr wl_callback_listener placed_listener{placed_done};

    static void buffer_release(void* data, wl_buffer* buffer) {
        auto* self = static_cast<State*>(data);
        self->buffers.remove_if([&](const Buffer& b) { return b.buffer.get() == buffer; });
        for (Surface& s : self->surfaces) {
            if (s.waiting) self->draw(s);
        }
        self->flush();
    }
    static constexpr wl_buffer_listener buffer_listener{buffer_release};

    // Pointer and keyboard come and go with the devices (a virtual keyboard's client may
    // end): each is taken when the seat has it and given back when it goes.
    static void seat_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto* self = static_cast<State*>(data);
        const bool has_pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
        if (has_pointer && !self->pointer) {
            self->pointer.reset(wl_seat_get_pointer(seat));
            wl_pointer_add_listener(self->pointer.get(), &pointer_listener, self);
        } else if (!has_pointer && self->pointer) {
            self->pointer.reset();
            self->pointer_surface = nullptr;
            self->pressed = nullptr;
        }
        const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
        if (has_keyboard && !self->keyboard) {
            self->keyboard.reset(wl_seat_get_keyboard(seat));
            wl_keyboard_add_listener(self->keyboard.get(), &keyboard_listener, self);
        } else if (!has_keyboard && self->keyboard) {
            self->keyboard.reset();
            self->key_state.reset();
            self->keymap.reset();
        }
        self->flush();
    }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat_listener{seat_capabilities, seat_name};

    static void pointer_enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface,
                              wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<State*>(data);
        self->pointer_surface = self->surface_of(surface);
        self->pointer_x = wl_fixed_to_double(x);
        self->pointer_y = wl_fixed_to_double(y);
    }
    static void pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        auto* self = static_cast<State*>(data);
        self->pointer_surface = nullptr;
        self->pressed = nullptr;
    }
    static void pointer_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* self = static_cast<State*>(data);
        self->pointer_x = wl_fixed_to_double(x);
        self->pointer_y = wl_fixed_to_double(y);
    }
    // A press and a release of the left button on the same button is its click.
    static void pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                               std::uint32_t button, std::uint32_t state) {
        auto* self = static_cast<State*>(data);
        if (button != BTN_LEFT) return;
        QAbstractButton* hit =
            self->button_at(self->pointer_surface, self->pointer_x, self->pointer_y);
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
            self->pressed = hit;
            return;
        }
        const bool same = hit != nullptr && hit == self->pressed;
        self->pressed = nullptr;
        // From the event loop: the click may hide the window, and with it end this
        // connection.
        if (same && hit->isEnabled()) {
            QTimer::singleShot(0, hit, [button = QPointer<QAbstractButton>(hit)] {
                if (button != nullptr) button->click();
            });
        }
    }
    static void pointer_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void pointer_frame(void*, wl_pointer*) {}
    static void pointer_axis_source(void*, wl_pointer*, std::uint32_t) {}
    static void pointer_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointer_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static constexpr wl_pointer_listener pointer_listener{.enter = pointer_enter,
                                                          .leave = pointer_leave,
                                                          .motion = pointer_motion,
                                                          .button = pointer_button,
                                                          .axis = pointer_axis,
                                                          .frame = pointer_frame,
                                                          .axis_source = pointer_axis_source,
                                                          .axis_stop = pointer_axis_stop,
                                                          .axis_discrete = pointer_axis_discrete,
                                                          .axis_value120 = nullptr};

    static void keyboard_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                                std::uint32_t size) {
        auto* self = static_cast<State*>(data);
        const Fd file(fd);
        self->key_state.reset();
        self->keymap.reset();
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !self->xkb || size == 0) return;
        Mapping text;
        text.size = size;
        text.data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (text.data == MAP_FAILED) return;
        self->keymap.reset(
            xkb_keymap_new_from_buffer(self->xkb.get(), static_cast<const char*>(text.data),
                                       strnlen(static_cast<const char*>(text.data), size),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (self->keymap) self->key_state.reset(xkb_state_new(self->keymap.get()));
    }
    static void keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void keyboard_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t,
                             std::uint32_t key, std::uint32_t state) {
        auto* self = static_cast<State*>(data);
        if (!self->key_state) return;
        // xkb numbers keys 8 higher than the evdev codes the compositor sends.
        const xkb_keysym_t symbol = xkb_state_key_get_one_sym(self->key_state.get(), key + 8);
        const bool shift = xkb_state_mod_name_is_active(self->key_state.get(), XKB_MOD_NAME_SHIFT,
                                                        XKB_STATE_MODS_EFFECTIVE) > 0;
        const bool pressed_now = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        // From the event loop: a key may hide the window, and with it end this connection.
        QTimer::singleShot(
            0, self->window.data(),
            [alive = QPointer<WaylandOverlay>(self->owner), self, symbol, shift, pressed_now] {
                if (alive) self->key(symbol, shift, pressed_now);
            });
    }
    static void keyboard_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                   std::uint32_t latched, std::uint32_t locked,
                                   std::uint32_t group) {
        auto* self = static_cast<State*>(data);
        if (self->key_state) {
            xkb_state_update_mask(self->key_state.get(), depressed, latched, locked, 0, 0, group);
        }
    }
    static void keyboard_repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener keyboard_listener{keyboard_keymap,    keyboard_enter,
                                                            keyboard_leave,     keyboard_key,
                                                            keyboard_modifiers, keyboard_repeat};
};

WaylandOverlay::WaylandOverlay(QWidget& window, QColor color) : state_(std::make_unique<State>()) {
    state_->owner = this;
    state_->window = &window;
    state_->color = color;
}

WaylandOverlay::~WaylandOverlay() {
    if (state_->counted) --overlays_shown;
}

bool WaylandOverlay::any_shown() {
    return overlays_shown > 0;
}

std::unique_ptr<WaylandOverlay> WaylandOverlay::connect(
    QWidget& window, QColor color, std::function<void(bool offered)> answered) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    std::unique_ptr<WaylandOverlay> overlay(new WaylandOverlay(window, color));
    State& s = *overlay->state_;
    // A local socket: the connection is made or refused at once.
    s.display.reset(wl_display_connect(name));
    if (!s.display) return nullptr;
    s.answered = std::move(answered);
    s.registry.reset(wl_display_get_registry(s.display.get()));
    wl_registry_add_listener(s.registry.get(), &State::registry_listener, &s);
    // Answered once the compositor has listed its globals.
    s.listed.reset(wl_display_sync(s.display.get()));
    wl_callback_add_listener(s.listed.get(), &State::listed_listener, &s);
    s.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(s.display.get()),
                                                   QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, overlay.get(),
                     [state = &s] { state->read_events(); });
    s.answer_timeout.setSingleShot(true);
    QObject::connect(&s.answer_timeout, &QTimer::timeout, overlay.get(),
                     [state = &s] { state->answer(false); });
    s.answer_timeout.start(kAnswerMilliseconds);
    s.flush();
    return overlay;
}

void WaylandOverlay::show() {
    State& s = *state_;
    if (s.broken || s.message() != nullptr) return;
    s.make_surface(nullptr, true);
    s.counted = true;
    ++overlays_shown;
    s.flush();
}

bool WaylandOverlay::working() const {
    return !state_->broken;
}

int WaylandOverlay::surfaces() const {
    return static_cast<int>(state_->surfaces.size());
}

void WaylandOverlay::redraw() {
    state_->schedule_redraw();
}

}  // namespace nm::qt
