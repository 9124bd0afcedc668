// wrapforge --manifest keeping a VST directory in step with its LADSPA
// directories over two runs: what the second run adds, removes, keeps and
// leaves unwritten.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs wrapforge twice on a private directory tree and compares the state after the second run
// with a table row. Each row prepares the LADSPA directories, runs once, changes something, and
// runs again. The test then checks the exit status, the manifest, the file names, the list of
// actions, and that files which stayed were not written again. Box holds the tree and builds the
// command line, and Stamp tells whether a file was touched.
struct Box {
    ktest::TempDir dir{"wrapforge-manifest"};
    // Initialized from dir, so it has to be declared after it.
    fs::path root = dir.path();

    // The list and the captured output go to io, so that vst holds nothing but what the runs and
    // the rows put there.
    Box() {
        for (const char* sub : {"lib", "more", "vst", "io"}) fs::create_directory(root / sub);
        std::ofstream(root / "bridgeplug.so") << "the wrapper binary";
    }
    void library(const std::string& fixture, const std::string& as) const {
        // Overwriting lets a row swap a library between the runs under the same name, as the
        // crashing one does.
        fs::copy_file(fs::path(WRAPFORGE_FIXTURE_DIR) / (fixture + ".so"), root / as,
                      fs::copy_options::overwrite_existing);
    }
    // The first directory is the positional one and the others follow --also, so the list must not
    // be empty.
    ktest::ProgramRun run(const std::vector<std::string>& directories) const {
        std::vector<std::string> words{WRAPFORGE_PATH, "--manifest", "--list", (root / "io/list").string()};
        for (std::size_t i = 1; i < directories.size(); ++i) {
            words.emplace_back("--also");
            words.push_back((root / directories[i]).string());
        }
        words.push_back((root / directories[0]).string());
        words.push_back((root / "vst").string());
        words.push_back((root / "bridgeplug.so").string());
        // Without this, a run that writes no list would be judged by the list of the run before.
        fs::remove(root / "io/list");
        return ktest::runProgram(words, root / "io", "std");
    }
};

