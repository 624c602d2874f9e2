#include "accounting/form_load.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "accounting/usage_file.h"
#include "platform/topmost.h"

namespace nm::accounting {

namespace {
constexpr std::uint32_t kNameBufferSize = 255;
}

std::string about_text(Application& app) {
    const std::array<std::string, 10> lines = {
        app.title() + " " + app.version() + " \u00a9 Bravolin",
        "Bravolin",
        "EDV-Dienstleistungen",
        "Lindenstra\u00dfe 12",
        "34117 Kassel (Deutschland)",
        "",
        "Telefon: 0561 7391 2240",
        "Telefax: 0561 7391 2241",
        "Internet: www.bravolin.example",
        "E-Mail: info@bravolin.example",
    };
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

void Form_Load(MainWindow& window, Desktop& desktop, GlobaleVariablen& globals) {
    UsageRecord& usage = globals.usage;

    // The user-name call fills a buffer of 255 spaces and reports back in `length`.
    std::array<char, kNameBufferSize> buffer;
    buffer.fill(' ');
    std::uint32_t length = kNameBufferSize;

    // The program runs unseen: keep it out of the task list before anything else.
    desktop.app.set_task_visible(false);

    // The length comes back with the terminating zero counted, so the name is one
    // shorter; 0 means no name.
    desktop.system.user_name(buffer.data(), length);
    if (length > 0) {
        const std::size_t take = std::min<std::size_t>(length - 1, buffer.size());
        usage.Benutzer.assign(buffer.data(), take);
    } else {
        usage.Benutzer.clear();
    }

    UsageFile file(desktop.system, desktop.app);

    // The stored count and counted day; missing keys give 0 and a day long past.
    usage.Dauer = file.read_count(usage.Benutzer);
    usage.Datum = file.read_day(usage.Benutzer);

    // A stored day other than today (a later day, or the clock set back) starts the
    // count from zero. Only memory changes: the first tick writes the count and the day.
    if (desktop.system.today() != usage.Datum) {
        usage.Datum = desktop.system.today();
        usage.Dauer = 0;
    }

    // No allowance (or one that rounds to 0): the default of 30 minutes, written into
    // the file so that the parents find the line to change.
    usage.Genehmigt = file.read_allowance(usage.Benutzer);
    if (usage.Genehmigt == 0) {
        file.write_default_allowance(usage.Benutzer);
        usage.Genehmigt = 30;
    }

    // The about text is shown under the button on the time-over screen.
    forms::Form& form = window.form();
    form.label("Copyright").set_caption(about_text(desktop.app));

    // Made topmost at its current place and size (this shows it for an instant), then
    // hidden; it keeps the topmost attribute while hidden. The start-up does not compare
    // the count with the allowance: only a tick brings the time-over screen.
    place_form_topmost(form, desktop);
    form.set_visible(false);
}

}  // namespace nm::accounting
