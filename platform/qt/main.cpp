// nu-morvane: counts the minutes the logged-on user spends at the computer and brings up
// the time-over screen once the day's allowance is used up. It runs without a visible
// window; the usage file is its whole configuration.
#include <QApplication>

#include <cstdio>
#include <string>

#include "accounting/usage_record.h"
#include "platform/qt/qt_forms.h"
#include "platform/qt/qt_services.h"
#include "platform/qt/x11_support.h"
#include "window/hauptfenster.h"
#include "window/hauptfenster_design.h"

int main(int argc, char* argv[]) {
    // Qt aborts with a core dump when it cannot reach the display: say so first.
    std::string reason;
    if (!nm::qt::probe_x_display(reason)) {
        std::fprintf(stderr, "nu-morvane: %s Das Programm braucht eine X11-Sitzung.\n",
                     reason.c_str());
        return 1;
    }
    // X11 everywhere, under Wayland through XWayland: the window management relies on it.
    qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication qt_app(argc, argv);
    // The program lives on with its window hidden and ends only from outside.
    QApplication::setQuitOnLastWindowClosed(false);

    nm::qt::LinuxSystemServices system;
    nm::qt::QtApplication app;
    nm::qt::QtScreen screen;

    nm::Desktop desktop{system, app, screen};
    nm::accounting::GlobaleVariablen globals;
    nm::window::Hauptfenster hauptfenster(desktop, globals);
    nm::qt::QtForm form(nm::window::hauptfenster_design(), hauptfenster);
    hauptfenster.attach(form);

    // Start-up leaves the window hidden; from here on only the timer shows it.
    form.load();
    if (form.ended()) return form.exit_code();
    return QApplication::exec();
}
