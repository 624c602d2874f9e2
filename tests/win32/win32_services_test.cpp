// The Win32 desktop services under Wine: the locale pictures, the keystrokes of a key
// text, the user name's length, the version resource, the locale of the process and the
// one-copy mutex.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include "platform/fatal.h"
#include "platform/win32/one_copy.h"
#include "platform/win32/short_date_pattern.h"
#include "platform/win32/win32_system.h"

namespace nm::win32 {
namespace {

TEST(LocalePictures, OrderSeparatorLeadingZerosAndWords) {
    struct Case {
        const char* decimal;
        const char* picture;
        LocaleFormat expected;
    };
    const auto numeric = [](char decimal, DateOrder order, char separator, bool zeros,
                            bool two_digit_year = false) {
        return LocaleFormat{decimal, order, separator, zeros, two_digit_year, {}};
    };
    const auto words = [&](LocaleFormat locale, DateWords w) {
        locale.date_words = std::move(w);
        return locale;
    };
    const Case cases[] = {
        {",", "dd.MM.yyyy", numeric(',', DateOrder::DMY, '.', true)},       // German Windows
        {",", "d.M.yyyy", numeric(',', DateOrder::DMY, '.', false)},        // German under Wine
        {".", "M/d/yyyy", numeric('.', DateOrder::MDY, '/', false)},        // US
        {".", "yyyy-MM-dd", numeric('.', DateOrder::YMD, '-', true)},       // ISO, Swedish
        {",", "dd/MM/yy", numeric(',', DateOrder::DMY, '/', true, true)},   // two-digit year
        {",", "d/MM/yyyy", numeric(',', DateOrder::DMY, '/', true)},        // one padded pads both
        {",", "dd-MMM-yyyy", numeric(',', DateOrder::DMY, '-', true)},      // month name: numbers
        {".", "gg yyyy/M/d", numeric('.', DateOrder::YMD, '/', false)},     // era: numbers
        {".", "dddd, d.M.yyyy", numeric('.', DateOrder::DMY, '.', false)},  // weekday: numbers
        {".", "'Tag' d.M.yyyy",
         words(numeric('.', DateOrder::DMY, '.', false), {"Tag ", ".", ".", ""})},
        {".", "yyyy'\x94N'M'\x8c\x8e'd'\x93\xfa'",  // 年 月 日 in the Japanese code page
         words(numeric('.', DateOrder::YMD, '/', false), {"", "\x94N", "\x8c\x8e", "\x93\xfa"})},
        // Characters the ANSI code page cannot hold come as a control character: numbers.
        {".",
         "yyyy\x01M\x01"
         "d\x01",
         numeric('.', DateOrder::YMD, '/', false)},
        {"", "", LocaleFormat::us()},  // nothing to go by
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        EXPECT_EQ(locale_from_pictures(c.decimal, c.picture), c.expected);
    }
}

TEST(KeyInputs, AltTabIsAltDownTabDownTabUpAltUp) {
    const std::vector<INPUT> inputs = key_inputs("%{TAB}");
    ASSERT_EQ(inputs.size(), 4u);
    const std::array<std::pair<WORD, bool>, 4> expected = {
        {{VK_MENU, false}, {VK_TAB, false}, {VK_TAB, true}, {VK_MENU, true}}};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(inputs[i].ki.wVk, expected[i].first) << i;
        EXPECT_EQ((inputs[i].ki.dwFlags & KEYEVENTF_KEYUP) != 0, expected[i].second) << i;
    }
    EXPECT_THROW(key_inputs("%{F13}"), FatalError);
    EXPECT_THROW(key_inputs("%{TAB"), FatalError);
}

// ctest runs this program with USER=kind and the German locale (LC_ALL=de_DE.UTF-8).
TEST(Win32System, UserNameLengthCountsTheTerminatingZero) {
    Win32System system;
    std::array<char, 255> buffer;
    buffer.fill(' ');
    std::uint32_t length = 255;
    system.user_name(buffer.data(), length);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(buffer.data()), "kind");
    EXPECT_EQ(program_user_name(system), "kind");
}

