#include "admin/admin.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

#include "accounting/usage_file.h"
#include "admin/usage_report.h"
#include "app_info.h"

namespace nm::admin {

namespace {

constexpr std::int32_t kMostMinutes = 24 * 60;

std::string tool_name() {
    return std::string(app_info::kExecutable) + "-admin";
}

// Picks the text of the language.
struct Texts {
    Language language;
    std::string operator()(std::string_view german, std::string_view english) const {
        return std::string(language == Language::German ? german : english);
    }
};

std::string quoted(const Texts& t, std::string_view text) {
    return t("\u201e", "\"") + std::string(text) + t("\u201c", "\"");
}

// Columns on a terminal: UTF-8 continuation bytes take no room.
std::size_t width_of(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string padded(std::string_view text, std::size_t width, bool right) {
    const std::string fill(width > width_of(text) ? width - width_of(text) : 0, ' ');
    return right ? fill + std::string(text) : std::string(text) + fill;
}

class ServiceReader : public ProfileReader {
  public:
    ServiceReader(Services& services, std::string path)
        : services_(services), path_(std::move(path)) {}
    std::string read(std::string_view key, std::string_view default_text,
                     std::size_t size) override {
        return services_.profile_read(path_, app_info::kTitle, key, default_text, size);
    }

  private:
    Services& services_;
    std::string path_;
};

struct Context {
    Services& services;
    Texts t;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::string path;
    DateValue today;
    LocaleFormat locale;
};

// The file as the program sees it now; nullopt (and a message) if it cannot be read.
std::optional<std::vector<UserReport>> load_report(Context& c, bool& missing) {
    const FileContent file = c.services.read_file(c.path);
    missing = file.status == FileContent::Missing;
    if (file.status == FileContent::Unreadable) {
        c.err << c.t("Die Nutzungsdatei ist nicht lesbar: ", "Cannot read the usage file: ")
              << c.path << "\n";
        return std::nullopt;
    }
    ServiceReader reader(c.services, c.path);
    return build_report(file.bytes, app_info::kTitle, reader, c.locale);
}

std::string why(const Context& c, const Value& value) {
    const Texts& t = c.t;
    const std::string text = quoted(t, c.services.display(value.read_text));
    const std::string example = value.field == Field::Dauer ? "12" : "45";
    const std::string day = date_to_text(c.today, c.locale);
    std::string reason;
    switch (value.refusal) {
        case Refusal::Empty:
            reason = value.field == Field::Datum
                         ? t("Der Wert ist leer; hier muss ein Datum stehen, z. B. ",
                             "The value is empty; a date is needed here, e.g. ") +
                               day + "."
                         : t("Der Wert ist leer; hier muss eine ganze Zahl stehen, z. B. ",
                             "The value is empty; a whole number is needed here, e.g. ") +
                               example + ".";
            break;
        case Refusal::NotANumber:
            reason = text +
                     t(" ist keine Zahl, die das Programm lesen kann; hier darf nur eine "
                       "ganze Zahl aus Ziffern stehen, z. B. ",
                       " is not a number the program can read; only a whole number "
                       "in digits may stand here, e.g. ") +
                     example + ".";
            break;
        case Refusal::TooLarge:
            reason = text + t(" ist zu groß; das Programm liest Zahlen bis 2147483647.",
                              " is too large; the program reads numbers up to 2147483647.");
            break;
        case Refusal::NotADate:
            reason = text +
                     t(" ist kein Datum, das das Programm lesen kann; erwartet wird ein "
                       "Datum wie ",
                       " is not a date the program can read; it expects a date like ") +
                     day + ".";
            break;
        case Refusal::None:
            break;
    }
    if (value.cut) {
        reason += t(" Das Programm liest nur die ersten 31 Zeichen.",
                    " The program reads only the first 31 characters.");
    }
    return reason;
}

std::string where(const Context& c, const Value& value) {
    if (!value.stored) {
        return c.services.display(value.key) + c.t(" (nicht in der Datei)", " (not in the file)");
    }
    return c.t("Zeile ", "line ") + std::to_string(value.stored->line) + ": " +
           c.services.display(value.stored->text);
}

std::vector<const Value*> refused_values(const UserReport& user) {
    std::vector<const Value*> values;
    for (const Value* value : {&user.dauer, &user.datum, &user.genehmigt}) {
        if (value->refusal != Refusal::None) values.push_back(value);
    }
    std::sort(values.begin(), values.end(), [](const Value* a, const Value* b) {
        return (a->stored ? a->stored->line : 0) < (b->stored ? b->stored->line : 0);
    });
    return values;
}

std::string display_name(const Context& c, const UserReport& user) {
    return user.name.empty() ? c.t("(ohne Namen)", "(no name)") : c.services.display(user.name);
}

void print_table(Context& c, const std::vector<UserReport>& users) {
    const Texts& t = c.t;
    std::vector<std::vector<std::string>> rows;
    rows.push_back({t("Benutzer", "User"), t("Heute", "Today"), t("Erlaubt", "Allowed"),
                    t("Übrig", "Left"), t("Gezählter Tag", "Counted day")});
    bool any_default = false;
    for (const UserReport& user : users) {
        const auto counted = user.counted_today(c.today);
        const auto allowance = user.allowance();
        std::string allowed = allowance ? std::to_string(*allowance) : "?";
        if (user.allowance_is_default()) {
            allowed += "*";
            any_default = true;
        }
        std::string left = "?";
        if (counted && allowance) {
            left = std::to_string(
                std::max<std::int64_t>(0, static_cast<std::int64_t>(*allowance) - *counted));
        }
        std::string day = user.datum.stored ? c.services.display(user.datum.stored->value) : "-";
        if (user.datum.refusal != Refusal::None) day += " (?)";
        rows.push_back(
            {display_name(c, user), counted ? std::to_string(*counted) : "?", allowed, left, day});
    }
    std::vector<std::size_t> widths(5, 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width_of(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            // Names and days to the left, minutes to the right.
            line += i == row.size() - 1 ? row[i] : padded(row[i], widths[i], i >= 1 && i <= 3);
        }
        c.out << line << "\n";
    }
    c.out << "\n"
          << t("Heute: heute gezählte Minuten (0, wenn der gezählte Tag nicht heute ist). "
               "Erlaubt: Minuten pro Tag. Übrig: was heute noch bleibt.",
               "Today: minutes counted today (0 if the counted day is not today). "
               "Allowed: minutes per day. Left: what remains today.")
          << "\n";
    if (any_default) {
        c.out << t("* nicht eingetragen (oder 0): das Programm gibt 30 Minuten und trägt sie bei "
                   "der nächsten Anmeldung ein.",
                   "* not set (or 0): the program allows 30 minutes and writes them at the next "
                   "logon.")
              << "\n";
    }
}

int status(Context& c) {
    bool missing = false;
    const auto users = load_report(c, missing);
    if (!users) return kExitFileError;
    c.out << c.t("Nutzungsdatei: ", "Usage file: ") << c.path << "\n"
          << c.t("Heute ist der ", "Today is ") << date_to_text(c.today, c.locale) << "\n\n";
    if (missing) {
        c.out << c.t("Die Datei gibt es noch nicht; das Programm legt sie bei der ersten "
                     "Anmeldung eines Kindes an.",
                     "The file does not exist yet; the program creates it at a child's first "
                     "logon.")
              << "\n";
        return kExitOk;
    }
    if (users->empty()) {
        c.out << c.t("In der Datei steht noch kein Benutzer.", "The file holds no user yet.")
              << "\n";
        return kExitOk;
    }
    print_table(c, *users);
    bool refused = false;
    for (const UserReport& user : *users) {
        for (const Value* value : refused_values(user)) {
            if (!refused) {
                c.out << "\n"
                      << c.t("Diese Werte lehnt das Programm beim Start ab (es zeigt dann eine "
                             "Fehlermeldung und endet, das Kind hat keine Begrenzung):",
                             "The program refuses these values at start-up (it then shows an "
                             "error message and ends, so the child has no limit):")
                      << "\n";
                refused = true;
            }
            c.out << "  " << where(c, *value) << "\n    " << why(c, *value) << "\n";
        }
    }
    if (refused) {
        c.out << c.t("Reparieren: ", "To repair: ") << tool_name() << " repair\n";
        return kExitRefusedValues;
    }
    return kExitOk;
}

// A user name the profile service stores and finds again as it is.
bool valid_user_name(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
        name.back() == '\t' || name.front() == '[' || name.front() == ';') {
        return false;
    }
    return name.find_first_of("=\r\n") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void write_failed(Context& c) {
    c.err << c.t("Die Nutzungsdatei konnte nicht geschrieben werden: ",
                 "Could not write the usage file: ")
          << c.path << "\n"
          << c.services.write_rights_hint(c.t.language) << "\n";
}

int set(Context& c, const std::string& user, const std::string& minutes) {
    const Texts& t = c.t;
    if (!valid_user_name(user)) {
        c.err << quoted(t, user)
              << t(" ist kein Benutzername, den das Programm verwendet. Nichts geändert.",
                   " is not a user name the program uses. Nothing changed.")
              << "\n";
        return kExitUsage;
    }
    const bool digits =
        !minutes.empty() && minutes.size() <= 9 &&
        std::all_of(minutes.begin(), minutes.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digits) {
        c.err << quoted(t, minutes)
              << t(" ist keine ganze Zahl von 1 bis 1440. Bitte die Minuten nur mit Ziffern "
                   "angeben, z. B. 45. Nichts geändert.",
                   " is not a whole number from 1 to 1440. Please give the minutes in digits "
                   "only, e.g. 45. Nothing changed.")
              << "\n";
        return kExitUsage;
    }
    const std::int32_t value = std::stoi(minutes);
    if (value == 0) {
        c.err << t("0 Minuten geht nicht: das Programm liest 0 als \u201enicht eingetragen\u201c "
                   "und gibt dann 30 Minuten. Die kleinste erlaubte Zeit ist 1 Minute. Nichts "
                   "geändert.",
                   "0 minutes cannot be set: the program reads 0 as \"not set\" and then allows "
                   "30 minutes. The smallest allowance is 1 minute. Nothing changed.")
              << "\n";
        return kExitUsage;
    }
    if (value > kMostMinutes) {
        c.err << t("Ein Tag hat 1440 Minuten; bitte höchstens 1440 angeben. Nichts geändert.",
                   "A day has 1440 minutes; please give at most 1440. Nothing changed.")
              << "\n";
        return kExitUsage;
    }

    bool missing = false;
    const auto users = load_report(c, missing);
    if (!users) return kExitFileError;
    const bool known = std::any_of(users->begin(), users->end(),
                                   [&](const UserReport& u) { return same_user(u.name, user); });

    const std::string key = user + std::string(accounting::kGenehmigtSuffix);
    const std::string text = int32_to_text(value);
    const bool written = c.services.profile_write(c.path, app_info::kTitle, key, text);
    ServiceReader reader(c.services, c.path);
    if (!written || reader.read(key, "", accounting::kReadSize) != text) {
        write_failed(c);
        return kExitFileError;
    }
    c.out << c.services.display(key) << "=" << text << "\n"
          << c.services.display(user) << t(" darf ", " may use the computer for ") << text
          << t(" Minuten am Tag an den Computer. Das gilt ab der nächsten Anmeldung (das "
               "Programm liest die erlaubte Zeit beim Start).",
               " minutes a day. This applies from the next logon (the program reads the "
               "allowance when it starts).")
          << "\n";
    if (!known) {
        c.out << t("Hinweis: ", "Note: ") << quoted(t, c.services.display(user))
              << t(" stand noch nicht in der Datei; bitte den Namen prüfen (er muss der "
                   "Anmeldename des Kindes sein).",
                   " was not in the file yet; please check the name (it must be the child's "
                   "login name).")
              << "\n";
    }
    return kExitOk;
}

bool confirmed(Context& c) {
    c.out << c.t("Diese Werte ersetzen? [j/N] ", "Replace these values? [y/N] ") << std::flush;
    std::string answer;
    if (!std::getline(c.in, answer)) return false;
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }),
                 answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
    return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
}

int repair(Context& c, const std::optional<std::string>& only, bool yes) {
    const Texts& t = c.t;
    bool missing = false;
    const auto users = load_report(c, missing);
    if (!users) return kExitFileError;
    if (only && std::none_of(users->begin(), users->end(),
                             [&](const UserReport& u) { return same_user(u.name, *only); })) {
        c.err << t("Kein Benutzer ", "No user ") << quoted(t, c.services.display(*only))
              << t(" in der Datei ", " in the file ") << c.path << ".\n";
        return kExitUsage;
    }
    std::vector<const Value*> todo;
    for (const UserReport& user : *users) {
        if (only && !same_user(user.name, *only)) continue;
        for (const Value* value : refused_values(user)) todo.push_back(value);
    }
    if (todo.empty()) {
        c.out << t("Nichts zu reparieren: das Programm liest alle Werte.",
                   "Nothing to repair: the program reads every value.")
              << "\n";
        return kExitOk;
    }
    c.out << t("Diese Werte lehnt das Programm beim Start ab:",
               "The program refuses these values at start-up:")
          << "\n";
    for (const Value* value : todo) {
        c.out << "  " << where(c, *value) << "\n    " << why(c, *value) << "\n    "
              << t("wird zu: ", "becomes: ") << c.services.display(value->key) << "="
              << replacement_for(value->field) << "\n";
    }
    if (!yes && !confirmed(c)) {
        c.out << t("Nichts geändert.", "Nothing changed.") << "\n";
        return kExitRefusedValues;
    }
    for (const Value* value : todo) {
        if (!c.services.profile_write(c.path, app_info::kTitle, value->key,
                                      replacement_for(value->field))) {
            write_failed(c);
            return kExitFileError;
        }
    }
    // Judged again, as the program will read the file.
    const auto after = load_report(c, missing);
    if (!after) return kExitFileError;
    for (const UserReport& user : *after) {
        if ((!only || same_user(user.name, *only)) && user.refused()) {
            write_failed(c);
            return kExitFileError;
        }
    }
    c.out << t("Repariert: ", "Repaired: ") << todo.size()
          << t(todo.size() == 1 ? " Wert." : " Werte.", todo.size() == 1 ? " value." : " values.")
          << " "
          << t("Das Programm startet wieder bei der nächsten Anmeldung.",
               "The program starts again at the next logon.")
          << "\n";
    return kExitOk;
}

void help(Context& c) {
    const std::string name = tool_name();
    if (c.t.language == Language::German) {
        c.out
            << name << " \u2013 die Nutzungsdatei von " << app_info::kTitle
            << " ansehen und ändern, ohne sie im Editor zu öffnen.\n\n"
            << "Aufruf:\n"
            << "  " << name << " [status]\n"
            << "      Tabelle aller Benutzer: heute gezählte Minuten, erlaubte Minuten, übrige\n"
            << "      Minuten, gezählter Tag; dazu jeder Wert, den das Programm beim Start\n"
            << "      ablehnt, mit Zeile, Text und Grund. Rückgabewert 1, wenn es solche gibt.\n"
            << "  " << name << " set <Benutzer> <Minuten>\n"
            << "      Erlaubte Minuten pro Tag setzen (ganze Zahl von 1 bis 1440). Gilt ab der\n"
            << "      nächsten Anmeldung des Kindes.\n"
            << "  " << name << " repair [<Benutzer>]\n"
            << "      Abgelehnte Werte zeigen und nach Rückfrage ersetzen: gezählte Minuten 0,\n"
            << "      Tag 01.01.1999, erlaubte Zeit 30. Sonst ändert sich nichts in der Datei.\n\n"
            << "Optionen:\n"
            << "  --yes, -y        repair ohne Rückfrage\n"
            << "  --file <Datei>   eine andere Nutzungsdatei als " << c.services.usage_file()
            << "\n"
            << "  --help, -h       diese Hilfe\n\n"
            << "Beispiele:\n"
            << "  " << name << "                  zeigt die Tabelle\n"
            << "  " << name << " set Max 45       Max darf 45 Minuten am Tag\n"
            << "  " << name << " repair Max       repariert die Werte von Max (mit Rückfrage)\n"
            << "  " << name << " repair --yes     repariert alle Werte ohne Rückfrage\n\n"
            << "Rückgabewert: 0 in Ordnung, 1 Werte, die das Programm ablehnt, 2 falscher\n"
            << "Aufruf oder Wert (nichts geändert), 3 Datei nicht lesbar oder nicht schreibbar.\n";
    } else {
        c.out << name << " - view and change the usage file of " << app_info::kTitle
              << " without opening it in an editor.\n\n"
              << "Usage:\n"
              << "  " << name << " [status]\n"
              << "      Table of every user: minutes counted today, minutes allowed, minutes\n"
              << "      left, counted day; and every value the program refuses at start-up, with\n"
              << "      its line, text and reason. Exit status 1 if there are any.\n"
              << "  " << name << " set <user> <minutes>\n"
              << "      Set the minutes allowed per day (a whole number from 1 to 1440). Applies\n"
              << "      from the child's next logon.\n"
              << "  " << name << " repair [<user>]\n"
              << "      Show refused values and, once confirmed, replace them: count 0, day\n"
              << "      01.01.1999, allowance 30. Nothing else in the file changes.\n\n"
              << "Options:\n"
              << "  --yes, -y        repair without asking\n"
              << "  --file <file>    a usage file other than " << c.services.usage_file() << "\n"
              << "  --help, -h       this help\n\n"
              << "Examples:\n"
              << "  " << name << "                  shows the table\n"
              << "  " << name << " set Max 45       Max may use 45 minutes a day\n"
              << "  " << name << " repair Max       repairs Max's values (asks first)\n"
              << "  " << name << " repair --yes     repairs every value without asking\n\n"
              << "Exit status: 0 fine, 1 values the program refuses, 2 wrong command line or\n"
              << "value (nothing changed), 3 file cannot be read or written.\n";
    }
}

int usage_error(Context& c, const std::string& what) {
    c.err << what << "\n" << c.t("Hilfe: ", "Help: ") << tool_name() << " --help\n";
    return kExitUsage;
}

}  // namespace

