// The parents' tool as shipped on usage files of 1,000, 3,000 and 10,000 users (three
// keys each): `status` (the whole table) and `set` of the last user's allowance, each a
// start of the real program, timed from the start until it has ended. Standard output
// goes to /dev/null. Usage: nm-admin-bench [benchmark flags] [directory for the files]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path g_directory = fs::temp_directory_path() / "nm-admin-bench";

std::string user_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "kind%05d", index);
    return name;
}

// As the program leaves it: one section, CR LF, every user's three keys together.
std::string file_for(int users) {
    const fs::path path = g_directory / ("Nubrix-" + std::to_string(users) + ".ini");
    std::string content = "[Nu-Morvane]\r\n";
    for (int i = 0; i < users; ++i) {
        const std::string user = user_name(i);
        content +=
            user + " genehmigt=30\r\n" + user + " Dauer=17\r\n" + user + " Datum=04/30/2000\r\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path.string();
}

// Runs the tool once under the C locale; false if it did not end with the status wanted.
bool run_tool(const std::vector<std::string>& args, int wanted) {
    std::vector<std::string> words = {NM_ADMIN_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words = {"LANG=C", "LC_ALL=C"};
    std::vector<char*> envp;
    for (std::string& word : env_words) envp.push_back(word.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == wanted;
}

void Status(benchmark::State& state) {
    const std::string path = file_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!run_tool({"--file", path}, 0)) state.SkipWithError("status failed");
    }
}

void Set(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const std::string path = file_for(users);
    const std::string last = user_name(users - 1);
    int minutes = 45;
    for (auto _ : state) {
        // A new value every time, so every run really writes.
        minutes = minutes == 45 ? 46 : 45;
        if (!run_tool({"--file", path, "set", last, std::to_string(minutes)}, 0)) {
            state.SkipWithError("set failed");
        }
    }
}

BENCHMARK(Status)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Set)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_directory = argv[1];
    fs::create_directories(g_directory);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_directory);
    return 0;
}
