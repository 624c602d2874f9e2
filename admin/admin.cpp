/*
 * A command-line tool over the usage file, with the commands status, set and repair plus a help
 * text. run turns the arguments into a Context holding the services, the texts of the chosen
 * language, the streams, the file path, today and the locale. Every command starts from
 * load_report, which reads the file once, decodes UTF-16 when the program reads it, indexes the
 * keys of the application's section and judges each user's values in that user's locale. status
 * prints the table, the storage problems and the refused values. set and repair first pass
 * refuse_write, then write through the profile service and load the report again to check the
 * result as the program will read it.
 */
#include "admin/admin.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "accounting/usage_file.h"
#include "admin/usage_report.h"
#include "app_info.h"
#include "platform/profile_text.h"

namespace nm::admin {

namespace {

// set refuses anything above this: 24 * 60 = 1440, the minutes of one day.
constexpr std::int32_t kMostMinutes = 24 * 60;

// The name shown in help texts and repair hints: the executable name with "-admin" appended.
std::string tool_name() {
    return std::string(app_info::kExecutable) + "-admin";
}

// Picks the text of the language.
struct Texts {
    Language language;
    // Each call gives its text in both languages, and the choice is made here, so another language
    // would mean changing every call.
    std::string operator()(std::string_view german, std::string_view english) const {
        return std::string(language == Language::German ? german : english);
    }
};

// German texts get low and high quotation marks, English ones plain double quotes.
std::string quoted(const Texts& t, std::string_view text) {
    return t("\u201e", "\"") + std::string(text) + t("\u201c", "\"");
}

// Columns on a terminal: UTF-8 continuation bytes take no room.
std::size_t width_of(std::string_view text) {
    // Counts every byte that is not of the form 10xxxxxx, so each UTF-8 character counts once:
    // "Übrig" is 6 bytes but width 5.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string padded(std::string_view text, std::size_t width, bool right) {
    // The fill is the width minus the display width and is never negative: "Max" padded to 8 gets
    // 5 spaces, and a text as wide or wider gets none.
    const std::string fill(width > width_of(text) ? width - width_of(text) : 0, ' ');
    // With right set the fill goes before the text, which right-aligns it.
    return right ? fill + std::string(text) : std::string(text) + fill;
}

// Reads a value through the platform profile service for one fixed path, the way the program
// reads; load_report uses it when the services do not read profile text themselves.
class ServiceReader : public ProfileReader {
  public:
    ServiceReader(Services& services, std::string path)
        : services_(services), path_(std::move(path)) {}
    std::string read(std::string_view key, std::string_view default_text,
                     std::size_t size) override {
        // The section is always the application title, so only keys of the program's own section
        // are seen.
        return services_.profile_read(path_, app_info::kTitle, key, default_text, size);
    }

  private:
    Services& services_;
    std::string path_;
};

// Per-run state handed to every command; path starts as the service's usage file and is replaced
// by --file before any command runs.
struct Context {
    Services& services;
    Texts t;
    // Read only by confirmed, to take a yes or no.
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::string path;
    DateValue today;
    LocaleFormat locale;

