// DSSI wrappers of the test DSSI plug-ins, driven as a host drives an
// instrument: what the record says, the sequencer events run_synth gets for
// the host's MIDI (types, channels, offsets, the runs split at mapped
// controllers and program changes), the controller scaling rule, programs
// from the host and from MIDI, note-offs at mains-off, and the state with
// its program; a program list that comes with configure data.
#include <gtest/gtest.h>

#include <alsa/seq_event.h>
#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "configured_state.h"
#include "dssi_log.h"
#include "host_midi.h"
#include "wrapper_fixture.h"

namespace {

using kbridgetest::HostMidi;
using kbridgetest::kProcessEvents;
namespace eff = kvsthost::eff;

using kvsthost::eff::kSetChunk;
using kvsthost::master::kUpdateDisplay;
constexpr float kRate = 44100.0f;
enum Control { kLevel, kCutoff, kSwitch, kSteps, kRatePort, kFree };

// The fixture's log, owned here and attached to the library before the
// wrapper loads it; the test keeps its own reference until the end.
class DssiRecorder {
public:
    explicit DssiRecorder(const std::string& path) : log_(std::make_unique<DssiLog>()) {
        log_->count = 0;
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            if (auto attach = reinterpret_cast<DssiAttachLogProc>(dlsym(handle_, "dssi_fixture_attach_log")))
                attach(log_.get());
    }
    ~DssiRecorder() {
        if (handle_ == nullptr) return;
        if (auto attach = reinterpret_cast<DssiAttachLogProc>(dlsym(handle_, "dssi_fixture_attach_log")))
            attach(nullptr);
        dlclose(handle_);
    }
    std::vector<DssiCall> calls(int kind = 0) const {
        std::vector<DssiCall> out;
        for (unsigned i = 0; i < log_->count; ++i)
            if (kind == 0 || log_->calls[i].kind == kind) out.push_back(log_->calls[i]);
        return out;
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (unsigned i = 0; i < log_->count; ++i) out.push_back(log_->calls[i].kind);
        return out;
    }
    void clear() { log_->count = 0; }

private:
    std::unique_ptr<DssiLog> log_;
    void* handle_ = nullptr;
};

// A DSSI wrapper of one fixture variant, with its log; destroyed wrapper
// first.
struct DssiWrapper {
    explicit DssiWrapper(const std::string& fixture = K_DSSI_FIXTURE_SYNTH) : recorder(fixture) {
        so = dir.install("dssi", kbridgetest::dssiWrapperConfig(fixture, 0));
        fx = kbridgetest::loadWrapper(so, host);
        EXPECT_TRUE(fx) << fx.error;
    }
    void start(float rate = kRate, int32_t block = 64) {
        fx->open();
        fx->setSampleRate(rate);
        fx->setBlockSize(block);
        fx->mainsOn();
    }
    // One block of `frames` with `midi` sent before it; the output.
    std::vector<float> block(HostMidi& midi, int32_t frames = 64) {
        if (midi.size() > 0) fx->dispatch(kProcessEvents, 0, 0, midi.list());
        midi.clear();
        kvsthost::AudioBuffers in(1, static_cast<size_t>(frames)), out(1, static_cast<size_t>(frames));
        output = out.view()[0];
        fx->process(in.view(), out.view(), frames);
        return out[0];
    }
    std::vector<DssiCall> runs() const { return recorder.calls(kDssiRun); }

