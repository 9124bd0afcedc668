// Every dispatcher opcode as a host sends it: results, hooks with the members
// stored before them, host detection and the bounds of every text written.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "probe_session.h"

namespace {

using shelltest::ProbeSession;
namespace eff = kvsthost::eff;
using probe::kStateChange;

using HookList = std::vector<std::pair<int32_t, int32_t>>;  // (hook, index or code)

// Reduces the recorded calls to pairs that can be compared as a list, so a missing, extra or
// reordered hook fails alike. For a state change the second number is its code.
HookList hooksOf(const shelltest::Recorder& r) {
    HookList out;
    for (const probe::Call& c : r.calls) out.emplace_back(c.hook, c.index);
    return out;
}

// One request with everything it may cause: the result, the exact hooks in order and the number of
// calls back to the host. The optional check looks at the state as recorded inside each hook.
struct Step {
    const char* what;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float option;
    intptr_t result;
    HookList hooks;
    size_t hostCalls;
    std::function<void(const std::vector<probe::Call>&)> check;
};

// One object through a whole life, request by request: the state-change codes
// come in the order of the requests, each after its member was stored.
TEST(Dispatcher, OpcodeTable) {
    probe::Config config;
    config.setIdentity = true;
    // With all 32 bits set, a result widened with its sign would come back as -1 instead of
    // 0xFFFFFFFF.
    config.vendorVersion = 0xFFFFFFFFu;
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);
    // Drops whatever creating the object recorded, so that the steps start from nothing.
    s.recorder.clear();
    s.host.clearCalls();

