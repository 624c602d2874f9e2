#pragma once
// The whole program on fakes: Hauptfenster with its handlers, a fake form built from
// the real design, fake desktop services and the shared state.
#include "accounting/usage_record.h"
#include "tests/fakes/fake_desktop.h"
#include "tests/fakes/fake_forms.h"
#include "window/hauptfenster.h"
#include "window/hauptfenster_design.h"

namespace nm::fakes {

struct FakeProgram {
    FakeDesktop desk;
    accounting::GlobaleVariablen globals;
    window::Hauptfenster hauptfenster{desk.desktop(), globals};
    FakeForm form{desk.log, window::hauptfenster_design(), hauptfenster};

    FakeProgram() { hauptfenster.attach(form); }

    FakeSystem& system() { return desk.system; }
    accounting::UsageRecord& usage() { return globals.usage; }
    void tick() { hauptfenster.on_timer("Zeitgeber1"); }
    std::int32_t interval() { return form.timer("Zeitgeber1").interval(); }
};

}  // namespace nm::fakes