    DssiRecorder recorder;
    kbridgetest::WrapperDir dir;
    std::string so;
    kvsthost::Host host;
    kbridgetest::Wrapper fx;
    const float* output = nullptr;
};

TEST(DssiWrapper, WhatTheHostSees) {
    struct Row {
        const char* what;
        const char* fixture;
        int32_t synth;
        intptr_t category, midi;
        int32_t inputs;
    };
    const Row rows[] = {
        {"run_synth", K_DSSI_FIXTURE_SYNTH, kvsthost::kFlagIsSynth, 2, 1, 0},
        {"run_multiple_synths only", K_DSSI_FIXTURE_MULTIPLE, kvsthost::kFlagIsSynth, 2, 1, 0},
        {"effect", K_DSSI_FIXTURE_EFFECT, 0, 1, 0, 1},
    };
    int32_t ladspaId = 0;
    {
        kbridgetest::WrapperDir dir;
        kvsthost::Host host;
        auto ladspa = kbridgetest::loadWrapper(
            dir.install("ladspa", kbridgetest::wrapperConfig(K_DSSI_FIXTURE_SYNTH, 0)), host);
        ASSERT_TRUE(ladspa) << ladspa.error;
        ladspaId = ladspa->uniqueId();
        EXPECT_EQ(0, ladspa->flags() & kvsthost::kFlagIsSynth);
        EXPECT_EQ(0, ladspa->numPrograms());
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DssiWrapper w(r.fixture);
        ASSERT_TRUE(w.fx);
        EXPECT_EQ(r.synth, w.fx->flags() & kvsthost::kFlagIsSynth);
        EXPECT_EQ(r.category, w.fx->dispatch(eff::kGetPlugCategory));
        EXPECT_EQ(r.midi, w.fx->canDo("receiveVstEvents"));
        EXPECT_EQ(r.midi, w.fx->canDo("receiveVstMidiEvent"));
        EXPECT_EQ(r.inputs, w.fx->numInputs());
        EXPECT_EQ(1, w.fx->numOutputs());
        EXPECT_EQ(6, w.fx->numParams());
        // The LADSPA wrapper of the same plug-in is another plug-in.
        EXPECT_NE(ladspaId, w.fx->uniqueId());
        EXPECT_EQ(3, w.fx->numPrograms());
        const char* names[] = {"Init", "Bright", "Far Bank"};
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(1, w.fx->text(eff::kGetProgramNameIndexed, i, 24).result);
            EXPECT_EQ(names[i], w.fx->text(eff::kGetProgramNameIndexed, i, 24).text);
        }
        // The programs were counted on the instance made at load; at the
        // same rate it is the host's.
        w.start();
        EXPECT_EQ(1u, w.recorder.calls(kDssiInstantiate).size());
        EXPECT_EQ("Init", w.fx->getProgramName().text);
    }
}

struct Seen {
    int type;
    unsigned tick;
    int channel, a, b;
    bool operator==(const Seen& o) const {
        return type == o.type && tick == o.tick && channel == o.channel && a == o.a && b == o.b;
    }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.type << " @" << s.tick << " ch" << s.channel << " " << s.a << " " << s.b << "}";
}
std::vector<Seen> EventsOf(const DssiCall& run) {
    std::vector<Seen> out;
    for (unsigned i = 0; i < run.eventCount && i < DSSI_LOG_EVENTS; ++i) {
        const DssiEvent& e = run.events[i];
        const bool note = e.type == SND_SEQ_EVENT_NOTEON || e.type == SND_SEQ_EVENT_NOTEOFF ||
                          e.type == SND_SEQ_EVENT_KEYPRESS;
        out.push_back({e.type, e.tick, e.channel, note ? e.note : static_cast<int>(e.param),
                       note ? e.velocity : e.value});
    }
    return out;
}