    // The steps depend on one another, so moving one changes what later ones expect: setting
    // program 3 twice calls the hook only once. Block size and program use the low 32 bits, so (1
    // << 32) + 256 means 256, but the mains switch looks at the whole value, so 1 << 40 turns it
    // on. The 17 host calls of open are 14 capability questions and three about the host's
    // identity.
    const Step steps[] = {
        {"open", eff::kOpen, 0, 0, 0.0f, 0, {{kStateChange, 1}}, 17,
         [](auto& c) { EXPECT_TRUE(c[0].state.isOpen); }},
        {"sample rate", eff::kSetSampleRate, 0, 0, 44100.0f, 0, {{kStateChange, 3}}, 0,
         [](auto& c) { EXPECT_EQ(44100.0f, c[0].state.sampleRate); }},
        {"block size", eff::kSetBlockSize, 0, 512, 0.0f, 0, {{kStateChange, 4}}, 0,
         [](auto& c) { EXPECT_EQ(512, c[0].state.blockSize); }},
        {"block size, low 32 bits", eff::kSetBlockSize, 0, (intptr_t(1) << 32) + 256, 0.0f, 0,
         {{kStateChange, 4}}, 0, [](auto& c) { EXPECT_EQ(256, c[0].state.blockSize); }},
        {"first mains on", eff::kMainsChanged, 0, 1, 0.0f, 0,
         {{kStateChange, 7}, {kStateChange, 6}}, 0,
         [](auto& c) {
             // Code 7 comes before the members change, so its hook still sees a suspended object;
             // code 6 follows once they are stored. Later mains-ons send code 6 alone.
             EXPECT_FALSE(c[0].state.resumedOnce);
             EXPECT_TRUE(c[0].state.isSuspended);
             EXPECT_TRUE(c[1].state.resumedOnce);
             EXPECT_FALSE(c[1].state.isSuspended);
         }},
        {"mains on again", eff::kMainsChanged, 0, 1, 0.0f, 0, {{kStateChange, 6}}, 0, nullptr},
        {"mains off", eff::kMainsChanged, 0, 0, 0.0f, 0, {{kStateChange, 5}}, 0,
         [](auto& c) { EXPECT_TRUE(c[0].state.isSuspended); }},
        {"mains on, high bits only", eff::kMainsChanged, 0, intptr_t(1) << 40, 0.0f, 0,
         {{kStateChange, 6}}, 0, [](auto& c) { EXPECT_FALSE(c[0].state.isSuspended); }},
        {"start process", eff::kStartProcess, 0, 0, 0.0f, 0, {{kStateChange, 8}}, 0,
         [](auto& c) { EXPECT_TRUE(c[0].state.isProcessing); }},
        {"stop process", eff::kStopProcess, 0, 0, 0.0f, 0, {{kStateChange, 9}}, 0,
         [](auto& c) { EXPECT_FALSE(c[0].state.isProcessing); }},
        {"bypass on", eff::kSetBypass, 0, 1, 0.0f, 0, {{kStateChange, 10}}, 0, nullptr},
        {"bypass off", eff::kSetBypass, 0, 0, 0.0f, 0, {{kStateChange, 11}}, 0, nullptr},
        {"set program 3", eff::kSetProgram, 0, 3, 0.0f, 0, {{probe::kProgramChange, 3}}, 0,
         [](auto& c) { EXPECT_EQ(3u, c[0].state.currentProgram); }},
        {"set program 3 again", eff::kSetProgram, 0, 3, 0.0f, 0, {}, 0, nullptr},
        {"get program", eff::kGetProgram, 0, 0, 0.0f, 3, {}, 0, nullptr},
        {"set program, low 32 bits", eff::kSetProgram, 0, (intptr_t(1) << 32) + 0xFFFFFFFF, 0.0f,
         0, {{probe::kProgramChange, -1}}, 0, nullptr},
        {"get program, unsigned", eff::kGetProgram, 0, 0, 0.0f, 0xFFFFFFFF, {}, 0, nullptr},
        {"identify", eff::kIdentify, 0, 0, 0.0f, 0x4E764566, {}, 0, nullptr},
        {"process events", 25, 0, 0, 0.0f, 1, {}, 0, nullptr},
        {"category", eff::kGetPlugCategory, 0, 0, 0.0f, 1, {}, 0, nullptr},
        {"vendor version, unsigned", eff::kGetVendorVersion, 0, 0, 0.0f, 0xFFFFFFFF, {}, 0,
         nullptr},
        {"tail size", eff::kGetTailSize, 0, 0, 0.0f, 0, {}, 0, nullptr},
        {"vst version", eff::kGetVstVersion, 0, 0, 0.0f, 2, {}, 0, nullptr},
        {"automatable", eff::kCanBeAutomated, 0, 0, 0.0f, 1, {}, 0, nullptr},
        {"automatable, other bits set", eff::kCanBeAutomated, probe::kAutomatableParameter, 0,
         0.0f, 1, {}, 0, nullptr},
        {"not automatable, other bits set", eff::kCanBeAutomated, probe::kFixedParameter, 0, 0.0f,
         0, {}, 0, nullptr},
        {"automatable, index past the end", eff::kCanBeAutomated, 8, 0, 0.0f, 0, {}, 0, nullptr},
        {"automatable, negative index", eff::kCanBeAutomated, -1, 0, 0.0f, 0, {}, 0, nullptr},
        {"automatable, INT_MAX", eff::kCanBeAutomated, INT_MAX, 0, 0.0f, 0, {}, 0, nullptr},
        {"open again", eff::kOpen, 0, 0, 0.0f, 0, {{kStateChange, 1}}, 17, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both logs are cleared for each step, so the counts below belong to this request only.
        s.recorder.clear();
        s.host.clearCalls();
        EXPECT_EQ(step.result,
                  s.effect->dispatch(step.opcode, step.index, step.value, nullptr, step.option));
        EXPECT_EQ(step.hooks, hooksOf(s.recorder));
        EXPECT_EQ(step.hostCalls, s.host.callCount());
        // The checks index the calls directly, so they run only when the number of hooks is right;
        // a wrong number has already failed above.
        if (step.check && s.recorder.calls.size() == step.hooks.size()) {
            step.check(s.recorder.calls);
        }
    }

    // The rest of 0 to 72 and everything outside: 0, no hook, no host call,
    // and the pointer argument untouched.
    std::vector<int32_t> unhandled = {9, 23, 24, 27, 28, 46, 50, -1, 73, 1000, INT_MIN, INT_MAX};
    // The gaps between these ranges are opcodes that do answer, such as 25, which returns 1 in the
    // table above. An opcode that gains a handler has to leave this list.
    for (int32_t op = 13; op <= 21; ++op) unhandled.push_back(op);
    for (int32_t op = 30; op <= 32; ++op) unhandled.push_back(op);
    for (int32_t op = 36; op <= 43; ++op) unhandled.push_back(op);
    for (int32_t op = 53; op <= 55; ++op) unhandled.push_back(op);
    unhandled.push_back(57);
    for (int32_t op = 59; op <= 70; ++op) unhandled.push_back(op);
    for (int32_t op : unhandled) {
        SCOPED_TRACE(op);
        s.recorder.clear();
        s.host.clearCalls();
        // A filled buffer makes a stray write show, even one of a single zero byte. Index, value
        // and option are 1, so that a handler acting on them would have something to act on.
        std::vector<unsigned char> buffer(256, 0xA5);
        EXPECT_EQ(0, s.effect->dispatch(op, 1, 1, buffer.data(), 1.0f));
        EXPECT_TRUE(s.recorder.calls.empty());
        EXPECT_EQ(0u, s.host.callCount());
        EXPECT_EQ(std::vector<unsigned char>(256, 0xA5), buffer);
    }

    // Close: kStateClose with isOpen cleared, then destroy, then deletion of
    // the object and of each parameter in index order; the host is not called.
    s.recorder.clear();
    s.host.clearCalls();
    s.effect->close();
    HookList closing = {{kStateChange, 2}, {probe::kDestroy, 0}, {probe::kDestructor, 0}};
    // The session's effect has eight parameters, which is also why index 8 counts as past the end
    // in the steps above.
    for (int32_t i = 0; i < 8; ++i) closing.emplace_back(probe::kParameterDeleted, i);
    EXPECT_EQ(closing, hooksOf(s.recorder));
    // The recorder belongs to the session and not to the effect, so it can still be read after the
    // effect has been deleted.
    EXPECT_FALSE(s.recorder.calls[0].state.isOpen);
    EXPECT_EQ(0u, s.host.callCount());
}

// A configured tail of -1 is reported as 1, while the other values pass through unchanged, with -5
// keeping its sign in the wider result. The value is part of the configuration, so each case needs
// its own session.
TEST(Dispatcher, TailSize) {
    const std::pair<int32_t, intptr_t> cases[] = {{-1, 1}, {0, 0}, {7, 7}, {-5, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        probe::Config config;
        config.setIdentity = true;
        config.tailSize = c.first;
        ProbeSession s(config);
        ASSERT_TRUE(s.effect);
        EXPECT_EQ(c.second, s.effect->dispatch(eff::kGetTailSize));
    }
}

// The order matters twice: open asks in this order, and the position is the bit number in
// hostCanDo. "sendVstTimeInfo" at 2 gives 0x4 and "offline" at 8 gives 0x100, together the 0x104
// expected below; all 14 give 0x3FFF.
const char* const kCapabilities[14] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "reportConnectionChanges", "acceptIOChanges", "sizeWindow",
    "offline", "openFileSelector", "closeFileSelector", "startStopProcess", "shellCategory",
    "sendVstMidiEventFlagIsRealtime"};

// Opens a fresh object against a host with set answers, then checks both what was stored and the
// exact questions the host received.
TEST(Dispatcher, HostDetection) {
    struct Case {
        const char* what;
        std::function<intptr_t(const std::string&)> canDo;
        // The host's answers are pointer-sized and the stored members 32 bits wide, so some cases
        // put bits above the low 32 to show which part is used.
        intptr_t vendorVersion, version;
        uint32_t hostCanDo;
        int32_t hostVendorVersion, hostVstVersion;
    };
    auto only = [](std::vector<std::string> yes) {
        // The list is captured by value, because the returned function outlives this call's
        // parameter.
        return [yes](const std::string& t) -> intptr_t {
            for (const auto& y : yes) {
                if (y == t) return 1;
            }
            return 0;
        };
    };
    auto all = [](intptr_t answer) { return [answer](const std::string&) { return answer; }; };
    // A capability bit is set only when the low 32 bits of the answer are exactly 1, so -1 and 2
    // count as no and (1 << 32) + 1 as yes. The version is narrowed before it is tested for 0: 1
    // << 32 becomes 0 and is then stored as 1. The vendor version is narrowed too, but 0 stays 0
    // and a negative number keeps its sign.
    const Case cases[] = {
        {"time info and offline", only({"sendVstTimeInfo", "offline"}), 1000, 2400, 0x104, 1000,
         2400},
        {"every answer -1", all(-1), 0, 2400, 0, 0, 2400},
        {"every answer 2", all(2), 0, 2400, 0, 0, 2400},
        {"every answer 1", all(1), 0, 2400, 0x3FFF, 0, 2400},
        {"1 in the low 32 bits", all((intptr_t(1) << 32) + 1), 0, 2400, 0x3FFF, 0, 2400},
        {"version 0 read as 1", all(0), 7, 0, 0, 7, 1},
        {"version 0 in the low 32 bits", all(0), 7, intptr_t(1) << 32, 0, 7, 1},
        {"vendor version low 32 bits", all(0), (intptr_t(1) << 32) + 5, 2300, 0, 5, 2300},
        {"negative vendor version", all(0), -3, 2300, 0, -3, 2300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSession s;
        ASSERT_TRUE(s.effect);
        // The answers must be in place before open, since that is when the host is asked.
        s.host.setCanDo(c.canDo);
        s.host.setVendorVersion(c.vendorVersion);
        s.host.setVersion(c.version);
        s.host.clearCalls();
        s.recorder.clear();
        EXPECT_EQ(0, s.effect->open());

        ASSERT_EQ(1u, s.recorder.calls.size());
        // The state comes from the hook of open itself, so this also shows that detection is
        // complete before the hook runs.
        const probe::State& st = s.recorder.calls[0].state;
        EXPECT_EQ(c.hostCanDo, st.hostCanDo);
        EXPECT_EQ(0, st.hostId);
        EXPECT_EQ(c.hostVendorVersion, st.hostVendorVersion);
        EXPECT_EQ(c.hostVstVersion, st.hostVstVersion);

        // 14 capability texts in order, then product, vendor version, version.
        const auto calls = s.host.calls();
        ASSERT_EQ(17u, calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            // Positions 0 to 13 are the capability questions; 14, 15 and 16 are the product
            // string, the vendor version and the version.
            const int32_t expected = i < 14    ? kvsthost::master::kCanDo
                                     : i == 14 ? kvsthost::master::kGetProductString
                                     : i == 15 ? kvsthost::master::kGetVendorVersion
                                               : kvsthost::master::kVersion;
            EXPECT_EQ(expected, calls[i].opcode);
            EXPECT_EQ(s.effect->record(), calls[i].effect);
            EXPECT_EQ(0, calls[i].index);
            EXPECT_EQ(0, calls[i].value);
            EXPECT_EQ(0.0f, calls[i].option);
            // The capability questions pass their text and the product question passes a pointer
            // too; only the two version questions have none.
            EXPECT_EQ(i > 14, calls[i].pointerNull);
            if (i < 14) {
                EXPECT_EQ(kCapabilities[i], calls[i].text);
            }
        }
    }
}

// Only an exact match gives an id. Other case, a space before or after, a missing or an added
// letter all give 0, as do an empty string and one of 255 characters.
TEST(Dispatcher, HostIdByExactProductString) {
    const std::pair<std::string, int32_t> cases[] = {
        {"REAPER", 2}, {"energyXT", 3}, {"Live", 4}, {"Fruity Wrapper", 5}, {"Qtractor", 6},
        {"Carla", 7}, {"Bitwig Studio", 8}, {"Multi Host 4 Linux", 9},
        {"reaper", 0}, {"REAPER ", 0}, {"REAPERX", 0}, {" REAPER", 0}, {"REAPE", 0},
        {"Live!", 0}, {"", 0}, {"vsthost", 0}, {std::string(255, 'A'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ProbeSession s;
        ASSERT_TRUE(s.effect);
        // The name is set before open, which reads it once and stores the id that the hook then
        // shows.
        s.host.setProductString(c.first);
        s.recorder.clear();
        s.effect->open();
        ASSERT_EQ(1u, s.recorder.calls.size());
        EXPECT_EQ(c.second, s.recorder.calls[0].state.hostId);
    }
}

// Only the exact text "receiveVstTimeInfo" is answered with 1; a known text with one letter more,
// less or in another case gets 0. The object is not opened first, so the answers do not depend on
// open.
TEST(Dispatcher, CanDoAnswers) {
    const std::pair<const char*, intptr_t> cases[] = {
        {"receiveVstTimeInfo", 1}, {"bypass", 0}, {"offline", 0}, {"midiProgramNames", 0},
        {"Bypass", 0}, {"bypass ", 0}, {"bypas", 0}, {"receiveVstTimeInfoX", 0},
        {"sendVstEvents", 0}, {"", 0},
    };
    ProbeSession s;
    ASSERT_TRUE(s.effect);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, s.effect->canDo(c.first));
    }
    // Asking must leave the state alone. Only state changes are looked for here, so other hooks
    // are not ruled out.
    EXPECT_TRUE(s.recorder.of(probe::kStateChange).empty());
}

TEST(Dispatcher, PinProperties) {
    struct Case {
        const char* what;
        int32_t opcode, index;
        // Separates a plug-in that gives no label, passed on as a null pointer, from one that
        // gives an empty label. The first gets a default text, the second keeps its empty one.
        bool pluginLabel;
        std::string ioLabel;
        std::string label;
        int32_t flags;
    };
    const int32_t in = eff::kGetInputProperties, out = eff::kGetOutputProperties;
    // The default label ends in the low four bits of the index as a hexadecimal digit: 10 gives A,
    // 17 gives 1, 16 gives 0 again and -1 gives F. The flags are 3 for an even index and 1 for an
    // odd one, whoever supplies the label. A label is cut to 63 characters, which leaves room for
    // the terminator in its 64 bytes.
    const Case cases[] = {
        {"input 10", in, 10, false, "", "input A", 3},
        {"input 17", in, 17, false, "", "input 1", 1},
        {"input 16 repeats 0", in, 16, false, "", "input 0", 3},
        {"input 15", in, 15, false, "", "input F", 1},
        {"output 0", out, 0, false, "", "output 0", 3},
        {"output -1", out, -1, false, "", "output F", 1},
        {"plug-in label", in, 2, true, "Left", "Left", 3},
        {"empty plug-in label", in, 1, true, "", "", 1},
        {"label of 63", out, 3, true, std::string(63, 'L'), std::string(63, 'L'), 1},
        {"label of 100 cut to 63", out, 4, true, std::string(100, 'L'), std::string(63, 'L'), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe::Config config;
        // The pointer goes into the string of the case, which outlives the session made from it.
        config.ioLabel = c.pluginLabel ? c.ioLabel.c_str() : nullptr;
        ProbeSession s(config);
        ASSERT_TRUE(s.effect);
        s.recorder.clear();
        const kvsthost::PinResult pin = s.effect->pin(c.opcode, c.index);
        EXPECT_EQ(1, pin.result);
        EXPECT_EQ(c.label, pin.label);
        EXPECT_TRUE(pin.labelTerminated);
        EXPECT_LE(pin.labelWritten, 64u);
        EXPECT_EQ(c.flags, pin.flags);
        EXPECT_TRUE(pin.flagsWritten);
        EXPECT_TRUE(pin.restUntouched);
        // The hook is asked exactly once, even when it has no label to give, and receives the
        // index as the host sent it: 17 and -1 arrive unreduced. The extra value tells output from
        // input.
        const auto asked = s.recorder.of(probe::kGetIOLabel);
        ASSERT_EQ(1u, asked.size());
        EXPECT_EQ(c.index, asked[0].index);
        EXPECT_EQ(c.opcode == eff::kGetOutputProperties ? 1u : 0u, asked[0].extra);
    }
}

// Each text goes into a buffer of exactly its bound, so that the address
// sanitizer sees any byte written past it.
TEST(Dispatcher, TextBounds) {
    // Each text is longer than its field, so that every one has to be cut. The strings are
    // declared before the session, so the pointers in the configuration stay valid throughout its
    // life.
    const std::string name40(40, 'n'), vendor100(100, 'v'), product100(100, 'p');
    const std::string program30(30, 'g');
    probe::Config config;
    config.setIdentity = true;
    config.effectName = name40.c_str();
    config.vendorString = vendor100.c_str();
    config.productString = product100.c_str();
    config.programCount = 1;
    config.programName = program30.c_str();
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);

    const std::string longName(probe::kLongName), longLabel(probe::kLongLabel);
    const std::string longText(probe::kTexts[1]);
    struct Case {
        const char* what;
        int32_t opcode, index;
        size_t size;
        intptr_t result;
        std::string text;
    };
    // The last character of each field is the terminator: 31 of 32, 63 of 64 and 23 of 24 remain
    // for text. Out of range, a parameter index gives an empty text with result 1, but a program
    // index gives an empty text with result 0. The current program's name is "default" here,
    // although the list names program 0 differently.
    const Case cases[] = {
        {"effect name keeps its suffix", eff::kGetEffectName, 0, 32, 1, name40.substr(0, 28) + "_64"},
        {"vendor", eff::kGetVendorString, 0, 64, 0, vendor100.substr(0, 63)},
        {"product", eff::kGetProductString, 0, 64, 0, product100.substr(0, 63)},
        {"short parameter name", eff::kGetParamName, 0, 32, 1, "p0"},
        {"long parameter name", eff::kGetParamName, 1, 32, 1, longName.substr(0, 31)},
        {"short label", eff::kGetParamLabel, 0, 32, 1, "dB"},
        {"empty label", eff::kGetParamLabel, 1, 32, 1, ""},
        {"long label", eff::kGetParamLabel, 3, 32, 1, longLabel.substr(0, 31)},
        {"long display text", eff::kGetParamDisplay, 2, 32, 1, longText.substr(0, 31)},
        {"name past the end", eff::kGetParamName, 8, 32, 1, ""},
        {"label, negative index", eff::kGetParamLabel, -1, 32, 1, ""},
        {"display, INT_MAX", eff::kGetParamDisplay, INT_MAX, 32, 1, ""},
        {"display, INT_MIN", eff::kGetParamDisplay, INT_MIN, 32, 1, ""},
        {"program name", eff::kGetProgramName, 0, 24, 1, "default"},
        {"program name by index", eff::kGetProgramNameIndexed, 0, 24, 1, program30.substr(0, 23)},
        {"program index past the list", eff::kGetProgramNameIndexed, 1, 24, 0, ""},
        {"negative program index", eff::kGetProgramNameIndexed, -1, 24, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kvsthost::TextResult r = s.effect->text(c.opcode, c.index, c.size);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.text, r.text);
        EXPECT_TRUE(r.terminated);
        EXPECT_LE(r.written, c.size);
    }
    // A program name is written as a whole field of 24 bytes.
    EXPECT_EQ(24u, s.effect->text(eff::kGetProgramNameIndexed, 0, 24).written);
}

// The field has 32 bytes; the terminator takes one and the suffix "_64" three, which leaves 28 for
// the name. After 27 letters a three-byte character would need 30 bytes and is dropped whole,
// while after 25 it ends exactly at 28 and stays.
TEST(Dispatcher, EffectNameBoundary) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "_64"},
        {"probe", "probe_64"},
        {std::string(28, 'x'), std::string(28, 'x') + "_64"},
        {std::string(29, 'x'), std::string(28, 'x') + "_64"},
        // Never inside a UTF-8 character: one that does not fit goes whole.
        {std::string(27, 'x') + "\xe2\x82\xac end", std::string(27, 'x') + "_64"},
        {std::string(27, 'x') + "\xf0\x9f\x98\x80 end", std::string(27, 'x') + "_64"},
        {std::string(26, 'x') + "\xc3\xa9\xc3\xa9", std::string(26, 'x') + "\xc3\xa9_64"},
        {std::string(25, 'x') + "\xe2\x82\xac", std::string(25, 'x') + "\xe2\x82\xac_64"},
        {std::string(24, 'x') + "\xf0\x9f\x98\x80!", std::string(24, 'x') + "\xf0\x9f\x98\x80_64"},
        // Bytes that are no UTF-8 are cut where they fall, but for one that
        // would begin a character at the very end: the cut reads no further.
        {std::string(27, 'x') + "\xe9\xe9", std::string(27, 'x') + "_64"},
        {std::string(27, 'x') + "\x80\x80", std::string(27, 'x') + "\x80_64"},
        {std::string(26, 'x') + "\xe9\xe9", std::string(26, 'x') + "\xe9_64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        probe::Config config;
        config.setIdentity = true;
        config.effectName = c.first.c_str();
        ProbeSession s(config);
        ASSERT_TRUE(s.effect);
        const kvsthost::TextResult r = s.effect->text(eff::kGetEffectName, 0, 32);
        EXPECT_EQ(c.second, r.text);
        EXPECT_TRUE(r.terminated);
    }
}

