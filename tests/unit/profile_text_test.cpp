/*
 * Tests the text-level profile functions on in-memory strings, so every case is a pure string
 * comparison. read_value looks a key up in INI-style text and gives its value or the fallback,
 * write_value returns the text with one key set, and section_entries lists a section's key lines
 * with the line numbers an editor shows. Fixed tables pin reads, writes and line-ending shapes. A
 * shared table of usage-file shapes and a seeded random generator feed the property checks
 * check_scan and check_write, which give nothing when scanner and writer agree with reads and a
 * message otherwise.
 */
#include "platform/profile_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/fuzz/profile_write_property.h"
#include "tests/unit/usage_file_shapes.h"

namespace {

using nm::profile::read_value;
using nm::profile::write_value;

// A read and its expected result; the result holds at most size - 1 characters, as the 40-to-31
// and size-0 cases show.
struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* fallback;
    std::size_t size;
    const char* expected;
};

// Forty digits, nine more than the 31 a size of 32 lets through.
const std::string k40 = "1234567890123456789012345678901234567890";

// Section and key compare without regard to ASCII case, with blanks trimmed on both sides, and the
// first matching section and key win over later duplicates. Lines starting with ';' and lines
// without '=' are skipped. The value runs from the first '=' to the line end, trimmed, and an
// empty value comes back empty rather than as the fallback. LF, CR, CRLF and a leading byte-order
// mark are all accepted.
const ReadCase kReads[] = {
    {"missing file", "", "Nu-Morvane", "Max Dauer", "0", 32, "0"},
    {"other sections only", "[Andere]\nMax Dauer=5\n[Noch]\nx=1\n", "Nu-Morvane", "Max Dauer", "0",
     32, "0"},
    {"key only in another section", "[Nu-Morvane]\nEva Dauer=3\n[Andere]\nMax Dauer=5\n",
     "Nu-Morvane", "Max Dauer", "0", 32, "0"},
    {"keys before any section", "Max Dauer=5\n[Nu-Morvane]\n", "Nu-Morvane", "Max Dauer", "0", 32,
     "0"},
    {"case of section and key", "[nu-MORVANE]\nmax DAUER=7\n", "Nu-Morvane", "Max Dauer", "0", 32,
     "7"},
    {"only ASCII folds", "[S]\n\xC4x=1\n", "S", "\xE4x", "d", 32, "d"},
    {"blanks around key and value", "[S]\n \t Max Dauer \t=\t 12  \t\n", "S", "Max Dauer", "0", 32,
     "12"},
    {"blanks inside value kept", "[S]\nk= 30.04.2000 12:00 \n", "S", "k", "", 32,
     "30.04.2000 12:00"},
    {"blanks around section name", "[ S ]\nk=1\n", "S", "k", "0", 32, "1"},
    {"key looked up trimmed", "[S]\nDauer=4\n", "S", " Dauer", "0", 32, "4"},
    {"key stored with a blank", "[S]\n Dauer=4\n", "S", " Dauer", "0", 32, "4"},
    {"40 characters cut to 31", "[S]\nk=" + k40 + "\n", "S", "k", "0", 32,
     "1234567890123456789012345678901"},
    {"long default cut too", "", "S", "k", "1234567890123456789012345678901234567890", 32,
     "1234567890123456789012345678901"},
    {"size 0 gives nothing", "[S]\nk=5\n", "S", "k", "0", 0, ""},
    {"empty value is not the default", "[S]\nMax Dauer=\n", "S", "Max Dauer", "0", 32, ""},
    {"blank value is empty", "[S]\nk=  \t\n", "S", "k", "0", 32, ""},
    {"duplicate keys: first wins", "[S]\nk=1\nK=2\n", "S", "k", "0", 32, "1"},
    {"duplicate sections: first wins", "[S]\na=1\n[s]\nk=2\n", "S", "k", "0", 32, "0"},
    {"duplicate sections: first value", "[S]\nk=1\n[s]\nk=2\n", "S", "k", "0", 32, "1"},
    {"value with '='", "[S]\nk=a=b\n", "S", "k", "0", 32, "a=b"},
    {"comment is no key", "[S]\n;k=1\n  ; k=2\nk=3\n", "S", "k", "0", 32, "3"},
    {"commented section is none", ";[S]\nk=1\n[S]\nk=2\n", "S", "k", "0", 32, "2"},
    {"line without '=' is no key", "[S]\nk\nk=9\n", "S", "k", "0", 32, "9"},
    {"CRLF", "[S]\r\nk=5\r\nj=6\r\n", "S", "k", "0", 32, "5"},
    {"CRLF, last line unterminated", "[S]\r\nk=5", "S", "k", "0", 32, "5"},
    {"byte-order mark", "\xEF\xBB\xBF[S]\nk=5\n", "S", "k", "0", 32, "5"},
    {"lone CR at the end", "[S]\r\nk=1\r", "S", "k", "0", 32, "1"},
    {"CR only", "[S]\rk=1\rj=2\r", "S", "j", "0", 32, "2"},
    {"CR CR LF, as once written after a lone CR", "[S]\r\nk=1\r\r\n[T]\r\nx=1\r\n", "S", "k", "0",
     32, "1"},
};

