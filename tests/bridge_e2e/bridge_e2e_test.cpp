// Every descriptor of the installed LADSPA packages, presented by a copy of
// bridgeplug to the project's own host, against the same descriptor driven
// directly: what the host sees, and the audio, bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "direct_effect.h"
#include "expected_view.h"
#include "float_bits.h"
#include "ladspa_module.h"
#include "ladspa_packages.h"
#include "same_signal.h"
#include "test_signal.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using e2etest::sameSignal;
using kbridgecheck::ExpectedParameter;
using kbridgecheck::ExpectedView;
using kbridgecheck::LadspaModule;
using kbridgetest::WrapperDir;
using kvsthost::Effect;
using kvsthost::Host;
using kvsthost::Library;
using Signal = std::vector<std::vector<float>>;

// A fractional host rate: the instance must get its whole part.
constexpr float kHostRate = 44100.7f;
constexpr uint32_t kInstanceRate = 44100;
constexpr size_t kBlockSizes[] = {1, 64, 333, 4096};
constexpr size_t kFrames = 8192;
constexpr int32_t kFrameworkDefaultId = 0x4B5F0000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Faults of the LADSPA plug-ins themselves, seen with valgrind when they are
// driven directly, and what the comparison does about them.
struct KnownFault {
    unsigned long ladspaId;
    const char* label;
    const char* fault;
    // The output depends on memory the plug-in never initialised or reads
    // outside its buffers: heap luck, so it is compared for shape only;
    // whether that memory holds a NaN is luck as well.
    bool unreliableOutput;
    // Under AddressSanitizer the plug-in's stray accesses hit the allocator's
    // own data and it crashes, directly as much as through the bridge; there
    // its audio is not compared.
    bool crashesUnderAsan;
    // activate leaves state that earlier runs made (ladspa.h asks it to
    // reset all of it), so the latency run repeated for values set after the
    // mains-on shows: that order is compared with the bridge's own, not with
    // a LADSPA host's.
    bool keepsRunsAcrossActivate = false;
};
const std::vector<KnownFault>& knownFaults() {
    static const std::vector<KnownFault> table = {
        {1091, "bf2quad", "run reads past the end of its input buffers", true, true},
        {1092, "bf2cube", "run reads past the end of its input buffers", true, true},
        {1189, "ringmod_1i1o1l", "run reads past the end of its wave table", true, false},
        {1849, "logistic", "run branches on uninitialised state", true, false},
        {1430, "chebstortion", "output depends on uninitialised state", true, false},
        {1197, "mbeq", "output depends on uninitialised state", true, false},
        {1193, "pitchScale", "activate computes from uninitialised state", true, false},
        {1194, "pitchScaleHQ", "activate computes from uninitialised state", true, false},
        {1058, "fbdelay_0.01s", "connect_port writes past its port array", false, true},
        {1059, "fbdelay_0.1s", "connect_port writes past its port array", false, true},
        {1060, "fbdelay_1s", "connect_port writes past its port array", false, true},
        {1061, "fbdelay_5s", "connect_port writes past its port array", false, true},
        {1062, "fbdelay_60s", "connect_port writes past its port array", false, true},
        {1200, "hermesFilter", "instantiate writes past a 12-byte block", false, true},
        {1433, "amPitchshift", "activate keeps the state of earlier runs", false, false, true},
    };
    return table;
}

const KnownFault* knownFault(const LADSPA_Descriptor& d) {
    for (const KnownFault& f : knownFaults()) {
        if (f.ladspaId == d.UniqueID && d.Label != nullptr && std::strcmp(f.label, d.Label) == 0)
            return &f;
    }
    return nullptr;
}

// What the host sets in run `run` (one run per block size): 0.3 and 0.7
// alternately, inside every parameter's range and off most defaults; but
// parameter k is left alone in run k % 4, so that every parameter also
// reaches the plug-in once as its default.
std::vector<std::optional<float>> hostValues(const ExpectedView& view, size_t run) {
    std::vector<std::optional<float>> values(view.parameters.size());
    for (size_t k = 0; k < values.size(); ++k) {
        if (k % 4 != run % 4) values[k] = k % 2 == 0 ? 0.3f : 0.7f;
    }
    return values;
}

std::string describe(const LADSPA_Descriptor& d, size_t index) {
    std::ostringstream s;
    s << (d.Label != nullptr ? d.Label : "(no label)") << " (id " << d.UniqueID << ", index "
      << index << ")";
    return s.str();
}

