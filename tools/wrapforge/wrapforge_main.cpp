// wrapforge [--timeout SECONDS] [--jobs N] [--list FILE] [--also DIR]... [--manifest] ladspa_directory vst_directory wrapper_binary
// wrapforge --help
//
// For every descriptor of every library in ladspa_directory (and in each
// --also directory after it; a library that exports dssi_descriptor is taken
// through its DSSI descriptors alone), places a copy
// of wrapper_binary and the configuration file that points the copy at that
// descriptor in vst_directory, which is made with its parents where it is
// missing. Progress and errors go to standard output, the usage text after
// wrong arguments to standard error, the help text to standard output.
//
// Libraries are loaded in child processes (--jobs of them, each taking one
// library after another) with a time limit per library (--timeout, default
// 5 s; the same for each RDF file read), so that one that crashes, exits or
// hangs is reported and skipped. Files are replaced
// by rename, never rewritten, and left alone when they already hold the
// right bytes. All libraries are listed before anything is written, so that
// of two descriptors with one label only the later one is written, and a
// re-run writes nothing that is already right. --list appends one line per wrapper in place to FILE:
// "written" or "unchanged", its name, library path and index, tab-separated
// (none of them can hold a tab or a line feed). --manifest keeps
// vst_directory/.wrapforge-manifest (manifest.h) and removes the wrappers it
// lists that stand for no descriptor any more ("removed" lines in the list).
//
// Exit status: 0 when the directories were scanned to their end (or for
// --help), 1 for wrong arguments (or a help text that could not be
// written), 254 when the VST directory, a wrapper file, the manifest or the
// list cannot be written (the run stops there), 255 when ladspa_directory or
// an --also directory cannot be opened.

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "directory_paths.h"
#include "effect_names.h"
#include "library_files.h"
#include "library_scan.h"
#include "lrdf_points.h"
#include "manifest.h"
#include "wrapper_files.h"
#include "wrapper_names.h"

