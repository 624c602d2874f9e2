#include "accounting/zeitgeber1_timer.h"

#include "accounting/usage_file.h"
#include "platform/checked_math.h"

namespace nm::accounting {

void Zeitgeber1_Timer(MainWindow& window, Desktop& desktop, GlobaleVariablen& globals) {
    UsageRecord& usage = globals.usage;

    // 1. First of all, so that an overflow writes nothing.
    usage.Dauer = checked_add(usage.Dauer, 1);

    // 2. and 3.
    UsageFile file(desktop.system, desktop.app);
    file.write_count(usage.Benutzer, usage.Dauer);
    file.write_day(usage.Benutzer, desktop.system.today());

    // 4.
    if (usage.Dauer > usage.Genehmigt) {
        window.ZeitAbgelaufen();
        forms::Timer& timer = window.form().timer("Zeitgeber1");
        const std::int32_t interval = timer.interval();
        // Both conditions are always evaluated, so Genehmigt + 2 is checked every time.
        const bool escalating = usage.Dauer > checked_add(usage.Genehmigt, kGraceTicks);
        const bool above_floor = interval > kLowestInterval;
        if (escalating && above_floor) {
            timer.set_interval(checked_sub(timer.interval(), kIntervalStep));
        }
    }
}

}  // namespace nm::accounting
