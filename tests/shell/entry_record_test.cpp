// What VSTPluginMain hands to the host, and when it hands nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "probe_session.h"

namespace {

using shelltest::ProbeSession;
namespace off = kvsthost::offset;

// Reads the record returned by the plug-in's entry point field by field, then makes creation fail
// at different steps to see which cleanup hooks run. Plug-in behaviour comes from a probe::Config,
// which ProbeSession takes as an argument and which the null-callback test places in the global
// kshell_probe by hand. The last two tests cover parameter lists that are empty or contain a null
// entry. Hook sequences are compared in order, so they also fix the order of construction and
// teardown.
struct RecordCase {
    const char* what;
    probe::Config config;
    int32_t numParams, numPrograms, numInputs, numOutputs, initialDelay, uniqueId, version;
};

probe::Config identity() {
    probe::Config c;
    c.setIdentity = true;
    c.numInputs = 2;
    c.numOutputs = 3;
    c.initialDelay = 64;
    c.uniqueId = 0x12345678;
    // The record holds the version as a signed 32-bit field, so all ones is read back as -1.
    c.vendorVersion = 0xFFFFFFFFu;
    c.parameterCount = 5;
    c.programCount = 2;
    return c;
}

TEST(EntryRecord, RecordRightAfterEntry) {
    const RecordCase cases[] = {
        {"defaults untouched", probe::Config{}, 8, 0, 0, 0, 0, 0x4B5F0000, 0},
        {"set by the plug-in", identity(), 5, 2, 2, 3, 64, 0x12345678, -1},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSession s(c.config);
        ASSERT_TRUE(s.effect);
        const kvsthost::Effect& fx = *s.effect;
        // The magic number 0x56737450 as it lies in memory on a little-endian machine, lowest byte
        // first.
        const unsigned char magicBytes[] = {0x50, 0x74, 0x73, 0x56};
        EXPECT_EQ(0, std::memcmp(fx.bytes(), magicBytes, 4));
        EXPECT_EQ(0, fx.read<int32_t>(4));  // alignment gap
        EXPECT_NE(nullptr, fx.read<void*>(off::kDispatcher));
        // The accumulating entry stays null, so a host has to use one of the replacing entries
        // checked further down.
        EXPECT_EQ(nullptr, fx.read<void*>(off::kProcessAccumulating));
        EXPECT_NE(nullptr, fx.read<void*>(off::kSetParameter));
        EXPECT_NE(nullptr, fx.read<void*>(off::kGetParameter));
        EXPECT_EQ(c.numPrograms, fx.read<int32_t>(off::kNumPrograms));
        EXPECT_EQ(c.numParams, fx.read<int32_t>(off::kNumParams));
        EXPECT_EQ(c.numInputs, fx.read<int32_t>(off::kNumInputs));
        EXPECT_EQ(c.numOutputs, fx.read<int32_t>(off::kNumOutputs));
        // Bit 4 alone, 1 << 4, although both replacing pointers are filled in.
        EXPECT_EQ(16, fx.read<int32_t>(off::kFlags));
        // Padding after the 32-bit flags: the pointer-sized field that follows starts at 64. It
        // must be zero like the reserved fields.
        EXPECT_EQ(0, fx.read<int32_t>(60));
        EXPECT_EQ(0, fx.read<intptr_t>(off::kReserved1));
        EXPECT_EQ(0, fx.read<intptr_t>(off::kReserved2));
        EXPECT_EQ(c.initialDelay, fx.read<int32_t>(off::kInitialDelay));
        EXPECT_EQ(0, fx.read<int32_t>(off::kRealQualities));
        EXPECT_EQ(0, fx.read<int32_t>(off::kOffQualities));
        EXPECT_EQ(0u, fx.read<uint32_t>(off::kIoRatio));
        EXPECT_NE(nullptr, fx.read<void*>(off::kObject));
        EXPECT_EQ(nullptr, fx.read<void*>(off::kUser));
        EXPECT_EQ(c.uniqueId, fx.read<int32_t>(off::kUniqueId));
        EXPECT_EQ(c.version, fx.read<int32_t>(off::kVersion));
        EXPECT_NE(nullptr, fx.read<void*>(off::kProcessReplacing));
        EXPECT_NE(nullptr, fx.read<void*>(off::kProcessDoubleReplacing));
        for (size_t i = off::kFuture; i < off::kRecordSize; ++i) EXPECT_EQ(0, fx.bytes()[i]) << i;

        // One version query without a record, before anything else.
        const auto calls = s.host.calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(kvsthost::master::kVersion, calls[0].opcode);
        EXPECT_EQ(nullptr, calls[0].effect);
        EXPECT_EQ(0, calls[0].index);
        EXPECT_EQ(0, calls[0].value);
        EXPECT_TRUE(calls[0].pointerNull);
        EXPECT_EQ(0.0f, calls[0].option);

        // on_plugin_create ran once, before the host callback was stored.
        ASSERT_EQ(std::vector<int32_t>{probe::kCreate}, s.recorder.hooks());
        EXPECT_FALSE(s.recorder.calls[0].state.audioMasterSet);
    }
}

// Defaults are readable before a host has set anything. They are scaled to 0..1: 2.5 / 10 and 1 /
// 4 both give 0.25, and text 1 of three gives 1 / 2 = 0.5. Quarters and halves are exact in a
// float, so the comparison needs no tolerance.
TEST(EntryRecord, GetParameterBeforeAnySetReturnsNormalisedDefaults) {
    ProbeSession s;
    ASSERT_TRUE(s.effect);
    // Float 2.5 of 0..10, int 1 of 0..4, text 1 of three.
    const float expected[8] = {0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(expected[i], s.effect->getParameter(i)) << i;
}

// Hooks expected when creation fails after on_plugin_create: the object is torn down as on close,
// but without a state change, and each parameter is deleted once.
std::vector<int32_t> createdThenRefused(int32_t parameterCount) {
    std::vector<int32_t> hooks = {probe::kCreate, probe::kDestroy, probe::kDestructor};
    hooks.insert(hooks.end(), size_t(parameterCount), probe::kParameterDeleted);
    return hooks;
}

// Null from VSTPluginMain, with every hook that ran and nothing left behind
// (the address-sanitizer build checks for leaks).
TEST(EntryRecord, RefusedCreation) {
    struct Case {
        const char* what;
        intptr_t hostVersion;
        bool failFactory, failConstruction;
        // failArray is the number of the array allocation that fails, counted from 1, with 0 for
        // none.
        int32_t failArray, parameterCount;
        std::vector<int32_t> hooks;
    };
    // The later the failure, the more there is to undo: nothing after a version of 0 or a failed
    // object allocation, the destructor alone after a failed construction, and the full teardown
    // once the plug-in was created. With 8 parameters the map is the second array; with 1000 the
    // change bits come in between and the map becomes the third.
    const Case cases[] = {
        {"host answers 0 to the version query", 0, false, false, 0, 8, {}},
        {"object allocation fails", 2400, true, false, 0, 8, {}},
        {"constructor allocation fails", 2400, false, true, 0, 8, {probe::kDestructor}},
        {"value array fails", 2400, false, false, 1, 8, createdThenRefused(8)},
        {"parameter map fails", 2400, false, false, 2, 8, createdThenRefused(8)},
        // Above 64 parameters the change bits are an array of their own.
        {"change bits fail, 1000 parameters", 2400, false, false, 2, 1000,
         createdThenRefused(1000)},
        {"parameter map fails, 1000 parameters", 2400, false, false, 3, 1000,
         createdThenRefused(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe::Config config;
        config.failFactory = c.failFactory;
        config.failConstruction = c.failConstruction;
        config.failArrayAllocation = c.failArray;
        config.parameterCount = c.parameterCount;
        ProbeSession s(config, c.hostVersion);
        EXPECT_FALSE(s.effect);
        EXPECT_EQ(c.hooks, s.recorder.hooks());
        // Refused or not, the host has been asked for its version once and for nothing else.
        EXPECT_EQ(1u, s.host.callCount());
    }
}

TEST(EntryRecord, NullHostCallbackGetsNothing) {
    shelltest::Recorder recorder;
    probe::Config config;
    config.onCall = &shelltest::Recorder::onCall;
    config.context = &recorder;
    // The entry point is called directly here, without a ProbeSession, so the test has to install
    // the config itself.
    kshell_probe = config;
    EXPECT_EQ(nullptr, shelltest::probeLibrary()->entry()(nullptr));
    EXPECT_TRUE(recorder.calls.empty());
    // Resets the global, which otherwise would keep a pointer to the local recorder after the test
    // returns.
    kshell_probe = probe::Config{};
}

TEST(EntryRecord, NoParameters) {
    probe::Config config;
    config.parameterCount = 0;
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);
    EXPECT_EQ(0, s.effect->numParams());
    s.recorder.clear();
    s.block();
    // Index 0 is already past the end of an empty list. The value is dropped: it reads back as 0
    // and the second block runs the process hook with no delivery before it.
    s.effect->setParameter(0, 0.5f);
    EXPECT_EQ(0.0f, s.effect->getParameter(0));
    s.block();
    EXPECT_EQ((std::vector<int32_t>{probe::kProcessBlock, probe::kProcessBlock}),
              s.recorder.hooks());
}

// A null entry in the parameter list is skipped everywhere, deletion included.
TEST(EntryRecord, NullParameterEntry) {
    probe::Config config;
    config.nullParameterAt = 2;
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);
    // The null entry keeps its slot in the count, so the parameters after it keep their indexes.
    EXPECT_EQ(8, s.effect->numParams());
    EXPECT_EQ(0.0f, s.effect->getParameter(2));
    EXPECT_EQ("", s.effect->getParameterName(2).text);
    EXPECT_EQ("", s.effect->getParameterDisplay(2).text);
    EXPECT_EQ(0, s.effect->dispatch(kvsthost::eff::kCanBeAutomated, 2));
    s.recorder.clear();
    // The first block delivers every existing parameter without a set request, which makes the
    // skipped index 2 visible as a gap.
    s.block();
    std::vector<int32_t> delivered;
    for (const auto& d : s.recorder.deliveries()) delivered.push_back(d.first);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7}), delivered);

    s.recorder.clear();
    s.effect->close();
    std::vector<int32_t> deleted;
    for (const auto& c : s.recorder.of(probe::kParameterDeleted)) deleted.push_back(c.index);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7}), deleted);
}

}  // namespace