// Every kind of channel message on every channel, in one run at its
// offset; a note-on of velocity 0 is a note-off; sysex, program change
// without a listed program and system messages never reach the plug-in.
TEST(DssiWrapper, EventsOfOneRun) {
    for (const char* fixture : {K_DSSI_FIXTURE_SYNTH, K_DSSI_FIXTURE_MULTIPLE}) {
        SCOPED_TRACE(fixture);
        DssiWrapper w(fixture);
        ASSERT_TRUE(w.fx);
        w.start();
        HostMidi midi;
        w.block(midi);
        // Four channels a block: 25 events a run, which the log holds.
        for (int group = 0; group < 4; ++group) {
            std::vector<Seen> expected;
            for (int ch = group * 4; ch < group * 4 + 4; ++ch) {
                const auto c = static_cast<unsigned char>(ch);
                const auto at = static_cast<unsigned>(ch * 4);
                const auto f = static_cast<int32_t>(at);
                midi.add(f, 0x90 | c, 60 + c, 100);
                expected.push_back({SND_SEQ_EVENT_NOTEON, at, ch, 60 + ch, 100});
                midi.add(f, 0xA0 | c, 60 + c, 33);
                expected.push_back({SND_SEQ_EVENT_KEYPRESS, at, ch, 60 + ch, 33});
                midi.add(f + 1, 0xB0 | c, 10, 44);
                expected.push_back({SND_SEQ_EVENT_CONTROLLER, at + 1, ch, 10, 44});
                midi.add(f + 1, 0xD0 | c, 55);
                expected.push_back({SND_SEQ_EVENT_CHANPRESS, at + 1, ch, 0, 55});
                const unsigned char bend = ch % 2 == 0 ? 0 : 0x7F;
                midi.add(f + 2, 0xE0 | c, bend, bend);
                expected.push_back({SND_SEQ_EVENT_PITCHBEND, at + 2, ch, 0, bend == 0 ? -8192 : 8191});
                midi.add(f + 3, 0x90 | c, 60 + c, 0);
                expected.push_back({SND_SEQ_EVENT_NOTEOFF, at + 3, ch, 60 + ch, 64});
            }
            midi.add(20, 0xF0, 1, 2, kbridgetest::kSysexEventType);
            midi.add(21, 0xF8);
            midi.add(22, 0xC0, 99);  // no such program
            // Beyond the block's last frame: at the last frame.
            midi.add(500, 0x80, 1, 7);
            expected.push_back({SND_SEQ_EVENT_NOTEOFF, 63, 0, 1, 7});
            w.recorder.clear();
            w.block(midi);
            const auto runs = w.runs();
            ASSERT_EQ(1u, runs.size());
            EXPECT_EQ(64u, runs[0].arg);
            EXPECT_EQ(expected, EventsOf(runs[0]));
        }
    }
}

// A mapped controller and a program change split the run at their frame;
// the events before go to the first run, the rest to the next at offsets
// from its start, whose audio output starts that far into the host's buffer.
TEST(DssiWrapper, RunsSplitAtMappedControllersAndPrograms) {
    DssiWrapper w;
    ASSERT_TRUE(w.fx);
    w.start();
    HostMidi midi;
    w.block(midi);
    w.recorder.clear();
    midi.add(5, 0x90, 60, 90);
    midi.add(20, 0x90, 62, 91);   // at the controller's frame, before it
    midi.add(20, 0xB3, 7, 127);   // Level on channel 4: 10
    midi.add(30, 0xB0, 0, 0);     // bank select, MSB then LSB: bank 1
    midi.add(30, 0xB0, 32, 1);
    midi.add(40, 0xC0, 2);        // bank 1 program 2
    midi.add(50, 0x80, 60, 0);
    const std::vector<float> out = w.block(midi);
    const auto calls = w.recorder.calls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(kDssiRun, calls[0].kind);
    EXPECT_EQ(20u, calls[0].arg);
    EXPECT_EQ((std::vector<Seen>{{SND_SEQ_EVENT_NOTEON, 5, 0, 60, 90}}), EventsOf(calls[0]));
    EXPECT_EQ(w.output, calls[0].output);
    EXPECT_EQ(kDssiRun, calls[1].kind);
    EXPECT_EQ(20u, calls[1].arg);
    EXPECT_EQ(10.0f, calls[1].controls[kLevel]);
    EXPECT_EQ((std::vector<Seen>{{SND_SEQ_EVENT_NOTEON, 0, 0, 62, 91}}), EventsOf(calls[1]));
    EXPECT_EQ(w.output + 20, calls[1].output);
    EXPECT_EQ(kDssiSelect, calls[2].kind);
    EXPECT_EQ(1u, calls[2].bank);
    EXPECT_EQ(2u, calls[2].program);
    EXPECT_EQ(kDssiRun, calls[3].kind);
    EXPECT_EQ(24u, calls[3].arg);
    EXPECT_EQ(3.0f, calls[3].controls[kLevel]);  // the program's
    EXPECT_EQ((std::vector<Seen>{{SND_SEQ_EVENT_NOTEOFF, 10, 0, 60, 0}}), EventsOf(calls[3]));
    EXPECT_EQ(w.output + 40, calls[3].output);
    // The plug-in counts frames: one continuous count across the runs.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(static_cast<float>(64 + i), out[i]) << i;
    // The host follows: the program, and the value the program wrote.
    EXPECT_EQ(2, w.fx->dispatch(eff::kGetProgram));
    EXPECT_EQ("Far Bank", w.fx->getProgramName().text);
    EXPECT_FLOAT_EQ(0.3f, w.fx->getParameter(kLevel));
    w.host.clearCalls();
    w.fx->dispatch(eff::kIdle);
    EXPECT_EQ(1u, w.host.calls(kUpdateDisplay).size());
    // The next block connects the output where the host's buffer starts.
    w.recorder.clear();
    w.block(midi);
    ASSERT_EQ(1u, w.runs().size());
    EXPECT_EQ(w.output, w.runs()[0].output);
}