    // A text of the file, or one typed by whoever runs the tool, as it may go to a terminal.
    std::string shown(std::string_view text) const { return visible(services.display(text)); }
};

// A user whose program's locale is not known here, or not usable: read in the tool's.
struct Unknown {
    std::string user;
    std::string name;  // the locale named for the user, if one is
};

// The file as the program sees it now, read once.
struct Report {
    // Raw bytes, status, read-only flag and owner from read_file; kept so that convert_utf16 and
    // say_read_only can use them.
    FileContent file;
    bool utf16 = false;     // saved as UTF-16
    bool unusable = false;  // UTF-16 the program does not read
    std::string text;       // what the profile format reads
    std::vector<KeyLine> keys;
    std::unique_ptr<KeyIndex> index;  // into keys
    std::vector<UserReport> users;
    std::vector<Unknown> unknown;  // users read in the tool's locale
    std::vector<StorageProblem> problems;
};

std::unique_ptr<Report> load_report(Context& c) {
    // Allocated on the heap and handed out by unique_ptr, so keys stays at one address while index
    // refers into it.
    auto report = std::make_unique<Report>();
    report->file = c.services.read_file(c.path);
    // The text starts as the raw bytes and is replaced only for a UTF-16 file.
    report->text = report->file.bytes;
    report->utf16 = profile::is_utf16(report->file.bytes);
    if (report->utf16) {
        // When the program reads UTF-16 the bytes are decoded; bytes that fail to decode give
        // empty text, so the file then shows no users.
        if (c.services.program_reads_utf16()) {
            report->text = c.services.from_utf16(report->file.bytes).value_or(std::string());
        } else {
            // The program would find no key in this file, so the report is judged on empty text
            // and flagged for status and refuse_write.
            report->unusable = true;
            report->text.clear();
        }
    }
    // Only keys of the section named after the application title are collected; other sections
    // play no part.
    report->keys = section_keys(report->text, app_info::kTitle);
    report->index = std::make_unique<KeyIndex>(report->keys);
    TextReader text_reader(*report->index);
    ServiceReader service_reader(c.services, c.path);
    // Picks the reader that matches how the program reads: from the parsed text when the platform
    // reads profile text itself, otherwise through the profile service. Both readers live on this
    // stack frame, so reader is used only inside this function.
    ProfileReader& reader = c.services.reads_profile_text()
                                ? static_cast<ProfileReader&>(text_reader)
                                : static_cast<ProfileReader&>(service_reader);
    const std::vector<std::string> names = user_names(report->keys);
    // Without per-user locales every user is judged in the tool's own locale, and nobody is listed
    // as unknown.
    const bool per_user = c.services.knows_user_locales();
    for (const std::string& name : names) {
        LocaleFormat locale = c.locale;
        if (per_user) {
            // A locale found without a usable format keeps its name for the message; one not found
            // at all is recorded with an empty name; either way the tool's locale is used.
            const auto found = c.services.user_locale(name);
            if (found && found->format) {
                locale = *found->format;
            } else {
                report->unknown.push_back({name, found ? found->name : std::string()});
            }
        }
        // Every user is judged with the same reader and index, so all values are read the way the
        // program reads them.
        report->users.push_back(judge_user(name, *report->index, reader, locale));
    }
    // Storage problems are checked for the names found in the file, so per-user problems can name
    // those users.
    report->problems = c.services.storage_problems(c.path, names);
    return report;
}

// The problems that stop every write, the tool's included.
bool stops_every_write(const StorageProblem& problem) {
    // The kinds listed first stop writing for everyone, this tool included, so refuse_write stops
    // on them; the per-user kinds such as FolderNotWritable, FileNotReadable and StickyFolder fall
    // to the default and let the tool write.
    switch (problem.kind) {
        case StorageProblem::FolderMissing:
        case StorageProblem::NotAFile:
        case StorageProblem::ReadOnlyFileSystem:
        case StorageProblem::DiskFull:
        case StorageProblem::ReadOnlyFile:
            return true;
        default:
            return false;
    }
}

std::string names_of(const Context& c, const std::vector<std::string>& users) {
    std::string list;
    // At most five names are listed; with eight users the list ends in " and 3 more".
    const std::size_t most = 5;
    for (std::size_t i = 0; i < users.size() && i < most; ++i) {
        if (i > 0) list += ", ";
        // An empty name gets a placeholder, so the list shows no gap between commas.
        list += users[i].empty() ? c.t("(ohne Namen)", "(no name)") : c.shown(users[i]);
    }
    if (users.size() > most) {
        list +=
            c.t(" und ", " and ") + std::to_string(users.size() - most) + c.t(" weitere", " more");
    }
    return list;
}

// What the problem means and what to change, in two lines.
std::string explain(const Context& c, const StorageProblem& p) {
    const Texts& t = c.t;
    // The place comes from the file system and is passed through shown, as it may hold control
    // bytes.
    const std::string place = c.shown(p.place);
    // who is used only by the per-user kinds; an empty user list means the problem holds for every
    // user.
    const std::string who =
        p.users.empty() ? t("jeden Benutzer", "every user") : names_of(c, p.users);
    switch (p.kind) {
        case StorageProblem::FolderMissing:
            return t("Den Ordner ", "The folder ") + place +
                   t(" gibt es nicht: das Programm kann dort keine Minuten speichern.\n    "
                     "Ändern: den Ordner anlegen, beschreibbar für jeden Benutzer (sudo mkdir "
                     "-m 0777 ",
                     " does not exist: the program cannot store counts there.\n    To change: "
                     "create the folder, writable for every user (sudo mkdir -m 0777 ") +
                   place + t("; das Paket legt ihn an).", "; the package creates it).");
        case StorageProblem::NotAFile: {
            // For NotAFile, p.what names the kind of object found; any other text falls back to
            // the generic wording.
            const std::string what = p.what == "directory" ? t("ein Ordner", "a directory")
                                     : p.what == "fifo"    ? t("eine FIFO", "a FIFO")
                                     : p.what == "link"    ? t("ein Link", "a link")
                                                           : t("keine Datei", "not a file");
            return place + t(" ist ", " is ") + what +
                   t(", keine Datei: das Programm kann dort keine Minuten speichern.\n    "
                     "Ändern: es umbenennen oder entfernen; das Programm legt die Datei bei der "
                     "nächsten Anmeldung neu an.",
                     ", not a file: the program cannot store counts there.\n    To change: "
                     "rename or remove it; the program creates the file at the next logon.");
        }
        case StorageProblem::ReadOnlyFileSystem:
            return t("Das Dateisystem von ", "The file system of ") + place +
                   t(" ist schreibgeschützt eingehängt: das Programm kann keine Minuten "
                     "speichern.\n    Ändern: es beschreibbar einhängen.",
                     " is mounted read-only: the program cannot store counts.\n    To change: "
                     "mount it writable.");
        case StorageProblem::DiskFull:
            return t("Der Datenträger von ", "The disk of ") + place +
                   t(" ist voll (frei: ", " is full (free: ") + p.what +
                   t(" Bytes): das Programm kann keine Minuten speichern.\n    Ändern: Platz "
                     "schaffen.",
                     " bytes): the program cannot store counts.\n    To change: free some "
                     "space.");
        case StorageProblem::FolderNotWritable:
            return t("Im Ordner ", "The folder ") + place +
                   t(" darf nicht schreiben: ", " is not writable for ") + who +
                   t("; das Programm kann deren Minuten nicht speichern.\n    Ändern: den Ordner "
                     "für jeden Benutzer beschreibbar machen (sudo chmod 0777 ",
                     ": the program cannot store their counts.\n    To change: make the folder "
                     "writable for every user (sudo chmod 0777 ") +
                   place + ").";
        case StorageProblem::FileNotReadable:
            return place + t(" ist nicht lesbar für ", " is not readable for ") + who + " (" +
                   p.what +
                   t("): das Programm kann deren Minuten weder lesen noch speichern.\n    "
                     "Ändern: die Datei für jeden Benutzer lesbar machen (sudo chmod 0644 ",
                     "): the program can neither read nor store their counts.\n    To change: "
                     "make the file readable for every user (sudo chmod 0644 ") +
                   place + ").";
        case StorageProblem::StickyFolder:
            return t("Der Ordner ", "The folder ") + place +
                   t(" hat das Sticky-Bit, und die Datei gehört einem anderen: ",
                     " has the sticky bit and the file belongs to someone else: ") +
                   who +
                   t(" dürfen sie nicht ersetzen; das Programm kann deren Minuten nicht "
                     "speichern.\n    Ändern: sudo chmod -t ",
                     " may not replace it, so the program cannot store their counts.\n    To "
                     "change: sudo chmod -t ") +
                   place + ".";
        case StorageProblem::ReadOnlyFile:
            return place +
                   t(" ist schreibgeschützt: das Programm kann keine Minuten speichern.\n    "
                     "Ändern: den Schreibschutz entfernen (attrib -r ",
                     " is read-only: the program cannot store counts.\n    To change: remove "
                     "the read-only attribute (attrib -r ") +
                   place + ").";
    }
    // Reached only for a kind not handled above, which gives an empty explanation.
    return {};
}

void print_problems(Context& c, const std::vector<StorageProblem>& problems) {
    // Each problem takes two lines: the explanation carries its own newline and the four-space
    // indent of its second line.
    for (const StorageProblem& problem : problems) c.out << "  " << explain(c, problem) << "\n";
}

std::string utf16_state(const Context& c) {
    // The consequences stated here follow from the start-up defaults: a missing count reads as 0
    // and a missing allowance is replaced by 30.
    return c.t(
        "Die Datei ist als UTF-16 (\u201eUnicode\u201c) gespeichert. Das Programm liest "
        "nur 8-Bit-Text: es findet darin keinen Wert und speichert nichts hinein, so "
        "beginnt die Zählung jedes Kindes bei jeder Anmeldung bei 0, und die erlaubte "
        "Zeit ist 30 Minuten.",
        "The file is saved as UTF-16 (\"Unicode\") text. The program reads only 8-bit "
        "text: it finds no value in this file and stores none, so every child's count "
        "starts from zero at each logon and the allowance is 30 minutes.");
}

std::string why(const Context& c, const Value& value) {
    const Texts& t = c.t;
    const std::string text = quoted(t, c.shown(value.read_text));
    // The example suits the field: 12 for a count, 45 for an allowance.
    const std::string example = value.field == Field::Dauer ? "12" : "45";
    // The date example is today in the tool's locale, so it shows the format whoever runs the tool
    // is used to.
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
            // 2147483647 is the largest 32-bit signed value, the range of the program's numbers.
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
    // cut marks a stored value longer than the 31 characters a read of kReadSize 32 gives, so the
    // program judged only its start.
    if (value.cut) {
        reason += t(" Das Programm liest nur die ersten 31 Zeichen.",
                    " The program reads only the first 31 characters.");
    }
    return reason;
}

std::string overflow_reason(const Context& c) {
    // A count at the 32-bit maximum makes the next tick's checked_add fail, which ends the program
    // before anything is written.
    return c.t(
        "Mit dieser Zahl kann das Programm die nächste Minute nicht zählen (es rechnet "
        "bis 2147483647); es endet bei seinem nächsten Takt mit einer Fehlermeldung, und "
        "das Kind hat keine Begrenzung.",
        "With this number the program cannot count the next minute (it counts up to "
        "2147483647); it ends with an error message at its next tick, and the child has "
        "no limit.");
}

std::string where(const Context& c, const Value& value) {
    // A value with no line in the file is shown by its key; a stored one by its line number and
    // the raw line text.
    if (!value.stored) {
        return c.shown(value.key) + c.t(" (nicht in der Datei)", " (not in the file)");
    }
    return c.t("Zeile ", "line ") + std::to_string(value.stored->line) + ": " +
           c.shown(value.stored->text);
}

// A value the program cannot go on with: refused at start-up, or a count its next tick
// cannot raise.
struct Finding {
    const Value* value;
    // True when the finding is the next tick's overflow and not a refusal; value then points at
    // the count.
    bool overflow;
};

std::vector<Finding> findings_of(const Context& c, const UserReport& user) {
    std::vector<Finding> found;
    // The three values are checked in the order count, day, allowance; a count whose next tick
    // overflows adds a finding of its own.
    for (const Value* value : {&user.dauer, &user.datum, &user.genehmigt}) {
        if (value->refusal != Refusal::None) found.push_back({value, false});
    }
    if (user.next_tick_overflows(c.today)) found.push_back({&user.dauer, true});
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
        return (a.value->stored ? a.value->stored->line : 0) <
               (b.value->stored ? b.value->stored->line : 0);
    });
    return found;
}

