// Runs a program of the build as a user would, its standard output and
// error caught in files of a scratch directory.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace wrapforge_e2e {

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `words[0]` is the program's path. The files `<stem>.out` and `<stem>.err`
// in `scratch` are overwritten.
inline ProgramRun runProgram(std::vector<std::string> words, const std::filesystem::path& scratch,
                             const std::string& stem) {
    const std::filesystem::path out = scratch / (stem + ".out");
    const std::filesystem::path err = scratch / (stem + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    int wstatus = 0;
    if (waitpid(child, &wstatus, 0) != child) throw std::runtime_error("lost " + words[0]);

    ProgramRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = fileText(out);
    run.err = fileText(err);
    return run;
}

}  // namespace wrapforge_e2e
