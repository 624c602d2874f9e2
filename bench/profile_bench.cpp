// The profile-file service on a usage file shared by 1,000 users (three keys each):
// one read of a value and one crash-safe write (lock, read, temporary file, fsync,
// rename, directory fsync). The last user's keys are used, so every operation scans the
// whole section. Usage: nm-profile-bench [benchmark flags] [directory for the file]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile_file.h"
#include "platform/profile_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "Nu-Morvane";
constexpr int kUsers = 1000;

fs::path g_directory = fs::temp_directory_path() / "nm-profile-bench";

std::string user_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "kind%04d", index);
    return name;
}

// Built through the service's own editing, so the file looks as the program leaves it.
std::string usage_file_content() {
    std::string content;
    for (int i = 0; i < kUsers; ++i) {
        const std::string user = user_name(i);
        content = nm::profile::write_value(content, kSection, user + " genehmigt", "30");
        content = nm::profile::write_value(content, kSection, user + " Dauer", "17");
        content = nm::profile::write_value(content, kSection, user + " Datum", "04/30/2000");
    }
    return content;
}

std::string prepare_file() {
    fs::create_directories(g_directory);
    const fs::path path = g_directory / "Nubrix.ini";
    static const std::string content = usage_file_content();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path.string();
}

void BM_ReadValue(benchmark::State& state) {
    const std::string path = prepare_file();
    const std::string key = user_name(kUsers - 1) + " Dauer";
    for (auto _ : state) {
        std::string value = nm::profile::read_file_value(path, kSection, key, "0", 32);
        benchmark::DoNotOptimize(value);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}

void BM_CrashSafeWrite(benchmark::State& state) {
    const std::string path = prepare_file();
    const std::string key = user_name(kUsers - 1) + " Dauer";
    int count = 0;
    for (auto _ : state) {
        // A new value each time, as at every tick.
        const bool written =
            nm::profile::write_file_value(path, kSection, key, std::to_string(++count));
        if (!written) {
            state.SkipWithError("write_file_value failed");
            break;
        }
    }
}

}  // namespace

// Wall time is the figure for the write: it waits for the disk, which costs no CPU.
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrashSafeWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [directory]\n", argv[0]);
        return 2;
    }
    if (argc == 2) g_directory = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