std::string reason_of(const Context& c, const Finding& finding) {
    return finding.overflow ? overflow_reason(c) : why(c, *finding.value);
}

std::string display_name(const Context& c, const UserReport& user) {
    return user.name.empty() ? c.t("(ohne Namen)", "(no name)") : c.shown(user.name);
}

void print_table(Context& c, const std::vector<UserReport>& users) {
    const Texts& t = c.t;
    std::vector<std::vector<std::string>> rows;
    rows.push_back({t("Benutzer", "User"), t("Heute", "Today"), t("Erlaubt", "Allowed"),
                    t("Übrig", "Left"), t("Gezählter Tag", "Counted day")});
    bool any_default = false;
    for (const UserReport& user : users) {
        // Empty when the count or the day cannot be read, and then shown as "?".
        const auto counted = user.counted_today(c.today);
        const auto allowance = user.allowance();
        std::string allowed = allowance ? std::to_string(*allowance) : "?";
        // A star marks an allowance the program will replace by 30 and switches on the footnote
        // below the table.
        if (user.allowance_is_default()) {
            allowed += "*";
            any_default = true;
        }
        std::string left = "?";
        if (counted && allowance) {
            // Taken in 64 bits and floored at 0: allowance 30 with 45 counted gives 0, not -15,
            // and a large count cannot overflow the subtraction.
            left = std::to_string(
                std::max<std::int64_t>(0, static_cast<std::int64_t>(*allowance) - *counted));
        }
        // The day column shows the stored text as found, not reformatted in any locale.
        std::string day = user.datum.stored ? c.shown(user.datum.stored->value) : "-";
        // A day that is stored but refused keeps its text and gets a "(?)" mark.
        if (user.datum.refusal != Refusal::None) day += " (?)";
        rows.push_back(
            {display_name(c, user), counted ? std::to_string(*counted) : "?", allowed, left, day});
    }
    // Widths are display widths taken over the header and every row.
    std::vector<std::size_t> widths(5, 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width_of(row[i]));
    }
    std::string lines;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) lines += "  ";
            // Names and days to the left, minutes to the right.
            lines += i == row.size() - 1 ? row[i] : padded(row[i], widths[i], i >= 1 && i <= 3);
        }
        lines += "\n";
    }
    c.out << lines << "\n"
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

