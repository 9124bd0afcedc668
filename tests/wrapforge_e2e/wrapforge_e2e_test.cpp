// wrapforge run over a directory holding the ladspa-sdk libraries, as a user
// runs it; then every wrapper it made loaded in the project's host and shown
// by vstprobe: each must present the descriptor its .cfg names.
#include <gtest/gtest.h>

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
constexpr int32_t kFrameworkDefaultId = 0x4B5F0000;

// The name wrapforge gives a descriptor's two files.
std::string wrapperName(const char* label) {
    std::string name = label != nullptr ? label : "";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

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
    kbridgetest::TempDir root;
    fs::path ladspa = root.path() / "ladspa";
    fs::path vst = root.path() / "vst";
    std::vector<std::string> libraries;
    ktest::ProgramRun run;
};

// The .cfg as wrapforge writes it: the library path quoted, then the index,
// each line ended by a line feed.
bool readConfig(const std::string& text, std::string& library, long& index) {
    const std::string head = "filename \"";
    const std::string middle = "\"\nindex ";
    const size_t split = text.find(middle, head.size());
    if (text.compare(0, head.size(), head) != 0 || split == std::string::npos ||
        text.back() != '\n')
        return false;
    library = text.substr(head.size(), split - head.size());
    const std::string digits =
        text.substr(split + middle.size(), text.size() - 1 - split - middle.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        library.find_first_of("\"\n") != std::string::npos)
        return false;
    index = std::stol(digits);
    return true;
}

void expectPin(const PresentedPin& seen, const std::string& portName, const std::string& what) {
    EXPECT_EQ(seen.label, kbridgecheck::cutToField(portName, 64)) << what;
    EXPECT_GE(seen.flags, 0) << what << " has no properties";
}

// What the host library saw after the first mains-on, against the
// descriptor.
void expectPresents(const PresentedView& seen, const ExpectedView& v) {
    EXPECT_EQ(seen.effect, v.effectNameText());
    EXPECT_EQ(seen.vendor, kbridgecheck::cutToField(v.vendor, 64));
    EXPECT_EQ(seen.product, kbridgecheck::cutToField(v.product, 64));
    EXPECT_NE(seen.uniqueId, 0);
    EXPECT_NE(seen.uniqueId, kFrameworkDefaultId);
    const auto hash = static_cast<int32_t>(v.idHash);
    if (hash != 0 && hash != kFrameworkDefaultId) {
        EXPECT_EQ(seen.uniqueId, hash) << "unique id";
    }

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
            fs::copy_file(library, copy);
            forged_->libraries.push_back(copy.string());
        }
        forged_->run = ktest::runProgram({K_WRAPFORGE_PATH, forged_->ladspa.string() + "/",
                                                  forged_->vst.string() + "/", K_BRIDGEPLUG_PATH},
                                                 forged_->root.path(), "wrapforge");
    }
    static void TearDownTestSuite() {
        delete forged_;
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
        LadspaModule module(library, true);
        ASSERT_TRUE(module.ok()) << module.error();
        EXPECT_FALSE(module.descriptors().empty()) << library;
        for (size_t i = 0; i < module.descriptors().size(); ++i) {
            const std::string name = wrapperName(module.descriptors()[i]->Label);
            files.insert(name + ".so");
            files.insert(name + ".cfg");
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
    EXPECT_EQ(made, files);
    std::sort(progress.begin(), progress.end());
    EXPECT_EQ(sortedLines(f.run.out), progress);
}

TEST_F(WrapforgeE2e, EveryWrapperPresentsTheDescriptorItNames) {
    const Forged& f = *forged_;
    ASSERT_EQ(f.run.status, 0) << f.run.out << f.run.err;
    std::vector<fs::path> configs;
    for (const auto& entry : fs::directory_iterator(f.vst)) {
        if (entry.path().extension() == ".cfg") configs.push_back(entry.path());
    }
    std::sort(configs.begin(), configs.end());
    ASSERT_FALSE(configs.empty());

    for (const fs::path& config : configs) {
        SCOPED_TRACE(config.filename().string());
        std::string library;
        long index = -1;
        ASSERT_TRUE(readConfig(ktest::fileText(config), library, index))
            << ktest::fileText(config);
        EXPECT_EQ(fs::path(library).parent_path(), f.ladspa);
        LadspaModule module(library, true);
        ASSERT_TRUE(module.ok()) << module.error();
        ASSERT_LT(static_cast<size_t>(index), module.descriptors().size());
        const LADSPA_Descriptor& d = *module.descriptors()[static_cast<size_t>(index)];
        EXPECT_EQ(wrapperName(d.Label), config.stem().string());
        const ExpectedView view = kbridgecheck::expectedView(d);

        fs::path so = config;
        so.replace_extension(".so");
        PresentedView seen;
        {
            kvsthost::Host host;
            kbridgetest::Wrapper fx = kbridgetest::loadWrapper(so.string(), host);
            ASSERT_TRUE(fx) << fx.error;
            fx->open();
            ASSERT_EQ(fx->numParams(), static_cast<int32_t>(view.parameters.size()));
            for (size_t k = 0; k < view.parameters.size(); ++k) {
                EXPECT_TRUE(SameFloat(fx->getParameter(static_cast<int32_t>(k)),
                                      view.parameters[k].defaultNormalized))
                    << "default of parameter " << k << " before mains-on";
            }
            fx->setSampleRate(static_cast<float>(kRate));
            fx->setBlockSize(kBlock);
            fx->mainsOn();
            seen = wrapforge_e2e::presentedByHost(*fx);
            fx->mainsOff();
            fx->close();
        }
        {
            SCOPED_TRACE("host library");
            expectPresents(seen, view);
        }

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

// The display model against texts worked out by hand from the format.
TEST(ExpectedDisplayModel, FiveCharacterTexts) {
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
