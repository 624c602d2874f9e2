// The parents' tool on an in-memory usage file: a table of files, each run through the
// three commands, with the exit status, what the parent reads and the file byte for
// byte afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "admin/admin.h"
#include "admin/usage_report.h"
#include "admin/user_language.h"
#include "platform/profile_text.h"
#include "tests/fakes/fake_admin.h"
#include "tests/unit/usage_file_shapes.h"

namespace nm::admin {
namespace {

// The exit code and the two output streams, kept apart so tests can tell which stream a message
// went to.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The services are taken by reference so their file and write count can be checked after the run;
// answer becomes stdin for the repair prompt, and German is the default language.
Result run_tool(fakes::FakeAdminServices& services, std::vector<std::string> args,
                const std::string& answer = "", Language language = Language::German) {
    std::istringstream in(answer);
    std::ostringstream out, err;
    const int status = run(args, services, language, in, out, err);
    return {status, out.str(), err.str()};
}

// One usage file taken through status, set <user> 45 and repair --yes; an empty file means none
// exists yet.
struct Case {
    const char* name;
    std::optional<std::string> file;
    // The parent's format, which decides how numbers and days in the file are read.
    LocaleFormat locale;
    // status
    int status_exit;
    // Each text only has to appear somewhere in stdout.
    std::vector<std::string> status_says;
    // set <user> 45
    std::string set_user;
    std::optional<std::string> after_set;  // none: the file does not change
    // repair --yes
    int repair_exit;
    // Empty when repair finds nothing to replace and must not write.
    std::optional<std::string> after_repair;
};

const LocaleFormat de = LocaleFormat::german();
const LocaleFormat us = LocaleFormat::us();

// Status exits 1 as soon as one value is refused, and 0 otherwise. Set replaces an existing
// allowance in place, or appends one after the section's last key line, keeping the file's own
// line ends. Keys outside Nu-Morvane are neither read nor changed, and names match without regard
// to case, so "ben datum" is Ben's day. A zero allowance shows as the default 30* without being
// refused. Repair puts 0 for a count, 30 for an allowance and one fixed early day for a day. The
// Good row, for example, shows 60 - 12 = 48 left.
const std::vector<Case> kCases = {
    {"Good",
     "[Nu-Morvane]\r\nMax genehmigt=60\r\nMax Dauer=12\r\nMax Datum=12.12.2026\r\n",
     de,
     0,
     {"Max          12       60     48  12.12.2026"},
     "Max",
     "[Nu-Morvane]\r\nMax genehmigt=45\r\nMax Dauer=12\r\nMax Datum=12.12.2026\r\n",
     0,
     std::nullopt},
    {"OtherSectionsCommentsAndAnOldDay",
     "; Nutzung\n[Andere]\nMax Dauer=abc\n[Nu-Morvane]\n; nicht von Hand\nMax Dauer=25\n"
     "Max Datum=11.12.2026\n\n[Danach]\nMax genehmigt=x\n",
     de,
     0,
     {"Max           0      30*     30  11.12.2026", "* nicht eingetragen"},
     "Max",
     "; Nutzung\n[Andere]\nMax Dauer=abc\n[Nu-Morvane]\n; nicht von Hand\nMax Dauer=25\n"
     "Max Datum=11.12.2026\nMax genehmigt=45\n\n[Danach]\nMax genehmigt=x\n",
     0,
     std::nullopt},
    {"UsersWithAndWithoutEachKey",
     "[Nu-Morvane]\nAnna genehmigt=20\nBen Dauer=7\nCarla Datum=12.12.2026\nben datum=12.12.2026\n"
     "Dora genehmigt=0\n",
     de,
     0,
     {"Anna          0       20     20  -", "Ben           7      30*     23  12.12.2026",
      "Carla         0      30*     30  12.12.2026", "Dora          0      30*     30  -"},
     "Carla",
     "[Nu-Morvane]\nAnna genehmigt=20\nBen Dauer=7\nCarla Datum=12.12.2026\nben datum=12.12.2026\n"
     "Dora genehmigt=0\nCarla genehmigt=45\n",
     0,
     std::nullopt},
    {"CountNotANumber",
     "[Nu-Morvane]\nMax genehmigt=30\nMax Dauer=abc\nMax Datum=12.12.2026\n",
     de,
     1,
     {"Max           ?       30      ?  12.12.2026", "Zeile 3: Max Dauer=abc",
      "\u201eabc\u201c ist keine Zahl", "Reparieren: nu-morvane-admin repair"},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\nMax Dauer=abc\nMax Datum=12.12.2026\n",
     0,
     "[Nu-Morvane]\nMax genehmigt=30\nMax Dauer=0\nMax Datum=12.12.2026\n"},
    {"CountEmptyWithSpacesAroundTheKey",
     "[Nu-Morvane]\n  Max Dauer =   \nMax Datum=12.12.2026\n",
     de,
     1,
     {"Zeile 2:   Max Dauer =", "Der Wert ist leer; hier muss eine ganze Zahl stehen"},
     "Max",
     "[Nu-Morvane]\n  Max Dauer =   \nMax Datum=12.12.2026\nMax genehmigt=45\n",
     0,
     "[Nu-Morvane]\n  Max Dauer =   0\nMax Datum=12.12.2026\n"},
    {"CountTooLarge",
     "[Nu-Morvane]\nMax Dauer=99999999999\n",
     de,
     1,
     {"Zeile 2: Max Dauer=99999999999", "ist zu groß"},
     "Max",
     "[Nu-Morvane]\nMax Dauer=99999999999\nMax genehmigt=45\n",
     0,
     "[Nu-Morvane]\nMax Dauer=0\n"},
    {"AllowanceWithAWord",
     "[Nu-Morvane]\nMax genehmigt=45 Minuten\nMax Dauer=3\n",
     de,
     1,
     {"Zeile 2: Max genehmigt=45 Minuten", "\u201e45 Minuten\u201c ist keine Zahl"},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\nMax Dauer=3\n",
     0,
     "[Nu-Morvane]\nMax genehmigt=30\nMax Dauer=3\n"},
    {"AllowanceInQuotes",
     "[Nu-Morvane]\nMax genehmigt=\"45\"\n",
     de,
     1,
     {"Zeile 2: Max genehmigt=\"45\""},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\n",
     0,
     "[Nu-Morvane]\nMax genehmigt=30\n"},
    {"AllowanceWithAPointUnderGermanSettings",
     "[Nu-Morvane]\nMax genehmigt=45.0\n",
     de,
     1,
     {"\u201e45.0\u201c ist keine Zahl"},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\n",
     0,
     "[Nu-Morvane]\nMax genehmigt=30\n"},
    {"AllowanceWithACommaUnderEnglishSettings",
     "[Nu-Morvane]\nMax genehmigt=2,5\nMax Datum=12/12/2026\n",
     us,
     1,
     {"\u201e2,5\u201c ist keine Zahl"},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\nMax Datum=12/12/2026\n",
     0,
     "[Nu-Morvane]\nMax genehmigt=30\nMax Datum=12/12/2026\n"},
    {"DayNotADate",
     "[Nu-Morvane]\nMax Dauer=5\nMax Datum=gestern\nMax genehmigt=30\n",
     de,
     1,
     {"Max           ?       30      ?  gestern (?)", "Zeile 3: Max Datum=gestern",
      "ist kein Datum, das das Programm lesen kann; erwartet wird ein Datum wie 12.12.2026"},
     "Max",
     "[Nu-Morvane]\nMax Dauer=5\nMax Datum=gestern\nMax genehmigt=45\n",
     0,
     "[Nu-Morvane]\nMax Dauer=5\nMax Datum=01.01.1999\nMax genehmigt=30\n"},
    {"EveryValueOfTwoUsersRefused",
     "[Nu-Morvane]\r\nLisa genehmigt=viel\r\nLisa Dauer=\r\nLisa Datum=1.1.\r\n; Max\r\n"
     "Max Dauer=1e3\r\n",
     de,
     1,
     {"Zeile 2: Lisa genehmigt=viel", "Zeile 3: Lisa Dauer=", "Zeile 4: Lisa Datum=1.1.",
      "Zeile 6: Max Dauer=1e3"},
     "Lisa",
     "[Nu-Morvane]\r\nLisa genehmigt=45\r\nLisa Dauer=\r\nLisa Datum=1.1.\r\n; Max\r\n"
     "Max Dauer=1e3\r\n",
     0,
     "[Nu-Morvane]\r\nLisa genehmigt=30\r\nLisa Dauer=0\r\nLisa Datum=01.01.1999\r\n; Max\r\n"
     "Max Dauer=0\r\n"},
    {"LoneCarriageReturnsEndLines",
     "[Nu-Morvane]\rMax genehmigt=30\rMax Dauer=abc\r\nMax Datum=12.12.2026\n",
     de,
     1,
     {"Zeile 3: Max Dauer=abc"},
     "Max",
     "[Nu-Morvane]\rMax genehmigt=45\rMax Dauer=abc\r\nMax Datum=12.12.2026\n",
     0,
     "[Nu-Morvane]\rMax genehmigt=30\rMax Dauer=0\r\nMax Datum=12.12.2026\n"},
    {"NoFile",
     std::nullopt,
     de,
     0,
     {"Die Datei gibt es noch nicht"},
     "Max",
     "[Nu-Morvane]\nMax genehmigt=45\n",
     0,
     std::nullopt},
    {"NoSection",
     "[Andere]\nMax Dauer=abc\n",
     de,
     0,
     {"In der Datei steht noch kein Benutzer"},
     "Max",
     "[Andere]\nMax Dauer=abc\n[Nu-Morvane]\nMax genehmigt=45\n",
     0,
     std::nullopt},
};

// Lets gtest name a failing case by its row name instead of dumping the whole struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Commands : public ::testing::TestWithParam<Case> {
  protected:
    // Each call builds a new services object, so every run starts from the row's own file and
    // locale with no writes counted.
    fakes::FakeAdminServices fresh() {
        fakes::FakeAdminServices services;
        services.file = GetParam().file;
        services.locale_value = GetParam().locale;
        return services;
    }
};

// Status only reads: both the file and the write count must stay as they were.
TEST_P(Commands, StatusShowsTheTableAndEveryRefusedValueAndChangesNothing) {
    auto services = fresh();
    const Result r = run_tool(services, {});
    EXPECT_EQ(r.status, GetParam().status_exit) << r.out << r.err;
    for (const std::string& text : GetParam().status_says) {
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing \"" << text << "\" in\n"
                                                       << r.out;
    }
    EXPECT_EQ(services.file, GetParam().file);
    EXPECT_EQ(services.writes, 0);
}

// Set must succeed on every row, even one holding refused values, and its German confirmation says
// when the change takes effect.
TEST_P(Commands, SetWritesTheAllowanceAndNothingElse) {
    auto services = fresh();
    const Result r = run_tool(services, {"set", GetParam().set_user, "45"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(services.file, GetParam().after_set);
    EXPECT_NE(r.out.find("ab der nächsten Anmeldung"), std::string::npos) << r.out;
}

// Rows without after_repair must not cause a single write, and in all rows a second status
// afterwards exits 0, so nothing refused is left.
TEST_P(Commands, RepairReplacesOnlyTheRefusedValuesAndStatusIsThenClean) {
    auto services = fresh();
    const Result r = run_tool(services, {"repair", "--yes"});
    EXPECT_EQ(r.status, GetParam().repair_exit) << r.out << r.err;
    EXPECT_EQ(services.file,
              GetParam().after_repair.has_value() ? GetParam().after_repair : GetParam().file);
    if (!GetParam().after_repair) {
        EXPECT_EQ(services.writes, 0);
    }
    EXPECT_EQ(run_tool(services, {}).status, 0) << "the program reads the file now";
}

// Declining exits 1 when there was something to replace and 0 when there was nothing to ask about;
// in both cases the file stays the same.
TEST_P(Commands, RepairAsksFirstAndANoChangesNothing) {
    auto services = fresh();
    const Result r = run_tool(services, {"repair"}, "n\n");
    EXPECT_EQ(r.status, GetParam().after_repair ? 1 : 0) << r.out;
    EXPECT_EQ(services.file, GetParam().file);
    if (GetParam().after_repair) {
        EXPECT_NE(r.out.find("Diese Werte ersetzen? [j/N]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Nichts geändert."), std::string::npos);
        // Yes, given as the parent types it.
        auto again = fresh();
        // A capital J is accepted as yes, and the result must equal what repair --yes produced.
        EXPECT_EQ(run_tool(again, {"repair"}, "J\n").status, 0);
        EXPECT_EQ(again.file, GetParam().after_repair);
    }
}

// The row names become the test names.
INSTANTIATE_TEST_SUITE_P(UsageFiles, Commands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Repair limited to one user matches "max" to Max and leaves Lisa's refused value, so status still
// exits 1; an unknown user exits 2 with an error on stderr and no change.
TEST(Repair, OfOneUserLeavesTheOthersRefusedValuesAlone) {
    fakes::FakeAdminServices services;
    services.file = "[Nu-Morvane]\nLisa Dauer=abc\nMax Dauer=xyz\n";
    const Result r = run_tool(services, {"repair", "max", "-y"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(services.file, "[Nu-Morvane]\nLisa Dauer=abc\nMax Dauer=0\n");
    EXPECT_EQ(r.out.find("Lisa"), std::string::npos) << r.out;
    EXPECT_EQ(run_tool(services, {}).status, 1);

    const Result unknown = run_tool(services, {"repair", "Tom", "--yes"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("Kein Benutzer \u201eTom\u201c"), std::string::npos) << unknown.err;
    EXPECT_EQ(services.file, "[Nu-Morvane]\nLisa Dauer=abc\nMax Dauer=0\n");
}

// Signs, units, decimal marks, words, 0, anything above 1440 and an empty value are all refused
// with exit 2; user names that are empty or carry a leading space, '=' or brackets are refused
// too.
TEST(Set, RefusesAnythingButAWholeNumberOfMinutesAndChangesNothing) {
    const std::string file = "[Nu-Morvane]\nMax genehmigt=30\n";
    for (const char* minutes :
         {"45 Minuten", "45.0", "4,5", "-5", "+45", "", "abc", "1441", "99999999999", "0"}) {
        fakes::FakeAdminServices services;
        services.file = file;
        const Result r = run_tool(services, {"set", "Max", minutes});
        EXPECT_EQ(r.status, 2) << minutes;
        EXPECT_EQ(services.file, file) << minutes;
        EXPECT_NE(r.err.find("Nichts geändert."), std::string::npos) << minutes << ": " << r.err;
    }
    for (const char* user : {"", " Max", "Max=1", "[Max]"}) {
        fakes::FakeAdminServices services;
        services.file = file;
        EXPECT_EQ(run_tool(services, {"set", user, "45"}).status, 2) << user;
        EXPECT_EQ(services.file, file) << user;
    }
    fakes::FakeAdminServices services;
    services.file = file;
    // 1440 is the largest number of minutes set accepts.
    const Result edge = run_tool(services, {"set", "Max", "1440"});
    EXPECT_EQ(edge.status, 0);
    EXPECT_EQ(services.file, "[Nu-Morvane]\nMax genehmigt=1440\n");
}

// An unknown user is still written, with exit 0, but the parent is told the name was not in the
// file yet.
TEST(Set, NamesAUserNotYetInTheFile) {
    fakes::FakeAdminServices services;
    services.file = "[Nu-Morvane]\nMax genehmigt=30\n";
    const Result r = run_tool(services, {"set", "Mxa", "45"}, "", Language::English);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("applies from the next logon"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Mxa\" was not in the file yet"), std::string::npos) << r.out;
}

// A failing write gives exit 3 for both set and repair, names the rights for the file, and leaves
// it unchanged; an unreadable file gives status exit 3 as well.
TEST(Commands, AFileThatCannotBeWrittenOrReadIsSaidWithTheRightsNeeded) {
    fakes::FakeAdminServices services;
    services.file = "[Nu-Morvane]\nMax Dauer=abc\n";
    services.writes_fail = true;
    const Result set = run_tool(services, {"set", "Max", "45"});
    EXPECT_EQ(set.status, 3);
    EXPECT_NE(set.err.find("konnte nicht geschrieben werden"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("(rights for /fake/Nubrix.ini)"), std::string::npos);
    EXPECT_EQ(run_tool(services, {"repair", "--yes"}).status, 3);
    EXPECT_EQ(services.file, "[Nu-Morvane]\nMax Dauer=abc\n");

    services.unreadable = true;
    const Result status = run_tool(services, {});
    EXPECT_EQ(status.status, 3);
    EXPECT_NE(status.err.find("nicht lesbar"), std::string::npos) << status.err;
}

// The English table header and the lower-case "line" prefix; help in both languages lists the
// example commands and the file's path; every malformed command line exits 2 without writing.
TEST(Commands, EnglishMessagesHelpAndWrongCommandLines) {
    fakes::FakeAdminServices services;
    services.file = "[Nu-Morvane]\nMax Dauer=abc\nMax genehmigt=45\n";
    services.locale_value = LocaleFormat::us();
    const Result status = run_tool(services, {"status"}, "", Language::English);
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.out.find("User  Today  Allowed  Left  Counted day"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("line 2: Max Dauer=abc"), std::string::npos);
    EXPECT_NE(status.out.find("\"abc\" is not a number the program can read"), std::string::npos);

    for (Language language : {Language::German, Language::English}) {
        const Result help = run_tool(services, {"--help"}, "", language);
        EXPECT_EQ(help.status, 0);
        for (const char* example : {"nu-morvane-admin set Max 45", "nu-morvane-admin repair Max",
                                    "nu-morvane-admin repair --yes", "/fake/Nubrix.ini"}) {
            EXPECT_NE(help.out.find(example), std::string::npos) << example << help.out;
        }
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"frobnicate"},
                                          {"set", "Max"},
                                          {"status", "x"},
                                          {"--wat"},
                                          {"repair", "a", "b"},
                                          {"--file"}}) {
        EXPECT_EQ(run_tool(services, args).status, 2) << args.front();
    }
    EXPECT_EQ(services.writes, 0);
}

// Throws on an unknown name, so a mistyped shape stops the test instead of quietly using an empty
// file.
const std::string& shape(std::string_view name) {
    for (const auto& s : shapes::usage_file_shapes()) {
        if (s.name == name) return s.content;
    }
    throw std::logic_error("no shape " + std::string(name));
}

// What reaches a terminal: text and line ends, never a control character.
bool terminal_safe(std::string_view text) {
    // Bytes below 0x20 other than '\n', and 0x7F, count as control characters; bytes from 0x80 up
    // pass here, and their escaping is checked by the Visible test.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n') || byte == 0x7F;
    });
}

// On every shape of the shared table, the tool finds each user's values exactly where
// and as the profile service reads them, and no command sends a control character to
// the terminal or changes a byte it was not asked to.
TEST(Shapes, TheToolReadsEveryShapeAsTheProfileServiceDoes) {
    // Each shape is taken apart with the tool's own section_keys, KeyIndex and TextReader, and
    // each user's three values are compared with what profile::read_value returns for the same
    // key.
    for (const auto& [name, content] : shapes::usage_file_shapes()) {
        SCOPED_TRACE(name);
        const std::vector<KeyLine> keys = section_keys(content, "Nu-Morvane");
        const KeyIndex index(keys);
        TextReader reader(index);
        for (const std::string& user : user_names(keys)) {
            const UserReport report = judge_user(user, index, reader, LocaleFormat::german());
            for (const Value* value : {&report.dauer, &report.datum, &report.genehmigt}) {
                std::string expected =
                    profile::read_value(content, "Nu-Morvane", value->key, "\x01", 32);
                // Keeps only the text before the first NUL; when there is none, find returns npos
                // and min keeps the whole string.
                expected.resize(std::min(expected.find('\0'), expected.size()));
                if (expected == "\x01") {
                    EXPECT_FALSE(value->stored) << value->key;
                } else {
                    EXPECT_EQ(value->read_text, expected) << value->key;
                    ASSERT_TRUE(value->stored) << value->key;
                    // The line the tool names holds the value the program reads.
                    const auto entries = profile::section_entries(content, "Nu-Morvane");
                    const auto line = std::find_if(entries.begin(), entries.end(), [&](auto& e) {
                        return e.line == static_cast<std::size_t>(value->stored->line);
                    });
                    ASSERT_NE(line, entries.end());
                    EXPECT_TRUE(profile::same_name(line->key, value->stored->key));
                }
            }
        }
        // The same shape goes through status, a declined repair, a normal set and a set whose user
        // name is an escape sequence; only set may change the file.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {}, {"repair"}, {"set", "Max", "45"}, {"set", "\x1b[2J", "45"}}) {
            fakes::FakeAdminServices services;
            services.file = content;
            const Result r = run_tool(services, args, "n\n");
            EXPECT_TRUE(terminal_safe(r.out)) << r.out;
            EXPECT_TRUE(terminal_safe(r.err)) << r.err;
            if (args.empty() || args.front() != "set") {
                EXPECT_EQ(services.file, content);
            }
        }
    }
}

// The tool's table of cases for what a parent must be told, on the shapes of the shared
// table: each row a file, the services' state, one command, and what follows.
struct Row {
    const char* name;
    std::string file;
    // Runs after the file is loaded, so it may also replace or remove the file.
    std::function<void(fakes::FakeAdminServices&)> setup;
    std::vector<std::string> args;
    std::string answer;
    int exit;
    // The text may appear in either stream.
    std::vector<std::string> says;          // in stdout and stderr together
    std::optional<std::string> after = {};  // none: not one byte changes
};

// The count is the largest 32-bit signed int; substr(0, 13) keeps only "[Nu-Morvane]\n", 12
// characters plus the newline.
const std::string kOver = "[Nu-Morvane]\nMax Dauer=2147483647\nMax Datum=12.12.2026\n";
// The day is written day-first; read month-first it names another day, so a wrongly chosen locale
// would show the count as 0.
const std::string kFifth = "[Nu-Morvane]\nMax Dauer=20\nMax Datum=05.12.2026\nMax genehmigt=60\n";

// For rows that need no state beyond the file.
void nothing(fakes::FakeAdminServices&) {}

// Returns a setup that adds one storage problem; NotAFile also makes the file unreadable, and
// FolderMissing removes it, as if the path did not exist.
auto problem(StorageProblem::Kind kind, std::string place, std::string what = {},
             std::vector<std::string> users = {}) {
    return [=](fakes::FakeAdminServices& s) {
        s.problems.push_back({kind, place, what, users});
        if (kind == StorageProblem::NotAFile || kind == StorageProblem::FolderMissing) {
            s.unreadable = kind == StorageProblem::NotAFile;
            if (kind == StorageProblem::FolderMissing) s.file.reset();
        }
    };
}

// A US parent on a fixed today, with the children's locales as given; a child missing from them
// counts as one whose setting is unknown.
auto parent_us_on_the_fifth(std::optional<std::map<std::string, UserLocale>> children) {
    return [=](fakes::FakeAdminServices& s) {
        s.today_value = DateValue::from_ymd(2026, 12, 5);
        s.locale_value = LocaleFormat::us();
        s.user_locales = children;
    };
}

// Built on the first call, so shape() runs only when the table is needed and not during static
// initialization.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // Control characters and escape sequences in names and values.
        {"NamesOfEscapeSequencesAreShownEscaped",
         shape("ControlCharacterNames"),
         nothing,
         {},
         "",
         0,
         {"\\x1b[1A\\x1b[2KMax    300       60      0  12.12.2026", "Bell\\x07\\x08", "\\u009b31m",
          "\\u202eevil"}},
        {"SetEchoesAnEscapedName",
         shape("ControlCharacterNames"),
         nothing,
         {"set", "\x1b[1A\x1b[2KMax", "45"},
         "",
         0,
         {"\\x1b[1A\\x1b[2KMax genehmigt=45", "\\x1b[1A\\x1b[2KMax darf 45"},
         "[Nu-Morvane]\n\x1b[1A\x1b[2KMax Dauer=300\n\x1b[1A\x1b[2KMax Datum=12.12.2026\n"
         "\x1b[1A\x1b[2KMax genehmigt=45\nBell\x07\x08 Dauer=1\n\xC2\x9B"
         "31m Dauer=2\n\xE2\x80\xAE"
         "evil Dauer=3\n"},
        {"SetRefusesAndEchoesEscaped",
         shape("ControlCharacterNames"),
         nothing,
         {"set", "\x1b[2J\r", "45"},
         "",
         2,
         {"\u201e\\x1b[2J\\x0d\u201c ist kein Benutzername"}},
        {"CommandLinesAreEchoedEscaped",
         shape("GoodLf"),
         nothing,
         {"\x1b[2J", "--\x1b[1A"},
         "",
         2,
         {"Unbekannte Option: --\\x1b[1A"}},
        {"ValuesOfEscapeSequencesAreShownEscaped",
         shape("ControlCharacterValues"),
         nothing,
         {},
         "",
         1,
         {"Zeile 2: Max Dauer=\\x1b]0;title\\x07", "Zeile 3: Max Datum=\\x1b[2J"}},
        // UTF-16.
        {"Utf16StatusNamesTheState",
         shape("Utf16LittleEndian"),
         nothing,
         {},
         "",
         1,
         {"als UTF-16", "speichert nichts hinein", "Reparieren: nu-morvane-admin repair"}},
        {"Utf16SetRefuses",
         shape("Utf16LittleEndian"),
         nothing,
         {"set", "Max", "45"},
         "",
         3,
         {"als UTF-16", "Nichts geändert. Zuerst umwandeln: nu-morvane-admin repair"}},
        {"Utf16RepairDeclined",
         shape("Utf16LittleEndian"),
         nothing,
         {"repair"},
         "n\n",
         1,
         {"Umwandeln? [j/N]", "1 Schlüssel im Abschnitt Nu-Morvane", "Nichts geändert."}},
        {"Utf16RepairConvertsKeepingEveryKey",
         shape("Utf16LittleEndian"),
         nothing,
         {"repair"},
         "j\n",
         0,
         {"Umgewandelt.", "Nichts zu reparieren"},
         "[Nu-Morvane]\r\nMax Dauer=5\r\n"},
        {"Utf16BigEndianRepairConverts",
         shape("Utf16BigEndian"),
         nothing,
         {"repair", "--yes"},
         "",
         0,
         {"Umgewandelt."},
         "[Nu-Morvane]\nMax Dauer=5"},
        {"Utf16ThatIsNotUtf16IsNotConverted",
         std::string("\xFF\xFE\x00\xD8[\0", 6),
         nothing,
         {"repair", "--yes"},
         "",
         3,
         {"lässt sich nicht umwandeln"}},
        // Files the program cannot store into.
        {"ADirectory",
         "",
         problem(StorageProblem::NotAFile, "/fake/Nubrix.ini", "directory"),
         {},
         "",
         1,
         {"/fake/Nubrix.ini ist ein Ordner, keine Datei", "umbenennen oder entfernen"}},
        {"ADirectorySetChangesNothing",
         "",
         problem(StorageProblem::NotAFile, "/fake/Nubrix.ini", "directory"),
         {"set", "Max", "45"},
         "",
         3,
         {"Nichts geändert: /fake/Nubrix.ini ist ein Ordner"}},
        {"AFifo",
         "",
         problem(StorageProblem::NotAFile, "/fake/Nubrix.ini", "fifo"),
         {},
         "",
         1,
         {"ist eine FIFO, keine Datei"}},
        {"AReadOnlyFolder",
         kOver.substr(0, 13),
         problem(StorageProblem::FolderNotWritable, "/fake", {}, {"max", "lisa"}),
         {},
         "",
         1,
         {"Im Ordner /fake darf nicht schreiben: max, lisa", "sudo chmod 0777 /fake"}},
        {"AnotherUsersPrivateFile",
         shape("GoodLf"),
         problem(StorageProblem::FileNotReadable, "/fake/Nubrix.ini", "root, 0600", {"max"}),
         {},
         "",
         1,
         {"nicht lesbar für max (root, 0600)", "sudo chmod 0644 /fake/Nubrix.ini"}},
        {"AFullDisk",
         shape("GoodLf"),
         problem(StorageProblem::DiskFull, "/fake", "0"),
         {},
         "",
         1,
         {"Der Datenträger von /fake ist voll (frei: 0 Bytes)"}},
        {"AFullDiskSetChangesNothing",
         shape("GoodLf"),
         problem(StorageProblem::DiskFull, "/fake", "0"),
         {"set", "Max", "45"},
         "",
         3,
         {"Nichts geändert: Der Datenträger"}},
        {"AFullDiskRepairChangesNothing",
         shape("ControlCharacterValues"),
         problem(StorageProblem::DiskFull, "/fake", "0"),
         {"repair", "--yes"},
         "",
         3,
         {"Nichts geändert: Der Datenträger"}},
        {"AFolderOthersCannotWriteStillTakesTheParentsSet",
         "",
         problem(StorageProblem::FolderNotWritable, "/fake", {}, {"max"}),
         {"set", "Max", "45"},
         "",
         0,
         {"Aber das Programm kann hier seine Minuten nicht speichern"},
         "[Nu-Morvane]\nMax genehmigt=45\n"},
        // A count the next tick cannot raise.
        {"CountAtTheTopToday",
         kOver,
         nothing,
         {},
         "",
         1,
         {"Zeile 2: Max Dauer=2147483647", "die nächste Minute nicht zählen"}},
        {"CountAtTheTopOnAnotherDayStartsAtZero",
         "[Nu-Morvane]\nMax Dauer=2147483647\nMax Datum=11.12.2026\n",
         nothing,
         {},
         "",
         0,
         {"Max           0      30*     30"}},
        {"CountOverAnAllowanceAtTheTop",
         "[Nu-Morvane]\nMax genehmigt=2147483646\nMax Dauer=2147483646\nMax Datum=12.12.2026\n",
         nothing,
         {},
         "",
         1,
         {"Zeile 3: Max Dauer=2147483646"}},
        {"RepairResetsTheCountToStartUpsDefault",
         kOver,
         nothing,
         {"repair"},
         "ja\n",
         0,
         {"wird zu: Max Dauer=0", "Repariert: 1 Wert."},
         "[Nu-Morvane]\nMax Dauer=0\nMax Datum=12.12.2026\n"},
        // A read-only file: set says what it means and writes.
        {"SetOnAReadOnlyFileSaysSoAndWrites",
         shape("GoodLf"),
         [](fakes::FakeAdminServices& s) { s.read_only = true; },
         {"set", "Max", "45"},
         "",
         0,
         {"die Datei war schreibgeschützt (Eigentümer root)",
          "ersetzt sie bei jeder gezählten Minute", "sie gehört jetzt root"},
         "[Nu-Morvane]\nMax genehmigt=45\nMax Dauer=12\nMax Datum=12.12.2026\n"},
        // A missing folder is named.
        {"MissingFolderStatus",
         "",
         problem(StorageProblem::FolderMissing, "/fake/gone"),
         {},
         "",
         1,
         {"Den Ordner /fake/gone gibt es nicht", "sudo mkdir -m 0777 /fake/gone"}},
        {"MissingFolderSet",
         "",
         problem(StorageProblem::FolderMissing, "/fake/gone"),
         {"set", "Max", "45"},
         "",
         3,
         {"Nichts geändert: Den Ordner /fake/gone gibt es nicht"}},
        // The child's language decides how the stored day reads.
        {"GermanChildUsParentOnTheFifth",
         kFifth,
         parent_us_on_the_fifth(std::map<std::string, UserLocale>{
             {"Max", {LocaleFormat::german(), "de_DE.UTF-8", "/accounts/Max"}}}),
         {},
         "",
         0,
         {"Max          20       60     40  05.12.2026"}},
        {"UnknownChildLanguageIsReadAsTheParentsAndSaid",
         kFifth,
         parent_us_on_the_fifth({{}}),
         {},
         "",
         0,
         {"Max           0       60     60  05.12.2026",
          "Die Spracheinstellung von Max ist hier nicht bekannt", "(heute: 12/5/2026)"}},
        {"ChildLanguageNotInstalledIsSaid",
         kFifth,
         parent_us_on_the_fifth(std::map<std::string, UserLocale>{
             {"Max", {std::nullopt, "de_AT.UTF-8", "/accounts/Max"}}}),
         {},
         "",
         0,
         {"Max (de_AT.UTF-8 usw.) ist auf diesem Rechner nicht installiert"}},
    };
    // Returns the one static table, so ValuesIn and every test see the same rows.
    return table;
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// One test per row of rows().
class Cases : public ::testing::TestWithParam<Row> {};

// The file is set before setup so that setup may change it, and before is taken afterwards, so a
// row without after is compared with the state the command actually saw.
TEST_P(Cases, TheParentIsToldAndNoRefusalChangesAByte) {
    const Row& row = GetParam();
    fakes::FakeAdminServices services;
    services.file = row.file;
    row.setup(services);
    const std::optional<std::string> before = services.file;
    const Result r = run_tool(services, row.args, row.answer);
    EXPECT_EQ(r.status, row.exit) << r.out << r.err;
    for (const std::string& text : row.says) {
        EXPECT_NE((r.out + r.err).find(text), std::string::npos)
            << "missing \"" << text << "\" in\n"
            << r.out << r.err;
    }
    // Every row, whatever its exit code, must keep control characters out of both streams.
    EXPECT_TRUE(terminal_safe(r.out) && terminal_safe(r.err)) << r.out << r.err;
    if (row.after) {
        EXPECT_EQ(services.file, row.after);
    } else {
        EXPECT_EQ(services.file, before);
        // No write at all, not even one putting back the same bytes.
        EXPECT_EQ(services.writes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(WhatParentsAreTold, Cases, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Visible, EscapesWhatATerminalWouldActOnAndKeepsText) {
    EXPECT_EQ(visible("J\xC3\xBCrgen 2026\xE5\xB9\xB4"), "J\xC3\xBCrgen 2026\xE5\xB9\xB4");
    EXPECT_EQ(visible("\x1b[2J\t\x7f"), "\\x1b[2J\\x09\\x7f");
    EXPECT_EQ(visible("\xFC\xC3"), "\\xfc\\xc3");  // Latin-1, a cut sequence
    EXPECT_EQ(visible("\xC0\xAF\xED\xA0\x80"), "\\xc0\\xaf\\xed\\xa0\\x80");  // overlong, surrogate
    EXPECT_EQ(visible("\xC2\x9B\xE2\x81\xA6"), "\\u009b\\u2066");
}

// The places a child's language is found in, on folders of the test's own.
class ChildLanguage : public ::testing::Test {
  protected:
    // Uses the run's random seed and the test name so that runs and tests keep apart; there is a
    // single home folder, so every user name shares the same .config/locale.conf.
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("nm admin language " +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "accounts");
        std::filesystem::create_directories(root_ / "home" / ".config");
        // Two system default files; the earlier one wins, as the test shows default-locale
        // replacing locale.conf's value once it is written.
        places_ = {(root_ / "accounts").string(),
                   {(root_ / "default-locale").string(), (root_ / "locale.conf").string()}};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The home folder is the same whatever the user, so user files are found only through the
    // accounts folder or the shared .config.
    std::optional<UserLanguage> of(const std::string& user) {
        return user_language(user, (root_ / "home").string(), places_);
    }
    std::filesystem::path root_;
    LanguagePlaces places_;
};

// Order of precedence: account over the user's locale.conf over the system files; LC_TIME beats
// LANG for time while numbers follow LANG; quotes and CRLF are stripped; FormatsLocale beats
// Language for time; an empty Language falls through to the next file; a name with ../ is not
// looked up in accounts, and with no home only the account file counts.
TEST_F(ChildLanguage, AccountOverUserFileOverSystemDefault) {
    EXPECT_FALSE(of("max"));
    write(root_ / "locale.conf", "# system\nLANG=en_GB.UTF-8\n");
    EXPECT_EQ(of("max")->time, "en_GB.UTF-8");
    write(root_ / "default-locale", "LANG=\"en_US.UTF-8\"\r\nLC_TIME=C.UTF-8\n");
    EXPECT_EQ(of("max")->time, "C.UTF-8");
    EXPECT_EQ(of("max")->numeric, "en_US.UTF-8");
    EXPECT_EQ(std::filesystem::path(of("max")->source), root_ / "default-locale");
    write(root_ / "home" / ".config" / "locale.conf", "LANG=fr_FR.UTF-8\nLC_TIME=de_AT.UTF-8\n");
    EXPECT_EQ(of("max")->time, "de_AT.UTF-8");
    EXPECT_EQ(of("max")->numeric, "fr_FR.UTF-8");
    write(root_ / "accounts" / "max", "[User]\nLanguage=de_DE.UTF-8\nXSession=\n");
    EXPECT_EQ(of("max")->time, "de_DE.UTF-8");
    EXPECT_EQ(of("max")->numeric, "de_DE.UTF-8");
    EXPECT_EQ(std::filesystem::path(of("max")->source), root_ / "accounts" / "max");
    write(root_ / "accounts" / "max", "[User]\nLanguage=en_US.UTF-8\nFormatsLocale=de_CH.UTF-8\n");
    EXPECT_EQ(of("max")->time, "de_CH.UTF-8");
    // Another account's file, an empty setting and names that leave the folder count not.
    write(root_ / "accounts" / "lisa", "[User]\nLanguage=\n");
    EXPECT_EQ(of("lisa")->time, "de_AT.UTF-8");
    EXPECT_EQ(of("../accounts/max")->time, "de_AT.UTF-8");
    EXPECT_EQ(user_language("max", std::nullopt, places_)->time, "de_CH.UTF-8");
}

// German for a "de" prefix in any case, followed by the end of the name or an '_'; "dev" and
// everything else, including an empty name, is English.
TEST(Language, GermanForGermanLocaleNames) {
    for (const char* name : {"de_DE.UTF-8", "de_AT", "de", "de_CH.UTF-8@euro", "DE_de"}) {
        EXPECT_EQ(language_of_locale(name), Language::German) << name;
    }
    for (const char* name : {"", "C", "POSIX", "en_US.UTF-8", "dev", "fr_FR"}) {
        EXPECT_EQ(language_of_locale(name), Language::English) << name;
    }
}

}  // namespace
}  // namespace nm::admin
