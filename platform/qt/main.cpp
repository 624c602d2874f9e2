// nu-morvane: counts the minutes the logged-on user spends at the computer and brings up
// the time-over screen once the day's allowance is used up. It runs without a visible
// window; the usage file is its whole configuration.
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "accounting/usage_record.h"
#include "app_info.h"
#include "platform/fatal.h"
#include "platform/qt/linux_system.h"
#include "platform/qt/qt_forms.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/x11_support.h"
#include "window/hauptfenster.h"
#include "window/hauptfenster_design.h"

int main(int argc, char* argv[]) {
    // One copy per user: a second start (a second session of the same user, a session
    // restarted while the old copy lingers) ends here, before anything is read or
    // written, and quietly, so the copy that runs keeps its count. Without a lock file
    // the program runs all the same: counting is what it is for.
    const nm::qt::CopyLock copy_lock(nm::qt::CopyLock::path_for(
        std::getenv("XDG_RUNTIME_DIR"), nm::app_info::kUsageFileDir, ::getuid()));
    if (copy_lock.state() == nm::qt::CopyLock::State::another_copy_runs) return 0;

    // Qt aborts with a core dump when it cannot reach the display: say so first.
    std::string reason;
    if (!nm::qt::probe_x_display(reason)) {
        std::fprintf(stderr, "nu-morvane: %s Das Programm braucht eine X11-Sitzung.\n",
                     reason.c_str());
        return 1;
    }
    // X11 everywhere, under Wayland through XWayland: the window management relies on it.
    qputenv("QT_QPA_PLATFORM", "xcb");

    // The program takes no arguments. Qt would act on its own (-platform offscreen,
    // -display, -style, -qwindowgeometry ...), and an edited autostart line could then
    // hide the time-over screen, so Qt gets the program name alone. Arguments are
    // ignored rather than refused: refusing them would end the program just as surely.
    if (argc > 1) {
        std::fprintf(stderr,
                     "nu-morvane: Das Programm kennt keine Argumente; sie werden ignoriert.\n");
    }
    char program_name[] = "nu-morvane";
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : program_name, nullptr};
    int qt_argc = 1;
    QApplication qt_app(qt_argc, qt_argv);
    // The program lives on with its window hidden and ends only from outside.
    QApplication::setQuitOnLastWindowClosed(false);

    nm::qt::LinuxSystemServices system;
    nm::accounting::GlobaleVariablen globals;
    std::unique_ptr<nm::qt::QtApplication> app;
    std::unique_ptr<nm::qt::QtScreen> screen;
    std::unique_ptr<nm::window::Hauptfenster> hauptfenster;
    std::unique_ptr<nm::qt::QtForm> form;
    try {
        // Building the window from its design can fail too (a toolkit error): that ends
        // in the same single message as a failure inside a handler.
        app = std::make_unique<nm::qt::QtApplication>();
        screen = std::make_unique<nm::qt::QtScreen>();
        nm::Desktop desktop{system, *app, *screen};
        hauptfenster = std::make_unique<nm::window::Hauptfenster>(desktop, globals);
        form = std::make_unique<nm::qt::QtForm>(nm::window::hauptfenster_design(), *hauptfenster);
        hauptfenster->attach(*form);
    } catch (const nm::FatalError& error) {
        nm::qt::show_fatal_message(error, nullptr);
        return nm::qt::kFatalExitCode;
    }

    // Start-up leaves the window hidden; from here on only the timer shows it.
    form->load();
    if (form->ended()) return form->exit_code();
    return QApplication::exec();
}
