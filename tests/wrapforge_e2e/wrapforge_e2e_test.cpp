// wrapforge run over a directory holding the ladspa-sdk libraries, as a user
// runs it; then every wrapper it made loaded in the project's host and shown
// by vstprobe: each must present the descriptor its .cfg names.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_display.h"
#include "expected_view.h"
#include "float_bits.h"
#include "ladspa_module.h"
#include "presented_view.h"
#include "program_run.h"
#include "test_files.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using kbridgecheck::ExpectedParameter;
using kbridgecheck::ExpectedView;
using kbridgecheck::LadspaModule;
using wrapforge_e2e::PresentedParameter;
using wrapforge_e2e::PresentedPin;
using wrapforge_e2e::PresentedView;

constexpr const char* kPackage = "ladspa-sdk";
constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 256;
// An id that no wrapper may present: expectPresents() rejects it along with zero, and drops the
// hash comparison when a descriptor's hash happens to be either value.
constexpr int32_t kFrameworkDefaultId = 0x4B5F0000;

// The name wrapforge gives a descriptor's two files.
std::string wrapperName(const char* label) {
    // A null label counts as an empty one. A slash would turn the name into a path with a
    // directory, so "a/b" becomes "a_b".
    std::string name = label != nullptr ? label : "";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// Sorting lets two listings be compared whatever order their lines came in. Duplicates are kept,
// so a line printed twice does not equal one printed once.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One wrapforge run for all tests: the library copies, the wrappers it made
// and what it said.
struct Forged {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in the order of their declaration.
    kbridgetest::TempDir root;
    fs::path ladspa = root.path() / "ladspa";
    fs::path vst = root.path() / "vst";
    // Paths of the copies, not of the installed originals, because the progress lines and the .cfg
    // files name the copies.
    std::vector<std::string> libraries;
    ktest::ProgramRun run;
};

// The .cfg as wrapforge writes it: the library path quoted, then the index,
// and for a descriptor whose cut Name another one shares, the effect name
// it gets instead; each line ended by a line feed. (No ladspa-sdk port has
// named values.)
bool readConfig(std::string text, std::string& library, long& index, std::string& effectName) {
    // The optional last line is cut off first, so that the rest has the plain two-line form. Its
    // closing quote and line feed must end the text; anything after them makes the read fail.
    // Without such a line `effectName` keeps the caller's value.
    const std::string key = "effectname \"";
    const size_t named = text.find(key);
    if (named != std::string::npos) {
        const size_t end = text.find("\"\n", named + key.size());
        if (end == std::string::npos || end + 2 != text.size()) return false;
        effectName = text.substr(named + key.size(), end - named - key.size());
        text.erase(named);
    }
    const std::string head = "filename \"";
    const std::string middle = "\"\nindex ";
    const size_t split = text.find(middle, head.size());
    // The order of these conditions matters: an empty text already fails the comparison with
    // `head`, so back() is not reached on an empty string.
    if (text.compare(0, head.size(), head) != 0 || split == std::string::npos ||
        text.back() != '\n')
        return false;
    library = text.substr(head.size(), split - head.size());
    // What stands between `middle` and the final line feed. For a library "/a.so" with index 3,
    // `head` has 10 characters, `split` is 15, `middle` has 8 and the text 25, which leaves 25 - 1
    // - 15 - 8 = 1 digit. As `middle` ends in a blank and the text in a line feed, the length
    // cannot drop below zero.
    const std::string digits =
        text.substr(split + middle.size(), text.size() - 1 - split - middle.size());
    // stol() would accept a sign or leading blanks and stop quietly at trailing letters, so only
    // digits get that far. The library may hold no quote or line feed, since either would mean
    // that the first line ended earlier than assumed.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        library.find_first_of("\"\n") != std::string::npos)
        return false;
    index = std::stol(digits);
    return true;
}

// A negative `flags` is taken to mean that the effect gave no properties for the pin.
void expectPin(const PresentedPin& seen, const std::string& portName, const std::string& what) {
    EXPECT_EQ(seen.label, kbridgecheck::cutToField(portName, 64)) << what;
    EXPECT_GE(seen.flags, 0) << what << " has no properties";
}

// What the host library saw after the first mains-on, against the
// descriptor.
void expectPresents(const PresentedView& seen, const ExpectedView& v, const std::string& effectName) {
    // A name from the .cfg replaces the descriptor's own and is expected with a suffix: "Osc" in
    // the file must be presented as "Osc_64".
    EXPECT_EQ(seen.effect, effectName.empty() ? v.effectNameText() : effectName + "_64");
    EXPECT_EQ(seen.vendor, kbridgecheck::cutToField(v.vendor, 64));
    EXPECT_EQ(seen.product, kbridgecheck::cutToField(v.product, 64));
    EXPECT_NE(seen.uniqueId, 0);
    EXPECT_NE(seen.uniqueId, kFrameworkDefaultId);
    // A hash of zero or of the default id cannot be demanded, because the two checks above forbid
    // both values; for such a descriptor those checks are all that applies.
    const auto hash = static_cast<int32_t>(v.idHash);
    if (hash != 0 && hash != kFrameworkDefaultId) {
        EXPECT_EQ(seen.uniqueId, hash) << "unique id";
    }

    // A failed ASSERT returns from this function, so the loop below never indexes past the shorter
    // list. The calling test itself goes on.
    ASSERT_EQ(seen.inputs.size(), v.inputLabels.size());
    for (size_t k = 0; k < seen.inputs.size(); ++k)
        expectPin(seen.inputs[k], v.inputLabels[k], "input " + std::to_string(k));
    ASSERT_EQ(seen.outputs.size(), v.outputLabels.size());
    for (size_t k = 0; k < seen.outputs.size(); ++k)
        expectPin(seen.outputs[k], v.outputLabels[k], "output " + std::to_string(k));

    ASSERT_EQ(seen.parameters.size(), v.parameters.size());
    for (size_t k = 0; k < v.parameters.size(); ++k) {
        const ExpectedParameter& p = v.parameters[k];
        const PresentedParameter& s = seen.parameters[k];
        SCOPED_TRACE("parameter " + std::to_string(k) + " \"" + p.name + "\"");
        EXPECT_EQ(s.name, kbridgecheck::cutToField(p.name, 32));
        EXPECT_EQ(s.label, "");
        EXPECT_EQ(s.display, kbridgecheck::expectedDefaultDisplay(p, kRate));
        if (p.fixedDefault) {
            // Moved from its provisional place to where the default lies at
            // this rate, give or take a few float steps.
            EXPECT_FLOAT_EQ(static_cast<float>(s.normalized), p.untouchedNormalized(kRate));
        } else {
            // Nothing depends on the rate here, so the value is held to SameFloat() and not to
            // EXPECT_FLOAT_EQ, which lets four units in the last place pass.
            EXPECT_TRUE(SameFloat(static_cast<float>(s.normalized), p.defaultNormalized));
        }
    }
}

// What vstprobe printed, against what the host library saw in the same state.
void expectSameReport(const PresentedView& probe, const PresentedView& host) {
    EXPECT_EQ(probe.effect, host.effect);
    EXPECT_EQ(probe.vendor, host.vendor);
    EXPECT_EQ(probe.product, host.product);
    EXPECT_EQ(probe.uniqueId, host.uniqueId);
    // As a lambda of its own, a failed size check leaves only this comparison: differing inputs do
    // not keep the outputs and parameters from being compared.
    const auto samePins = [](const std::vector<PresentedPin>& a, const std::vector<PresentedPin>& b,
                             const char* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].label, b[k].label) << what << " " << k;
            EXPECT_EQ(a[k].flags, b[k].flags) << what << " " << k;
        }
    };
    samePins(probe.inputs, host.inputs, "input");
    samePins(probe.outputs, host.outputs, "output");
    ASSERT_EQ(probe.parameters.size(), host.parameters.size());
    for (size_t k = 0; k < host.parameters.size(); ++k) {
        const PresentedParameter& p = probe.parameters[k];
        const PresentedParameter& h = host.parameters[k];
        EXPECT_EQ(p.name, h.name) << "parameter " << k;
        EXPECT_EQ(p.display, wrapforge_e2e::probeDisplay(h)) << "parameter " << k;
        // Printed with six significant digits.
        EXPECT_NEAR(p.normalized, h.normalized, 5e-6 * std::fabs(h.normalized) + 1e-12)
            << "parameter " << k;
    }
}

