// The parents' tool on an in-memory usage file: a table of files, each run through the
// three commands, with the exit status, what the parent reads and the file byte for
// byte afterwards.
#include <gtest/gtest.h>

#include <sstream>

#include "admin/admin.h"
#include "tests/fakes/fake_admin.h"

namespace nm::admin {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run_tool(fakes::FakeAdminServices& services, std::vector<std::string> args,
                const std::string& answer = "", Language language = Language::German) {
    std::istringstream in(answer);
    std::ostringstream out, err;
    const int status = run(args, services, language, in, out, err);
    return {status, out.str(), err.str()};
}

struct Case {
    const char* name;
    std::optional<std::string> file;
    LocaleFormat locale;
    // status
    int status_exit;
    std::vector<std::string> status_says;
    // set <user> 45
    std::string set_user;
    std::optional<std::string> after_set;  // none: the file does not change
    // repair --yes
    int repair_exit;
    std::optional<std::string> after_repair;
};

const LocaleFormat de = LocaleFormat::german();
const LocaleFormat us = LocaleFormat::us();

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

class Commands : public ::testing::TestWithParam<Case> {
  protected:
    fakes::FakeAdminServices fresh() {
        fakes::FakeAdminServices services;
        services.file = GetParam().file;
        services.locale_value = GetParam().locale;
        return services;
    }
};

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

TEST_P(Commands, SetWritesTheAllowanceAndNothingElse) {
    auto services = fresh();
    const Result r = run_tool(services, {"set", GetParam().set_user, "45"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(services.file, GetParam().after_set);
    EXPECT_NE(r.out.find("ab der nächsten Anmeldung"), std::string::npos) << r.out;
}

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
        EXPECT_EQ(run_tool(again, {"repair"}, "J\n").status, 0);
        EXPECT_EQ(again.file, GetParam().after_repair);
    }
}

INSTANTIATE_TEST_SUITE_P(UsageFiles, Commands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
    const Result edge = run_tool(services, {"set", "Max", "1440"});
    EXPECT_EQ(edge.status, 0);
    EXPECT_EQ(services.file, "[Nu-Morvane]\nMax genehmigt=1440\n");
}

TEST(Set, NamesAUserNotYetInTheFile) {
    fakes::FakeAdminServices services;
    services.file = "[Nu-Morvane]\nMax genehmigt=30\n";
    const Result r = run_tool(services, {"set", "Mxa", "45"}, "", Language::English);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("applies from the next logon"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Mxa\" was not in the file yet"), std::string::npos) << r.out;
}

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
