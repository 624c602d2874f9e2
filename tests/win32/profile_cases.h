/*
 * Declares the case types and two tables, each a function-local static built on first call and
 * returned by const reference. Every including test, such as profile_api_test and
 * usage_file_shapes, therefore loops over the same cases in the same order. A ReadCase drives one
 * lookup with section, key, default and buffer size. A WriteCase drives one write into kSection,
 * followed by its list of reads and an optional whole-file check per service. The optional fields
 * tell no file from an empty file, and a shared answer from answers that differ per service.
 */
#pragma once
// One table of profile-file cases for both profile services: the Linux service
// (nm::profile on files, profile_cases_test) and the Windows profile API
// (Get/WritePrivateProfileStringA under Wine, profile_api_test). Each case holds the
// file before, the call, and what the program gets back; where the two services
// answer differently, the case holds both answers and why the program does not
// depend on the difference.
#include <optional>
#include <string_view>
#include <vector>

namespace nm::profile_cases {

// Every write goes to this section, and most reads use it; section names match without regard to
// case, as KeysAndSectionsIgnoreCase shows.
inline constexpr std::string_view kSection = "Nu-Morvane";

struct ReadCase {
    std::string_view name;
    std::optional<std::string_view> content;  // none: no file
    std::string_view section;
    std::string_view key;
    std::string_view default_text;
    // The buffer size handed to the service; the result holds at most size - 1 characters, so 32
    // gives at most 31.
    std::size_t size;
    std::string_view expected;                               // both, or the Linux service
    std::optional<std::string_view> windows = std::nullopt;  // the Windows API, where it differs
    std::string_view why = {};                               // why the difference does not matter
};

// One key read in kSection after the write and the value both services must return for it.
struct ReadBack {
    std::string_view key;
    std::string_view expected;
};

struct WriteCase {
    std::string_view name;
    std::optional<std::string_view> content;  // none: no file
    std::string_view key;
    std::string_view value;
    std::vector<ReadBack> reads;  // in kSection after the write, both services
    // The whole file after the write, where it is checked.
    std::optional<std::string_view> linux_file;
    std::optional<std::string_view> windows_file;
    std::string_view why = {};
};

inline const std::vector<ReadCase>& read_cases() {
    // The fields are filled in declaration order, and windows and why keep their defaults wherever
    // both services agree. ValueIsCutToSizeMinusOne stores 45 digits and asks with size 32, so the
    // answer is the first 31 digits; DefaultIsCutToSizeMinusOne shows that a default is cut the
    // same way. A key with doubled blanks, a line without '=' and a key only in a later duplicate
    // section all give the default.
    static const std::vector<ReadCase> cases = {
        // What the program relies on.
        {"NoFileGivesTheDefault", std::nullopt, kSection, "Max Dauer", "0", 32, "0"},
        {"NoSectionGivesTheDefault", "[Andere]\r\nMax Dauer=12\r\n", kSection, "Max Dauer",
         "01.01.1999", 32, "01.01.1999"},
        {"NoKeyGivesTheDefault", "[Nu-Morvane]\r\nEva Dauer=12\r\n", kSection, "Max Dauer", "0", 32,
         "0"},
        {"PlainValue", "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=12\r\n", kSection,
         "Max Dauer", "0", 32, "12"},
        {"LfLineEnds", "[Nu-Morvane]\nMax Dauer=12\nMax Datum=30.04.2000\n", kSection, "Max Datum",
         "01.01.1999", 32, "30.04.2000"},
        {"LastLineWithoutLineEnd", "[Nu-Morvane]\r\nMax Dauer=12", kSection, "Max Dauer", "0", 32,
         "12"},
        {"BlanksAroundKeyAndValueAreTrimmed", "[Nu-Morvane]\r\n  Max Dauer \t=  12 \t\r\n",
         kSection, "Max Dauer", "0", 32, "12"},
        {"BlanksInsideTheValueStay", "[Nu-Morvane]\r\nMax Datum=30.04.2000 12:30:15\r\n", kSection,
         "Max Datum", "01.01.1999", 32, "30.04.2000 12:30:15"},
        {"EqualsSignInTheValue", "[Nu-Morvane]\r\nMax Dauer=1=2\r\n", kSection, "Max Dauer", "0",
         32, "1=2"},
        {"KeysAndSectionsIgnoreCase", "[nu-MORVANE]\r\nmax DAUER=12\r\n", kSection, "Max Dauer",
         "0", 32, "12"},
        {"BlanksInsideTheKeyCount", "[Nu-Morvane]\r\nMax  Dauer=12\r\n", kSection, "Max Dauer", "0",
         32, "0"},
        {"EmptyValueIsEmptyNotTheDefault", "[Nu-Morvane]\r\nMax Dauer=\r\n", kSection, "Max Dauer",
         "0", 32, ""},
        {"ValueIsCutToSizeMinusOne",
         "[Nu-Morvane]\r\nMax Dauer=123456789012345678901234567890123456789012345\r\n", kSection,
         "Max Dauer", "0", 32, "1234567890123456789012345678901"},
        {"DefaultIsCutToSizeMinusOne", "[Nu-Morvane]\r\n", kSection, "Max Dauer",
         "123456789012345678901234567890123456789012345", 32, "1234567890123456789012345678901"},
        {"FirstOfTwoEqualKeysWins", "[Nu-Morvane]\r\nMax Dauer=12\r\nmax dauer=13\r\n", kSection,
         "Max Dauer", "0", 32, "12"},
        {"KeyOfAnotherSectionIsNotSeen",
         "[Andere]\r\nMax Dauer=7\r\n[Nu-Morvane]\r\nMax genehmigt=30\r\n", kSection, "Max Dauer",
         "0", 32, "0"},
        {"TwoUsersShareTheSection", "[Nu-Morvane]\r\nMax Dauer=12\r\nEva Dauer=40\r\n", kSection,
         "Eva Dauer", "0", 32, "40"},
        // The empty user name: the keys are the bare suffixes, leading space included.
        {"KeyWithLeadingSpaceFindsTheStoredKey", "[Nu-Morvane]\r\nDauer=5\r\n", kSection, " Dauer",
         "0", 32, "5"},
        {"StoredKeyWithLeadingSpaceIsFound", "[Nu-Morvane]\r\n Dauer=5\r\n", kSection, " Dauer",
         "0", 32, "5"},
        {"SectionNameBlanksAreTrimmed", "[ Nu-Morvane ]\r\nMax Dauer=12\r\n", kSection, "Max Dauer",
         "0", 32, "12"},
        {"LineWithoutEqualsSignIsNoKey", "[Nu-Morvane]\r\nMax Dauer\r\n", kSection, "Max Dauer",
         "0", 32, "0"},
        // Wine folds ASCII letters only; the program uses the name exactly as the system
        // gives it, so folding never matters to it.
        {"NonAsciiLettersMatchExactly", "[Nu-Morvane]\r\nJ\xFCrgen Dauer=12\r\n", kSection,
         "J\xDCRGEN Dauer", "0", 32, "0"},
        {"CommentLinesAndBlankLinesAreSkipped",
         "; Nutzungsdatei\r\n\r\n[Nu-Morvane]\r\n; Max Dauer=99\r\n\r\nMax Dauer=12\r\n", kSection,
         "Max Dauer", "0", 32, "12"},
        {"OnlyTheFirstOfTwoEqualSectionsCounts",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\n[Andere]\r\n[Nu-Morvane]\r\nMax Dauer=12\r\n",
         kSection, "Max Dauer", "0", 32, "0"},

        // Where the services differ.
        {"QuotedValue", "[Nu-Morvane]\r\nMax genehmigt=\"45\"\r\n", kSection, "Max genehmigt", "0",
         32, "\"45\"", "45",
         "Windows drops the quotes around a value, so a hand-edited \"45\" reads as 45 there "
         "and is a type mismatch on Linux; the program never writes quotes"},
        {"CommentedOutKey", "[Nu-Morvane]\r\n;Max Dauer=99\r\n", kSection, ";Max Dauer", "0", 32,
         "0", "99",
         "Windows has no comments: ';' is part of the key; no user name starts with ';'"},
    };
    // Every call returns this same vector, built once.
    return cases;
}

// Each entry gives the name, content, key, value and the reads both services must answer, then the
// Linux file, the Windows file and why they differ. The Linux service keeps the file's own line
// ends, so ContentWithoutFinalLineEnd gets CR LF after 30 and a new last line without a line end.
// A new file gets LF on Linux and CR LF on Windows. KeyWithLeadingSpaceIsStoredWithoutIt stores
// Dauer=1, and both ' Dauer' and 'Dauer' then read 1.
inline const std::vector<WriteCase>& write_cases() {
    // clang-format off
    static const std::vector<WriteCase> cases = {
        {"NewFileGetsTheSectionAndKey", std::nullopt, "Max genehmigt", "30",
         {{"Max genehmigt", "30"}},
         "[Nu-Morvane]\nMax genehmigt=30\n",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\n",
         "a new file gets the system's line ends; both read either"},
        {"NewSectionGoesAfterTheOthers", "[Andere]\r\nx=1\r\n", "Max Dauer", "1",
         {{"Max Dauer", "1"}},
         "[Andere]\r\nx=1\r\n[Nu-Morvane]\r\nMax Dauer=1\r\n",
         "[Andere]\r\nx=1\r\n[Nu-Morvane]\r\nMax Dauer=1\r\n"},
        {"NewKeyGoesAtTheEndOfTheSection",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\n[Andere]\r\nx=1\r\n", "Max Dauer", "1",
         {{"Max genehmigt", "30"}, {"Max Dauer", "1"}},
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=1\r\n[Andere]\r\nx=1\r\n",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=1\r\n[Andere]\r\nx=1\r\n"},
        {"ValueIsReplacedInPlace",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=12\r\nMax Datum=30.04.2000\r\n",
         "Max Dauer", "13",
         {{"Max Dauer", "13"}, {"Max genehmigt", "30"}, {"Max Datum", "30.04.2000"}},
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=13\r\nMax Datum=30.04.2000\r\n",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=13\r\nMax Datum=30.04.2000\r\n"},
        {"OtherUsersKeysStay", "[Nu-Morvane]\r\nEva Dauer=40\r\nMax Dauer=12\r\n",
         "Max Dauer", "13",
         {{"Eva Dauer", "40"}, {"Max Dauer", "13"}},
         "[Nu-Morvane]\r\nEva Dauer=40\r\nMax Dauer=13\r\n",
         "[Nu-Morvane]\r\nEva Dauer=40\r\nMax Dauer=13\r\n"},
        {"KeyMatchesWithoutRegardToCase", "[Nu-Morvane]\r\nmax dauer=12\r\n", "Max Dauer", "13",
         {{"Max Dauer", "13"}},
         "[Nu-Morvane]\r\nmax dauer=13\r\n",
         "[Nu-Morvane]\r\nmax dauer=13\r\n"},
        {"KeyWithLeadingSpaceIsStoredWithoutIt", "[Nu-Morvane]\r\n", " Dauer", "1",
         {{" Dauer", "1"}, {"Dauer", "1"}},
         "[Nu-Morvane]\r\nDauer=1\r\n",
         "[Nu-Morvane]\r\nDauer=1\r\n"},
        {"ContentWithoutFinalLineEnd", "[Nu-Morvane]\r\nMax genehmigt=30", "Max Dauer", "1",
         {{"Max genehmigt", "30"}, {"Max Dauer", "1"}},
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=1",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=1\r\n",
         "Windows rewrites the whole file, so the last line gets its line end"},
        {"LfFileKeepsItsLineEnds", "[Nu-Morvane]\nMax genehmigt=30\n", "Max Dauer", "1",
         {{"Max genehmigt", "30"}, {"Max Dauer", "1"}},
         "[Nu-Morvane]\nMax genehmigt=30\nMax Dauer=1\n",
         "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=1\r\n",
         "Windows rewrites the whole file with CR LF; both read either"},
        {"HandEditedLayout", "; Nutzungsdatei\r\n[Nu-Morvane]\r\n\r\nMax Dauer = 12\r\n",
         "Max Dauer", "13",
         {{"Max Dauer", "13"}},
         "; Nutzungsdatei\r\n[Nu-Morvane]\r\n\r\nMax Dauer = 13\r\n",
         "; Nutzungsdatei\r\n[Nu-Morvane]\r\nMax Dauer=13\r\n",
         "Windows (Wine) rewrites the whole file in its own layout, without blank lines and "
         "blanks around '='; the Linux service changes only the value. Both read every value "
         "back the same"},
    };
    // clang-format on
    return cases;
}

}  // namespace nm::profile_cases