Language language_of_locale(std::string_view name) {
    return name.size() >= 2 && (name[0] == 'd' || name[0] == 'D') &&
                   (name[1] == 'e' || name[1] == 'E') &&
                   (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' ||
                    name[2] == '@')
               ? Language::German
               : Language::English;
}

int run(const std::vector<std::string>& args, Services& services, Language language,
        std::istream& in, std::ostream& out, std::ostream& err) {
    Context c{services,         Texts{language},  in, out, err, services.usage_file(),
              services.today(), services.locale()};
    bool yes = false;
    bool want_help = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--yes" || arg == "-y") {
            yes = true;
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            want_help = true;
        } else if (arg == "--file") {
            if (i + 1 == args.size()) {
                return usage_error(c, c.t("--file braucht eine Datei.", "--file needs a file."));
            }
            c.path = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            return usage_error(c, c.t("Unbekannte Option: ", "Unknown option: ") + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (want_help) {
        help(c);
        return kExitOk;
    }
    const std::string command = words.empty() ? "status" : words.front();
    const std::size_t extra = words.empty() ? 0 : words.size() - 1;
    if (command == "status" && extra == 0) return status(c);
    if (command == "set" && extra == 2) return set(c, words[1], words[2]);
    if (command == "repair" && extra <= 1) {
        return repair(c, extra == 1 ? std::optional<std::string>(words[1]) : std::nullopt, yes);
    }
    if (command == "set") {
        return usage_error(c, c.t("Aufruf: ", "Usage: ") + tool_name() +
                                  c.t(" set <Benutzer> <Minuten>", " set <user> <minutes>"));
    }
    return usage_error(
        c, c.t("Unbekannter Befehl: ", "Unknown command: ") + [&] {
            std::string all;
            for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
            return all;
        }());
}

}  // namespace nm::admin