// A file replaced by a new one changes its inode, and one written in place changes its status
// time, which a program cannot set back as it can the modification time.
struct Stamp {
    ino_t inode = 0;
    timespec changed{};
    bool operator==(const Stamp& other) const {
        return inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::map<std::string, Stamp> stamps(const fs::path& directory) {
    std::map<std::string, Stamp> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        struct stat info{};
        // Looks at the entry itself, so a link would not be stamped as its target.
        lstat(entry.path().c_str(), &info);
        found[entry.path().filename().string()] = {info.st_ino, info.st_ctim};
    }
    return found;
}

using Change = std::function<void(const Box&)>;

struct Case {
    const char* name;
    Change before;                     // ahead of the first run
    std::vector<std::string> first;    // LADSPA directories of the first run
    // May be empty when nothing changes between the runs; the step ahead of the first run must be
    // set.
    Change between;
    std::vector<std::string> second;   // and of the second
    int status;                        // of the second run
    std::set<std::string> wrappers;    // names in vst/ after it, the manifest aside
    std::vector<std::string> listed;   // the manifest then: "name library index", library under the root
    std::map<std::string, int> counts; // lines of each kind in its --list
};

// GoogleTest finds this by its name and prints the row's name instead of the bytes of the struct.
void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

const std::vector<std::string> kLib{"lib"};
const std::vector<std::string> kThree{"alpha lib/three.so 0", "beta lib/three.so 1", "gamma lib/three.so 2"};
const std::set<std::string> kThreeFiles{"alpha.so", "alpha.cfg", "beta.so", "beta.cfg", "gamma.so", "gamma.cfg"};

// Both overloads take their first argument by value, so the shared constants stay as they are.
std::set<std::string> plus(std::set<std::string> files, const std::set<std::string>& more) {
    files.insert(more.begin(), more.end());
    return files;
}
std::vector<std::string> plus(std::vector<std::string> lines, const std::string& line) {
    lines.push_back(line);
    return lines;
}

Change libraries(std::vector<std::pair<std::string, std::string>> placed) {
    // Captures a copy, because the function runs long after the argument is gone.
    return [placed](const Box& box) {
        for (const auto& [fixture, as] : placed) box.library(fixture, as);
    };
}

std::vector<Case> cases() {
    const Change threeAndPrint = libraries({{"three", "lib/three.so"}, {"print", "lib/print.so"}});
    const std::set<std::string> printed{"printed.so", "printed.cfg"};
    return {
        {"NewDescriptorAppears", libraries({{"three", "lib/three.so"}}), kLib,
         libraries({{"print", "lib/print.so"}}), kLib, 0, plus(kThreeFiles, printed),
         plus(kThree, "printed lib/print.so 0"), {{"written", 1}, {"unchanged", 3}}},
        {"DescriptorDisappears", threeAndPrint, kLib, [](const Box& box) { fs::remove(box.root / "lib/print.so"); },
         kLib, 0, kThreeFiles, kThree, {{"unchanged", 3}, {"removed", 1}}},
        {"ForeignFilesUntouched", libraries({{"three", "lib/three.so"}}), kLib,
         [](const Box& box) {
             // The pair looks like a wrapper and its settings but is not in the manifest, so it
             // must survive even when all the wrappers go. The list counts wrappers, not files:
             // six files removed give three lines.
             std::ofstream(box.root / "vst/foreign.so") << "the user's own";
             std::ofstream(box.root / "vst/foreign.cfg") << "filename \"/elsewhere.so\"\nindex 0\n";
             fs::remove(box.root / "lib/three.so");
         },
         kLib, 0, {"foreign.so", "foreign.cfg"}, {}, {{"removed", 3}}},
        {"ReRunWritesNothing", libraries({{"three", "lib/three.so"}}), kLib, nullptr, kLib, 0, kThreeFiles, kThree,
         {{"unchanged", 3}}},
        // A library that fails to load may load next time: its wrappers stay.
        {"CrashingLibraryKeepsItsWrappers", threeAndPrint, kLib, libraries({{"crash", "lib/print.so"}}), kLib, 0,
         plus(kThreeFiles, printed), plus(kThree, "printed lib/print.so 0"), {{"unchanged", 3}}},
        {"UnscannedDirectoryKeepsItsWrappers",
         libraries({{"three", "lib/three.so"}, {"print", "more/print.so"}}), {"lib", "more"}, nullptr, kLib, 0,
         plus(kThreeFiles, printed), plus(kThree, "printed more/print.so 0"), {{"unchanged", 3}}},
        // A run that cannot write every wrapper removes nothing.
        {"FailedRunRemovesNothing", threeAndPrint, kLib,
         [](const Box& box) {
             // A directory in place of beta.cfg makes that wrapper impossible to write. The run
             // fails with 254, and the wrapper of the deleted print.so stays on disk and in the
             // manifest, although a successful run would remove it.
             fs::remove(box.root / "lib/print.so");
             fs::remove(box.root / "vst/beta.cfg");
             fs::create_directory(box.root / "vst/beta.cfg");
         },
         kLib, 254, plus(kThreeFiles, printed), plus(kThree, "printed lib/print.so 0"), {{"unchanged", 1}}},
    };
}

// Turns "beta lib/three.so 1" into the name, the full library path and the index, separated by
// tabs. Entries are split at the first two spaces, so names and paths must not contain any. The
// map sorts the lines by name, so the rows may list them in any order.
std::string manifestText(const Box& box, const std::vector<std::string>& listed) {
    std::map<std::string, std::string> lines;
    for (const std::string& entry : listed) {
        const std::size_t a = entry.find(' ');
        const std::size_t b = entry.find(' ', a + 1);
        lines[entry.substr(0, a)] = entry.substr(0, a) + "\t" + (box.root / entry.substr(a + 1, b - a - 1)).string() +
                                    "\t" + entry.substr(b + 1) + "\n";
    }
    std::string text;
    for (const auto& [name, line] : lines) text += line;
    return text;
}

class ManifestRun : public testing::TestWithParam<Case> {};

TEST_P(ManifestRun, SecondRunBringsTheDirectoryIntoStep) {
    const Case& row = GetParam();
    Box box;
    row.before(box);
    const ktest::ProgramRun first = box.run(row.first);
    ASSERT_EQ(first.status, 0) << first.out;
    // Calling an empty std::function would throw, so rows without a change skip this step.
    if (row.between) row.between(box);
    // Taken after the row's own change, so that only writes of the second run count.
    const std::map<std::string, Stamp> before = stamps(box.root / "vst");
    const std::string manifestBefore = ktest::fileText(box.root / "vst/.wrapforge-manifest");

    const ktest::ProgramRun second = box.run(row.second);
    EXPECT_EQ(second.status, row.status) << second.out;

    std::map<std::string, Stamp> after = stamps(box.root / "vst");
    const std::string manifest = ktest::fileText(box.root / "vst/.wrapforge-manifest");
    EXPECT_EQ(manifest, manifestText(box, row.listed));
    std::set<std::string> names;
    for (const auto& [name, stamp] : after) {
        if (name != ".wrapforge-manifest") names.insert(name);
    }
    EXPECT_EQ(names, row.wrappers);
    // Whatever stayed (a foreign file, a right wrapper) was not written again.
    for (const auto& [name, stamp] : before) {
        // The manifest may be rewritten when its text changes; with the same text it must be left
        // alone like the other files.
        if (name == ".wrapforge-manifest" && manifest != manifestBefore) continue;
        // Files that are gone were already judged by the comparison of names.
        if (after.count(name) != 0) {
            EXPECT_TRUE(after[name] == stamp) << name << " was written";
        }
    }

    std::map<std::string, int> counts;
    std::ifstream list(box.root / "io/list");
    // The kind is the text before the first tab. Comparing the whole map also catches a kind of
    // line the row does not expect.
    for (std::string line; std::getline(list, line);) ++counts[line.substr(0, line.find('\t'))];
    EXPECT_EQ(counts, row.counts);
}

// The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Manifest, ManifestRun, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace
