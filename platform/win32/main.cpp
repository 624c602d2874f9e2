// The program on Windows: the desktop services, the user's one-copy mutex, the shared
// state, Hauptfenster and its form from the design, the load event, then the message loop
// until the program ends.
#include <windows.h>

#include "accounting/usage_record.h"
#include "platform/fatal.h"
#include "platform/win32/one_copy.h"
#include "platform/win32/win32_forms.h"
#include "platform/win32/win32_system.h"
#include "window/hauptfenster.h"
#include "window/hauptfenster_design.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
    nm::win32::Win32System system;
    nm::win32::Win32Application app;
    nm::win32::Win32Screen screen;
    // A user who has a copy running already (another session of the same user, or a
    // start while the last one still runs) gets no second one: it ends here, before the
    // usage file is read, and writes nothing.
    const nm::win32::OneCopyPerUser one_copy(app.title(), nm::win32::program_user_name(system));
    if (one_copy.another_copy_runs()) return 0;
    nm::Desktop desktop{system, app, screen};
    nm::accounting::GlobaleVariablen globals;
    nm::window::Hauptfenster hauptfenster(desktop, globals);
    try {
        nm::win32::Win32Form form(instance, nm::window::hauptfenster_design(), hauptfenster);
        app.attach(form.hwnd());
        hauptfenster.attach(form);
        form.load();
        return nm::win32::run_message_loop(form);
    } catch (const nm::FatalError& error) {
        // The window could not be built from its design.
        nm::win32::show_fatal_message(error);
        return nm::win32::kFatalExitCode;
    }
}
