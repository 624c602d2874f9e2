// libFuzzer harness for the profile text rules: any content, and a write of one key
// chosen by the input, must keep every other key's value (the write property), the
// scanner's entries must be what reads find (the scan property), and nothing may crash. Input: one
// byte picking the section, one the key, one the value, then the content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/fuzz/profile_write_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static constexpr std::string_view kSections[] = {"Nu-Morvane", "S", "s", " S ", "T", ""};
    static constexpr std::string_view kKeys[] = {"Max Dauer", " Dauer", "k", "K",   "x=1",
                                                 ";k",        "[k",     "",  "\xFC"};
    static constexpr std::string_view kValues[] = {"12",         "",     "100000", " 7 ",
                                                   "30.04.2000", "a\rb", "\xFC"};
    const auto section = kSections[data[0] % std::size(kSections)];
    const auto key = kKeys[data[1] % std::size(kKeys)];
    const auto value = kValues[data[2] % std::size(kValues)];
    const std::string_view content(reinterpret_cast<const char*>(data + 3), size - 3);
    if (const auto broken = nm::profile_property::check_write(content, section, key, value)) {
        std::fprintf(stderr, "write property broken: %s\n", broken->c_str());
        std::abort();
    }
    if (const auto broken = nm::profile_property::check_scan(content, section)) {
        std::fprintf(stderr, "scan property broken: %s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