// Runs wrapforge once and shares the result through a static pointer; the tests leave the wrappers
// as they were made, so their order does not matter. A pointer still null after the suite's setup
// means that the package is missing, and SetUp() then skips each test.
class WrapforgeE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> installed;
        if (!kbridgecheck::packageLibraries(kPackage, installed) || installed.empty()) return;
        forged_ = new Forged;
        fs::create_directory(forged_->ladspa);
        fs::create_directory(forged_->vst);
        for (const std::string& library : installed) {
            const fs::path copy = forged_->ladspa / fs::path(library).filename();
            // Throws when the target exists, so two libraries with the same file name would fail
            // the setup instead of one silently replacing the other.
            fs::copy_file(library, copy);
            forged_->libraries.push_back(copy.string());
        }
        // The exit status is not examined here. Each test asserts it first, so a failed run is
        // reported together with its output.
        forged_->run = ktest::runProgram({K_WRAPFORGE_PATH, forged_->ladspa.string() + "/",
                                                  forged_->vst.string() + "/", K_BRIDGEPLUG_PATH},
                                                 forged_->root.path(), "wrapforge");
    }
    static void TearDownTestSuite() {
        delete forged_;
        // Reset because a repeated run of the suite in one process may return early from its
        // setup, and SetUp() must then see null, not a deleted object.
        forged_ = nullptr;
    }
    void SetUp() override {
        if (forged_ == nullptr) GTEST_SKIP() << "package " << kPackage << " is not installed";
    }

    static Forged* forged_;
};