void print_unknown_languages(Context& c, const std::vector<Unknown>& unknown) {
    if (unknown.empty()) return;
    std::vector<std::string> names, missing;
    // Users whose locale has no name go to names; those with a named locale that is not usable go
    // to missing.
    for (const Unknown& u : unknown) {
        (u.name.empty() ? names : missing).push_back(u.user);
    }
    // Today in the tool's locale shows the format in which those users' values were read.
    const std::string own = date_to_text(c.today, c.locale);
    if (!names.empty()) {
        c.out << c.t("Die Spracheinstellung von ", "The language setting of ") << names_of(c, names)
              << c.t(" ist hier nicht bekannt: ihre Tage und Zahlen sind mit Ihrer Einstellung "
                     "gelesen (heute: ",
                     " is not known here: their days and numbers are read with your own setting "
                     "(today: ")
              << own << ").\n";
    }
    if (!missing.empty()) {
        c.out << c.t("Die Spracheinstellung von ", "The language setting of ")
              << names_of(c, missing) << " (" << c.shown(unknown.front().name)
              << c.t(" usw.) ist auf diesem Rechner nicht installiert: ihre Tage und Zahlen sind "
                     "mit Ihrer Einstellung gelesen (heute: ",
                     " etc.) is not installed on this computer: their days and numbers are read "
                     "with your own setting (today: ")
              << own << ").\n";
    }
}

// Prints, in order, the path and today, the storage problems, a UTF-16 note, then the table, the
// locale notes and the refused values; the exit status is kExitOk only when none of these found
// trouble.
int status(Context& c) {
    const auto report = load_report(c);
    const auto& problems = report->problems;
    // A path that is not a regular file, or whose folder is missing, is explained through the
    // problem list instead of the unreadable-file error.
    const bool not_a_file = std::any_of(problems.begin(), problems.end(), [](const auto& p) {
        return p.kind == StorageProblem::NotAFile || p.kind == StorageProblem::FolderMissing;
    });
    // An unreadable file without such an explanation ends with kExitFileError after listing any
    // problems.
    if (report->file.status == FileContent::Unreadable && !not_a_file) {
        c.err << c.t("Die Nutzungsdatei ist nicht lesbar: ", "Cannot read the usage file: ")
              << c.shown(c.path) << "\n";
        if (!problems.empty()) {
            c.out << c.t("Das Programm kann hier seine Minuten nicht speichern:",
                         "The program cannot store its counts here:")
                  << "\n";
            print_problems(c, problems);
        }
        return kExitFileError;
    }
    c.out << c.t("Nutzungsdatei: ", "Usage file: ") << c.shown(c.path) << "\n"
          << c.t("Heute ist der ", "Today is ") << date_to_text(c.today, c.locale) << "\n\n";
    // trouble turns the exit status into kExitRefusedValues even when every value reads.
    bool trouble = !problems.empty() || report->unusable;
    if (!problems.empty()) {
        c.out << c.t("Das Programm kann hier seine Minuten nicht speichern:",
                     "The program cannot store its counts here:")
              << "\n";
        print_problems(c, problems);
        c.out << "\n";
    }
    // A UTF-16 file the program cannot read stops here: its values were judged on empty text, so
    // no table is printed.
    if (report->unusable) {
        c.out << utf16_state(c) << "\n"
              << c.t("Reparieren: ", "To repair: ") << tool_name() << " repair "
              << c.t("(wandelt die Datei in UTF-8 um und behält jede Zeile)",
                     "(converts the file to UTF-8, keeping every line)")
              << "\n";
        return kExitRefusedValues;
    }
    // With a missing or otherwise unreadable file there is nothing to tabulate; the creation note
    // is left out when a problem already says the path is not a file.
    if (report->file.status != FileContent::Ok) {
        if (report->file.status == FileContent::Missing && !not_a_file) {
            c.out << c.t("Die Datei gibt es noch nicht; das Programm legt sie bei der ersten "
                         "Anmeldung eines Kindes an.",
                         "The file does not exist yet; the program creates it at a child's first "
                         "logon.")
                  << "\n";
        }
        return trouble ? kExitRefusedValues : kExitOk;
    }
    if (report->users.empty()) {
        c.out << c.t("In der Datei steht noch kein Benutzer.", "The file holds no user yet.")
              << "\n";
        return trouble ? kExitRefusedValues : kExitOk;
    }
    print_table(c, report->users);
    print_unknown_languages(c, report->unknown);
    // The heading is printed once, before the first finding of any user.
    bool refused = false;
    for (const UserReport& user : report->users) {
        for (const Finding& finding : findings_of(c, user)) {
            if (!refused) {
                c.out << "\n"
                      << c.t("Mit diesen Werten kann das Programm nicht arbeiten (es zeigt dann "
                             "eine Fehlermeldung und endet, das Kind hat keine Begrenzung):",
                             "The program cannot go on with these values (it then shows an "
                             "error message and ends, so the child has no limit):")
                      << "\n";
                refused = true;
            }
            c.out << "  " << where(c, *finding.value) << "\n    " << reason_of(c, finding) << "\n";
        }
    }
    if (refused) c.out << c.t("Reparieren: ", "To repair: ") << tool_name() << " repair\n";
    return refused || trouble ? kExitRefusedValues : kExitOk;
}

