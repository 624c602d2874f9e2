#include "accounting/form_load.h"

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "tests/fakes/fake_program.h"

namespace nm {
namespace {

using fakes::FakeProgram;

// After every load the record's Datum is expected to equal this day, whatever day was stored.
const DateValue kToday = DateValue::from_ymd(2026, 12, 12);

// Holds one FakeProgram for a single test. set_file replaces the whole usage file text before load
// runs.
class FormLoadTest : public ::testing::Test {
  protected:
    FakeProgram p;
    void set_file(const std::string& content) { p.system().usage_file() = content; }
    // Returns the kind of the FatalError that load throws, and records a failure if load returns
    // normally.
    FatalKind load_fails() {
        try {
            p.form.load();
        } catch (const FatalError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "start-up did not fail";
        return FatalKind::Toolkit;
    }
};

// The usage file starts empty here, so every value comes from the defaults: count 0, today's day
// and an allowance of 30.
TEST_F(FormLoadTest, FirstRunStartsTodayAndWritesTheDefaultAllowance) {
    p.form.load();
    EXPECT_EQ(p.usage().Benutzer, "Max");
    EXPECT_EQ(p.usage().Dauer, 0);
    EXPECT_EQ(p.usage().Datum, kToday);
    EXPECT_EQ(p.usage().Genehmigt, 30);
    // Only the allowance is written; count and day wait for the first tick.
    EXPECT_EQ(p.system().usage_file(), "[Nu-Morvane]\nMax genehmigt=30\n");
    // profile_writes counts writes to the usage file; only the allowance is written here.
    EXPECT_EQ(p.system().profile_writes, 1);
    EXPECT_EQ(p.desk.app.task_visible, false);
}

TEST_F(FormLoadTest, EndsHiddenAndTopmostWithTheAboutText) {
    p.form.load();
    EXPECT_FALSE(p.form.visible());
    // The design size at 15 twips per pixel, placed where it stands, then hidden.
    const int topmost = p.desk.log.index_of("topmost 18193 0 0 516 317");
    // ASSERT stops the test when the entry is missing (index -1), so the order check below never
    // compares against -1. The 516 and 317 come from 7740 / 15 and 4755 / 15.
    ASSERT_GE(topmost, 0);
    // The hide must be logged after the topmost placement.
    EXPECT_GT(p.desk.log.index_of("hide"), topmost);

    const std::string about = p.form.label("Copyright").caption();
    std::vector<std::string> lines;
    // Splits the caption on CRLF. When find returns npos, end - start makes substr take the rest,
    // which yields the last line, and the loop then stops.
    for (std::size_t start = 0;;) {
        const std::size_t end = about.find("\r\n", start);
        lines.push_back(about.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    // Ten pieces means nine breaks and no trailing break.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "Bravolin");
    EXPECT_EQ(lines[2], "EDV-Dienstleistungen");
    EXPECT_EQ(lines[5], "");
    // rfind with position 0 matches only at the start, so a result of 0 is a starts-with test.
    EXPECT_EQ(lines[6].rfind("Telefon: ", 0), 0u);
    EXPECT_EQ(lines[7].rfind("Telefax: ", 0), 0u);
    EXPECT_EQ(lines[8].rfind("Internet: ", 0), 0u);
    EXPECT_EQ(lines[9].rfind("E-Mail: ", 0), 0u);
    EXPECT_NE(lines[0].find("Nu-Morvane 1.01.0005"), std::string::npos);
    // Searching from the last character finds a line feed only if the text ends with one.
    EXPECT_EQ(about.find('\n', about.size() - 1), std::string::npos) << "no break at the end";
    // The label took the size of all ten lines.
    EXPECT_EQ(p.form.label("Copyright").height(), 10 * fakes::FakeLabel::kLineHeight * 0.825f);
}

TEST_F(FormLoadTest, TheStoredDayDecidesWhetherTheCountGoesOn) {
    struct Case {
        const char* day;
        std::int32_t expected_count;
    };
    // Only a stored day equal to today keeps the count. Earlier days, later days and a day with a
    // time all reset it to 0, and Datum always becomes today. Nothing is written at start-up, so
    // the file must still hold exactly the text put in.
    const Case cases[] = {
        {"12.12.2026", 12},       // restart on the same day
        {"11.12.2026", 0},        // a later day
        {"13.12.2026", 0},        // a day in the future: the clock was set back
        {"12.12.2026 08:00", 0},  // a time of day never equals today
    };
    for (const Case& c : cases) {
        FakeProgram fresh;
        const std::string content =
            std::string("[Nu-Morvane]\nMax genehmigt=45\nMax Dauer=12\nMax Datum=") + c.day + "\n";
        fresh.system().usage_file() = content;
        fresh.form.load();
        EXPECT_EQ(fresh.usage().Dauer, c.expected_count) << c.day;
        EXPECT_EQ(fresh.usage().Datum, kToday) << c.day;
        EXPECT_EQ(fresh.usage().Genehmigt, 45);
        EXPECT_EQ(fresh.system().usage_file(), content) << "nothing written at start-up";
    }
}

TEST_F(FormLoadTest, AnAllowanceThatRoundsToZeroBecomesThirty) {
    struct Case {
        const char* stored;
        std::int32_t expected;
        bool rewritten;
    };
    // The stored text is read as a number with a comma decimal and rounded half to even. "0,5"
    // rounds to 0, so it is replaced by 30 and rewritten. "1,5" rounds to 2 and is kept. "-5"
    // stays, because only zero is replaced. The file keeps the stored text unless the value was
    // rewritten.
    const Case cases[] = {
        {"0", 30, true},   {" 0 ", 30, true}, {"-0", 30, true},  {"0,4", 30, true},
        {"-5", -5, false}, {"45", 45, false}, {"0,5", 30, true}, {"1,5", 2, false},
    };
    for (const Case& c : cases) {
        FakeProgram fresh;
        fresh.system().usage_file() = std::string("[Nu-Morvane]\nMax genehmigt=") + c.stored + "\n";
        fresh.form.load();
        EXPECT_EQ(fresh.usage().Genehmigt, c.expected) << c.stored;
        EXPECT_EQ(*fresh.system().value("Max genehmigt"), c.rewritten ? "30" : c.stored)
            << c.stored;
    }
}

TEST_F(FormLoadTest, UserNamesAreTakenWithoutTheTerminatingZero) {
    // Names of 0, 254 and 9 characters; each becomes the prefix of its keys, followed by a space.
    for (const std::string& name :
         {std::string(), std::string(254, 'k'), std::string("Anna Lena")}) {
        FakeProgram fresh;
        fresh.system().user = name;
        fresh.form.load();
        EXPECT_EQ(fresh.usage().Benutzer, name);
        EXPECT_EQ(fresh.system().value(name + " genehmigt"), "30");
    }
    // An empty name uses the bare suffixes.
    FakeProgram empty;
    empty.system().user = "";
    empty.form.load();
    // With an empty name the key is just the suffix, with no leading space.
    EXPECT_EQ(empty.system().usage_file(), "[Nu-Morvane]\ngenehmigt=30\n");
}

TEST_F(FormLoadTest, TwoUsersShareTheFileWithoutTouchingEachOthersKeys) {
    // Another user's keys stay untouched and in place, and the new user's allowance is appended
    // after them.
    set_file("[Nu-Morvane]\nMoritz genehmigt=60\nMoritz Dauer=7\nMoritz Datum=12.12.2026\n");
    p.form.load();
    EXPECT_EQ(p.system().usage_file(),
              "[Nu-Morvane]\nMoritz genehmigt=60\nMoritz Dauer=7\nMoritz Datum=12.12.2026\n"
              "Max genehmigt=30\n");
}

TEST_F(FormLoadTest, ValuesLongerThan31CharactersAreCutBeforeConversion) {
    // 29 zeros and "12" are the first 31 characters; "345" is dropped.
    set_file("[Nu-Morvane]\nMax genehmigt=50\nMax Datum=12.12.2026\nMax Dauer=" +
             std::string(29, '0') + "12345\n");
    p.form.load();
    // Conversion sees only the 31-character prefix, 29 zeros followed by 12, which reads as 12.
    EXPECT_EQ(p.usage().Dauer, 12);
}

TEST_F(FormLoadTest, AValueEndsAtItsFirstZeroByte) {
    // The length 32 is given so that the string keeps the zero byte and the x after it; only the
    // 45 before the zero is read.
    set_file(std::string("[Nu-Morvane]\nMax genehmigt=45\0x\n", 32));
    p.form.load();
    EXPECT_EQ(p.usage().Genehmigt, 45);
}

TEST_F(FormLoadTest, BadStoredValuesAreFatalAndNothingIsWritten) {
    struct Case {
        const char* content;
        FatalKind kind;
    };
    // Text that is no number or no date, including an empty value, gives TypeMismatch; an
    // allowance beyond the 32-bit range gives Overflow. The error detail must name the usage
    // file's path.
    const Case cases[] = {
        {"[Nu-Morvane]\nMax Dauer=abc\n", FatalKind::TypeMismatch},
        {"[Nu-Morvane]\nMax Dauer=\n", FatalKind::TypeMismatch},
        {"[Nu-Morvane]\nMax Datum=gestern\n", FatalKind::TypeMismatch},
        {"[Nu-Morvane]\nMax genehmigt=\n", FatalKind::TypeMismatch},
        {"[Nu-Morvane]\nMax genehmigt=99999999999\n", FatalKind::Overflow},
    };
    for (const Case& c : cases) {
        FakeProgram fresh;
        fresh.system().usage_file() = c.content;
        try {
            fresh.form.load();
            ADD_FAILURE() << c.content;
        } catch (const FatalError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.content;
            EXPECT_NE(error.detail().find("/fake/Nubrix.ini"), std::string::npos);
        }
        // No write happened and the file text is unchanged, so a failure in reading leaves the
        // file as it was.
        EXPECT_EQ(fresh.system().profile_writes, 0) << c.content;
        EXPECT_EQ(fresh.system().usage_file(), c.content);
        EXPECT_TRUE(fresh.form.visible()) << "the rest of start-up did not run";
    }
}

TEST_F(FormLoadTest, AZeroTwipsFactorIsAFloatingPointFault) {
    // A zero vertical twips-per-pixel factor makes the conversion of the design size to pixels a
    // floating-point fault.
    p.desk.screen.twips_y = 0;
    EXPECT_EQ(load_fails(), FatalKind::FloatingPoint);
    // The allowance step before the fault has already run, while the topmost placement and the
    // hide after it have not, so the form is still visible.
    EXPECT_EQ(p.usage().Genehmigt, 30) << "earlier steps stay in effect";
    EXPECT_EQ(p.desk.log.index_of("topmost"), -1);
    EXPECT_TRUE(p.form.visible());
}

TEST_F(FormLoadTest, AFailedWriteIsIgnored) {
    // The failed write is not reported; the allowance stays at 30 in memory, and start-up runs on
    // to the hide.
    p.system().writes_fail = true;
    p.form.load();
    EXPECT_EQ(p.usage().Genehmigt, 30);
    EXPECT_FALSE(p.form.visible());
}

}  // namespace
}  // namespace nm
