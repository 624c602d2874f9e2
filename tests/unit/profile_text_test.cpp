#include "platform/profile_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nm::profile::read_value;
using nm::profile::write_value;

struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* fallback;
    std::size_t size;
    const char* expected;
};

const std::string k40 = "1234567890123456789012345678901234567890";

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
};

TEST(ProfileText, Reads) {
    for (const auto& c : kReads) {
        EXPECT_EQ(read_value(c.content, c.section, c.key, c.fallback, c.size), c.expected)
            << c.what;
    }
}

struct WriteCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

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

TEST(ProfileText, WritesKeepEverythingElse) {
    for (const auto& c : kWrites) {
        const std::string after = write_value(c.before, c.section, c.key, c.value);
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(read_value(after, c.section, c.key, "default", 32), c.value) << c.what;
    }
}

}  // namespace
