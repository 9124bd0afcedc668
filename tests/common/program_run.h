// Runs a program as a user would from a shell, its standard output and error
// caught in files of a scratch directory and read back.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ktest {

struct ProgramRun {
    int status = -1;  // the exit status, 128 + the signal that ended it, -1 when it did not run
    std::string out;
    std::string err;
};

struct RunOptions {
    std::filesystem::path cwd;  // empty: the test's own
    bool setMask = false;       // run under `mask` instead of the test's umask
    mode_t mask = 022;
};

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `words[0]` is the program, looked up on PATH when it holds no "/". The
// files `<stem>.out` and `<stem>.err` in `scratch` are overwritten.
inline ProgramRun runProgram(std::vector<std::string> words, const std::filesystem::path& scratch,
                             const std::string& stem, const RunOptions& options = {}) {
    const std::string outPath = (scratch / (stem + ".out")).string();
    const std::string errPath = (scratch / (stem + ".err")).string();
    const std::string cwd = options.cwd.string();
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Only async-signal-safe calls between fork and exec.
    const pid_t child = fork();
    if (child == 0) {
        if (options.setMask) umask(options.mask);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ProgramRun run;
    int wstatus = 0;
    if (child < 0 || waitpid(child, &wstatus, 0) != child) return run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = fileText(outPath);
    run.err = fileText(errPath);
    return run;
}

}  // namespace ktest