bool allFinite(const Signal& s) {
    for (const auto& channel : s) {
        for (float x : channel) {
            if (!std::isfinite(x)) return false;
        }
    }
    return true;
}

// Leaves freed heap blocks of many sizes filled with `pattern`, so that a
// plug-in reading memory it never wrote sees different values in two runs.
void dirtyHeap(unsigned char pattern) {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    for (size_t size = 16; size <= 65536; size *= 2) {
        for (int copy = 0; copy < 4; ++copy) {
            blocks.emplace_back(new unsigned char[size]);
            std::memset(blocks.back().get(), pattern, size);
        }
    }
}

using HostValues = std::vector<std::optional<float>>;

// Hosts set parameters after the first mains-on (a new plug-in) or before it
// (a session restored); a LADSPA host writes the latter before activate.
enum class When { BeforeMainsOn, AfterMainsOn };

// A latency output's value as a LADSPA host takes it: its whole part,
// nothing negative.
int32_t wholeLatency(float latency) {
    return latency > 0.0f ? static_cast<int32_t>(latency) : 0;
}

// What the direct host renders with its values set before the mains-on, as a
// LADSPA host sets them, or after it (the first block then settles them as
// the bridge does). `latency`, when given, receives the latency output's
// whole part after the mains-on and after the last block.
struct DirectLatency {
    int32_t atMainsOn = 0;
    int32_t afterBlocks = 0;
};
Signal runDirect(const LADSPA_Descriptor& d, const ExpectedView& view, const HostValues& values,
                 const Signal& input, size_t blockSize, When when, uint32_t rate = kInstanceRate,
                 DirectLatency* latency = nullptr) {
    kbridgecheck::DirectEffect fx(d, view);
    const auto setValues = [&] {
        for (size_t k = 0; k < values.size(); ++k) {
            if (values[k]) fx.setControl(k, view.parameters[k].delivered(*values[k], rate));
        }
    };
    if (when == When::BeforeMainsOn) setValues();
    EXPECT_TRUE(fx.mainsOn(rate)) << "instantiate failed";
    if (when == When::AfterMainsOn) setValues();
    const auto latencyNow = [&] {
        return wholeLatency(fx.controlOutput(static_cast<size_t>(view.latencyOutput)));
    };
    if (latency != nullptr && view.latencyOutput >= 0) latency->atMainsOn = latencyNow();
    Signal rendered = kvsthost::renderBlocks(
        [&](float** in, float** out, uint32_t n) { fx.process(in, out, n); }, input,
        view.audioOutputs.size(), kFrames, blockSize);
    if (latency != nullptr && view.latencyOutput >= 0) latency->afterBlocks = latencyNow();
    return rendered;
}

// A copy of bridgeplug presenting descriptor `index` of `library`.
std::string installWrapper(WrapperDir& dir, const std::string& library, size_t index) {
    return dir.install("wrapper", kbridgetest::wrapperConfig(library, static_cast<long>(index)));
}

std::unique_ptr<Effect> createBridged(const std::shared_ptr<Library>& library, Host& host) {
    std::string why;
    auto fx = Effect::create(library, host, &why);
    EXPECT_TRUE(fx) << why;
    return fx;
}

void setAll(Effect& fx, const HostValues& values) {
    for (size_t k = 0; k < values.size(); ++k) {
        if (values[k]) fx.setParameter(static_cast<int32_t>(k), *values[k]);
    }
}

Signal render(Effect& fx, const ExpectedView& view, const Signal& input, size_t blockSize) {
    return kvsthost::renderBlocks(
        [&](float** in, float** o, uint32_t n) { fx.process(in, o, static_cast<int32_t>(n)); },
        input, view.audioOutputs.size(), kFrames, blockSize);
}

struct Bridged {
    Signal out;
    // What the record holds when the mains-on returns, and once the host has
    // switched off after the blocks.
    int32_t latencyAtMainsOn = 0;
    int32_t latency = 0;
    // Whether the host heard of the latency at mains-on (opcode 13 within it).
    bool toldAtMainsOn = false;
};

Bridged runBridged(const std::shared_ptr<Library>& library, Host& host, const ExpectedView& view,
                   const HostValues& values, const Signal& input, size_t blockSize, When when) {
    Bridged result;
    auto fx = createBridged(library, host);
    if (!fx) return result;
    fx->open();
    fx->setSampleRate(kHostRate);
    fx->setBlockSize(static_cast<int32_t>(blockSize));
    if (when == When::BeforeMainsOn) setAll(*fx, values);
    const size_t tellsBefore = host.calls(13).size();
    fx->mainsOn();
    result.latencyAtMainsOn = fx->initialDelay();
    result.toldAtMainsOn = host.calls(13).size() > tellsBefore;
    fx->startProcess();
    if (when == When::AfterMainsOn) setAll(*fx, values);
    result.out = render(*fx, view, input, blockSize);
    fx->stopProcess();
    fx->mainsOff();
    result.latency = fx->initialDelay();
    fx->close();
    return result;
}