// Within one process the mutex behaves as between two: a second holder of the same name
// is told that a copy runs, until the first lets go.
TEST(OneCopyPerUser, OneHolderPerUserWhateverTheCaseUntilItEnds) {
    EXPECT_EQ(one_copy_mutex_name("Nu-Morvane", "Max Muster"),
              "Global\\Nu-Morvane one copy of max muster");
    EXPECT_EQ(one_copy_mutex_name("Nu-Morvane", "a\\b"), "Global\\Nu-Morvane one copy of a/b");
    // A name of its own, so that no running program of the test's user is in the way.
    const std::string user = "test " + std::to_string(GetCurrentProcessId());
    {
        const OneCopyPerUser first("Nu-Morvane", user);
        EXPECT_FALSE(first.another_copy_runs());
        EXPECT_TRUE(OneCopyPerUser("Nu-Morvane", user).another_copy_runs());
        std::string shouted = user;
        for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(OneCopyPerUser("Nu-Morvane", shouted).another_copy_runs());
        EXPECT_FALSE(OneCopyPerUser("Nu-Morvane", user + "2").another_copy_runs());
    }
    EXPECT_FALSE(OneCopyPerUser("Nu-Morvane", user).another_copy_runs());
}

TEST(Win32System, GermanLocaleFromTheSystem) {
    Win32System system;
    const LocaleFormat locale = system.locale();
    EXPECT_EQ(locale.decimal_separator, ',');
    EXPECT_EQ(locale.date_order, DateOrder::DMY);
    EXPECT_EQ(locale.date_separator, '.');
}

TEST(Win32System, ProfileReadUsesSizeAndFallsBackToTheDefault) {
    Win32System system;
    std::array<char, MAX_PATH> temp{};
    GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    const std::string path =
        std::string(temp.data()) + "nm-services-" + std::to_string(GetCurrentProcessId()) + ".ini";
    DeleteFileA(path.c_str());
    EXPECT_EQ(system.profile_read(path, "Nu-Morvane", "kind Datum", "01.01.1999", 32),
              "01.01.1999");
    system.profile_write(path, "Nu-Morvane", "kind Datum", std::string(40, '7'));
    EXPECT_EQ(system.profile_read(path, "Nu-Morvane", "kind Datum", "01.01.1999", 32),
              std::string(31, '7'));
    DeleteFileA(path.c_str());
}

// This test program carries the program's own resources.
TEST(Win32Application, NamesAndVersionFromTheVersionResource) {
    Win32Application app;
    EXPECT_EQ(app.title(), "Nu-Morvane");
    EXPECT_EQ(app.trademark(), "Nubrix");
    EXPECT_EQ(app.version(), "1.01.0005");
    EXPECT_EQ(version_string(program_path(), L"ProductVersion"), "1.01.0005");

    const std::wstring path = program_path();
    DWORD ignored = 0;
    std::vector<char> data(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 1));  // 1.1
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(5, 0));  // .0.5
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(5, 0));
}

TEST(Win32Application, IconLogoAndManifestAreResources) {
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(FindResourceW(self, L"STOPWATCH", MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
    for (int size : {16, 32}) {
        HANDLE icon =
            LoadImageW(GetModuleHandleW(nullptr), L"STOPWATCH", IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP mask{};
        GetObjectW(info.hbmMask, sizeof(mask), &mask);
        EXPECT_EQ(mask.bmWidth, size);
        DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DestroyIcon(static_cast<HICON>(icon));
    }
    HANDLE logo = LoadImageW(self, L"LOGO", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(logo, nullptr);
    BITMAP bitmap{};
    GetObjectW(logo, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 413);
    EXPECT_EQ(bitmap.bmHeight, 177);
    DeleteObject(logo);
    EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);  // manifest
}

}  // namespace
}  // namespace nm::win32