Forged* WrapforgeE2e::forged_ = nullptr;

TEST_F(WrapforgeE2e, OnePairOfFilesPerDescriptor) {
    const Forged& f = *forged_;
    ASSERT_EQ(f.run.status, 0) << f.run.out << f.run.err;
    EXPECT_EQ(f.run.err, "");

    std::set<std::string> files;
    std::vector<std::string> progress;
    size_t descriptors = 0;
    for (const std::string& library : f.libraries) {
        // The expected names come from the libraries themselves, loaded independently of
        // wrapforge.
        LadspaModule module(library, true);
        ASSERT_TRUE(module.ok()) << module.error();
        EXPECT_FALSE(module.descriptors().empty()) << library;
        for (size_t i = 0; i < module.descriptors().size(); ++i) {
            const std::string name = wrapperName(module.descriptors()[i]->Label);
            files.insert(name + ".so");
            files.insert(name + ".cfg");
            // The index counts within one library and starts at 0 again for the next. The line
            // names the library by its full path but the wrapper by its file name alone.
            progress.push_back("creating wrapper: filename '" + library + "' index " +
                               std::to_string(i) + " -> '" + name + ".so'");
            ++descriptors;
        }
    }
    // The ladspa-sdk labels are distinct: no wrapper may overwrite another.
    EXPECT_EQ(files.size(), 2 * descriptors);

    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(f.vst)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        made.insert(entry.path().filename().string());
    }
    // Comparing whole sets finds a file too many as well as a missing one.
    EXPECT_EQ(made, files);
    std::sort(progress.begin(), progress.end());
    // The output may hold nothing but the progress lines, each exactly as often as expected.
    EXPECT_EQ(sortedLines(f.run.out), progress);
}

