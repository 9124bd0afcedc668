// wrapforge as a user runs it: a child process over a sandbox directory of
// fixture libraries, judged by its standard output, standard error, exit
// status and the files it leaves behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Rows with a bad command line expect these bytes exactly on standard error. The help test also
// searches this text for "directories: " and checks its options against what follows, so an option
// added here has to keep that lead-in in front of it.
const std::string kUsage =
    "usage: wrapforge ladspa_directory vst_directory wrapper_binary\n"
    "options, before the directories: --timeout SECONDS, --jobs N, --list FILE, --also DIR, --manifest\n"
    "wrapforge --help explains them\n";
const std::string kBinaryName = "bridgeplug.so";
// Chosen so that a wrapper's mode shows where it came from: under mask 022 it stays 0754, under
// 027 it becomes 0750, and neither equals the 0644 or 0640 of a newly made .cfg.
constexpr mode_t kBinaryMode = 0754;
// 200-byte directory names, so that library and wrapper paths pass 256 bytes.
const std::string kLong = std::string(200, 'd') + "/" + std::string(200, 'e');

// The stream is a temporary, so it is flushed and closed before the mode is set. The mode is then
// set explicitly, whatever the umask of the test process, which lets rows compare exact permission
// bits. An existing file is truncated and written in place and keeps its inode.
void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// Larger than one read of the copy loop, and no two blocks alike.
std::string binaryContent() {
    // 307217 bytes: the odd 17 leaves a short last block, so a copy that handles only full blocks
    // shows up.
    std::string content(300 * 1024 + 17, '\0');
    unsigned state = 12345;
    for (char& c : content) {
        // Unsigned arithmetic wraps, so the sequence is the same on each call. The tests rely on
        // that: they call binaryContent() again to get the expected bytes instead of keeping a
        // copy.
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period, which would make blocks alike.
        c = static_cast<char>(state >> 24);
    }
    return content;
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, since an empty string is found at each position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The loader's own complaint about a path, as wrapforge must pass it on.
std::string loaderError(const std::string& path) {
    // Loads into the test process itself, so it is meant for paths that are expected to fail. If
    // one does load, the marker text returned below matches no loader message and the comparison
    // in the test fails visibly.
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle != nullptr) {
        dlclose(handle);
        return "(loaded unexpectedly)";
    }
    // dlerror() reports the latest failure and then forgets it, so it is read once, straight after
    // the failed dlopen and before another dl call can replace the message.
    return dlerror();
}

// A final newline gives no extra empty line, so text with and without it splits alike. The
// unordered comparison in the test therefore checks the last character of the output separately.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fresh temporary directory holding lib/, vst/ and the wrapper binary.
struct Sandbox {
    // Declared before `root`, which is initialised from it. It is also destroyed after the
    // destructor body has run, so the directories are writable again by the time it removes them.
    ktest::TempDir dir{"wrapforge"};
    fs::path root = dir.path();

    Sandbox() {
        fs::create_directory(root / "lib");
        fs::create_directory(root / "vst");
        // Output captures, and lists that the tests ask for, go to io/. tree() leaves that
        // directory out, so they do not count as files wrapforge wrote.
        fs::create_directory(root / "io");
        writeFile(root / kBinaryName, binaryContent(), kBinaryMode);
    }
    // Makes every directory writable again, so that `dir` can remove them.
    ~Sandbox() {
        // The error_code overloads keep this destructor from throwing, which would end the whole
        // test program if a directory could not be read or changed.
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            // The mode is widened before the iterator steps on and descends into the directory.
            // Links are left out because fs::permissions follows them and would change the target,
            // which may lie elsewhere.
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }

    // Text without placeholders comes back unchanged. {dlerror:path} is not handled here but in
    // expectedText, which calls this first so that the path inside the braces is already a real
    // one.
    std::string expand(const std::string& text) const {
        return replaceAll(replaceAll(text, "{LONG}", kLong), "{S}", root.string());
    }
    // An empty `relative` gives the root itself, which is how a row with the default `cwd` runs
    // there. A path that is already absolute after expansion replaces the root, by the rules of
    // the path operator.
    fs::path at(const std::string& relative) const { return root / expand(relative); }

    // Places fixture library `fixture` at `as`, by default lib/<fixture>.so.
    void library(const std::string& fixture, const std::string& as = "") const {
        // copy_file throws when the target exists, so placing two fixtures at one path fails in
        // the setup instead of silently testing the wrong library. The target's directory must
        // have been made before.
        fs::copy_file(fs::path(WRAPFORGE_FIXTURE_DIR) / (fixture + ".so"),
                      at(as.empty() ? "lib/" + fixture + ".so" : as));
    }

    // Every path below the root but io/, symlinks not followed.
    std::set<std::string> tree() const {
        std::set<std::string> paths;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            std::string relative = fs::relative(it->path(), root).string();
            if (relative == "io") {
                // Without this the iterator would go on to list the contents of io/. The
                // `continue` leaves out the directory's own entry too.
                it.disable_recursion_pending();
                continue;
            }
            paths.insert(relative);
        }
        return paths;
    }
};

using Outcome = ktest::ProgramRun;