TEST(ProfileText, Reads) {
    for (const auto& c : kReads) {
        EXPECT_EQ(read_value(c.content, c.section, c.key, c.fallback, c.size), c.expected)
            << c.what;
    }
}

// A write and the whole text expected after it; every byte outside the changed or added line must
// match.
struct WriteCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A replace keeps the stored spelling of the key and the blanks around '=', changing only the
// value and dropping its trailing blanks. An added key goes after the section's last key line,
// ahead of blank lines, and an added section goes at the end of the file, after a line ending is
// supplied for an unterminated last line.
const WriteCase kWrites[] = {
    {"new file", "", "Nu-Morvane", "Max genehmigt", "30", "[Nu-Morvane]\nMax genehmigt=30\n"},
    {"replace in the middle, all else kept",
     "; Nutzung\n[Andere]\nMax Dauer=1\n\n[nu-morvane]\n; Kommentar\nMAX dauer = 11  \nMax "
     "Datum=30.04.2000\n\n[Z]\nk=v\n",
     "Nu-Morvane", "Max Dauer", "12",
     "; Nutzung\n[Andere]\nMax Dauer=1\n\n[nu-morvane]\n; Kommentar\nMAX dauer = 12\nMax "
     "Datum=30.04.2000\n\n[Z]\nk=v\n"},
    {"replace an empty value", "[S]\nk=\nj=1\n", "S", "k", "5", "[S]\nk=5\nj=1\n"},
    {"replace the first duplicate only", "[S]\nk=1\nk=2\n[S]\nk=3\n", "S", "K", "9",
     "[S]\nk=9\nk=2\n[S]\nk=3\n"},
    {"add after the last key, before blank lines and the next section",
     "[S]\na=1\n; zu T\nb=2\n\n\n[T]\nc=3\n", "S", " Dauer", "0",
     "[S]\na=1\n; zu T\nb=2\nDauer=0\n\n\n[T]\nc=3\n"},
    {"add to a section without keys", "[S]\n\n[T]\n", "S", "k", "1", "[S]\nk=1\n\n[T]\n"},
    {"add to a section at the end without newline", "[S]\nk=1", "S", "j", "2", "[S]\nk=1\nj=2"},
    {"add to a bare header without newline", "[S]", "S", "j", "2", "[S]\nj=2"},
    {"add a section to a file without trailing newline", "[T]\nk=1", "S", "k", "2",
     "[T]\nk=1\n[S]\nk=2\n"},
    {"add a section after trailing comments", "[T]\nk=1\n; Ende\n", "S", "k", "2",
     "[T]\nk=1\n; Ende\n[S]\nk=2\n"},
    {"CRLF stays CRLF: replace", "[S]\r\nk=1\r\nj=2\r\n", "S", "k", "10", "[S]\r\nk=10\r\nj=2\r\n"},
    {"CRLF stays CRLF: add key", "[S]\r\nk=1\r\n\r\n[T]\r\n", "S", "j", "2",
     "[S]\r\nk=1\r\nj=2\r\n\r\n[T]\r\n"},
    {"CRLF stays CRLF: add section", "[T]\r\nk=1", "S", "j", "2", "[T]\r\nk=1\r\n[S]\r\nj=2\r\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "2", "\xEF\xBB\xBF[S]\nk=2\n"},
};

// Line endings and encodings as editors leave them: every byte around the key stays.
struct ShapeCase {
    // std::string rather than const char*, so cases built with the s suffix keep their embedded
    // zero bytes, where a C string would end.
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

using namespace std::string_literals;

// A new key line copies the ending of the line before it, so a CR-only file gains CR and a mixed
// file gains whichever ending precedes. The new section in the lone-CR case takes CRLF, the ending
// of the file's first line. A replace leaves an unterminated last line unterminated, and a UTF-16
// text comes back unchanged.
const ShapeCase kShapes[] = {
    {"lone CR after the last line, new section", "[S]\r\nk=1\r", "T", "x", "1",
     "[S]\r\nk=1\r[T]\r\nx=1\r\n"},
    {"lone CR after the last line, new key", "[S]\r\nk=1\r", "S", "j", "2", "[S]\r\nk=1\rj=2\r"},
    {"lone CR after the last line, replace", "[S]\r\nk=1\r", "S", "k", "100000",
     "[S]\r\nk=100000\r"},
    {"CR only: new key", "[S]\rk=1\r[T]\r", "S", "j", "2", "[S]\rk=1\rj=2\r[T]\r"},
    {"CR only: new section", "[S]\rk=1\r", "T", "j", "2", "[S]\rk=1\r[T]\rj=2\r"},
    {"CR only: replace", "[S]\rk=1\rj=2\r", "S", "k", "7", "[S]\rk=7\rj=2\r"},
    {"mixed: the new key ends like the line before it", "[S]\r\na=1\nb=2\r\n[T]\n", "S", "c", "3",
     "[S]\r\na=1\nb=2\r\nc=3\r\n[T]\n"},
    {"mixed: LF line before the new key", "[S]\r\na=1\n\r\n[T]\r\n", "S", "c", "3",
     "[S]\r\na=1\nc=3\n\r\n[T]\r\n"},
    {"mixed: replace keeps each line's ending", "[S]\na=1\r\nb=2\rc=3\n", "S", "b", "22",
     "[S]\na=1\r\nb=22\rc=3\n"},
    {"no final line ending, CRLF file: new key", "[S]\r\nk=1", "S", "j", "2", "[S]\r\nk=1\r\nj=2"},
    {"no final line ending: replace", "[S]\nk=1", "S", "k", "2", "[S]\nk=2"},
    {"blanks and tab before the line ending", "[S]\r\nk = 1 \t\r\n", "S", "k", "2",
     "[S]\r\nk = 2\r\n"},
    {"byte-order mark, CRLF, new section", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "T", "j", "2",
     "\xEF\xBB\xBF[S]\r\nk=1\r\n[T]\r\nj=2\r\n"},
    {"Latin-1 and UTF-8 bytes elsewhere stay", "[S]\n; f\xFCnf\nJ\xC3\xBCrgen Dauer=1\nk=1\n", "S",
     "k", "2", "[S]\n; f\xFCnf\nJ\xC3\xBCrgen Dauer=1\nk=2\n"},
    {"a zero byte elsewhere stays", "[S]\nz=a\0b\nk=1\n"s, "S", "k", "2", "[S]\nz=a\0b\nk=2\n"s},
    {"UTF-16 file is left alone", "\xFF\xFE[\0S\0]\0"s, "S", "k", "2", "\xFF\xFE[\0S\0]\0"s},
};

// Only the written text is compared here, byte for byte; the write table below also reads the
// value back.
TEST(ProfileText, WritesKeepEveryLineEndingAndEncoding) {
    for (const auto& c : kShapes) {
        const std::string after = write_value(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after) << c.what;
    }
}

TEST(ProfileText, WritesKeepEverythingElse) {
    for (const auto& c : kWrites) {
        const std::string after = write_value(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after) << c.what;
        // Reading back with the fallback "default" shows the written key is the one reads find; no
        // value in the table is "default", so a miss cannot pass.
        EXPECT_EQ(read_value(after, c.section, c.key, "default", 32), c.value) << c.what;
    }
}

// The scanner that the parents' tool reads the file with gives, on every shape of the
// shared table, exactly the lines and values that reads find; writes keep the others.
TEST(ProfileText, TheScannerAgreesWithReadsOnEveryShape) {
    // Each shape is scanned for three sections and written with three keys, one of them with a
    // leading blank.
    for (const auto& shape : nm::shapes::usage_file_shapes()) {
        for (const char* section : {"Nu-Morvane", "Andere", "T"}) {
            const auto broken = nm::profile_property::check_scan(shape.content, section);
            // gtest streams the message only when the expectation fails, so *broken is
            // dereferenced only when it holds a message.
            EXPECT_FALSE(broken) << shape.name << " [" << section << "]: " << *broken;
        }
        for (const char* key : {"Max Dauer", " Dauer", "Neu genehmigt"}) {
            const auto broken =
                nm::profile_property::check_write(shape.content, "Nu-Morvane", key, "13");
            EXPECT_FALSE(broken) << shape.name << " " << key << ": " << *broken;
        }
    }
}

TEST(ProfileText, TheScannerNumbersLinesAsEditorsShowThem) {
    const auto entries = nm::profile::section_entries(
        "\xEF\xBB\xBF; x\r\n[S]\rk = 1 \n\nj=2\r\r\nk=3\n[T]\nz=1", "s");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].line, 3u);
    EXPECT_EQ(entries[0].key, "k");
    EXPECT_EQ(entries[0].value, "1");
    // text keeps the raw line without its ending, while value is trimmed.
    EXPECT_EQ(entries[0].text, "k = 1 ");
    EXPECT_EQ(entries[1].line, 5u);
    EXPECT_EQ(entries[2].line, 7u);  // CR CR LF: an empty line between
    // A UTF-16 text yields no entries, just as the writer leaves such text alone.
    EXPECT_TRUE(nm::profile::section_entries("\xFF\xFE[\0S\0]\0", "S").empty());
}

// Random files built from the shapes above (sections, keys, comments, blank lines, every
// line ending, a missing last one, a byte-order mark, stray bytes), each written once.
TEST(ProfileText, AWriteLeavesEveryOtherKeyAsItWas) {
    // A fixed seed makes every run build the same 3000 texts, so a failure printed below can be
    // repeated.
    std::mt19937 random(20000430);
    auto pick = [&](auto const& list) { return list[random() % std::size(list)]; };
    // Besides well-formed lines, the pieces include broken headers, a key-less "=5", a bare "k"
    // and a commented key.
    const char* const pieces[] = {
        "[S]",      "[s]",          "[ T ]",         "[T", "k=1",  "K = 2 ", "j=", "x=a=b", "; k=9",
        " Dauer=4", "Max Dauer=12", "\xFC=\xC3\xBC", "",   "[S]]", "=5",     "k"};
    // Both single endings are here, along with CR CR LF, which the scanner test above reads as a
    // line end followed by an empty line.
    const char* const endings[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
    // Keys and values include '=', a leading ';', leading blanks and a CR inside a value, all
    // mixed into the same check.
    const char* const keys[] = {"k", "K", "j", " Dauer", "Max Dauer", "neu", "x", "=", "a=b", ";k"};
    const char* const sections[] = {"S", "T", "s", "U", " S "};
    const char* const values[] = {"1", "", "100000", " 7 ", "30.04.2000", "a\rb", "\xFC"};
    for (int round = 0; round < 3000; ++round) {
        // About one file in eight starts with a byte-order mark.
        std::string content = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
        // Zero to eight lines, so empty texts occur too.
        const int lines = static_cast<int>(random() % 9);
        for (int i = 0; i < lines; ++i) {
            content += pick(pieces);
            // Every line but the last gets an ending; the last gets one two times in three, so the
            // rest stay unterminated.
            if (i + 1 < lines || random() % 3 != 0) content += pick(endings);
        }
        const std::string section = pick(sections), key = pick(keys), value = pick(values);
        // The message is printed with the section, key, value and whole text, so the failing file
        // can be rebuilt by hand; ASSERT stops at the first one.
        const auto broken = nm::profile_property::check_write(content, section, key, value);
        ASSERT_FALSE(broken) << *broken << "\nwriting [" << section << "] " << key << "=" << value
                             << " into:\n"
                             << content;
    }
}

}  // namespace