namespace {

using namespace wrapforge;

constexpr int kStatusUsage = 1;
constexpr int kStatusWriteFailed = 254;
constexpr int kStatusNoDirectory = 255;
constexpr double kDefaultTimeout = 5.0;
constexpr const char* kUsage =
    "usage: wrapforge ladspa_directory vst_directory wrapper_binary\n"
    "options, before the directories: --timeout SECONDS, --jobs N, --list FILE, --also DIR, --manifest\n"
    "wrapforge --help explains them\n";
constexpr const char* kHelp =
    "usage: wrapforge [options] ladspa_directory vst_directory wrapper_binary\n"
    "\n"
    "Makes one VST 2.x plug-in for every LADSPA plug-in of every library in\n"
    "ladspa_directory: a copy of wrapper_binary (bridgeplug.so) named <Label>.so\n"
    "and beside it <Label>.cfg, which names the library and the descriptor. A\n"
    "library that exports dssi_descriptor is taken through its DSSI descriptors\n"
    "alone (instruments and effects): their .cfg says \"format dssi\" and names\n"
    "the effect \"<Name> (DSSI)\", apart from the LADSPA build. The vst_directory\n"
    "is created, with its parents, when it is not there. Files that already hold\n"
    "the right bytes are left alone; others are replaced by rename, so a host\n"
    "that has a wrapper loaded keeps running.\n"
    "\n"
    "options (before the three arguments):\n"
    "  --timeout SECONDS  time allowed for loading one library, and for reading\n"
    "                     one RDF file (default 5); one that takes longer,\n"
    "                     crashes or exits is reported and skipped\n"
    "  --jobs N           libraries loaded at once, in child processes (1 to 64;\n"
    "                     default: the usable processors, 2 to 8)\n"
    "  --also DIR         scan DIR as well, after ladspa_directory; may be\n"
    "                     repeated. Of two descriptors with one label the later\n"
    "                     one gets the wrapper\n"
    "  --list FILE        append one tab-separated line per wrapper to FILE:\n"
    "                     \"written\" or \"unchanged\" (and with --manifest\n"
    "                     \"removed\"), its name, library and index\n"
    "  --manifest         keep vst_directory/.wrapforge-manifest, the list of the\n"
    "                     wrappers made there, and remove those it lists whose\n"
    "                     descriptor is gone; no other file is ever removed\n"
    "  -h, --help         show this text\n"
    "\n"
    "Progress and errors go to standard output. Entries of ladspa_directory\n"
    "that are no shared library (directories, data files) are passed over.\n"
    "\n"
    "exit status: 0 when the scan ran to its end, 1 for wrong arguments, 254\n"
    "when the VST directory, a wrapper file, the manifest or the list cannot be\n"
    "written (the run stops there), 255 when a LADSPA or DSSI directory cannot\n"
    "be opened.\n";

// Workers loading libraries at once. Each loads the shared dependencies
// again, so more than 8 gain nothing.
int defaultJobs() {
    cpu_set_t usable;
    const long processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 2;
    return processors < 2 ? 2 : processors > 8 ? 8 : static_cast<int>(processors);
}

using FileId = std::pair<dev_t, ino_t>;

// One descriptor to wrap, in scan order.
struct Pending {
    std::string libraryPath;
    Descriptor descriptor;
    std::optional<std::string> name;
    std::string configLines;  // named values and a distinct effect name
};

struct Run {
    std::vector<std::string> ladspaDirectories;
    std::string vstDirectory;
    std::string wrapperBinaryPath;
    double timeout = kDefaultTimeout;
    int jobs = defaultJobs();
    FILE* list = nullptr;
    std::optional<Manifest> manifest;
    std::set<FileId> libraries;  // every file of the scan, never to be overwritten
    WrapperBinary binary;
    bool binaryLoaded = false;
    bool binaryFailed = false;
    std::set<std::string> binariesWritten;  // by placeBinaries
    std::set<std::string> binariesNew;      // of those, where nothing stood
};

bool isLibrary(const Run& run, const Existing& now) {
    return now.present && run.libraries.count({now.device, now.inode}) != 0;
}

bool ensureBinary(Run& run) {
    if (!run.binaryLoaded && !run.binaryFailed) {
        run.binaryLoaded = run.binary.load(run.wrapperBinaryPath);
        run.binaryFailed = !run.binaryLoaded;
    }
    return run.binaryLoaded;
}

// False when a wrapper file could not be written. `winner` is the last
// descriptor of the run with the same name.
bool wrapDescriptor(Run& run, VstDirectory& vst, const Pending& p, const Pending& winner) {
    const Descriptor& d = p.descriptor;
    const std::string& libraryPath = p.libraryPath;
    if (!p.name) {
        std::printf("error: descriptor %i of '%s' has a label that is no file name, skipped\n", d.index,
                    libraryPath.c_str());
        return true;
    }
    const std::string& name = *p.name;
    if (&p != &winner) {
        std::printf("note: label '%s' of descriptor %i of '%s' is also that of descriptor %i of '%s', which "
                    "gets the wrapper\n",
                    printable(d.label).c_str(), d.index, libraryPath.c_str(), winner.descriptor.index,
                    winner.libraryPath.c_str());
        return true;
    }
    std::printf("creating wrapper: filename '%s' index %i -> '%s.so'\n", libraryPath.c_str(), d.index,
                name.c_str());
    const std::string so = name + ".so";
    const std::string cfg = name + ".cfg";
    const Existing soNow = vst.existing(so);
    const Existing cfgNow = vst.existing(cfg);
    if (isLibrary(run, soNow) || isLibrary(run, cfgNow)) {
        std::printf("error: '%s%s' is a library being scanned, not replaced\n", run.vstDirectory.c_str(),
                    (isLibrary(run, soNow) ? so : cfg).c_str());
        return true;
    }
    const Placed soPlaced = ensureBinary(run) ? vst.placeCopy(so, run.binary, soNow) : Placed::Failed;
    if (soPlaced == Placed::Failed) {
        std::printf("error creating %s%s.so: %s\n", run.vstDirectory.c_str(), name.c_str(),
                    run.binaryFailed ? run.binary.error().c_str() : vst.error());
        return false;
    }
    // Only after its .so: a host never finds a .cfg without the file it belongs to.
    const std::string format = d.dssi ? "format dssi\n" : "";
    const Placed cfgPlaced = vst.placeText(cfg, configText(libraryPath, d.index) + format + p.configLines, cfgNow);
    if (cfgPlaced == Placed::Failed) {
        std::printf("error while creating %s%s.cfg: %s\n", run.vstDirectory.c_str(), name.c_str(), vst.error());
        return false;
    }
    if (run.manifest) run.manifest->made(name);
    if (run.list != nullptr) {
        const bool written = soPlaced == Placed::Written || cfgPlaced == Placed::Written ||
                             run.binariesWritten.count(name) != 0;
        std::fprintf(run.list, "%s\t%s\t%s\t%i\n", written ? "written" : "unchanged", name.c_str(),
                     libraryPath.c_str(), d.index);
    }
    return true;
}

// The binaries of the wrappers ahead of the rest, silently, while the RDF
// files are still being read: only the configurations need what they hold.
// wrapDescriptor then finds them in place, or reports what failed.
void placeBinaries(Run& run, VstDirectory& vst, const std::map<std::string, std::size_t>& winners) {
    for (const auto& [name, i] : winners) {
        const Existing soNow = vst.existing(name + ".so");
        if (isLibrary(run, soNow) || isLibrary(run, vst.existing(name + ".cfg"))) continue;
        const Placed placed = ensureBinary(run) ? vst.placeCopy(name + ".so", run.binary, soNow) : Placed::Failed;
        if (placed == Placed::Failed) return;
        if (placed == Placed::Written) run.binariesWritten.insert(name);
        if (placed == Placed::Written && !soNow.present) run.binariesNew.insert(name);
    }
}

// After a failed write has stopped the run at pending[stop]: the binaries
// placed ahead for the wrappers it did not reach go again, where they are
// new, since without a .cfg they would present nothing.
void removeUnreached(const Run& run, const std::vector<Pending>& pending, std::size_t stop) {
    for (std::size_t i = stop + 1; i < pending.size(); ++i)
        if (pending[i].name && run.binariesNew.count(*pending[i].name) != 0)
            unlink((run.vstDirectory + *pending[i].name + ".so").c_str());
}

// Takes the descriptors of one scanned library into `pending`, or reports
// why there are none.
void listLibrary(const Run& run, const std::string& libraryPath, const LibraryScan& scan,
                 std::vector<Pending>& pending) {
    const char* path = libraryPath.c_str();
    switch (scan.result) {
        case LibraryScan::Result::Listed:
            break;
        case LibraryScan::Result::CannotOpen:
            std::printf("error: couldn't open '%s'\n", path);
            std::printf("(%s)\n", printable(scan.detail).c_str());
            return;
        case LibraryScan::Result::NoEntry:
            std::printf("error: 'ladspa_descriptor' function not found\n");
            return;
        case LibraryScan::Result::TooMany:
            std::printf("error: '%s' has more than %i descriptors, skipped\n", path, kMaxDescriptors);
            return;
        case LibraryScan::Result::Crashed:
            std::printf("error: '%s' crashed while loading (signal %i), skipped\n", path, scan.code);
            return;
        case LibraryScan::Result::Exited:
            std::printf("error: '%s' exited while loading (status %i), skipped\n", path, scan.code);
            return;
        case LibraryScan::Result::TimedOut:
            std::printf("error: '%s' did not finish loading within %g seconds, skipped\n", path, run.timeout);
            return;
        case LibraryScan::Result::NoChild:
            std::printf("error: '%s' could not be loaded in a child process (%s), skipped\n", path,
                        scan.detail.c_str());
            return;
    }
    for (const Descriptor& d : scan.descriptors)
        pending.push_back({libraryPath, d, labelFileName(d.hasLabel ? d.label.c_str() : nullptr), {}});
}

// The lines beyond library and index for each wrapper the run writes: the
// effect name first, then as many named values as the bridge can read.
void addConfigLines(std::vector<Pending>& pending, const std::map<std::string, std::size_t>& winners,
                    const LrdfPoints& lrdf) {
    for (const std::string& warning : lrdf.warnings) std::printf("%s\n", printable(warning).c_str());
    std::vector<ShownName> shown;
    std::size_t points = 0;
    for (const auto& [file, i] : winners) {
        Pending& p = pending[i];
        const Descriptor& d = p.descriptor;
        // A DSSI build often shares its Name and Label with the LADSPA build
        // of the same plug-in; its mark keeps the two apart in hosts that
        // know a plug-in by its name.
        const std::string name = (d.hasName ? d.name : "plugin name") + (d.dssi ? " (DSSI)" : "");
        std::string effect = shortEffectName(name, d.label);
        if (effect.empty() && d.dssi) effect = quotableText(name);
        if (!effect.empty()) p.configLines += "effectname \"" + effect + "\"\n";
        shown.push_back({effect.empty() ? name : effect, file + ".so"});
        // LRDF describes LADSPA plug-ins by their ids, which DSSI plug-ins
        // share with others (two have 23).
        if (d.dssi) continue;
        const auto found = lrdf.byPlugin.find(d.uniqueId);
        if (found == lrdf.byPlugin.end()) continue;
        const std::size_t used = configText(p.libraryPath, d.index).size() + p.configLines.size();
        std::vector<std::string> warnings;
        p.configLines += pointLines(found->second, d.uniqueId, d.portCount, d.portKinds,
                                    used < kMaxConfigBytes ? kMaxConfigBytes - used : 0, warnings, points);
        for (const std::string& warning : warnings) std::printf("%s\n", printable(warning).c_str());
    }
    for (const std::string& warning : sharedEffectNames(shown)) std::printf("%s\n", printable(warning).c_str());
    if (points > 0) std::printf("named values: %zu\n", points);
}

// Options before the three arguments; false on anything it does not know.
bool readOptions(int argc, char** argv, Run& run, std::vector<std::string>& arguments, std::string& listPath,
                 bool& help) {
    int at = 1;
    for (; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "--") {
            ++at;
            break;
        }
        if (word == "--help" || word == "-h") {
            help = true;
            return true;
        }
        if (word.compare(0, 2, "--") != 0) break;
        if (word == "--manifest") {
            run.manifest.emplace();
            continue;
        }
        if (at + 1 >= argc) return false;
        const char* value = argv[++at];
        if (word == "--timeout") {
            char* end = nullptr;
            run.timeout = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(run.timeout > 0) || !std::isfinite(run.timeout)) return false;
        } else if (word == "--jobs") {
            char* end = nullptr;
            const long jobs = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || jobs < 1 || jobs > 64) return false;
            run.jobs = static_cast<int>(jobs);
        } else if (word == "--list") {
            listPath = value;
        } else if (word == "--also") {
            run.ladspaDirectories.push_back(value);
        } else {
            return false;
        }
    }
    for (; at < argc; ++at) arguments.emplace_back(argv[at]);
    if (arguments.size() != 3) return false;
    run.ladspaDirectories.insert(run.ladspaDirectories.begin(), arguments[0]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    std::vector<std::string> arguments;
    std::string listPath;
    bool help = false;
    if (!readOptions(argc, argv, run, arguments, listPath, help)) {
        std::fputs(kUsage, stderr);
        return kStatusUsage;
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : kStatusUsage;
    }
    for (std::string& directory : run.ladspaDirectories) directory = absolute(withSlash(directory));
    run.vstDirectory = withSlash(arguments[1]);
    run.wrapperBinaryPath = arguments[2];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Directory order, unsorted; names starting with "." (".", "..", hidden
    // files) and entries that are no shared library are passed over. All
    // are read first, so that no wrapper can replace one of them.
    std::vector<std::string> libraryPaths;
    std::vector<std::string> noLibraries;
    for (const std::string& path : run.ladspaDirectories) {
        DIR* directory = opendir(path.c_str());
        if (directory == nullptr) {
            std::fputs("error opening directory", stdout);
            return kStatusNoDirectory;
        }
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            struct stat info;
            const bool known = fstatat(dirfd(directory), entry->d_name, &info, 0) == 0;
            if (known) run.libraries.insert({info.st_dev, info.st_ino});
            if (mayBeSharedLibrary(dirfd(directory), entry->d_name, known ? &info : nullptr))
                libraryPaths.push_back(path + entry->d_name);
            else
                noLibraries.push_back(path + entry->d_name);
        }
        closedir(directory);
    }

    std::vector<std::string> loadable;
    for (const std::string& path : libraryPaths) {
        if (configCanHold(path)) loadable.push_back(path);
    }
    if (const int error = makeDirectories(run.vstDirectory); error != 0) {
        std::printf("error: cannot create the VST directory '%s': %s\n", printable(run.vstDirectory).c_str(),
                    std::strerror(error));
        return kStatusWriteFailed;
    }
    std::fflush(stdout);
    VstDirectory vst(run.vstDirectory);
    LrdfReader lrdf;
    lrdf.start(run.timeout);
    const std::vector<LibraryScan> scans = scanLibraries(loadable, run.timeout, run.jobs);
    std::vector<Pending> pending;
    std::size_t scanned = 0;
    for (const std::string& path : libraryPaths) {
        if (configCanHold(path)) {
            const LibraryScan& scan = scans[scanned++];
            listLibrary(run, path, scan, pending);
            if (run.manifest && (scan.result == LibraryScan::Result::Listed ||
                                 scan.result == LibraryScan::Result::NoEntry))
                run.manifest->listed(path);
        } else {
            std::printf("error: library path '%s' holds a double quote or a control character, skipped\n",
                        printable(path).c_str());
        }
    }
    // Shown to be no LADSPA library, as one without its entry point is.
    if (run.manifest)
        for (const std::string& path : noLibraries) run.manifest->listed(path);
    // The last descriptor of each name is the one its wrapper stands for.
    std::map<std::string, std::size_t> winners;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].name) winners[*pending[i].name] = i;
    }
    // Listed before the first file is written, so that a run killed at any
    // point leaves nothing the manifest does not name.
    if (run.manifest) {
        for (const auto& [name, at] : winners)
            run.manifest->plan(name, pending[at].libraryPath, pending[at].descriptor.index);
        if (!run.manifest->load(run.vstDirectory) || !run.manifest->claim(vst)) {
            std::printf("error: cannot read or write the manifest '%s%s'\n", run.vstDirectory.c_str(),
                        Manifest::kFileName);
            return kStatusWriteFailed;
        }
    }
    placeBinaries(run, vst, winners);
    addConfigLines(pending, winners, lrdf.finish());

    if (!listPath.empty()) {
        run.list = std::fopen(listPath.c_str(), "a");
        if (run.list == nullptr) {
            std::printf("error: cannot open the list '%s'\n", printable(listPath).c_str());
            return kStatusWriteFailed;
        }
    }
    int status = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        const Pending& winner = p.name ? pending[winners[*p.name]] : p;
        if (!wrapDescriptor(run, vst, p, winner)) {
            status = kStatusWriteFailed;
            removeUnreached(run, pending, i);
            break;
        }
    }
    const auto isScanned = [&](const std::string& name) { return isLibrary(run, vst.existing(name)); };
    if (run.manifest && !run.manifest->finish(vst, status == 0, run.list, isScanned)) {
        std::printf("error: cannot write the manifest '%s%s'\n", run.vstDirectory.c_str(), Manifest::kFileName);
        status = kStatusWriteFailed;
    }
    if (run.list != nullptr && std::fclose(run.list) != 0) {
        std::printf("error: cannot write the list '%s'\n", printable(listPath).c_str());
        status = kStatusWriteFailed;
    }
    return status;
}
