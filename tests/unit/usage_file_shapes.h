/*
 * Builds a named list of usage-file contents once per process and hands every caller the same
 * vector by const reference. The hand-written shapes come first. Two generated ones follow: a file
 * of three hundred users and a file with one very long value. Last come the read and write cases
 * of profile_cases that have file content, named with the prefixes ProfileCaseRead and
 * ProfileCaseWrite. Only this function fixes the order of the list, so a test looping over it
 * meets the shapes in the same order on every run.
 */
#pragma once
// One table of usage-file shapes, read by the profile format's tests and by the parents'
// tool's tests, so both prove on the same files that the tool sees what the program
// reads: every content of the shared profile-file cases, the line endings, encodings and
// layouts editors leave, and hostile files.
#include <string>
#include <string_view>
#include <vector>

#include "tests/win32/profile_cases.h"

namespace nm::shapes {

// Content is a std::string rather than a C string, so it can carry zero bytes and keeps its full
// length when compared or passed on.
struct Shape {
    std::string name;
    std::string content;
};

// The function-local static is initialised on the first call only, once even when several threads
// make that first call, as the language requires; every later call returns the same list.
inline const std::vector<Shape>& usage_file_shapes() {
    using namespace std::string_literals;
    // An immediately invoked lambda builds the list, so the static can stay const and still be
    // filled with loops and push_back.
    static const std::vector<Shape> shapes = [] {
        // Entries written with the s suffix, such as ZeroBytes, the two UTF-16 shapes and
        // BinaryJunk, become std::string objects holding every byte up to the closing quote; built
        // from a plain literal, they would end at the first zero byte.
        std::vector<Shape> list = {
            {"Empty", ""},
            {"GoodCrLf",
             "[Nu-Morvane]\r\nMax genehmigt=60\r\nMax Dauer=12\r\nMax Datum=12.12.2026\r\n"},
            {"GoodLf", "[Nu-Morvane]\nMax genehmigt=60\nMax Dauer=12\nMax Datum=12.12.2026\n"},
            {"CrOnly", "[Nu-Morvane]\rMax genehmigt=30\rMax Dauer=5\rMax Datum=12.12.2026\r"},
            {"MixedLineEnds", "[Nu-Morvane]\r\nMax genehmigt=30\rMax Dauer=5\nMax Datum=1.1.\r\n"},
            {"CrCrLf", "[Nu-Morvane]\r\nMax Dauer=1\r\r\nMax Datum=12.12.2026\r\r\n[T]\r\nx=1\r\n"},
            {"LfCr", "[Nu-Morvane]\n\rMax Dauer=3\n\rMax genehmigt=9\n\r"},
            {"NoFinalLineEnd", "[Nu-Morvane]\r\nMax genehmigt=30\r\nMax Dauer=7"},
            {"ByteOrderMark", "\xEF\xBB\xBF[Nu-Morvane]\r\nMax Dauer=4\r\n"},
            {"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF[Nu-Morvane]\r\nMax Dauer=4\r\n"},
            {"BlanksEverywhere",
             "  [ nu-MORVANE ]  \n \t max DAUER \t=\t 12  \t\n  Max Datum = "
             "12.12.2026 12:00 \n"},
            {"CommentsAndBlankLines",
             "; Nutzung\n\n[Nu-Morvane]\n; Max Dauer=99\n\n  ;x=1\nMax "
             "Dauer=12\n\n"},
            {"OtherSectionsAround",
             "x=0\n[Andere]\nMax Dauer=abc\n[Nu-Morvane]\nMax Dauer=25\n["
             "Danach]\nMax genehmigt=x\n"},
            {"DuplicateKeys", "[Nu-Morvane]\nMax Dauer=1\nmax dauer=2\nMAX DAUER=abc\n"},
            {"DuplicateSections",
             "[Nu-Morvane]\nMax Dauer=1\n[Andere]\n[nu-morvane]\nMax "
             "Datum=gestern\nLisa Dauer=3\n"},
            {"EmptyAndBlankValues", "[Nu-Morvane]\nMax Dauer=\nMax Datum=  \t\nMax genehmigt\n"},
            {"EqualsInValuesAndKeys", "[Nu-Morvane]\nMax Dauer=1=2\n=5\nMax=Dauer=3\n"},
            {"EmptyUserName", "[Nu-Morvane]\nDauer=5\n Datum=12.12.2026\ngenehmigt=40\n"},
            {"LongValues", "[Nu-Morvane]\nMax Dauer=" + std::string(40, '1') +
                               "\nMax Datum=12.12.2026" + std::string(30, ' ') + "x\n"},
            {"HeaderLookalikes",
             "[Nu-Morvane]]\nA Dauer=1\n[Nu-Morvane\nB Dauer=2\n[Nu-Morvane]"
             "\n[x\nC Dauer=3\n ]Nu-Morvane[\nD Dauer=4\n"},
            {"Latin1AndUtf8Names",
             "[Nu-Morvane]\nJ\xFCrgen Dauer=3\nJ\xC3\xBCrgen Dauer=4\n"
             "J\xC3\x9CRGEN Dauer=5\n"},
            {"ZeroBytes", "[Nu-Morvane]\nMax Dauer=1\0002\nA\0B Dauer=7\n"s},
            {"ControlCharacterNames",
             "[Nu-Morvane]\n\x1b[1A\x1b[2KMax Dauer=300\n\x1b[1A\x1b[2KMax Datum=12.12.2026\n"
             "\x1b[1A\x1b[2KMax genehmigt=60\nBell\x07\x08 Dauer=1\n\xC2\x9B"
             "31m Dauer=2\n"
             "\xE2\x80\xAE"
             "evil Dauer=3\n"},
            {"ControlCharacterValues",
             "[Nu-Morvane]\nMax Dauer=\x1b]0;title\x07\nMax Datum=\x1b[2J\nMax genehmigt=4\x7f\n"},
            {"Utf16LittleEndian",
             "\xFF\xFE[\0N\0u\0-\0M\0o\0r\0v\0a\0n\0e\0]\0\r\0\n\0M\0a\0x\0 \0D\0a\0u\0e\0r\0=\0"
             "5\0\r\0\n\0"s},
            {"Utf16BigEndian",
             "\xFE\xFF\0[\0N\0u\0-\0M\0o\0r\0v\0a\0n\0e\0]\0\n\0M\0a\0x\0 \0D\0"
             "a\0u\0e\0r\0=\0\x35"s},
            {"OnlyLineEnds", "\r\r\n\n\r\n\r"},
            {"OnlyAHeader", "[Nu-Morvane]"},
            {"BinaryJunk",
             "\x7f"
             "ELF\x02\x01\x01\0\0\0[Nu-Morvane]\xff\xfe\n\x01=\x02\n"s},
        };
        // Each user adds three lines after the one header, for example Kind10 genehmigt=10, Kind10
        // Dauer=3 (10 % 7) and Kind10 Datum=12.12.2026, so the section ends with 900 keys.
        std::string many = "[Nu-Morvane]\n";
        for (int i = 0; i < 300; ++i) {
            const std::string name = "Kind" + std::to_string(i);
            many += name + " genehmigt=" + std::to_string(i) + "\n" + name +
                    " Dauer=" + std::to_string(i % 7) + "\n" + name + " Datum=12.12.2026\n";
        }
        list.push_back({"ThreeHundredUsers", many});
        // The value of 100000 nines is far longer than the size of 32 that the read cases pass to
        // the services.
        list.push_back(
            {"OneLongLine", "[Nu-Morvane]\nMax Dauer=" + std::string(100000, '9') + "\n"});
        // Every file of the profile-file cases shared with the Windows profile API.
        for (const auto& c : profile_cases::read_cases()) {
            // A case whose content is nullopt stands for a missing file and has no bytes to offer
            // as a shape, so it is left out.
            if (c.content)
                list.push_back({"ProfileCaseRead" + std::string(c.name), std::string(*c.content)});
        }
        for (const auto& c : profile_cases::write_cases()) {
            if (c.content) {
                list.push_back({"ProfileCaseWrite" + std::string(c.name), std::string(*c.content)});
            }
        }
        return list;
    }();
    return shapes;
}

}  // namespace nm::shapes