// A user name the profile service stores and finds again as it is.
bool valid_user_name(std::string_view name) {
    // Refuses names that would not come back as the same key: empty, with leading or trailing
    // blanks, or starting with "[" or ";", which a profile line reads as a section or a comment.
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.back() == ' ' ||
        name.back() == '\t' || name.front() == '[' || name.front() == ';') {
        return false;
    }
    // "=" would split key and value, CR or LF would break the line, and a zero byte would end the
    // name early.
    return name.find_first_of("=\r\n") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The hint about write rights comes from the platform services, in the chosen language.
void write_failed(Context& c) {
    c.err << c.t("Die Nutzungsdatei konnte nicht geschrieben werden: ",
                 "Could not write the usage file: ")
          << c.shown(c.path) << "\n"
          << c.services.write_rights_hint(c.t.language, c.path) << "\n";
}

// Refuses a write that cannot work, before anything is written: the file cannot be
// stored into by anyone, or it is UTF-16 the program does not read.
bool refuse_write(Context& c, const Report& report) {
    // Prints every problem that stops all writes under one "Nothing changed" prefix; only when
    // none did are an unreadable file and then a UTF-16 file checked, so at most one of those two
    // messages appears.
    bool stopped = false;
    for (const StorageProblem& problem : report.problems) {
        if (!stops_every_write(problem)) continue;
        if (!stopped) {
            c.err << c.t("Nichts geändert: ", "Nothing changed: ");
            stopped = true;
        }
        c.err << explain(c, problem) << "\n";
    }
    if (!stopped && report.file.status == FileContent::Unreadable) {
        c.err << c.t("Die Nutzungsdatei ist nicht lesbar: ", "Cannot read the usage file: ")
              << c.shown(c.path) << "\n"
              << c.t("Nichts geändert.", "Nothing changed.") << "\n";
        stopped = true;
    }
    if (!stopped && report.unusable) {
        c.err << utf16_state(c) << "\n"
              << c.t("Nichts geändert. Zuerst umwandeln: ", "Nothing changed. Convert it first: ")
              << tool_name() << " repair\n";
        stopped = true;
    }
    return stopped;
}

void say_read_only(Context& c, const Report& report, const Report& after) {
    // Only when the file was read-only before the write; after gives the owner of the file now in
    // place.
    if (!report.file.read_only) return;
    c.out << c.t("Hinweis: die Datei war schreibgeschützt (Eigentümer ",
                 "Note: the file was read-only (owner ")
          << c.shown(report.file.owner)
          << c.t("). Das schützt sie nicht: das Programm ersetzt sie bei jeder gezählten Minute "
                 "durch eine neue Datei (so wie jeder Benutzer in diesem Ordner), und so tut es "
                 "auch dieser Befehl; sie gehört jetzt ",
                 "). That does not protect it: the program replaces it with a new file at every "
                 "minute it counts (as any user may in this folder), and so does this command; "
                 "it now belongs to ")
          << c.shown(after.file.owner)
          << c.t(" und ist für sie oder ihn beschreibbar.", ", who may write it.") << "\n";
}

