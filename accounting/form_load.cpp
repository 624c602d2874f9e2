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

    // 1. A buffer of 255 spaces and its length for the user-name call.
    std::array<char, kNameBufferSize> buffer;
    buffer.fill(' ');
    std::uint32_t length = kNameBufferSize;

    // 2. Keep the program out of the task list.
    desktop.app.set_task_visible(false);

    // 3. The length comes back with the terminating zero counted.
    desktop.system.user_name(buffer.data(), length);
    if (length > 0) {
        const std::size_t take = std::min<std::size_t>(length - 1, buffer.size());
        usage.Benutzer.assign(buffer.data(), take);
    } else {
        usage.Benutzer.clear();
    }

    UsageFile file(desktop.system, desktop.app);

    // 4. and 5.
    usage.Dauer = file.read_count(usage.Benutzer);
    usage.Datum = file.read_day(usage.Benutzer);

    // 6. A new day starts from zero; nothing is written until the first tick.
    if (desktop.system.today() != usage.Datum) {
        usage.Datum = desktop.system.today();
        usage.Dauer = 0;
    }

    // 7. No allowance (or one that rounds to 0): the default, written for the parents.
    usage.Genehmigt = file.read_allowance(usage.Benutzer);
    if (usage.Genehmigt == 0) {
        file.write_default_allowance(usage.Benutzer);
        usage.Genehmigt = 30;
    }

    // 8.
    forms::Form& form = window.form();
    form.label("Copyright").set_caption(about_text(desktop.app));

    // 9. and 10. Topmost where it stands, then hidden; it stays topmost while hidden.
    place_form_topmost(form, desktop);
    form.set_visible(false);
}

}  // namespace nm::accounting