// value/127 of the way between the bounds, geometric on the logarithmic
// port, times the rate on the sample-rate one, a toggle on from 64, the
// integer port at the nearest whole number; 0 and 127 the bounds exactly.
TEST(DssiWrapper, ControllerScaling) {
    struct Row {
        unsigned char cc, value;
        Control port;
        double expected;
    };
    const double rate = kRate;
    const Row rows[] = {
        {7, 0, kLevel, 0.0},
        {7, 1, kLevel, 10.0 / 127},
        {7, 64, kLevel, 640.0 / 127},
        {7, 127, kLevel, 10.0},
        {74, 0, kCutoff, 20.0},
        {74, 64, kCutoff, std::exp(std::log(20.0) + 64.0 / 127 * (std::log(20000.0) - std::log(20.0)))},
        {74, 127, kCutoff, 20000.0},
        {65, 63, kSwitch, 0.0},
        {65, 64, kSwitch, 1.0},
        {65, 127, kSwitch, 1.0},
        {1, 0, kSteps, 0.0},
        {1, 16, kSteps, 1.0},   // 0.504 -> 1
        {1, 15, kSteps, 0.0},   // 0.472 -> 0
        {1, 127, kSteps, 4.0},
        {71, 127, kRatePort, 0.5 * rate},
        {71, 100, kRatePort, 100.0 / 127 * 0.5 * rate},
    };
    DssiWrapper w;
    ASSERT_TRUE(w.fx);
    w.start();
    HostMidi midi;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "cc " << int(r.cc) << " value " << int(r.value));
        midi.add(10, 0xB0, r.cc, r.value);
        w.recorder.clear();
        w.block(midi);
        const auto runs = w.runs();
        ASSERT_EQ(2u, runs.size());
        EXPECT_EQ(0u, runs[1].eventCount);  // never sent as well
        EXPECT_EQ(static_cast<float>(r.expected), runs[1].controls[r.port]);
    }
}

