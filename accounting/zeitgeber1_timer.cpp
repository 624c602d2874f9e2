#include "accounting/zeitgeber1_timer.h"

#include "accounting/usage_file.h"
#include "platform/checked_math.h"

namespace nm::accounting {

void Zeitgeber1_Timer(MainWindow& window, Desktop& desktop, GlobaleVariablen& globals) {
    UsageRecord& usage = globals.usage;

    // The count goes up before anything is written: an overflow of the count ends the
    // program here, with the file still as the last tick left it.
    usage.Dauer = checked_add(usage.Dauer, 1);

    // Count and day are stored at every tick; the day is today's, so a run that lasts
    // past midnight carries its count into the new day.
    UsageFile file(desktop.system, desktop.app);
    file.write_count(usage.Benutzer, usage.Dauer);
    file.write_day(usage.Benutzer, desktop.system.today());

    // Over the allowance: the time-over screen at every tick. From the third tick over
    // it on, each tick shortens the interval by 10 s, down to the floor of 10 s.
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