// Sets one user's allowance, checking the arguments before the file is read and reading the file
// back after the write.
int set(Context& c, const std::string& user, const std::string& minutes) {
    const Texts& t = c.t;
    // Checked before the file is read, so a bad command line never touches it.
    if (!valid_user_name(user)) {
        c.err << quoted(t, c.shown(user))
              << t(" ist kein Benutzername, den das Programm verwendet. Nichts geändert.",
                   " is not a user name the program uses. Nothing changed.")
              << "\n";
        return kExitUsage;
    }
    // At most nine digits, so stoi cannot overflow: 999999999 fits in 32 bits. Signs and spaces
    // are refused, leading zeros are not, so "045" sets 45.
    const bool digits =
        !minutes.empty() && minutes.size() <= 9 &&
        std::all_of(minutes.begin(), minutes.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digits) {
        c.err << quoted(t, c.shown(minutes))
              << t(" ist keine ganze Zahl von 1 bis 1440. Bitte die Minuten nur mit Ziffern "
                   "angeben, z. B. 45. Nichts geändert.",
                   " is not a whole number from 1 to 1440. Please give the minutes in digits "
                   "only, e.g. 45. Nothing changed.")
              << "\n";
        return kExitUsage;
    }
    const std::int32_t value = std::stoi(minutes);
    // 0 is refused because the program treats an allowance of 0 as not set and falls back to 30,
    // as Form_Load does.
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

    // The file is read only after the arguments have passed.
    const auto report = load_report(c);
    if (refuse_write(c, *report)) return kExitFileError;
    // An unknown user is still written; the note after the write asks to check the name.
    const bool known = std::any_of(report->users.begin(), report->users.end(),
                                   [&](const UserReport& u) { return same_user(u.name, user); });

    // The key is built as UsageFile builds it: the user name, then the suffix.
    const std::string key = user + std::string(accounting::kGenehmigtSuffix);
    const std::string text = int32_to_text(value);
    // The result of profile_write alone is not taken as success; the value is read back below.
    const bool written = c.services.profile_write(c.path, app_info::kTitle, key, text);
    // Read back as the program will read it.
    const auto after = load_report(c);
    const KeyLine* line = after->index->find(key);
    // Read back the way the program reads it: from the parsed text, or through the profile service
    // with the program's read size, so a value the program would cut or not find counts as a
    // failure.
    const bool stored =
        c.services.reads_profile_text()
            ? line && line->value == text
            : ServiceReader(c.services, c.path).read(key, "", accounting::kReadSize) == text;
    if (!written || !stored) {
        write_failed(c);
        return kExitFileError;
    }
    say_read_only(c, *report, *after);
    c.out << c.shown(key) << "=" << text << "\n"
          << c.shown(user) << t(" darf ", " may use the computer for ") << text
          << t(" Minuten am Tag an den Computer. Das gilt ab der nächsten Anmeldung (das "
               "Programm liest die erlaubte Zeit beim Start).",
               " minutes a day. This applies from the next logon (the program reads the "
               "allowance when it starts).")
          << "\n";
    if (!known) {
        c.out << t("Hinweis: ", "Note: ") << quoted(t, c.shown(user))
              << t(" stand noch nicht in der Datei; bitte den Namen prüfen (er muss der "
                   "Anmeldename des Kindes sein).",
                   " was not in the file yet; please check the name (it must be the child's "
                   "login name).")
              << "\n";
    }
    // Per-user problems do not stop set, so they are reported after a successful write.
    if (!after->problems.empty()) {
        c.out << t("Aber das Programm kann hier seine Minuten nicht speichern:",
                   "But the program cannot store its counts here:")
              << "\n";
        print_problems(c, after->problems);
    }
    return kExitOk;
}