// A host that runs at 44100, then switches off, moves to 96000 and on again.
Signal runAfterRateChange(const std::shared_ptr<Library>& library, Host& host,
                          const ExpectedView& view, const HostValues& values, const Signal& input,
                          size_t blockSize) {
    auto fx = createBridged(library, host);
    if (!fx) return {};
    fx->open();
    fx->setSampleRate(44100.0f);
    fx->setBlockSize(static_cast<int32_t>(blockSize));
    setAll(*fx, values);
    fx->mainsOn();
    render(*fx, view, input, blockSize);
    fx->mainsOff();
    fx->setSampleRate(96000.0f);
    fx->mainsOn();
    Signal out = render(*fx, view, input, blockSize);
    fx->mainsOff();
    fx->close();
    return out;
}

void expectIdentity(Effect& fx, const ExpectedView& v) {
    EXPECT_EQ(fx.getEffectName().text, v.effectNameText());
    EXPECT_EQ(fx.getVendorString().text, kbridgecheck::cutToField(v.vendor, 64));
    EXPECT_EQ(fx.getProductString().text, kbridgecheck::cutToField(v.product, 64));

    ASSERT_EQ(fx.numInputs(), static_cast<int32_t>(v.audioInputs.size()));
    ASSERT_EQ(fx.numOutputs(), static_cast<int32_t>(v.audioOutputs.size()));
    for (size_t k = 0; k < v.inputLabels.size(); ++k) {
        EXPECT_EQ(fx.inputProperties(static_cast<int32_t>(k)).label,
                  kbridgecheck::cutToField(v.inputLabels[k], 64))
            << "input " << k;
    }
    for (size_t k = 0; k < v.outputLabels.size(); ++k) {
        EXPECT_EQ(fx.outputProperties(static_cast<int32_t>(k)).label,
                  kbridgecheck::cutToField(v.outputLabels[k], 64))
            << "output " << k;
    }

    ASSERT_EQ(fx.numParams(), static_cast<int32_t>(v.parameters.size()));
    for (size_t k = 0; k < v.parameters.size(); ++k) {
        const ExpectedParameter& p = v.parameters[k];
        const auto index = static_cast<int32_t>(k);
        EXPECT_EQ(fx.getParameterName(index).text, kbridgecheck::cutToField(p.name, 32))
            << "parameter " << k;
        // The host reads a default off the range as the nearest end of it.
        const float shown = !(p.defaultNormalized >= 0.0f) ? 0.0f
                            : p.defaultNormalized > 1.0f   ? 1.0f
                                                           : p.defaultNormalized;
        EXPECT_TRUE(SameFloat(fx.getParameter(index), shown))
            << "default of parameter " << k << " \"" << p.name << "\"";
        // An untouched continuous parameter gives the port ladspa.h's default.
        if (p.kind == kbridgecheck::ParamKind::Float && !p.fixedDefault &&
            p.from01(p.defaultNormalized) != p.portDefault) {
            std::cout << "[   NOTE   ] parameter " << k << " \"" << p.name
                      << "\": no normalised value maps to its default " << p.portDefault << "\n";
        }
    }

    const int32_t id = fx.uniqueId();
    EXPECT_NE(id, 0);
    EXPECT_NE(id, kFrameworkDefaultId);
    const auto hash = static_cast<int32_t>(v.idHash);
    if (hash != 0 && hash != kFrameworkDefaultId) {
        EXPECT_EQ(id, hash) << "unique id";
    }
}

void checkIdentity(const std::string& path, size_t index, const LADSPA_Descriptor& d) {
    const ExpectedView view = kbridgecheck::expectedView(d);
    WrapperDir dir;
    Host host;
    std::string error;
    auto library = Library::load(installWrapper(dir, path, index), error);
    ASSERT_TRUE(library) << error;
    auto fx = createBridged(library, host);
    ASSERT_TRUE(fx);
    fx->open();
    expectIdentity(*fx, view);
}