// Programs chosen by the host: with the mains off at once (the host reads
// the values the program wrote when the request returns), and again on the
// instance a mains-on at another rate makes, before activate; with the
// mains on, every set (the current one again included) at the next block
// before its run; the host's values follow the program.
TEST(DssiWrapper, ProgramsFromTheHost) {
    DssiWrapper w;
    ASSERT_TRUE(w.fx);
    w.fx->open();
    w.host.clearCalls();
    w.fx->dispatch(eff::kSetProgram, 0, 1);
    EXPECT_EQ((std::vector<int>{kDssiInstantiate, kDssiSelect}), w.recorder.kinds());
    EXPECT_FLOAT_EQ(0.5f, w.fx->getParameter(kLevel));
    EXPECT_EQ(1u, w.host.calls(kUpdateDisplay).size());
    w.recorder.clear();
    w.fx->setSampleRate(48000.0f);  // a second instance, at the host's rate
    w.fx->mainsOn();
    // The instance of the load at 44100 goes once the new one exists.
    const std::vector<int> expected = {kDssiInstantiate, kDssiCleanup, kDssiSelect, kDssiActivate};
    EXPECT_EQ(expected, w.recorder.kinds());
    const auto selects = w.recorder.calls(kDssiSelect);
    ASSERT_EQ(1u, selects.size());
    EXPECT_EQ(5u, selects[0].program);
    EXPECT_FLOAT_EQ(0.5f, w.fx->getParameter(kLevel));
    HostMidi midi;
    w.block(midi);
    for (const intptr_t program : {intptr_t(1), intptr_t(0), intptr_t(0)}) {
        SCOPED_TRACE(program);
        w.recorder.clear();
        w.fx->dispatch(eff::kSetProgram, 0, program);
        EXPECT_TRUE(w.recorder.calls().empty());  // not while a block may run
        w.block(midi);
        EXPECT_EQ((std::vector<int>{kDssiSelect, kDssiRun}), w.recorder.kinds());
        EXPECT_EQ(program == 1 ? 5.0f : 0.0f, w.runs()[0].controls[kLevel]);
    }
    // Outside the list: nothing.
    w.recorder.clear();
    w.fx->dispatch(eff::kSetProgram, 0, 3);
    w.block(midi);
    EXPECT_EQ((std::vector<int>{kDssiRun}), w.recorder.kinds());
    EXPECT_EQ(0, w.fx->dispatch(eff::kGetProgram));
}

// A mains-on at another rate: the new instance is made before the old one
// goes, since some plug-ins give none once their last one was cleaned up;
// and the new instance plays.
TEST(DssiWrapper, NewRateInstanceBeforeTheOldGoes) {
    DssiWrapper w(K_DSSI_FIXTURE_FRAGILE);
    ASSERT_TRUE(w.fx);
    w.start(kRate);
    w.fx->mainsOff();
    w.recorder.clear();
    w.fx->setSampleRate(48000.0f);
    w.fx->mainsOn();
    const std::vector<int> expected = {kDssiInstantiate, kDssiCleanup, kDssiSelect, kDssiActivate};
    EXPECT_EQ(expected, w.recorder.kinds());
    ASSERT_EQ(48000u, w.recorder.calls(kDssiInstantiate)[0].arg);
    HostMidi midi;
    w.block(midi);
    EXPECT_EQ(1u, w.runs().size());
}

// Mains-off: a note-off for every note still on and the pedal up, in one
// short run before deactivate; the next mains-on starts clean.
TEST(DssiWrapper, NotesOffAtMainsOff) {
    DssiWrapper w;
    ASSERT_TRUE(w.fx);
    w.start();
    HostMidi midi;
    midi.add(0, 0x90, 60, 100);
    midi.add(1, 0x92, 64, 100);
    midi.add(2, 0x90, 67, 100);
    midi.add(3, 0x80, 67, 0);
    midi.add(4, 0xB2, 64, 127);
    w.block(midi);
    w.recorder.clear();
    w.fx->mainsOff();
    const auto calls = w.recorder.calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(kDssiRun, calls[0].kind);
    EXPECT_EQ(1u, calls[0].arg);
    const std::vector<Seen> expected = {{SND_SEQ_EVENT_NOTEOFF, 0, 0, 60, 64},
                                        {SND_SEQ_EVENT_NOTEOFF, 0, 2, 64, 64},
                                        {SND_SEQ_EVENT_CONTROLLER, 0, 2, 64, 0}};
    EXPECT_EQ(expected, EventsOf(calls[0]));
    EXPECT_EQ(kDssiDeactivate, calls[1].kind);
    // Nothing left on: a second cycle sends nothing.
    w.fx->mainsOn();
    w.recorder.clear();
    w.fx->mainsOff();
    EXPECT_EQ((std::vector<int>{kDssiDeactivate}), w.recorder.kinds());
}

