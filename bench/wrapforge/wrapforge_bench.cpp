// wrapforge over a directory of several hundred descriptors, against its
// floor: one process loading every library of the directory (no isolation)
// plus one cp process making as many copies of the same bridgeplug file.
// Also wrapforge again over its own output (nothing to write), and the main
// job run again with nothing changed. All run as child processes, timed by
// the wall clock; output directories are emptied outside the timed part.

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

// The wrappers wrapforge puts in place, from its own list.
int countWrappers(const std::string& ladspaDirectory) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path vst = temp.path() / "vst";
    const fs::path list = temp.path() / "list";
    fs::create_directory(vst);
    const ktest::ProgramRun forged = ktest::runProgram(
        {WRAPFORGE_PATH, "--list", list.string(), ladspaDirectory, vst.string() + "/", K_BRIDGEPLUG_PATH},
        temp.path(), "count");
    if (forged.status != 0)
        return 0;
    std::istringstream in(ktest::fileText(list));
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

void wrapforgeRun(benchmark::State& state, const Source* source) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path vst = temp.path() / "vst";
    const std::vector<std::string> words{WRAPFORGE_PATH, source->ladspaDirectory, vst.string() + "/", K_BRIDGEPLUG_PATH};
    for (auto _ : state) {
        state.PauseTiming();
        emptyDirectory(vst);
        state.ResumeTiming();
        if (run(words, temp.path()) != 0) state.SkipWithError("wrapforge failed");
    }
    state.counters["copies"] = source->wrappers;
}

// wrapforge over the wrappers it made before: nothing to write.
void wrapforgeAgain(benchmark::State& state, const Source* source) {
    ktest::TempDir temp("wrapforge-bench");
    const fs::path vst = temp.path() / "vst";
    fs::create_directory(vst);
    const std::vector<std::string> words{WRAPFORGE_PATH, source->ladspaDirectory, vst.string() + "/", K_BRIDGEPLUG_PATH};
    if (run(words, temp.path()) != 0) state.SkipWithError("wrapforge failed");
    for (auto _ : state) {
        if (run(words, temp.path()) != 0) state.SkipWithError("wrapforge failed");
    }
    state.counters["copies"] = source->wrappers;
}

// Every library loaded and enumerated in one process.
void loadAll(benchmark::State& state, const Source* source) {
    ktest::TempDir temp("wrapforge-bench");
    for (auto _ : state) {
        if (run({LOAD_ALL_PATH, source->ladspaDirectory}, temp.path()) != 0) state.SkipWithError("load_all failed");
    }
}

// The main job again with nothing changed: the build check, wrapforge over
// the usual LADSPA directories, the manifest.
void wrapJobAgain(benchmark::State& state) {
    ktest::TempDir temp("wrapforge-bench");
    setenv("BUILD_DIR", BUILD_ROOT, 1);
    const std::vector<std::string> words{"sh", WRAP_SCRIPT, "--out", (temp.path() / "vst").string()};
    // The first run makes the wrappers and, when needed, the build stamp.
    if (run(words, temp.path()) != 0) state.SkipWithError("scripts/wrap failed");
    for (auto _ : state) {
        if (run(words, temp.path()) != 0) state.SkipWithError("scripts/wrap failed");
    }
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
        fs::create_hard_link(K_BRIDGEPLUG_PATH, from / name, linkError);
        if (linkError) fs::copy_file(K_BRIDGEPLUG_PATH, from / name);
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

// Keeps every run's mean wall time so that the ratio can be printed at the
// end; with --benchmark_repetitions, the median of the repetitions, which
// one slow or one lucky repetition does not move.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& report : reports) {
            if (report.error_occurred) continue;
            const std::string& name = report.run_name.function_name;
            if (report.run_type == Run::RT_Iteration) times_[name] = report.GetAdjustedRealTime();
            if (report.run_type == Run::RT_Aggregate && report.aggregate_name == "median")
                medians_[name] = report.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
    double time(const std::string& name) const {
        auto median = medians_.find(name);
        if (median != medians_.end()) return median->second;
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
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
        benchmark::RegisterBenchmark(("wrapforge_again/" + source.name).c_str(), wrapforgeAgain, &source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("load_all/" + source.name).c_str(), loadAll, &source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("cp/" + source.name).c_str(), cpRun, &source)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("wrap_job_again", wrapJobAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Source& source : sources) {
        const double wrap = reporter.time("wrapforge/" + source.name);
        const double again = reporter.time("wrapforge_again/" + source.name);
        const double load = reporter.time("load_all/" + source.name);
        const double copy = reporter.time("cp/" + source.name);
        if (wrap > 0.0 && copy > 0.0 && load > 0.0) {
            std::printf("%s (%s, %d wrappers): wrapforge %.1f ms, loading every library %.1f ms + cp %.1f ms; "
                        "wrapforge / (loading + cp) = %.2f (goal <= 1.2); again with nothing to write %.1f ms\n",
                        source.name.c_str(), source.ladspaDirectory.c_str(), source.wrappers, wrap, load, copy,
                        wrap / (load + copy), again);
        }
    }
    const double job = reporter.time("wrap_job_again");
    if (job > 0.0) std::printf("scripts/wrap again, nothing changed: %.3f s (goal <= 0.3 s)\n", job / 1000.0);
    benchmark::Shutdown();
    return 0;
}