// Runs wrapforge with `args` in `cwd` under `mask`, the way a shell would.
Outcome runWrapforge(const Sandbox& box, const std::vector<std::string>& args, const fs::path& cwd, mode_t mask) {
    std::vector<std::string> words{WRAPFORGE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    ktest::RunOptions options;
    options.cwd = cwd;
    options.setMask = true;
    // The expected modes in the rows are worked out from this mask, so it is set for each run and
    // not left to the environment the tests are started from.
    options.mask = mask;
    return ktest::runProgram(words, box.root / "io", "std", options);
}

// What one path must hold after the run.
struct Want {
    // Copy is compared byte for byte with binaryContent(). Config is compared by its first two
    // lines, with room for one effect name line after them. Anything asks just that the path
    // exists, which suits directories and files whose content a row's `check` judges.
    enum Kind { Copy, Config, Anything } kind = Anything;
    std::string library;  // Config: the quoted path
    int index = 0;        // Config: the descriptor index
    mode_t mode = 0;      // permission bits; 0: not checked
};

Want copyOfBinary(mode_t mode) { return {Want::Copy, "", 0, mode}; }
Want config(const std::string& library, int index, mode_t mode) { return {Want::Config, library, index, mode}; }
Want anything() { return {}; }

using Setup = std::function<void(const Sandbox&)>;
using Check = std::function<void(const Sandbox&, const Outcome&)>;

// Rows fill this by position, so a field inserted in the middle shifts the values of the rows
// after it. Add new fields at the end with a default. Rows are built before a sandbox exists,
// which is why their paths are patterns.
struct Case {
    // A bare pointer, so the characters must outlive the table: use a literal, or a string kept in
    // the `names` deque inside cases(). It also becomes the test's name, for which googletest
    // wants letters and digits and no repeats.
    const char* name;
    Setup setup;
    std::vector<std::string> args;  // with {S} for the sandbox root
    std::string out;                // expected standard output, with {S}, {LONG} and {dlerror:path}
    std::string err;
    int status;
    // Paths (relative to the root) that the run must have created or left
    // with this content; the run may create no path other than these.
    std::map<std::string, Want> files;
    bool unorderedLines = false;  // several libraries: readdir decides the order
    // Note lines are counted and not compared, for rows where the readdir order decides their
    // text. With 0 they are compared like other lines, so an unexpected note still fails the row.
    int notes = 0;                // unordered: this many "note:" lines besides the expected ones
    int progressLines = 0;        // unordered: this many "creating wrapper:" lines, which `check` judges
    // New files come out as 0754 for a wrapper (0754 & ~022) and 0644 for its .cfg (0666 & ~022),
    // the modes most rows ask for.
    mode_t mask = 022;
    std::string cwd = "";  // relative to the root
    bool needsUnprivileged = false;
    Check check = nullptr;
};

// Test names and failure reports show the row's name, not its bytes.
void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

const std::vector<std::string> kArgs{"{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName};

// `name` is the file name wrapforge is expected to make of the label, not the label as the library
// gives it. The two differ where a label holds characters such as a slash.
std::string progress(const std::string& library, int index, const std::string& name) {
    return "creating wrapper: filename '" + library + "' index " + std::to_string(index) + " -> '" + name +
           ".so'\n";
}
// The path stands in the text twice, once inside a {dlerror:} placeholder. The loader's wording
// depends on the system, so it is asked for when the test runs.
std::string cannotOpen(const std::string& library) {
    return "error: couldn't open '" + library + "'\n({dlerror:" + library + "})\n";
}
std::string badLabel(const std::string& library, int index) {
    return "error: descriptor " + std::to_string(index) + " of '" + library +
           "' has a label that is no file name, skipped\n";
}
std::string badPath(const std::string& shown) {
    return "error: library path '" + shown + "' holds a double quote or a control character, skipped\n";
}

// Captures by value, because the returned function runs long after the arguments are gone, once
// the row's test has its sandbox.
Setup library(const std::string& fixture, const std::string& as = "") {
    return [=](const Sandbox& box) { box.library(fixture, as); };
}

// The three fixture's wrappers under `vst`, made from `lib` with new-file modes.
std::map<std::string, Want> threeWrappers(const std::string& vst, const std::string& lib, mode_t soMode,
                                          mode_t cfgMode) {
    // `vst` is joined to the label without a separator, so it has to end in "/". The index in each
    // .cfg is the label's position in the array, which must follow the order of the fixture's
    // descriptors. `lib` may keep its placeholders; they are filled in at the comparison.
    std::map<std::string, Want> files;
    const char* labels[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        files[vst + labels[i] + ".so"] = copyOfBinary(soMode);
        files[vst + labels[i] + ".cfg"] = config(lib, i, cfgMode);
    }
    return files;
}
std::string threeProgress(const std::string& lib) {
    return progress(lib, 0, "alpha") + progress(lib, 1, "beta") + progress(lib, 2, "gamma");
}

const std::string kThree = "{S}/lib/three.so";
const char* const kThreeLabels[] = {"alpha", "beta", "gamma"};

// Called while googletest registers the tests. Each row starts from one plain situation and names
// every path the run may create, so a row with an empty file map also asserts that nothing was
// written.
std::vector<Case> cases() {
    std::vector<Case> rows;
    // 251 bytes and the 4 of ".cfg" or 3 of ".so" stay within 255, the usual limit for one file
    // name. It is the longest label that still gives both files a name.
    const std::string longest(251, 'y');

    // Command line and the LADSPA directory.
    rows.push_back({"TwoArguments", library("three"), {"{S}/lib/", "{S}/vst/"}, "", kUsage, 1, {}});
    rows.push_back({"FourArguments", library("three"), {"{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName, "extra"}, "",
                    kUsage, 1, {}});
    // The message has no final newline and is expected on standard output with standard error
    // empty. This row is compared as a whole string, so a newline added in the program would fail
    // it.
    rows.push_back({"MissingDirectory", nullptr, {"{S}/absent/", "{S}/vst/", "{S}/" + kBinaryName},
                    "error opening directory", "", 255, {}});
    rows.push_back({"DirectoryIsAFile", nullptr, {"{S}/" + kBinaryName + "/", "{S}/vst/", "{S}/" + kBinaryName},
                    "error opening directory", "", 255, {}});
    // With no setup the sandbox still has an empty lib/. Finding nothing there is a quiet success,
    // unlike a directory that cannot be opened.
    rows.push_back({"EmptyDirectory", nullptr, kArgs, "", "", 0, {}});
    // Both directories get their "/" when it is missing.
    rows.push_back({"NoFinalSlash", library("three"), {"{S}/lib", "{S}/vst", "{S}/" + kBinaryName},
                    threeProgress(kThree), "", 0, threeWrappers("vst/", kThree, 0754, 0644)});
    // Zero is refused as a usage error before a directory is scanned: no wrapper appears although
    // three.so is there to be wrapped.
    rows.push_back({"TimeoutNotPositive", library("three"),
                    {"--timeout", "0", "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName}, "", kUsage, 1, {}});
    // Further directories are scanned after the first, in the order given;
    // a later label takes the wrapper of an earlier one.
    std::map<std::string, Want> both = threeWrappers("vst/", kThree, 0754, 0644);
    // The .so files are the same copy of the binary whichever library wins, so the .cfg files
    // alone tell which one did. They name the library from the later directory.
    both["vst/alpha.cfg"] = config("{S}/more/three.so", 0, 0644);
    both["vst/beta.cfg"] = config("{S}/more/three.so", 1, 0644);
    both["vst/gamma.cfg"] = config("{S}/more/three.so", 2, 0644);
    auto replacedBy = [](const char* label, int index) {
        return std::string("note: label '") + label + "' of descriptor " + std::to_string(index) +
               " of '{S}/lib/three.so' is also that of descriptor " + std::to_string(index) +
               " of '{S}/more/three.so', which gets the wrapper\n";
    };
    // --also comes first on the command line, yet lib/ is scanned first. The output is compared in
    // order: three notes, then progress lines for the library in more/ alone, so a replaced label
    // is never announced as a wrapper.
    rows.push_back({"AlsoDirectories",
                    [](const Sandbox& box) {
                        box.library("three");
                        fs::create_directory(box.at("more"));
                        box.library("three", "more/three.so");
                    },
                    {"--also", "{S}/more", "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName},
                    replacedBy("alpha", 0) + replacedBy("beta", 1) + replacedBy("gamma", 2) +
                        threeProgress("{S}/more/three.so"),
                    "", 0, both});
    rows.push_back({"UnknownOption", library("three"), {"--fast", "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName},
                    "", kUsage, 1, {}});

    // What the scan tries and passes over.
    rows.push_back({"DotFilesNeverLoaded",
                    [](const Sandbox& box) {
                        box.library("three", "lib/.three.so");
                        writeFile(box.at("lib/.notes"), "hidden");
                    },
                    kArgs, "", "", 0, {}});
    // What packages put beside their libraries is no library, whatever its
    // name: passed over without a word. What starts as one and does not
    // load stays an error.
    Case passedOver{"NoLibrariesPassedOverQuietly",
                    [](const Sandbox& box) {
                        fs::create_directory(box.at("lib/blop_files"));
                        writeFile(box.at("lib/ladspa-rubberband.cat"), "ladspa:ladspa-rubberband:x::Pitch\n");
                        writeFile(box.at("lib/data.so"), "not a library\n");
                        // The literal is split because E is a hexadecimal digit and would
                        // otherwise be read as part of \x7f. Two bytes are too few for the four of
                        // the ELF signature, so reading must cope with a short file.
                        writeFile(box.at("lib/short.so"), "\x7f" "E");
                        writeFile(box.at("lib/empty.so"), "");
                        // Opening a FIFO for reading normally waits for a writer, and none comes
                        // here. A scan that did so would hang although the name ends in .so.
                        mkfifo(box.at("lib/fifo.so").c_str(), 0644);
                        box.library("three");
                    },
                    kArgs, threeProgress(kThree), "", 0, threeWrappers("vst/", kThree, 0754, 0644)};
    passedOver.unorderedLines = true;
    rows.push_back(passedOver);
    Case broken{"BrokenLibraryReported",
                [](const Sandbox& box) {
                    // Four signature bytes and 60 bytes of 0x01 make 64, the size of a 64-bit ELF
                    // header. The file starts like a library and so is handed to the loader, which
                    // rejects the fields that follow.
                    writeFile(box.at("lib/broken.so"), std::string("\x7f" "ELF") + std::string(60, '\x01'));
                    // A link to nothing cannot be examined for its content, but it is still
                    // reported with the loader's message and not passed over in silence.
                    fs::create_symlink(box.at("lib/absent.so"), box.at("lib/dangling.so"));
                },
                kArgs, cannotOpen("{S}/lib/broken.so") + cannotOpen("{S}/lib/dangling.so"), "", 0, {}};
    broken.unorderedLines = true;
    rows.push_back(broken);
    // A library without the entry point is reported and the run still ends with status 0. The next
    // row differs: there the entry point exists and offers nothing, which is not worth a message.
    rows.push_back({"NoEntryPoint", library("no_entry"), kArgs, "error: 'ladspa_descriptor' function not found\n", "",
                    0, {}});
    rows.push_back({"NoDescriptors", library("none"), kArgs, "", "", 0, {}});

    // A library that misbehaves while loading costs its own entry, not the run.
    const struct {
        // Each entry is used twice below: beside three.so in one directory, and between two good
        // libraries in a single worker. The "2 seconds" in one report comes from the --timeout 2
        // those rows pass, so the two must change together.
        const char* name;
        const char* fixture;
        std::string report;
    } misbehaving[] = {
        {"CrashWhileLoading", "crash", "crashed while loading (signal 11), skipped"},
        {"ExitWhileLoading", "exit", "exited while loading (status 0), skipped"},
        {"HangWhileLoading", "hang", "did not finish loading within 2 seconds, skipped"},
        {"EndlessDescriptors", "forever", "has more than 10000 descriptors, skipped"},
    };
    for (const auto& bad : misbehaving) {
        const std::string fixture = bad.fixture;
        Case row{bad.name,
                 [fixture](const Sandbox& box) {
                     box.library(fixture);
                     box.library("three");
                 },
                 {"--timeout", "2", "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName},
                 "error: '{S}/lib/" + fixture + ".so' " + bad.report + "\n" + threeProgress(kThree), "", 0,
                 threeWrappers("vst/", kThree, 0754, 0644)};
        // The bad library and three.so share a directory, so which is met first is up to readdir.
        row.unorderedLines = true;
        rows.push_back(row);
    }
    // One worker loads library after library, in the order of the
    // directories. One that breaks it is reported as it would be alone,
    // once, and the libraries before it and after it are wrapped all the same.
    const std::string kPrint = "{S}/after/print.so";
    // Adds a library with one descriptor to a row: its progress line and its two files. The line
    // goes to the end of the expected text, so a row whose library is scanned earlier than that
    // has to set unorderedLines.
    auto alsoWrapped = [](Case& row, const std::string& libraryPath, const std::string& label) {
        row.out += progress(libraryPath, 0, label);
        row.files["vst/" + label + ".so"] = copyOfBinary(0754);
        row.files["vst/" + label + ".cfg"] = config(libraryPath, 0, 0644);
    };
    // Holds the composed names that Case::name points to. A deque does not move its elements when
    // it grows, so the pointers stay valid; a vector would move them. It is static because the
    // rows outlive this call.
    static std::deque<std::string> names;
    // Builds a row whose single worker meets lib/, mid/ and after/ in that order, with `middle`
    // placing the library under test. `report` is expected first, because the scan's messages come
    // ahead of the progress lines. The lambda borrows the locals of cases() and must not be called
    // later.
    auto inOneWorker = [&](const std::string& name, const Setup& middle,
                           const std::string& report) {
        std::map<std::string, Want> files = threeWrappers("vst/", kThree, 0754, 0644);
        files["vst/printed.so"] = copyOfBinary(0754);
        files["vst/printed.cfg"] = config(kPrint, 0, 0644);
        return Case{names.emplace_back(name).c_str(),
                    [middle](const Sandbox& box) {
                        box.library("three");
                        // The directories are made before `middle` runs, since that function puts
                        // its files into them and copying does not create parents.
                        fs::create_directory(box.at("mid"));
                        fs::create_directory(box.at("after"));
                        middle(box);
                        box.library("print", "after/print.so");
                    },
                    {"--timeout", "2", "--jobs", "1", "--also", "{S}/mid", "--also", "{S}/after",
                     "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName},
                    report + threeProgress(kThree) + progress(kPrint, 0, "printed"),
                    "",
                    0,
                    files};
    };
    for (const auto& bad : misbehaving) {
        const std::string fixture = bad.fixture;
        rows.push_back(inOneWorker(std::string(bad.name) + "InOneWorker",
                                   library(fixture, "mid/" + fixture + ".so"),
                                   "error: '{S}/mid/" + fixture + ".so' " + bad.report + "\n"));
    }
    rows.push_back(inOneWorker(
        "BrokenLibraryInOneWorker",
        [](const Sandbox& box) {
            writeFile(box.at("mid/broken.so"), std::string("\x7f" "ELF") + std::string(60, '\x01'));
        },
        cannotOpen("{S}/mid/broken.so")));
    // The second copy crashes beside the first, never alone: no error.
    Case jealous = inOneWorker(
        "BrokenByAnEarlierLibrary",
        [](const Sandbox& box) {
            // The two copies lie in different directories so that the one worker is sure to load
            // the first before the second. Within one directory readdir would decide.
            box.library("jealous", "lib/jealous_1.so");
            box.library("jealous", "mid/jealous_2.so");
        },
        "");
    // jealous_1.so shares lib/ with three.so, so their order is open, and alsoWrapped adds both
    // lines behind that of print.so.
    jealous.unorderedLines = true;
    alsoWrapped(jealous, "{S}/lib/jealous_1.so", "jealous_1");
    alsoWrapped(jealous, "{S}/mid/jealous_2.so", "jealous_2");
    // Two copies of one library: one Name for two labels.
    jealous.out += "warning: 2 wrappers show the effect name 'wrapforge worker fixture': jealous_1.so jealous_2.so\n";
    rows.push_back(jealous);
    // After it, no library loads in its worker; alone, each does.
    Case limiting =
        inOneWorker("NothingLoadsAfterALibrary", library("limiting", "mid/limiting.so"), "");
    alsoWrapped(limiting, "{S}/mid/limiting.so", "limiting");
    // The scan takes mid/ before after/, but alsoWrapped put this library's line behind that of
    // print.so, so the lines are compared sorted.
    limiting.unorderedLines = true;
    rows.push_back(limiting);
    // A worker started after another holds nothing of it or of wrapforge's
    // but its own channel.
    Case descriptors{"WorkerDescriptors",
                     [](const Sandbox& box) {
                         box.library("three");
                         fs::create_directory(box.at("mid"));
                         box.library("descriptors", "mid/descriptors.so");
                     },
                     {"--jobs", "2", "--also", "{S}/mid", "{S}/lib/", "{S}/vst/", "{S}/" + kBinaryName},
                     threeProgress(kThree),
                     "",
                     0,
                     threeWrappers("vst/", kThree, 0754, 0644)};
    // The result is read from the label: 0, 1 and 2 are the standard streams and 3 the worker's
    // channel. One more inherited descriptor would change the label and with it the expected file
    // names. The scan order matches the text here, so the lines are compared in order.
    alsoWrapped(descriptors, "{S}/mid/descriptors.so", "descriptors_0_1_2_3");
    rows.push_back(descriptors);
    // Its line on standard output must not pass for one of wrapforge's.
    rows.push_back({"LibraryPrintsWhileLoading", library("print"), kArgs, progress("{S}/lib/print.so", 0, "printed"),
                    "", 0,
                    {{"vst/printed.so", copyOfBinary(0754)}, {"vst/printed.cfg", config("{S}/lib/print.so", 0, 0644)}}});
    Case three{"ThreeDescriptors", library("three"), kArgs, threeProgress(kThree), "", 0,
               threeWrappers("vst/", kThree, 0750, 0640)};
    // Takes more from the group and others than the default mask: 0754 & ~027 is 0750 for the
    // wrapper, and 0666 & ~027 is 0640 for the .cfg.
    three.mask = 027;
    rows.push_back(three);

    // Labels.
    rows.push_back({"DuplicateLabelsInOneLibrary", library("duplicate"), kArgs,
                    "note: label 'same' of descriptor 0 of '{S}/lib/duplicate.so' is also that of descriptor 1 "
                    "of '{S}/lib/duplicate.so', which gets the wrapper\n" +
                        progress("{S}/lib/duplicate.so", 1, "same"),
                    "", 0,
                    {{"vst/same.so", copyOfBinary(0754)}, {"vst/same.cfg", config("{S}/lib/duplicate.so", 1, 0644)}}});
    Case across{"DuplicateLabelsAcrossLibraries",
                [](const Sandbox& box) {
                    box.library("three", "lib/a.so");
                    box.library("three", "lib/b.so");
                },
                kArgs, "", "", 0, {}};
    across.unorderedLines = true;
    // One replaced label per descriptor of three.so. Which library the notes and progress lines
    // name depends on readdir, so they are counted in the common test and judged by the check
    // below.
    across.notes = 3;
    across.progressLines = 3;
    for (const char* label : {"alpha", "beta", "gamma"}) {
        across.files[std::string("vst/") + label + ".so"] = copyOfBinary(0754);
        across.files[std::string("vst/") + label + ".cfg"] = anything();
    }
    // Finds the winner from the output. The search text includes "filename '", which stands in
    // progress lines but not in notes; a note names both libraries and would match either way.
    across.check = [](const Sandbox& box, const Outcome& outcome) {
        // The library scanned last wrote every .cfg, and only its wrappers
        // are announced.
        const std::string last =
            outcome.out.find("filename '" + box.expand("{S}/lib/a.so")) != std::string::npos ? "a" : "b";
        const std::string first = last == "a" ? "b" : "a";
        EXPECT_EQ(outcome.out.find("filename '" + box.expand("{S}/lib/" + first + ".so")), std::string::npos)
            << outcome.out;
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(outcome.out.find(box.expand(progress("{S}/lib/" + last + ".so", i, kThreeLabels[i]))),
                      std::string::npos)
                << outcome.out;
        for (const char* label : {"alpha", "beta", "gamma"}) {
            const std::string note = std::string("note: label '") + label + "' of descriptor ";
            EXPECT_NE(outcome.out.find(note), std::string::npos);
        }
        // Pins the direction of the note: the library scanned first loses its label to the one
        // scanned last. Descriptor 0 stands for the other two.
        EXPECT_NE(outcome.out.find(box.expand("of '{S}/lib/" + first + ".so' is also that of descriptor 0 of '{S}/lib/" + last + ".so', which gets the wrapper\n")), std::string::npos) << outcome.out;
        const char* labels[] = {"alpha", "beta", "gamma"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ktest::fileText(box.at(std::string("vst/") + labels[i] + ".cfg")),
                      "filename \"" + box.expand("{S}/lib/" + last + ".so") + "\"\nindex " + std::to_string(i) + "\n");
        }
    };
    rows.push_back(across);
    // A slash in a label must not reach the file system. With underscores in its place,
    // ".._escape" is an ordinary name inside vst/ and does not lead out of it.
    rows.push_back({"UriLabels", library("uri"), kArgs,
                    progress("{S}/lib/uri.so", 0, "http___example.org_plugins_ladspa_delay_mono") +
                        progress("{S}/lib/uri.so", 1, ".._escape"),
                    "", 0,
                    {{"vst/http___example.org_plugins_ladspa_delay_mono.so", copyOfBinary(0754)},
                     {"vst/http___example.org_plugins_ladspa_delay_mono.cfg", config("{S}/lib/uri.so", 0, 0644)},
                     {"vst/.._escape.so", copyOfBinary(0754)},
                     {"vst/.._escape.cfg", config("{S}/lib/uri.so", 1, 0644)}}});
    const std::string control = "{S}/lib/control.so";
    rows.push_back({"ColonAndControlCharacters", library("control"), kArgs,
                    progress(control, 0, "urn_ladspa_gain") + progress(control, 1, "line_feed") +
                        progress(control, 2, "escape_[31m"),
                    "", 0,
                    {{"vst/urn_ladspa_gain.so", copyOfBinary(0754)},
                     {"vst/urn_ladspa_gain.cfg", config(control, 0, 0644)},
                     {"vst/line_feed.so", copyOfBinary(0754)},
                     {"vst/line_feed.cfg", config(control, 1, 0644)},
                     {"vst/escape_[31m.so", copyOfBinary(0754)},
                     {"vst/escape_[31m.cfg", config(control, 2, 0644)}}});
    // The skipped descriptor still counts: the next one keeps index 1 in its .cfg, because the
    // index selects a descriptor in the library and not among the wrappers made.
    rows.push_back({"EmptyLabel", library("empty"), kArgs,
                    badLabel("{S}/lib/empty.so", 0) + progress("{S}/lib/empty.so", 1, "after"), "", 0,
                    {{"vst/after.so", copyOfBinary(0754)}, {"vst/after.cfg", config("{S}/lib/empty.so", 1, 0644)}}});
    rows.push_back({"LabelsThatNameNoFile", library("dots"), kArgs,
                    badLabel("{S}/lib/dots.so", 0) + badLabel("{S}/lib/dots.so", 1) + badLabel("{S}/lib/dots.so", 2) +
                        badLabel("{S}/lib/dots.so", 3) + progress("{S}/lib/dots.so", 4, longest),
                    "", 0,
                    {{"vst/" + longest + ".so", copyOfBinary(0754)},
                     {"vst/" + longest + ".cfg", config("{S}/lib/dots.so", 4, 0644)}}});

    // Paths.
    // The .cfg names its library by an absolute path, which holds from any
    // working directory.
    Case relative{"RelativePaths", library("three"), {"./lib/", "vst/", kBinaryName}, threeProgress(kThree), "",
                  0, threeWrappers("vst/", kThree, 0754, 0644)};
    // Runs in the sandbox root, the default cwd. The expected path is '{S}/lib/three.so' although
    // './lib/' was given, so the "./" has to be gone as well.
    rows.push_back(relative);
    rows.push_back({"LongPaths",
                    [](const Sandbox& box) {
                        // {LONG} stands for two nested directories of 200 bytes each, 401 with the
                        // slash. Each name is legal by itself, while the whole path overruns a
                        // 256-byte buffer.
                        fs::create_directories(box.at("lib/{LONG}"));
                        fs::create_directories(box.at("vst/{LONG}"));
                        box.library("three", "lib/{LONG}/three.so");
                    },
                    {"{S}/lib/{LONG}/", "{S}/vst/{LONG}/", "{S}/" + kBinaryName},
                    threeProgress("{S}/lib/{LONG}/three.so"), "", 0,
                    threeWrappers("vst/{LONG}/", "{S}/lib/{LONG}/three.so", 0754, 0644)});
    Case unquotable{"PathsTheConfigCannotHold",
                    [](const Sandbox& box) {
                        box.library("three", "lib/q\"uote.so");
                        // The newline is expected as the four characters \x0a in the message, so
                        // that the path cannot break the report into two lines.
                        box.library("three", "lib/new\nline.so");
                        box.library("none", "lib/none.so");
                    },
                    kArgs, badPath("{S}/lib/q\"uote.so") + badPath("{S}/lib/new\\x0aline.so"), "", 0, {}};
    unquotable.unorderedLines = true;
    rows.push_back(unquotable);

    // Writing the wrappers.
    std::map<std::string, Want> overwritten = threeWrappers("vst/", kThree, 0754, 0644);
    // Files that were there before keep their own permission bits. The mode of the binary and the
    // mask matter only for files that are new, such as beta and gamma here.
    overwritten["vst/alpha.so"].mode = 0600;
    overwritten["vst/alpha.cfg"].mode = 0600;
    rows.push_back({"ExistingWrappersOverwritten",
                    [](const Sandbox& box) {
                        box.library("three");
                        // 409600 bytes against the binary's 307217, and 1000 bytes for a .cfg that
                        // needs far fewer. If old content were only written over, its tail would
                        // remain and the comparison fail.
                        writeFile(box.at("vst/alpha.so"), std::string(400 * 1024, 'o'), 0600);
                        writeFile(box.at("vst/alpha.cfg"), std::string(1000, 'c'), 0600);
                    },
                    kArgs, threeProgress(kThree), "", 0, overwritten});
    std::map<std::string, Want> ontoItself = threeWrappers("vst/", kThree, 0754, 0644);
    rows.push_back({"WrapperBinaryIsTheTarget",
                    [](const Sandbox& box) {
                        box.library("three");
                        // The source of the copies is itself one of the targets. It has to survive
                        // its own turn, because beta.so and gamma.so are still to be copied from
                        // it.
                        writeFile(box.at("vst/alpha.so"), binaryContent(), kBinaryMode);
                    },
                    {"{S}/lib/", "{S}/vst/", "{S}/vst/alpha.so"}, threeProgress(kThree), "", 0, ontoItself});
    // A VST directory that is not there yet is made, with its parents.
    std::map<std::string, Want> made = threeWrappers("absent/deeper/", kThree, 0754, 0644);
    // tree() lists directories too, so the ones the run creates must be named here or the final
    // comparison would report them as stray paths.
    made["absent"] = anything();
    made["absent/deeper"] = anything();
    rows.push_back({"MissingVstDirectory", library("three"),
                    {"{S}/lib/", "{S}/absent/deeper", "{S}/" + kBinaryName}, threeProgress(kThree), "", 0, made});
    const std::string notDirectory = std::strerror(ENOTDIR);
    // A regular file stands where a parent directory is needed. The run stops before the first
    // progress line, so nothing is announced that could not be written.
    rows.push_back({"VstDirectoryUnderAFile", library("three"),
                    {"{S}/lib/", "{S}/" + kBinaryName + "/vst/", "{S}/" + kBinaryName},
                    "error: cannot create the VST directory '{S}/" + kBinaryName + "/vst/': " + notDirectory + "\n",
                    "", 254, {}});
    Case readOnly{"ReadOnlyVstDirectory",
                  [](const Sandbox& box) {
                      box.library("three");
                      // Reading and entering vst/ still work, but creating a file in it does not.
                      // The first failure ends the run: alpha is announced and fails, beta and
                      // gamma never appear.
                      fs::permissions(box.at("vst"), static_cast<fs::perms>(0555));
                  },
                  kArgs,
                  progress(kThree, 0, "alpha") + "error creating {S}/vst/alpha.so: " + std::strerror(EACCES) + "\n",
                  "", 254, {}};
    // Root may write despite the missing permission bit, so the expected failure would not happen
    // and the test is skipped for it.
    readOnly.needsUnprivileged = true;
    rows.push_back(readOnly);
    // The wrapper is announced before the binary is read, hence the progress line in front of the
    // error. The empty file map requires that the failed copy leaves no partial alpha.so and no
    // temporary file.
    rows.push_back({"MissingWrapperBinary", library("three"), {"{S}/lib/", "{S}/vst/", "{S}/absent.so"},
                    progress(kThree, 0, "alpha") +
                        "error creating {S}/vst/alpha.so: cannot read the wrapper binary '{S}/absent.so': " +
                        std::strerror(ENOENT) + "\n",
                    "", 254, {}});
    // Opens, but is no file to copy: the copy must not pass for a success.
    rows.push_back({"UnreadableWrapperBinary", library("three"), {"{S}/lib/", "{S}/vst/", "{S}/lib"},
                    progress(kThree, 0, "alpha") +
                        "error creating {S}/vst/alpha.so: cannot read the wrapper binary '{S}/lib': not a regular "
                        "file\n",
                    "", 254, {}});
    // A link in the VST directory is replaced, never written through.
    Case link{"SymbolicLinksReplaced",
              [](const Sandbox& box) {
                  box.library("three");
                  writeFile(box.at("outside"), "not to be touched");
                  fs::create_symlink(box.at("outside"), box.at("vst/alpha.so"));
                  fs::create_symlink(box.at("outside"), box.at("vst/alpha.cfg"));
              },
              kArgs, threeProgress(kThree), "", 0, threeWrappers("vst/", kThree, 0754, 0644)};
    // The common test only sees that this path still exists. Its content is read here, since
    // writing through either link would change it.
    link.check = [](const Sandbox& box, const Outcome&) {
        EXPECT_EQ(ktest::fileText(box.at("outside")), "not to be touched");
    };
    rows.push_back(link);
    rows.push_back({"ConfigTargetIsADirectory",
                    [](const Sandbox& box) {
                        box.library("three");
                        // alpha.so is put in place before its .cfg is attempted, so it is expected
                        // to remain after the failure. The directory itself is part of the state
                        // recorded before the run.
                        fs::create_directory(box.at("vst/alpha.cfg"));
                    },
                    kArgs,
                    progress(kThree, 0, "alpha") + "error while creating {S}/vst/alpha.cfg: " +
                        std::strerror(EISDIR) + "\n",
                    "", 254,
                    {{"vst/alpha.so", copyOfBinary(0754)}}});
    // The same directory twice: a wrapper never takes a library's place.
    Case itself{"LibraryDirectoryAsVstDirectory", library("three", "lib/alpha.so"),
                {"{S}/lib/", "{S}/lib/", "{S}/" + kBinaryName},
                progress("{S}/lib/alpha.so", 0, "alpha") +
                    "error: '{S}/lib/alpha.so' is a library being scanned, not replaced\n" +
                    progress("{S}/lib/alpha.so", 1, "beta") + progress("{S}/lib/alpha.so", 2, "gamma"),
                "", 0,
                {{"lib/beta.so", copyOfBinary(0754)},
                 {"lib/beta.cfg", config("{S}/lib/alpha.so", 1, 0644)},
                 {"lib/gamma.so", copyOfBinary(0754)},
                 {"lib/gamma.cfg", config("{S}/lib/alpha.so", 2, 0644)}}};
    // The run goes on after the refusal, with status 0 and wrappers for beta and gamma. This makes
    // sure that the library they point to still has the fixture's bytes. The comparison sits in
    // EXPECT_TRUE so that a failure does not print a whole binary.
    itself.check = [](const Sandbox& box, const Outcome&) {
        EXPECT_TRUE(ktest::fileText(box.at("lib/alpha.so")) ==
                    ktest::fileText(fs::path(WRAPFORGE_FIXTURE_DIR) / "three.so"));
    };
    rows.push_back(itself);
    return rows;
}

// {S} and {LONG} filled in, every {dlerror:path} replaced by the loader's text.
std::string expectedText(const Sandbox& box, const std::string& pattern) {
    std::string text = box.expand(pattern);
    const std::string open = "{dlerror:";
    // Each search starts behind the message just inserted, so braces or similar text in the
    // loader's words are not taken for another placeholder.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        std::size_t end = text.find('}', at);
        // The path lies between the 9 characters of "{dlerror:" and the closing brace. In
        // "{dlerror:/x}" found at 0, the brace is at 11 and the length 11 - 0 - 9 = 2. The path
        // must therefore hold no closing brace itself.
        std::string message = loaderError(text.substr(at + open.size(), end - at - open.size()));
        text.replace(at, end + 1 - at, message);
        at += message.size();
    }
    return text;
}

class WrapforgeRun : public testing::TestWithParam<Case> {};

TEST_P(WrapforgeRun, OutputStatusAndFiles) {
    const Case& row = GetParam();
    if (row.needsUnprivileged && geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    if (row.name == std::string("CopyOntoFullDisk") || row.name == std::string("ConfigOntoFullDisk")) {
        if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    }

    Sandbox box;
    if (row.setup) row.setup(box);
    // Taken after the setup, so that what the setup placed counts as present before the run and
    // only the run's own changes remain to be explained.
    const std::set<std::string> before = box.tree();
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(box.expand(arg));

    const Outcome outcome = runWrapforge(box, args, box.at(row.cwd), row.mask);

    EXPECT_EQ(outcome.status, row.status);
    // Standard error goes through expand alone, so a row's `err` cannot use {dlerror:path}.
    EXPECT_EQ(outcome.err, box.expand(row.err));
    const std::string out = expectedText(box, row.out);
    if (row.unorderedLines) {
        // The lines are compared as sorted lists, not sets, so a line printed twice where one is
        // expected still fails. Messages of two lines are split like the rest, so their pairing is
        // not checked.
        std::vector<std::string> want = splitLines(out), got;
        int notes = 0;
        int progressLines = 0;
        for (const std::string& line : splitLines(outcome.out)) {
            // The line is taken out only if the row expects notes. Otherwise it falls through to
            // the comparison, where an unexpected note counts as an error.
            if (row.notes > 0 && line.rfind("note: ", 0) == 0) {
                ++notes;
            } else if (row.progressLines > 0 && line.rfind("creating wrapper: ", 0) == 0) {
                ++progressLines;
            } else {
                got.push_back(line);
            }
        }
        EXPECT_EQ(notes, row.notes);
        EXPECT_EQ(progressLines, row.progressLines);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_TRUE(outcome.out.empty() || outcome.out.back() == '\n');
    } else {
        EXPECT_EQ(outcome.out, out);
    }

    // Starts from the state before the run, so the final comparison also fails if the run removes
    // something, not just if it adds a path the row does not list.
    std::set<std::string> expected = before;
    const std::string binary = binaryContent();
    for (const auto& [pattern, want] : row.files) {
        const std::string relative = box.expand(pattern);
        expected.insert(relative);
        const fs::path path = box.root / relative;
        struct stat info;
        // lstat looks at the path itself. A link left in place would show its own mode and not
        // that of its target. A missing file ends the test here, as the checks below need it.
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << relative << " missing";
        if (want.mode != 0) {
            EXPECT_EQ(info.st_mode & 07777, want.mode) << relative;
        }
        if (want.kind == Want::Copy) {
            // EXPECT_TRUE around the comparison, because EXPECT_EQ would print some 300 kilobytes
            // of binary on each side.
            EXPECT_TRUE(ktest::fileText(path) == binary) << relative << " is no copy of the binary";
        }
        if (want.kind == Want::Config) {
            const std::string text = ktest::fileText(path);
            const std::string head =
                "filename \"" + box.expand(want.library) + "\"\nindex " + std::to_string(want.index) + "\n";
            EXPECT_EQ(text.substr(0, head.size()), head) << relative;
            // A Name too long to show gets a short one (EffectNames checks
            // which).
            const std::string rest = text.substr(std::min(head.size(), text.size()));
            // At most one line may follow: it opens with the 12 characters of `effectname "`, and
            // its first newline is the last character of the file.
            EXPECT_TRUE(rest.empty() || (rest.compare(0, 12, "effectname \"") == 0 &&
                                         rest.find('\n') == rest.size() - 1))
                << relative << ": " << rest;
        }
    }
    // Nothing written anywhere else, in or out of the vst directory.
    EXPECT_EQ(box.tree(), expected);
    if (row.check) row.check(box, outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapforgeRun, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// --help wherever it stands among the options: the help on standard output,
// status 0, nothing read or written. Every option the usage names is
// explained there, each on a line of its own.
TEST(WrapforgeHelp, ExplainsEveryOptionAndReadsNothing) {
    // The last command puts --help behind another option and names a directory and a binary that
    // do not exist. It succeeds only if the help is given before those paths are looked at.
    const std::vector<std::vector<std::string>> commands{
        {"--help"}, {"-h"}, {"--jobs", "2", "--help", "{S}/absent/", "{S}/vst/", "{S}/absent.so"}};
    for (const std::vector<std::string>& command : commands) {
        Sandbox box;
        box.library("three");
        const std::set<std::string> before = box.tree();
        std::vector<std::string> args;
        for (const std::string& arg : command) args.push_back(box.expand(arg));
        const Outcome outcome = runWrapforge(box, args, box.root, 022);
        SCOPED_TRACE(args.front());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out.rfind("usage: wrapforge [options] ladspa_directory vst_directory wrapper_binary\n", 0),
                  0u)
            << outcome.out;
        // Skips the 13 characters of "directories: ", which leaves the list of options from the
        // usage text.
        const std::string options = kUsage.substr(kUsage.find("directories: ") + 13);
        for (const char* option : {"--timeout SECONDS", "--jobs N", "--list FILE", "--also DIR", "--manifest",
                                   "-h, --help"}) {
            // Searching for the newline, two spaces, the option and a space demands that the
            // option opens its own line and that something follows it. A mention inside another
            // explanation does not count.
            EXPECT_NE(outcome.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
            // "-h, --help" has an h as its second character and is left out here, because the
            // usage mentions --help in its last sentence and not in the option list.
            if (option[0] == '-' && option[1] == '-') {
                EXPECT_NE(options.find(option), std::string::npos) << option << " is not in the usage";
            }
        }
        EXPECT_EQ(box.tree(), before);
    }
}

}  // namespace

namespace {

// Together these tell whether a file was touched at all. Replacing it by rename gives another
// inode, and writing to it or changing its mode moves the change time, which a program cannot set
// back the way it can the modification time.
struct FileState {
    ino_t inode = 0;
    timespec changed{};
};

// `info` starts zeroed and the result of lstat is not looked at, so a path that does not exist
// gives a state of zeros, which equals no state recorded from a real file.
FileState stateOf(const fs::path& path) {
    struct stat info{};
    lstat(path.c_str(), &info);
    return {info.st_ino, info.st_ctim};
}

bool sameState(const FileState& a, const FileState& b) {
    return a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

// A re-run writes nothing that is already right: a host's scan cache stays
// valid. A wrapper that must change gets a new file; whoever holds the old
// one open still reads the old bytes.
TEST(WrapforgeReRun, LeavesRightFilesAloneAndReplacesTheRestByRename) {
    Sandbox box;
    box.library("three");
    // Placed in io/ so that it does not appear in the trees compared at the end.
    const fs::path list = box.at("io/list");
    const std::vector<std::string> args{"--list", list.string(), box.expand("{S}/lib/"), box.expand("{S}/vst/"),
                                        box.expand("{S}/" + kBinaryName)};
    ASSERT_EQ(runWrapforge(box, args, box.root, 022).status, 0);
    const char* labels[] = {"alpha", "beta", "gamma"};
    std::map<std::string, FileState> first;
    for (const char* label : labels) {
        for (const char* ext : {".so", ".cfg"}) first[std::string(label) + ext] = stateOf(box.at("vst/") / (std::string(label) + ext));
    }
    const std::set<std::string> tree = box.tree();

    // Removed before the next run, so that what is read below can only have been written by that
    // run.
    fs::remove(list);
    ASSERT_EQ(runWrapforge(box, args, box.root, 022).status, 0);
    for (const auto& [name, state] : first) EXPECT_TRUE(sameState(stateOf(box.at("vst/") / name), state)) << name;
    std::string expected;
    for (int i = 0; i < 3; ++i)
        expected += std::string("unchanged\t") + labels[i] + "\t" + box.expand(kThree) + "\t" + std::to_string(i) + "\n";
    EXPECT_EQ(ktest::fileText(list), expected);

    // A newer binary: every .so replaced, every .cfg left alone.
    const int held = open(box.at("vst/alpha.so").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    writeFile(box.at(kBinaryName), binaryContent() + "newer", kBinaryMode);
    fs::remove(list);
    ASSERT_EQ(runWrapforge(box, args, box.root, 022).status, 0);
    for (const char* label : labels) {
        const std::string so = std::string(label) + ".so";
        const std::string cfg = std::string(label) + ".cfg";
        // A file renamed into place existed beside the old one, so their inodes differ. The same
        // inode would mean that the old file was written over.
        EXPECT_NE(stateOf(box.at("vst/") / so).inode, first[so].inode) << so;
        EXPECT_TRUE(ktest::fileText(box.at("vst/") / so) == binaryContent() + "newer") << so;
        EXPECT_TRUE(sameState(stateOf(box.at("vst/") / cfg), first[cfg])) << cfg;
    }
    // One byte more than the old file holds. A read that returns one less than was asked for
    // proves that the old file still ends where it did; had it been rewritten with the longer
    // binary, the buffer would be filled.
    std::string old(binaryContent().size() + 1, '\0');
    EXPECT_EQ(pread(held, old.data(), old.size(), 0), static_cast<ssize_t>(old.size() - 1));
    old.pop_back();
    EXPECT_TRUE(old == binaryContent()) << "the old file was written in place";
    close(held);
    EXPECT_EQ(ktest::fileText(list).find("unchanged"), std::string::npos);
    EXPECT_EQ(box.tree(), tree) << "temporary files left behind";
}

// Killed at any moment of a re-run that replaces every wrapper, wrapforge
// leaves each one whole: the old binary or the new one, and its .cfg.
TEST(WrapforgeReRun, KillInTheMiddleLeavesEveryWrapperWhole) {
    Sandbox box;
    box.library("many");
    const std::vector<std::string> args{box.expand("{S}/lib/"), box.expand("{S}/vst/"), box.expand("{S}/" + kBinaryName)};
    ASSERT_EQ(runWrapforge(box, args, box.root, 022).status, 0);
    const std::string oldBinary = binaryContent();
    // The difference is at the front and shifts the bytes behind it, so a file made partly from
    // one binary and partly from the other equals neither.
    const std::string newBinary = std::string("new") + binaryContent();
    writeFile(box.at(kBinaryName), newBinary, kBinaryMode);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        // execv takes pointers to non-const characters but does not write through them. The
        // strings belong to `args`, which the forked child has its own copy of.
        std::vector<char*> argv{const_cast<char*>(WRAPFORGE_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(WRAPFORGE_PATH, argv.data());
        // _exit ends the child without running the exit handlers and stream flushes of the test
        // program it was forked from, which are the parent's to run.
        _exit(127);
    }
    // While the parent held a write end itself, fgets would not see the end of the output if the
    // child stopped early, and the loop below would wait for ever.
    close(out[1]);
    // Killed once a third of the wrappers are under way.
    FILE* lines = fdopen(out[0], "r");
    ASSERT_NE(lines, nullptr);
    int seen = 0;
    char line[512];
    while (seen < 50 && std::fgets(line, sizeof line, lines) != nullptr) ++seen;
    kill(child, SIGKILL);
    int status = 0;
    // Waits for the end of the process before the files are read, so they are not examined while
    // it could still change them.
    waitpid(child, &status, 0);
    std::fclose(lines);
    EXPECT_EQ(seen, 50);

    int replaced = 0;
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "generated_%04d", i);
        const std::string so = ktest::fileText(box.at("vst") / (std::string(name) + ".so"));
        EXPECT_TRUE(so == oldBinary || so == newBinary) << name << ".so is neither the old nor the new binary";
        // Adds 1 for each wrapper that holds the new binary, since the comparison gives a bool.
        replaced += so == newBinary;
        EXPECT_EQ(ktest::fileText(box.at("vst") / (std::string(name) + ".cfg")),
                  "filename \"" + box.expand("{S}/lib/many.so") + "\"\nindex " + std::to_string(i) + "\n")
            << name;
    }
    // The progress line comes before the copy, so the fiftieth line only promises its file. The 49
    // announced before it must be finished.
    EXPECT_GE(replaced, 49);
    // Nothing but the wrappers (an unlucky kill may leave one hidden temporary file).
    int others = 0;
    for (const auto& entry : fs::directory_iterator(box.at("vst"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("generated_", 0) != 0) {
            EXPECT_EQ(name.rfind(".wrapforge-", 0), 0u) << name;
            ++others;
        }
    }
    EXPECT_LE(others, 1);
}

// The main job over fixture libraries: it counts the wrappers actually in
// place (a library's own "creating wrapper" line adds none), and a re-run
// after a library is gone removes that library's wrappers and nothing the
// job did not make.
TEST(WrapJob, CountsWhatIsWrittenAndRemovesOnlyItsOwnStaleWrappers) {
    Sandbox box;
    box.library("three");
    box.library("print");
    // The script is a child process and inherits this variable. The value stays set for tests that
    // run later in this process.
    setenv("BUILD_DIR", K_BUILD_ROOT, 1);
    const std::vector<std::string> job{"sh", K_WRAP_SCRIPT, "--no-build", "--out", box.expand("{S}/vst"),
                                       box.expand("{S}/lib")};
    const Outcome first = ktest::runProgram(job, box.root / "io", "wrap");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // Three descriptors from three.so and one from print.so make four. The whole line is compared,
    // with the directory shown ending in a slash although --out was given without one.
    EXPECT_NE(first.out.find("wrap: 4 wrappers in " + box.expand("{S}/vst/") + " (4 written, 0 already up to date)\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(first.out.find("fake"), std::string::npos) << first.out;

    // A pair that looks like a wrapper, with a .cfg in the same format, but that the job did not
    // make. Its library path does not lead into lib/, so a clean-up that judged by content or by
    // missing libraries would take it for stale.
    writeFile(box.at("vst/foreign.so"), "the user's own plug-in");
    writeFile(box.at("vst/foreign.cfg"), "filename \"/elsewhere.so\"\nindex 0\n");
    fs::remove(box.at("lib/three.so"));
    const Outcome second = ktest::runProgram(job, box.root / "io", "wrap");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // The one left keeps its effect name, whatever went: nothing of it is
    // written again.
    EXPECT_NE(second.out.find("(0 written, 1 already up to date, 3 stale removed)"), std::string::npos)
        << second.out;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(box.at("vst"))) left.insert(entry.path().filename().string());
    // The six files of alpha, beta and gamma are gone, and the job's own manifest remains beside
    // the two pairs. The set is compared exactly, so a leftover .cfg would fail it too.
    EXPECT_EQ(left, (std::set<std::string>{".wrapforge-manifest", "foreign.cfg", "foreign.so", "printed.cfg",
                                           "printed.so"}));
}

}  // namespace

namespace {

// The effect name a wrapper's .cfg gives, or the Name where it gives none.
std::string shownName(const Sandbox& box, const std::string& wrapper, const std::string& name) {
    // Without an effectname line the library's own Name is what a host would show, so the caller
    // passes it in as the fallback. Otherwise the result is the text between the quotes behind the
    // key.
    const std::string text = ktest::fileText(box.at("vst/" + wrapper + ".cfg"));
    const std::string key = "effectname \"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return name;
    return text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The first byte gives the length of the character: 0x41 gives 1, 0xE2 gives 3, 0xF0 gives
        // 4. Bytes from 0x80 to 0xC1 cannot begin one and give 0.
        const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Catches a character cut off at the end. A text ending in \xe2\x82 has a first byte that
        // asks for three bytes where two are left.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A namesake library installed after: names the wrappers had stay as they
// were, every wrapper still shows a name of its own (two alike short Names
// aside, which no name of their own can tell apart: they are warned of), and
// none is cut inside a character. A host that keeps plug-ins by effect name
// (MusE) finds a song's plug-ins again.
TEST(EffectNames, OfTheDescriptorAloneAndDistinct) {
    struct Wrapper {
        const char* label;
        const char* name;
    };
    // The first name has 33 bytes and is too long for the limit of 28 checked below. The second
    // has a three-byte character near that limit, and the last has exactly 28 bytes and must stay
    // whole.
    const Wrapper before[] = {{"long_one", "Long Name Plugin Number One Alpha"},
                              {"euro", "xxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x82\xac end"},
                              {"amp", "Amp"},
                              {"fits", "Exactly twenty-eight bytes!!"}};
    // The first name shares its first 28 bytes with one from the earlier library, so cutting alone
    // would make them equal. The last repeats an earlier Name in full under another label, so its
    // shown name cannot depend on the Name alone.
    const Wrapper after[] = {{"long_two", "Long Name Plugin Number One Beta"},
                             {"smile", "xxxxxxxxxxxxxxxxxxxxxxxxxxx\xf0\x9f\x98\x80 end"},
                             {"amp_too", "Amp"},
                             {"long_one_again", "Long Name Plugin Number One Alpha"}};
    Sandbox box;
    box.library("names_before");
    const Outcome first = runWrapforge(box, {box.expand("{S}/lib/"), box.expand("{S}/vst/"), box.expand("{S}/" + kBinaryName)},
                                       box.root, 022);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(first.out.find("warning"), std::string::npos) << first.out;
    std::map<std::string, std::string> alone;
    // Recorded while the first library is alone, to be compared once its namesakes have been
    // added.
    for (const Wrapper& w : before) alone[w.label] = shownName(box, w.label, w.name);
    EXPECT_EQ(alone["fits"], "Exactly twenty-eight bytes!!");
    EXPECT_EQ(alone["amp"], "Amp");

    box.library("names_after");
    const Outcome second = runWrapforge(box, {box.expand("{S}/lib/"), box.expand("{S}/vst/"), box.expand("{S}/" + kBinaryName)},
                                        box.root, 022);
    ASSERT_EQ(second.status, 0) << second.out;
    std::map<std::string, std::vector<std::string>> byName;
    for (const Wrapper* set : {before, after}) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Wrapper& w = set[i];
            SCOPED_TRACE(w.label);
            const std::string shown = shownName(box, w.label, w.name);
            // Compares the array pointers to tell the two sets apart. Only wrappers that were
            // there in the first run have an earlier name to keep.
            if (set == before) {
                EXPECT_EQ(shown, alone[w.label]);
            }
            byName[shown].push_back(w.label);
            EXPECT_LE(shown.size(), 28u);
            EXPECT_TRUE(validUtf8(shown));
            // Readable: it starts as the Name does.
            EXPECT_EQ(shown.compare(0, 10, std::string(w.name).substr(0, 10)), 0) << shown;
        }
    }
    // "Amp" is short enough to be shown as it is, so its two wrappers share it and the warning
    // below names them. Each other name must belong to one wrapper.
    for (const auto& [shown, labels] : byName)
        EXPECT_EQ(labels.size(), shown == "Amp" ? 2u : 1u) << shown;
    EXPECT_NE(second.out.find("warning: 2 wrappers show the effect name 'Amp': amp.so amp_too.so\n"), std::string::npos)
        << second.out;
}

}  // namespace