TEST_F(WrapforgeE2e, EveryWrapperPresentsTheDescriptorItNames) {
    const Forged& f = *forged_;
    ASSERT_EQ(f.run.status, 0) << f.run.out << f.run.err;
    std::vector<fs::path> configs;
    for (const auto& entry : fs::directory_iterator(f.vst)) {
        if (entry.path().extension() == ".cfg") configs.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives each run the same sequence of wrappers. The
    // check after it matters because a loop over no files would pass without testing anything.
    std::sort(configs.begin(), configs.end());
    ASSERT_FALSE(configs.empty());

    // No two wrappers of the run under one name (sine.so's four share a cut).
    std::set<std::string> effects;
    for (const fs::path& config : configs) {
        SCOPED_TRACE(config.filename().string());
        std::string library;
        long index = -1;
        std::string effectName;
        // A failed ASSERT in this loop ends the test and leaves the later wrappers unexamined,
        // whereas an EXPECT goes on to the next check.
        ASSERT_TRUE(readConfig(ktest::fileText(config), library, index, effectName))
            << ktest::fileText(config);
        EXPECT_EQ(fs::path(library).parent_path(), f.ladspa);
        LadspaModule module(library, true);
        ASSERT_TRUE(module.ok()) << module.error();
        // readConfig() accepts digits only, so `index` is not negative and the cast cannot wrap.
        ASSERT_LT(static_cast<size_t>(index), module.descriptors().size());
        // The descriptor lives in the library that `module` loaded, so `module` has to outlive
        // each use of `d`.
        const LADSPA_Descriptor& d = *module.descriptors()[static_cast<size_t>(index)];
        // Ties the file's name to its content: a .cfg with a valid index of the wrong descriptor
        // is caught here.
        EXPECT_EQ(wrapperName(d.Label), config.stem().string());
        const ExpectedView view = kbridgecheck::expectedView(d);

        fs::path so = config;
        so.replace_extension(".so");
        PresentedView seen;
        {
            // Declared before `fx` and so destroyed after it, because the plug-in may call its
            // host for as long as it exists. The enclosing block ends both before vstprobe opens
            // the same wrapper.
            kvsthost::Host host;
            kbridgetest::Wrapper fx = kbridgetest::loadWrapper(so.string(), host);
            ASSERT_TRUE(fx) << fx.error;
            fx->open();
            ASSERT_EQ(fx->numParams(), static_cast<int32_t>(view.parameters.size()));
            // At this point even parameters with a fixed default must stand at their provisional
            // place. expectPresents() later expects those at the place computed for kRate.
            for (size_t k = 0; k < view.parameters.size(); ++k) {
                EXPECT_TRUE(SameFloat(fx->getParameter(static_cast<int32_t>(k)),
                                      view.parameters[k].defaultNormalized))
                    << "default of parameter " << k << " before mains-on";
            }
            // Rate and block size are set while the effect is off, and the view is taken while it
            // is on, since the defaults that depend on the rate are expected to have moved by
            // then.
            fx->setSampleRate(static_cast<float>(kRate));
            fx->setBlockSize(kBlock);
            fx->mainsOn();
            seen = wrapforge_e2e::presentedByHost(*fx);
            fx->mainsOff();
            fx->close();
        }
        {
            SCOPED_TRACE("host library");
            expectPresents(seen, view, effectName);
            // insert() reports false for a name already in the set, which means that an earlier
            // wrapper of this run presented it too.
            EXPECT_TRUE(effects.insert(seen.effect).second) << seen.effect << " is another wrapper's too";
        }

        // The probe gets the rate and block size used above; at another rate the fixed defaults
        // could differ and the two views would not be comparable. Each run overwrites the output
        // files of the previous one, whose text is already in memory.
        const ktest::ProgramRun probe =
            ktest::runProgram({K_VSTPROBE_PATH, "--rate", std::to_string(kRate), "--block",
                                       std::to_string(kBlock), so.string()},
                                      f.root.path(), "vstprobe");
        SCOPED_TRACE("vstprobe");
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(probe.err, "");
        PresentedView printed;
        std::string error;
        ASSERT_TRUE(wrapforge_e2e::readProbeReport(probe.out, printed, error)) << error << "\n"
                                                                               << probe.out;
        expectSameReport(printed, seen);
    }
}

// A host that has a wrapper loaded and keeps processing audio while
// wrapforge replaces that wrapper with a newer build: the host must survive
// and its output stay right. Rewriting the file in place kills such a host
// with SIGBUS.
TEST(WrapforgeLive, ReplacingAWrapperSparesTheHostThatHasItLoaded) {
    const std::string amp = "/usr/lib/ladspa/amp.so";
    if (!fs::exists(amp)) GTEST_SKIP() << amp << " (ladspa-sdk) is not installed";
    // Directories of its own, apart from Forged: this test replaces a wrapper, which would change
    // the files that the other tests compare.
    kbridgetest::TempDir root;
    const fs::path ladspa = root.path() / "ladspa";
    const fs::path vst = root.path() / "vst";
    fs::create_directory(ladspa);
    fs::create_directory(vst);
    fs::copy_file(amp, ladspa / "amp.so");
    const std::vector<std::string> forge{K_WRAPFORGE_PATH, ladspa.string() + "/", vst.string() + "/"};
    // The two runs differ only in the last word, the plug-in binary, so the second one makes the
    // same wrapper name again.
    auto forgeWith = [&](const std::string& binary) {
        std::vector<std::string> words = forge;
        words.push_back(binary);
        return ktest::runProgram(words, root.path(), "wrapforge").status;
    };
    ASSERT_EQ(forgeWith(K_BRIDGEPLUG_PATH), 0);
    const fs::path wrapper = vst / "amp_mono.so";
    // The inode number tells the two ways of updating apart: rewriting in place keeps it, while a
    // new file moved to the same name brings its own and leaves the old one intact for whoever has
    // it mapped.
    struct stat before;
    ASSERT_EQ(stat(wrapper.c_str(), &before), 0);

    // A newer build: the same code with different bytes.
    const fs::path newer = root.path() / "bridgeplug-newer.so";
    // Bytes after the end of a shared object belong to no segment that its headers describe, so
    // the loader ignores them, yet the file compares as different.
    kbridgetest::writeFile(newer, ktest::fileText(K_BRIDGEPLUG_PATH) + std::string(4096, '\1'));

    // `ready` carries one byte from the child once it is rendering. `done` never carries data: its
    // closing is the signal.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // A separate process, so that a SIGBUS ends only the child and reaches the parent as a wait
    // status.
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // The host: no gtest here, only an exit status.
        close(ready[0]);
        // Needed for the end signal: while the child held a write end itself, closing the parent's
        // would not hang up the pipe and poll() would never report it.
        close(done[1]);
        kvsthost::Host callbacks;
        kbridgetest::Wrapper fx = kbridgetest::loadWrapper(wrapper.string(), callbacks);
        // Each failure has its own status, 10 to 14, which the parent prints. _exit() also skips
        // the exit handlers and stream buffers copied from the parent.
        if (!fx) _exit(10);
        fx->open();
        fx->setSampleRate(static_cast<float>(kRate));
        fx->setBlockSize(kBlock);
        fx->mainsOn();
        if (fx->numInputs() != 1 || fx->numOutputs() != 1) _exit(11);
        const std::vector<std::vector<float>> in{std::vector<float>(kBlock, 0.5f)};
        const auto block = [&] { return kvsthost::render(*fx, in, kBlock, kBlock, -7.0f); };
        // The input is constant, so one sample serves as the reference for all samples of all
        // later blocks.
        const float expected = block()[0][0];
        // Zero would be silence and -7 an output that was never written; with either as the
        // reference the comparisons below would prove nothing.
        if (!(expected != 0.0f && expected != -7.0f)) _exit(12);
        // Sent only after a block has been rendered, so the wrapper is loaded and in use before
        // the parent replaces it.
        if (write(ready[1], "r", 1) != 1) _exit(13);
        // Until wrapforge is through, then as many blocks again.
        long blocks = 0;
        // `after` is -1 while the parent is still busy; poll() has a timeout of 0, so rendering
        // never pauses. When the hang-up is seen after block 1000, `after` becomes 1000, drops to
        // 999 in the same pass, and 999 more blocks follow before the loop ends.
        for (long after = -1; after != 0;) {
            const auto out = block();
            for (float sample : out[0]) {
                if (sample != expected) _exit(14);
            }
            ++blocks;
            pollfd wait{done[0], POLLIN, 0};
            if (after < 0 && poll(&wait, 1, 0) == 1) after = blocks;
            if (after > 0) --after;
        }
        fx->mainsOff();
        fx->close();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes read() return
    // 0 and the assertion fail; otherwise read() would wait forever.
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the host did not start";

    EXPECT_EQ(forgeWith(newer.string()), 0);
    struct stat after;
    ASSERT_EQ(stat(wrapper.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the wrapper was not replaced";
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both binaries on a mismatch.
    EXPECT_TRUE(ktest::fileText(wrapper) == ktest::fileText(newer));

    // Must come before waitpid(): the child ends only after it sees this hang-up, so the other
    // order would leave both processes waiting.
    close(done[1]);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    close(ready[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "host killed by signal " + std::to_string(WTERMSIG(status))
                                : "host ended with status " + std::to_string(WEXITSTATUS(status)));
}

// The display model against texts worked out by hand from the format.
TEST(ExpectedDisplayModel, FiveCharacterTexts) {
    // The rows cover the edges of the format. Digits are cut, not rounded (2/3 gives 0.666),
    // though 0.99999999 counts as 1; a minus sign takes one of the five places; values too large
    // stop at 99999 or -9999; NaN and negative zero read 0.000.
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {12.5, "12.50"},    {0.5, "0.500"},      {0.0, "0.000"},       {440.0, "440.0"},
        {20000.0, "20000"}, {100000.0, "99999"}, {-0.5, "-0.50"},      {-123.0, "-123"},
        {1234.5, "1234"},   {0.001234, "0.001"}, {2.0 / 3.0, "0.666"}, {0.99999999, "1.000"},
        {-0.0, "0.000"},    {NAN, "0.000"},      {INFINITY, "99999"},  {-INFINITY, "-9999"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kbridgecheck::fiveCharacterText(row.value), row.text) << row.value;
}

}  // namespace
