// wrapforge over a directory of several hundred descriptors, against one cp
// process making as many copies of the same bridgeplug file: what loading
// the libraries and writing the .cfg files add to the copying. Both run as
// child processes and are timed by the wall clock; the output directory is
// emptied outside the timed part.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Exit status of `words`, run as a shell would; its output lands in `scratch`.
int run(const std::vector<std::string>& words, const fs::path& scratch) {
    return ktest::runProgram(words, scratch, "run").status;
}

void emptyDirectory(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directory(dir);
}

// A directory of LADSPA libraries and how many wrappers wrapforge makes of it.
struct Source {
    std::string name;
    std::string ladspaDirectory;
    int wrappers = 0;
};

int countWrappers(const std::string& ladspaDirectory) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path vst = temp.path() / "vst";
    fs::create_directory(vst);
    const ktest::ProgramRun forged = ktest::runProgram(
        {WRAPFORGE_PATH, ladspaDirectory, vst.string() + "/", BRIDGEPLUG_PATH}, temp.path(), "count");
    if (forged.status != 0)
        return 0;
    std::istringstream in(forged.out);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("creating wrapper: ", 0) == 0) ++count;
    }
    return count;
}

void wrapforgeRun(benchmark::State& state, const Source* source) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path vst = temp.path() / "vst";
    const std::vector<std::string> words{WRAPFORGE_PATH, source->ladspaDirectory, vst.string() + "/", BRIDGEPLUG_PATH};
    for (auto _ : state) {
        state.PauseTiming();
        emptyDirectory(vst);
        state.ResumeTiming();
        if (run(words, temp.path()) != 0) state.SkipWithError("wrapforge failed");
    }
    state.counters["copies"] = source->wrappers;
}

// One cp process copying `wrappers` hard links of bridgeplug into an empty directory.
void cpRun(benchmark::State& state, const Source* source) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path from = temp.path() / "from";
    const fs::path to = temp.path() / "to";
    fs::create_directory(from);
    std::vector<std::string> words{"cp", "--"};
    for (int i = 0; i < source->wrappers; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "copy_%04d.so", i);
        std::error_code linkError;
        fs::create_hard_link(BRIDGEPLUG_PATH, from / name, linkError);
        if (linkError) fs::copy_file(BRIDGEPLUG_PATH, from / name);
        words.push_back((from / name).string());
    }
    words.push_back(to.string() + "/");
    for (auto _ : state) {
        state.PauseTiming();
        emptyDirectory(to);
        state.ResumeTiming();
        if (run(words, temp.path()) != 0) state.SkipWithError("cp failed");
    }
    state.counters["copies"] = source->wrappers;
}

// Keeps every run's mean wall time so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& report : reports) {
            if (report.run_type == Run::RT_Iteration && !report.error_occurred)
                times_[report.run_name.function_name] = report.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static std::vector<Source> sources;
    sources.push_back({"generated", GENERATED_LADSPA_DIR, 0});
    // The machine's own plug-ins, when there are any: real libraries to load.
    if (fs::is_directory("/usr/lib/ladspa")) sources.push_back({"system", "/usr/lib/ladspa/", 0});
    for (Source& source : sources) source.wrappers = countWrappers(source.ladspaDirectory);

    for (const Source& source : sources) {
        if (source.wrappers == 0) {
            std::fprintf(stderr, "%s: wrapforge made no wrappers of %s, left out\n", source.name.c_str(),
                         source.ladspaDirectory.c_str());
            continue;
        }
        benchmark::RegisterBenchmark(("wrapforge/" + source.name).c_str(), wrapforgeRun, &source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("cp/" + source.name).c_str(), cpRun, &source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Source& source : sources) {
        const double wrap = reporter.time("wrapforge/" + source.name);
        const double copy = reporter.time("cp/" + source.name);
        if (wrap > 0.0 && copy > 0.0) {
            std::printf("wrapforge / cp, %s (%s, %d copies): %.2f\n", source.name.c_str(),
                        source.ladspaDirectory.c_str(), source.wrappers, wrap / copy);
        }
    }
    benchmark::Shutdown();
    return 0;
}
