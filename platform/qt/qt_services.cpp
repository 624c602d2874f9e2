#include "platform/qt/qt_services.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>
#include <clocale>
#include <ctime>
#include <vector>

#include "app_info.h"
#include "platform/fatal.h"
#include "platform/qt/asset_images.h"
#include "platform/qt/linux_system.h"
#include "platform/qt/qt_forms.h"
#include "platform/qt/wayland_overlay.h"
#include "platform/qt/x11_support.h"

namespace nm::qt {

namespace {
constexpr const char* kTaskVisibleProperty = "nm_task_visible";
}  // namespace

bool task_visible() {
    if (qApp == nullptr) return true;
    const QVariant value = qApp->property(kTaskVisibleProperty);
    return !value.isValid() || value.toBool();
}

void LinuxSystemServices::user_name(char* buffer, std::uint32_t& length) {
    // The login name of the real user, as the password database has it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    int error = 0;
    while ((error = getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &result)) ==
               ERANGE &&
           scratch.size() < (1u << 20)) {
        scratch.resize(scratch.size() * 2);
    }
    if (error != 0 || result == nullptr || entry.pw_name == nullptr) {
        length = 0;
        return;
    }
    deliver_user_name(entry.pw_name, buffer, length);
}

std::string LinuxSystemServices::profile_directory() {
    return std::string(app_info::kUsageFileDir) + "/";
}

std::string LinuxSystemServices::profile_read(const std::string& path, std::string_view section,
                                              std::string_view key, std::string_view default_text,
                                              std::size_t size) {
    return profile_.read(path, section, key, default_text, size);
}

void LinuxSystemServices::profile_write(const std::string& path, std::string_view section,
                                        std::string_view key, std::string_view value) {
    profile_.write(path, section, key, value);
}

void LinuxSystemServices::place_topmost(WindowHandle window, std::int32_t x, std::int32_t y,
                                        std::int32_t cx, std::int32_t cy) {
    profile_.commit();  // what the program wrote is on disk before anything shows
    QWidget* widget = QWidget::find(static_cast<WId>(window));
    if (widget == nullptr || !widget->isWindow()) return;  // the result is not examined
    keep_above(widget);
    widget->setGeometry(x, y, cx, cy);
    show_window(widget);
}

void LinuxSystemServices::send_keys(std::string_view keys, bool wait) {
    profile_.commit();  // what the program wrote is on disk before anything shows
    // The server has taken every event before this returns. With wait, the window manager
    // is then given the time to finish with them (a task switch runs to its end), after
    // this returns: a window shown meanwhile goes on the screen only afterwards. A screen
    // already up holds the keyboard, so the keys then reach the screen, not the task
    // switcher, and nothing waits.
    // Over a Wayland overlay no X11 window manager takes keys: nothing to wait for.
    send_x_keys(keys, wait && !WaylandOverlay::any_shown());
}

void LinuxSystemServices::beep() {
    profile_.commit();  // what the program wrote is on disk before anything shows
    QApplication::beep();
    flush_x();
}

DateValue LinuxSystemServices::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateValue::from_ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// A held write goes to disk once the event that made it is over, if no other write of
// the same file came first; without an event loop at once.
LinuxSystemServices::LinuxSystemServices()
    : profile_([this] {
          if (QCoreApplication::instance() == nullptr) {
              profile_.commit();
              return;
          }
          QTimer::singleShot(0, QCoreApplication::instance(), [this] { profile_.commit(); });
      }) {
    std::setlocale(LC_ALL, "");
}

LocaleFormat LinuxSystemServices::locale() {
    return locale_from_langinfo(nl_langinfo(RADIXCHAR), nl_langinfo(D_FMT));
}

QtApplication::QtApplication() {
    QCoreApplication::setApplicationName(QString::fromUtf8(app_info::kTitle));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(app_info::kVersionText));
    // The program's own icon is the window's stopwatch.
    QApplication::setWindowIcon(asset_icon("stopwatch"));
}

std::string QtApplication::title() {
    return QCoreApplication::applicationName().toStdString();
}

std::string QtApplication::trademark() {
    return app_info::kTrademark;
}

std::string QtApplication::version() {
    return QCoreApplication::applicationVersion().toStdString();
}

void QtApplication::set_task_visible(bool visible) {
    if (qApp == nullptr) throw FatalError(FatalKind::Toolkit, "Kein Anwendungsobjekt");
    qApp->setProperty(kTaskVisibleProperty, visible);
    // Windows already up change at once; the others when they are next shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->internalWinId() != 0) {
            change_net_wm_state(static_cast<unsigned long>(widget->internalWinId()),
                                WmState::SkipTaskbar | WmState::SkipPager,
                                visible ? StateChange::Remove : StateChange::Add,
                                WindowPhase::Shown);
        }
    }
}

double QtScreen::twips_per_pixel_x() {
    return primary_screen_scale().x;
}

double QtScreen::twips_per_pixel_y() {
    return primary_screen_scale().y;
}

}  // namespace nm::qt