// Opcode 4 keeps at most 31 characters and reads no further: a name of 31
// characters without terminator is read exactly.
TEST(Dispatcher, SetProgramNameBound) {
    struct Case {
        const char* what;
        // A vector rather than a string, so that a name can be given with no terminator behind it.
        std::vector<char> given;
        std::string kept;
    };
    auto text = [](const std::string& t) { return std::vector<char>(t.begin(), t.end() + 1); };
    const Case cases[] = {
        {"short", text("warm pad"), "warm pad"},
        {"31, unterminated", std::vector<char>(31, 'a'), std::string(31, 'a')},
        {"40", text(std::string(40, 'b')), std::string(31, 'b')},
        {"empty", text(""), ""},
    };
    ProbeSession s;
    ASSERT_TRUE(s.effect);
    // Each case selects a new program, 1 to 4, because selecting the current one again calls no
    // hook, and the hook is where the stored name can be seen.
    int32_t program = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> given = c.given;  // heap copy of exactly its size
        EXPECT_EQ(0, s.effect->dispatch(eff::kSetProgramName, 0, 0, given.data()));
        // Cleared after the name is set, so that the one call expected below is the program
        // change.
        s.recorder.clear();
        s.effect->dispatch(eff::kSetProgram, 0, ++program);
        ASSERT_EQ(1u, s.recorder.calls.size());
        const probe::State& st = s.recorder.calls[0].state;
        // The length is bounded by the 32 bytes read here, so a missing terminator cannot lead
        // past them.
        EXPECT_EQ(c.kept, std::string(st.programName, strnlen(st.programName, 32)));
        // Reading the name back cuts it once more to the 24-byte field: of 40 letters, 31 are
        // stored and 23 returned. It also shows that a program change leaves the name in place.
        EXPECT_EQ(c.kept.substr(0, 23), s.effect->text(eff::kGetProgramName, 0, 24).text);
    }
}

// Each of these opcodes needs its pointer, and with null it must return 0 and call no hook.
TEST(Dispatcher, NullPointerWritesNothing) {
    const int32_t opcodes[] = {eff::kSetProgramName, eff::kGetProgramName, eff::kGetParamLabel,
                               eff::kGetParamDisplay, eff::kGetParamName,
                               eff::kGetProgramNameIndexed, eff::kGetInputProperties,
                               eff::kGetOutputProperties, eff::kGetEffectName,
                               eff::kGetVendorString, eff::kGetProductString, eff::kCanDo};
    probe::Config config;
    // With one program in the list, index 0 is valid, so the 0 from the indexed program name is
    // due to the pointer and not to the index.
    config.programCount = 1;
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);
    s.recorder.clear();
    for (int32_t op : opcodes) {
        SCOPED_TRACE(op);
        EXPECT_EQ(0, s.effect->dispatch(op, 0, 0, nullptr));
    }
    EXPECT_TRUE(s.recorder.calls.empty());
    // The name is still the initial one, so setting it from a null pointer did not clear it.
    EXPECT_EQ("default", s.effect->getProgramName().text);
}

}  // namespace