bool confirmed(Context& c, std::string_view question) {
    c.out << question << c.t(" [j/N] ", " [y/N] ") << std::flush;
    std::string answer;
    // End of input counts as no.
    if (!std::getline(c.in, answer)) return false;
    // Blanks and CR are removed and ASCII letters lowered: " Ja\r" becomes "ja".
    answer.erase(std::remove_if(answer.begin(), answer.end(),
                                [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }),
                 answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
    // The answers of both languages are taken whatever language is shown; anything else, an empty
    // line included, means no.
    return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
}

// Converts a UTF-16 file the program does not read into the 8-bit text it reads, after
// confirmation. kExitOk when converted; otherwise the exit status.
int convert_utf16(Context& c, const Report& report, bool yes) {
    const Texts& t = c.t;
    // Decoded before asking, so a file that cannot be converted is refused without a question.
    const auto text = c.services.from_utf16(report.file.bytes);
    c.out << utf16_state(c) << "\n";
    if (!text) {
        c.err << t("Die Datei lässt sich nicht umwandeln: sie enthält Zeichen, die es im 8-Bit-"
                   "Text des Programms nicht gibt, oder ist kein gültiges UTF-16. Nichts "
                   "geändert; bitte im Editor als UTF-8 (bzw. ANSI) speichern.",
                   "The file cannot be converted: it holds characters the program's 8-bit text "
                   "does not have, or it is not valid UTF-16. Nothing changed; please save it "
                   "as UTF-8 (or ANSI) in an editor.")
              << "\n";
        return kExitFileError;
    }
    // The key count is taken from the converted text, so the number shown is what the program will
    // find.
    const std::size_t keys = section_keys(*text, app_info::kTitle).size();
    c.out << t("Umwandeln in den 8-Bit-Text, den das Programm liest; jede Zeile bleibt, ",
               "Convert it to the 8-bit text the program reads; every line stays, ")
          << keys
          << t(" Schlüssel im Abschnitt ",
               keys == 1 ? " key in the section " : " keys in the section ")
          << app_info::kTitle << ".\n";
    if (!yes && !confirmed(c, t("Umwandeln?", "Convert?"))) {
        c.out << t("Nichts geändert.", "Nothing changed.") << "\n";
        // Declining leaves the file as UTF-16, and the exit status is the one status gives for
        // such a file.
        return kExitRefusedValues;
    }
    if (!c.services.replace_file(c.path, report.file.bytes, *text)) {
        write_failed(c);
        return kExitFileError;
    }
    c.out << t("Umgewandelt.", "Converted.") << "\n";
    return kExitOk;
}

// Converts a UTF-16 file if needed, lists the refused values and overflowing counts of every user
// or of only, asks, writes the replacements and reads the file again to confirm them.
int repair(Context& c, const std::optional<std::string>& only, bool yes) {
    const Texts& t = c.t;
    auto report = load_report(c);
    // Conversion is offered only when nothing stops every write; otherwise refuse_write below
    // reports the storage problem.
    if (report->unusable &&
        !std::any_of(report->problems.begin(), report->problems.end(), stops_every_write)) {
        const int converted = convert_utf16(c, *report, yes);
        if (converted != kExitOk) return converted;
        // After the conversion the file is read again, so users and findings come from the
        // converted text.
        report = load_report(c);
    }
    if (refuse_write(c, *report)) return kExitFileError;
    // A user named on the command line but absent from the file is a usage error, reported before
    // anything else is shown.
    if (only && std::none_of(report->users.begin(), report->users.end(),
                             [&](const UserReport& u) { return same_user(u.name, *only); })) {
        c.err << t("Kein Benutzer ", "No user ") << quoted(t, c.shown(*only))
              << t(" in der Datei ", " in the file ") << c.shown(c.path) << ".\n";
        return kExitUsage;
    }
    std::vector<Finding> todo;
    for (const UserReport& user : report->users) {
        if (only && !same_user(user.name, *only)) continue;
        for (const Finding& finding : findings_of(c, user)) todo.push_back(finding);
    }
    // What repair cannot change is said in any case.
    const bool stuck = !report->problems.empty();
    if (stuck) {
        c.out << t("Das Programm kann hier seine Minuten nicht speichern (das kann repair nicht "
                   "ändern):",
                   "The program cannot store its counts here (repair cannot change that):")
              << "\n";
        print_problems(c, report->problems);
    }
    if (todo.empty()) {
        c.out << t("Nichts zu reparieren: das Programm liest alle Werte.",
                   "Nothing to repair: the program reads every value.")
              << "\n";
        return stuck ? kExitRefusedValues : kExitOk;
    }
    c.out << t("Mit diesen Werten kann das Programm nicht arbeiten:",
               "The program cannot go on with these values:")
          << "\n";
    for (const Finding& finding : todo) {
        // Each finding shows where it is, why it is refused and the key with the text it will be
        // given.
        c.out << "  " << where(c, *finding.value) << "\n    " << reason_of(c, finding) << "\n    "
              << t("wird zu: ", "becomes: ") << c.shown(finding.value->key) << "="
              << replacement_for(finding.value->field) << "\n";
    }
    if (!yes && !confirmed(c, t("Diese Werte ersetzen?", "Replace these values?"))) {
        c.out << t("Nichts geändert.", "Nothing changed.") << "\n";
        return kExitRefusedValues;
    }
    // Writing stops at the first failure; replacements already written stay in the file.
    for (const Finding& finding : todo) {
        if (!c.services.profile_write(c.path, app_info::kTitle, finding.value->key,
                                      replacement_for(finding.value->field))) {
            write_failed(c);
            return kExitFileError;
        }
    }
    // Judged again, as the program will read the file.
    const auto after = load_report(c);
    // Only the users repaired are judged again; any finding left means the writes did not take as
    // the program reads them.
    for (const UserReport& user : after->users) {
        if ((!only || same_user(user.name, *only)) && !findings_of(c, user).empty()) {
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
    // Storage problems keep the exit status at kExitRefusedValues even after a successful repair.
    return stuck ? kExitRefusedValues : kExitOk;
}

void help(Context& c) {
    const std::string name = tool_name();
    // The German and English help are whole separate texts rather than t pairs, so a change has to
    // be made in both.
    if (c.t.language == Language::German) {
        c.out << name << " \u2013 die Nutzungsdatei von " << app_info::kTitle
              << " ansehen und ändern, ohne sie im Editor zu öffnen.\n\n"
              << "Aufruf:\n"
              << "  " << name << " [status]\n"
              << "      Tabelle aller Benutzer: heute gezählte Minuten, erlaubte Minuten, übrige\n"
              << "      Minuten, gezählter Tag; dazu jeder Wert, den das Programm beim Start\n"
              << "      ablehnt, mit Zeile, Text und Grund, und ob das Programm in der Datei\n"
              << "      speichern kann. Rückgabewert 1, wenn etwas davon nicht stimmt.\n"
              << "  " << name << " set <Benutzer> <Minuten>\n"
              << "      Erlaubte Minuten pro Tag setzen (ganze Zahl von 1 bis 1440). Gilt ab der\n"
              << "      nächsten Anmeldung des Kindes.\n"
              << "  " << name << " repair [<Benutzer>]\n"
              << "      Abgelehnte Werte zeigen und nach Rückfrage ersetzen: gezählte Minuten 0,\n"
              << "      Tag 01.01.1999, erlaubte Zeit 30; ebenso eine Zählung, die das Programm\n"
              << "      nicht mehr erhöhen kann. Eine UTF-16-Datei wird nach Rückfrage in\n"
              << "      8-Bit-Text umgewandelt. Sonst ändert sich nichts in der Datei.\n\n"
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
              << "Rückgabewert: 0 in Ordnung, 1 Werte oder eine Datei, mit denen das Programm\n"
              << "nicht arbeiten kann, 2 falscher Aufruf oder Wert (nichts geändert), 3 Datei\n"
              << "nicht lesbar oder nicht schreibbar.\n";
    } else {
        c.out << name << " - view and change the usage file of " << app_info::kTitle
              << " without opening it in an editor.\n\n"
              << "Usage:\n"
              << "  " << name << " [status]\n"
              << "      Table of every user: minutes counted today, minutes allowed, minutes\n"
              << "      left, counted day; and every value the program refuses at start-up, with\n"
              << "      its line, text and reason, and whether the program can store into the\n"
              << "      file. Exit status 1 if any of that is wrong.\n"
              << "  " << name << " set <user> <minutes>\n"
              << "      Set the minutes allowed per day (a whole number from 1 to 1440). Applies\n"
              << "      from the child's next logon.\n"
              << "  " << name << " repair [<user>]\n"
              << "      Show refused values and, once confirmed, replace them: count 0, day\n"
              << "      01.01.1999, allowance 30; the same for a count the program cannot raise\n"
              << "      any more. A UTF-16 file is converted to 8-bit text, once confirmed.\n"
              << "      Nothing else in the file changes.\n\n"
              << "Options:\n"
              << "  --yes, -y        repair without asking\n"
              << "  --file <file>    a usage file other than " << c.services.usage_file() << "\n"
              << "  --help, -h       this help\n\n"
              << "Examples:\n"
              << "  " << name << "                  shows the table\n"
              << "  " << name << " set Max 45       Max may use 45 minutes a day\n"
              << "  " << name << " repair Max       repairs Max's values (asks first)\n"
              << "  " << name << " repair --yes     repairs every value without asking\n\n"
              << "Exit status: 0 fine, 1 values or a file the program cannot go on with,\n"
              << "2 wrong command line or value (nothing changed), 3 file cannot be read or\n"
              << "written.\n";
    }
}

// Every command-line error prints its message and a pointer to --help, and returns kExitUsage.
int usage_error(Context& c, const std::string& what) {
    c.err << what << "\n" << c.t("Hilfe: ", "Help: ") << tool_name() << " --help\n";
    return kExitUsage;
}

}  // namespace

std::string visible(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    auto escape_byte = [&](unsigned char byte) {
        result += "\\x";
        result += kHex[byte >> 4];
        result += kHex[byte & 15];
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII: the C0 controls and DEL are escaped, so a tab becomes \x09.
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape_byte(byte);
            } else {
                result += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // A whole UTF-8 sequence, or each byte escaped.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        std::uint32_t code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
        // A lead above 0xF4 would start a code point beyond 0x10FFFF, and a sequence running past
        // the end of the text is invalid.
        bool valid = length != 0 && i + length <= text.size() && byte <= 0xF4;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms are refused by the least code point for their length: E0 80 80 decodes to
        // 0, below 0x800. Surrogates and values past 0x10FFFF are refused too.
        const std::uint32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            // Only the lead byte is escaped; its continuation bytes are then met one by one and
            // escaped in turn.
            escape_byte(byte);
            ++i;
            continue;
        }
        // C1 controls (0x9B starts a sequence on many terminals) and the characters that
        // turn the direction of the text around it.
        const bool hidden = (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
                            (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
                            code == 0x200F || code == 0x061C || code == 0x2028 || code == 0x2029;
        if (hidden) {
            result += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) result += kHex[(code >> shift) & 15];
        } else {
            result.append(text.substr(i, length));
        }
        i += length;
    }
    return result;
}

// Decodes a UTF-16 file with a byte-order mark into UTF-8; an odd size, a low surrogate on its
// own, or a high surrogate not followed by a low one gives no result.
std::optional<std::string> utf16_to_utf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0 || !profile::is_utf16(bytes)) return std::nullopt;
    // A first byte of FF means little-endian; any other file accepted by is_utf16 is read as
    // big-endian.
    const bool little = bytes[0] == '\xFF';
    auto unit = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(little ? a | (b << 8) : (a << 8) | b);
    };
    std::string result;
    result.reserve(bytes.size() / 2);
    // Starts at 2 to skip the byte-order mark.
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate needs one more unit after it.
            if (at + 2 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // A pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        // Encoded by range: up to 0x7F one byte, 0x7FF two, 0xFFFF three, above that four; 0xE9
        // gives C3 A9.
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::optional<std::string> Services::from_utf16(std::string_view bytes) {
    return utf16_to_utf8(bytes);
}

// German for a name starting with "de" in either case and followed by its end, "_", "-", "." or
// "@", as de or de_DE.UTF-8; anything else, "dev" or an empty name included, is English.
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
    // path starts as the service's usage file; --file may replace it while the arguments are read.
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
            // --file as the last argument has no file to take.
            if (i + 1 == args.size()) {
                return usage_error(c, c.t("--file braucht eine Datei.", "--file needs a file."));
            }
            c.path = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            return usage_error(c, c.t("Unbekannte Option: ", "Unknown option: ") + visible(arg));
        } else {
            words.push_back(arg);
        }
    }
    // Help wins over any command and any wrong number of words, but not over an unknown option or
    // a bare --file, which return earlier.
    if (want_help) {
        help(c);
        return kExitOk;
    }
    // No words at all mean status; extra counts the words after the command.
    const std::string command = words.empty() ? "status" : words.front();
    const std::size_t extra = words.empty() ? 0 : words.size() - 1;
    if (command == "status" && extra == 0) return status(c);
    if (command == "set" && extra == 2) return set(c, words[1], words[2]);
    if (command == "repair" && extra <= 1) {
        return repair(c, extra == 1 ? std::optional<std::string>(words[1]) : std::nullopt, yes);
    }
    // set with the wrong number of words gets its own usage line; any other mismatch, status with
    // extra words for one, is reported as an unknown command listing every word.
    if (command == "set") {
        return usage_error(c, c.t("Aufruf: ", "Usage: ") + tool_name() +
                                  c.t(" set <Benutzer> <Minuten>", " set <user> <minutes>"));
    }
    return usage_error(
        c, c.t("Unbekannter Befehl: ", "Unknown command: ") + [&] {
            std::string all;
            for (const auto& w : words) {
                if (!all.empty()) all += ' ';
                // The words are typed by whoever runs the tool, so they go through visible before
                // being printed.
                all += visible(w);
            }
            return all;
        }());
}

}  // namespace nm::admin