// The state holds the program and the values; restored into a new wrapper,
// the program is selected and then the values, which win over the program's.
TEST(DssiWrapper, StateKeepsProgramThenValues) {
    std::vector<unsigned char> state;
    {
        DssiWrapper w;
        ASSERT_TRUE(w.fx);
        w.start();
        w.fx->dispatch(eff::kSetProgram, 0, 2);
        HostMidi midi;
        w.block(midi);
        w.fx->setParameter(kLevel, 0.75f);
        w.fx->setParameter(kFree, 0.25f);
        w.block(midi);
        state = kbridgetest::saveState(*w.fx);
        ASSERT_FALSE(state.empty());
    }
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "restored before mains-on" : "restored while running");
        DssiWrapper w;
        ASSERT_TRUE(w.fx);
        HostMidi midi;
        if (!before) {
            w.start();
            w.block(midi);
        } else {
            w.fx->open();
            w.fx->setSampleRate(kRate);
        }
        w.recorder.clear();
        EXPECT_EQ(1, kbridgetest::loadState(*w.fx, state));
        if (before) w.fx->mainsOn();
        w.block(midi);
        const auto selects = w.recorder.calls(kDssiSelect);
        ASSERT_EQ(1u, selects.size());
        EXPECT_EQ(1u, selects[0].bank);
        EXPECT_EQ(2u, selects[0].program);
        const auto runs = w.runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(7.5f, runs.back().controls[kLevel]);
        EXPECT_EQ(0.25f, runs.back().controls[kFree]);
        EXPECT_EQ(2, w.fx->dispatch(eff::kGetProgram));
    }
    // A block with a section it does not know is refused whole.
    std::vector<unsigned char> unknown = state;
    unknown[20] = 'X';
    DssiWrapper w;
    ASSERT_TRUE(w.fx);
    EXPECT_EQ(0, kbridgetest::loadState(*w.fx, unknown));
}

// A plug-in whose programs come with its configure data, as FluidSynth-DSSI's
// with a soundfont: each restored pair the plug-in takes has the list read
// again before the state's program is looked for; the record's count and the
// names follow, the current program stays where it is still listed, and one
// the list lost gives way to the first.
TEST(DssiWrapper, ProgramsFollowConfigureData) {
    DssiWrapper w(K_DSSI_FIXTURE_CONFIGURED);
    ASSERT_TRUE(w.fx);
    EXPECT_EQ(0, w.fx->numPrograms());
    w.start();
    HostMidi midi;
    w.block(midi);
    struct Step {
        const char* what;
        const char* list;
        bool hasProgram;
        uint64_t program;
        int32_t count, current;
        const char* first;
        std::vector<unsigned long> selected;
    };
    const Step steps[] = {
        {"a list and a program of it", "0 5", true, 3, 5, 3, "Program 0", {3}},
        {"a list that still holds the program", "2 5", false, 0, 5, 1, "Program 2", {}},
        {"a list without it", "10 2", false, 0, 2, 0, "Program 10", {10}},
        {"a list the plug-in refuses", "ten", false, 0, 2, 0, "Program 10", {}},
    };
    int32_t previous = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::vector<unsigned char> state = kbridgetest::configuredState(s.list, s.hasProgram, s.program);
        w.recorder.clear();
        w.host.clearCalls();
        EXPECT_EQ(1, w.fx->dispatch(kSetChunk, 0, static_cast<intptr_t>(state.size()), state.data()));
        EXPECT_EQ(s.count, w.fx->numPrograms());
        EXPECT_EQ(s.current, w.fx->dispatch(eff::kGetProgram));
        EXPECT_EQ(s.first, w.fx->text(eff::kGetProgramNameIndexed, 0, 24).text);
        EXPECT_EQ(0, w.fx->text(eff::kGetProgramNameIndexed, s.count, 24).result);
        if (s.count != previous) {
            EXPECT_FALSE(w.host.calls(kUpdateDisplay).empty());
        }
        previous = s.count;
        w.block(midi);
        std::vector<unsigned long> selected;
        for (const DssiCall& c : w.recorder.calls(kDssiSelect)) selected.push_back(c.program);
        EXPECT_EQ(s.selected, selected);
    }
    // MIDI picks from the new list.
    w.recorder.clear();
    midi.add(0, 0xC0, 11);
    w.block(midi);
    ASSERT_EQ(1u, w.recorder.calls(kDssiSelect).size());
    EXPECT_EQ(1, w.fx->dispatch(eff::kGetProgram));
}

}  // namespace