void checkAudio(const std::string& path, size_t index, const LADSPA_Descriptor& d) {
    const KnownFault* fault = knownFault(d);
    if (fault != nullptr && fault->crashesUnderAsan && kAddressSanitizer) {
        std::cout << "[   NOTE   ] " << describe(d, index) << ": " << fault->fault
                  << ", audio not compared under AddressSanitizer\n";
        return;
    }
    const ExpectedView view = kbridgecheck::expectedView(d);
    WrapperDir dir;
    Host host;
    std::string error;
    auto library = Library::load(installWrapper(dir, path, index), error);
    ASSERT_TRUE(library) << error;

    const Signal input = kbridgecheck::testSignal(view.audioInputs.size(), kFrames);
    // Two direct runs per block size, on differently dirtied heaps; if any
    // pair differs, the plug-in is not deterministic (a noise source, or
    // state left uninitialised) and only shape and finiteness are checked.
    std::vector<Signal> direct;
    bool deterministic = true;
    bool finite = true;
    const auto whenIn = [](size_t b) { return b % 2 == 0 ? When::BeforeMainsOn : When::AfterMainsOn; };
    // Then every parameter untouched, and last the values of the first run
    // at 96000 on a fresh instance.
    constexpr size_t kUntouchedRun = std::size(kBlockSizes);
    constexpr size_t kRateRun = kUntouchedRun + 1;
    constexpr size_t kOddBlock = 333;
    const HostValues untouched(view.parameters.size());
    std::vector<DirectLatency> latency(kRateRun + 1);
    const auto directRun = [&](size_t b) {
        if (b == kRateRun)
            return runDirect(d, view, hostValues(view, 0), input, kOddBlock, When::BeforeMainsOn,
                             96000);
        if (b == kUntouchedRun)
            return runDirect(d, view, untouched, input, kOddBlock, When::BeforeMainsOn,
                             kInstanceRate, &latency[b]);
        return runDirect(d, view, hostValues(view, b), input, kBlockSizes[b], whenIn(b),
                         kInstanceRate, &latency[b]);
    };
    for (size_t b = 0; b <= kRateRun; ++b) {
        dirtyHeap(0x55);
        direct.push_back(directRun(b));
        dirtyHeap(0xAA);
        const Signal again = directRun(b);
        deterministic = deterministic && sameSignal(again, direct.back());
        finite = finite && allFinite(direct.back()) && allFinite(again);
    }
    if (fault != nullptr && fault->unreliableOutput) {
        deterministic = false;
        std::cout << "[   NOTE   ] " << describe(d, index) << ": " << fault->fault
                  << ", compared for length only\n";
    } else if (!deterministic) {
        std::cout << "[   NOTE   ] " << describe(d, index)
                  << ": two direct runs differ, compared for length and finiteness only\n";
    }
    const auto compare = [&](const Signal& bridged, const Signal& want) {
        ASSERT_EQ(bridged.size(), view.audioOutputs.size());
        if (deterministic) {
            EXPECT_TRUE(sameSignal(bridged, want));
            return;
        }
        for (size_t c = 0; c < bridged.size(); ++c) {
            EXPECT_EQ(bridged[c].size(), kFrames) << "output " << c;
        }
        if (finite && !(fault != nullptr && fault->unreliableOutput)) {
            EXPECT_TRUE(allFinite(bridged)) << "non-finite output through the bridge";
        }
    };
    for (size_t b = 0; b < std::size(kBlockSizes); ++b) {
        SCOPED_TRACE("block size " + std::to_string(kBlockSizes[b]) +
                     (whenIn(b) == When::BeforeMainsOn ? ", values set before mains-on"
                                                       : ", values set after mains-on"));
        const HostValues values = hostValues(view, b);
        const Bridged bridged =
            runBridged(library, host, view, values, input, kBlockSizes[b], whenIn(b));
        compare(bridged.out, direct[b]);
        // Values set after the mains-on sound as a LADSPA host's set before
        // activate.
        if (whenIn(b) == When::AfterMainsOn && deterministic &&
            !(fault != nullptr && fault->keepsRunsAcrossActivate)) {
            EXPECT_TRUE(sameSignal(bridged.out, runDirect(d, view, values, input, kBlockSizes[b],
                                                          When::BeforeMainsOn)))
                << "against values set before activate";
        }
        if (view.latencyOutput >= 0 && deterministic) {
            // Set after the mains-on, values reach the latency only with the
            // first block.
            if (whenIn(b) == When::BeforeMainsOn) {
                EXPECT_EQ(bridged.latencyAtMainsOn, latency[b].atMainsOn)
                    << "initial delay when the mains-on returns";
            }
            EXPECT_EQ(bridged.latency, latency[b].afterBlocks) << "initial delay after the blocks";
        }
    }
    {
        SCOPED_TRACE("every parameter untouched");
        const Bridged bridged =
            runBridged(library, host, view, untouched, input, kOddBlock, When::BeforeMainsOn);
        compare(bridged.out, direct[kUntouchedRun]);
        if (view.latencyOutput >= 0 && deterministic) {
            EXPECT_EQ(bridged.latencyAtMainsOn, latency[kUntouchedRun].atMainsOn)
                << "initial delay when the mains-on returns";
            EXPECT_EQ(bridged.toldAtMainsOn, latency[kUntouchedRun].atMainsOn != 0)
                << "host told of the latency within the mains-on";
        }
    }
    {
        SCOPED_TRACE("44100, off, 96000, on");
        compare(runAfterRateChange(library, host, view, hostValues(view, 0), input, kOddBlock),
                direct[kRateRun]);
    }
}

// One case per package; each walks every descriptor of every library the
// package installs.
class BridgeE2e : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!kbridgecheck::packageLibraries(GetParam(), libraries_) || libraries_.empty())
            GTEST_SKIP() << "package " << GetParam() << " is not installed";
    }

    template <class Check>
    void forEachDescriptor(Check check) {
        for (const std::string& path : libraries_) {
            // Kept loaded, so that the leak checker sees what plug-ins keep.
            LadspaModule module(path, true);
            ASSERT_TRUE(module.ok()) << module.error();
            EXPECT_FALSE(module.descriptors().empty()) << path;
            for (size_t i = 0; i < module.descriptors().size(); ++i) {
                const LADSPA_Descriptor& d = *module.descriptors()[i];
                SCOPED_TRACE(path + ": " + describe(d, i));
                check(path, i, d);
            }
        }
    }

    std::vector<std::string> libraries_;
};

TEST_P(BridgeE2e, HostSeesTheDescriptor) { forEachDescriptor(checkIdentity); }

TEST_P(BridgeE2e, AudioMatchesDirectDrive) { forEachDescriptor(checkAudio); }

INSTANTIATE_TEST_SUITE_P(Packages, BridgeE2e, ::testing::ValuesIn(bridge_e2e::testedPackages()),
                         [](const ::testing::TestParamInfo<std::string>& package) {
                             std::string name = package.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Hosts keep plug-ins apart by their unique id; every wrapper needs its own.
TEST(BridgeE2eIds, NoTwoDescriptorsShareAnId) {
    WrapperDir dir;
    std::string plugin;
    std::shared_ptr<Library> library;
    Host host;
    std::map<int32_t, std::vector<std::string>> owners;
    size_t count = 0;
    std::vector<std::string> libraries;
    for (const std::string& package : bridge_e2e::testedPackages()) {
        std::vector<std::string> paths;
        if (!kbridgecheck::packageLibraries(package, paths))
            std::cout << "[   NOTE   ] package " << package << " is not installed\n";
        libraries.insert(libraries.end(), paths.begin(), paths.end());
    }
    for (const std::string& path : libraries) {
        LadspaModule module(path, true);
        ASSERT_TRUE(module.ok()) << module.error();
        for (size_t i = 0; i < module.descriptors().size(); ++i) {
            // The .cfg is read when the plug-in is created, so one copy serves all.
            if (!library) {
                plugin = installWrapper(dir, path, i);
                std::string error;
                library = Library::load(plugin, error);
                ASSERT_TRUE(library) << error;
            }
            kbridgetest::writeFile(WrapperDir::configPathOf(plugin),
                                   kbridgetest::wrapperConfig(path, static_cast<long>(i)));
            auto fx = createBridged(library, host);
            ASSERT_TRUE(fx);
            ASSERT_EQ(fx->getEffectName().text,
                      kbridgecheck::expectedView(*module.descriptors()[i]).effectNameText())
                << path << " index " << i << " was not loaded";
            owners[fx->uniqueId()].push_back(path + ": " + describe(*module.descriptors()[i], i));
            ++count;
        }
    }
    std::cout << "[   NOTE   ] " << count << " descriptors, " << owners.size()
              << " distinct ids\n";
    for (const auto& [id, names] : owners) {
        if (names.size() < 2) continue;
        std::string all;
        for (const std::string& n : names) all += "\n  " + n;
        ADD_FAILURE() << "id 0x" << std::hex << id << " is shared by" << all;
    }
}

}  // namespace
