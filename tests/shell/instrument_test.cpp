// The instrument surface of the binding: what the record and the can-do
// answers say of an instrument, the MIDI queue effProcessEvents fills for the
// next block, and programs from the plug-in's own list.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host_midi.h"
#include "probe_session.h"

namespace {

using kbridgetest::HostMidi;
using kbridgetest::kProcessEvents;
using shelltest::ProbeSession;
namespace eff = kvsthost::eff;

constexpr int32_t kSynthFlag = 1 << 8;
constexpr int32_t kUpdateDisplay = 42;
constexpr uint32_t kQueueSize = 512;

probe::Config Instrument(int32_t programs = 0) {
    probe::Config c;
    c.instrument = true;
    c.programCount = programs;
    c.programName = "Warm Pad";
    return c;
}

TEST(Instrument, RecordAndCanDo) {
    struct Row {
        const char* what;
        bool instrument;
        int32_t flag;
        intptr_t category, events, midi;
    };
    const Row rows[] = {
        {"instrument", true, kSynthFlag, 2, 1, 1},
        {"effect", false, 0, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        probe::Config c;
        c.instrument = r.instrument;
        ProbeSession s(c);
        ASSERT_TRUE(s.effect);
        EXPECT_EQ(r.flag, s.effect->flags() & kSynthFlag);
        EXPECT_EQ(r.category, s.effect->dispatch(eff::kGetPlugCategory));
        EXPECT_EQ(r.events, s.effect->canDo("receiveVstEvents"));
        EXPECT_EQ(r.midi, s.effect->canDo("receiveVstMidiEvent"));
        EXPECT_EQ(0, s.effect->canDo("receiveVstEventsX"));
        // Some hosts send events to every plug-in and take 0 for a failure.
        HostMidi none;
        EXPECT_EQ(1, s.effect->dispatch(kProcessEvents, 0, 0, none.list()));
    }
}

struct Seen {
    int32_t frame;
    unsigned char status, a, b;
    bool operator==(const Seen& o) const {
        return frame == o.frame && status == o.status && a == o.a && b == o.b;
    }
};

// The queue the next block finds: in frame order, ties in arrival order,
// other event types and null pointers passed over; once the plug-in (here the
// probe) empties it in a block, the next block finds it empty.
TEST(Instrument, QueueForTheNextBlock) {
    ProbeSession s(Instrument());
    ASSERT_TRUE(s.effect);
    s.effect->open();
    s.effect->mainsOn();
    HostMidi first;
    first.add(10, 0x90, 60, 100);
    first.add(0, 0xF0, 0, 0, kbridgetest::kSysexEventType);  // sysex
    first.add(3, 0xB1, 7, 90);
    first.add(10, 0x80, 60, 0);
    first.add(3, 0xE2, 0, 64);
    HostMidi second;  // a second call before the same block
    second.add(5, 0xC0, 4);
    EXPECT_EQ(1, s.effect->dispatch(kProcessEvents, 0, 0, first.list(true)));
    EXPECT_EQ(1, s.effect->dispatch(kProcessEvents, 0, 0, second.list()));
    s.recorder.clear();
    s.block(64);
    s.block(64);
    const auto blocks = s.recorder.of(probe::kProcessBlock);
    ASSERT_EQ(2u, blocks.size());
    std::vector<Seen> seen;
    for (uint32_t i = 0; i < blocks[0].events; ++i)
        seen.push_back({blocks[0].eventFrames[i], blocks[0].eventBytes[i][0],
                        blocks[0].eventBytes[i][1], blocks[0].eventBytes[i][2]});
    const std::vector<Seen> expected = {
        {3, 0xB1, 7, 90}, {3, 0xE2, 0, 64}, {5, 0xC0, 4, 0}, {10, 0x90, 60, 100}, {10, 0x80, 60, 0}};
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(0u, blocks[1].events);
    EXPECT_EQ(0u, blocks[0].dropped);
}

// What does not fit in one block's queue is dropped and counted; the next
// block has the whole room again.
TEST(Instrument, QueueOverflowDropsAndCounts) {
    struct Row {
        uint32_t sent, kept, dropped;
    };
    const Row rows[] = {{kQueueSize - 1, kQueueSize - 1, 0},
                        {kQueueSize, kQueueSize, 0},
                        {kQueueSize + 1, kQueueSize, 1},
                        {kQueueSize + 100, kQueueSize, 100}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sent);
        ProbeSession s(Instrument());
        ASSERT_TRUE(s.effect);
        s.effect->mainsOn();
        HostMidi events;
        // Frames falling, so that only a queue that sorts records them rising.
        for (uint32_t i = 0; i < r.sent; ++i)
            events.add(static_cast<int32_t>((r.sent - 1 - i) % 64), 0x90, 60, 1);
        s.effect->dispatch(kProcessEvents, 0, 0, events.list());
        s.recorder.clear();
        s.block(64);
        HostMidi one;
        one.add(0, 0x80, 60, 0);
        s.effect->dispatch(kProcessEvents, 0, 0, one.list());
        s.block(64);
        const auto blocks = s.recorder.of(probe::kProcessBlock);
        ASSERT_EQ(2u, blocks.size());
        EXPECT_EQ(r.kept, blocks[0].events);
        EXPECT_EQ(r.dropped, blocks[0].dropped);
        EXPECT_EQ(1u, blocks[1].events);
        // In frame order even when full.
        for (uint32_t i = 1; i < probe::kRecordedEvents; ++i)
            EXPECT_LE(blocks[0].eventFrames[i - 1], blocks[0].eventFrames[i]);
    }
}

// Programs from the plug-in's own list: every set reaches the plug-in, the
// current one included, before and after mains-on; a number outside the
// list changes nothing; the names are the list's, 1 for each that exists;
// the host is told once of each change the plug-in reports.
TEST(Instrument, ProgramsOfTheList) {
    ProbeSession s(Instrument(3));
    ASSERT_TRUE(s.effect);
    EXPECT_EQ(3, s.effect->numPrograms());
    s.effect->open();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "after mains-on" : "before mains-on");
        if (on) s.effect->mainsOn();
        for (const intptr_t program : {intptr_t(0), intptr_t(0), intptr_t(2), intptr_t(3), intptr_t(-1)}) {
            SCOPED_TRACE(program);
            s.recorder.clear();
            s.host.clearCalls();
            const intptr_t before = s.effect->dispatch(eff::kGetProgram);
            s.effect->dispatch(eff::kSetProgram, 0, program);
            const bool listed = program >= 0 && program < 3;
            ASSERT_EQ(listed ? 1u : 0u, s.recorder.of(probe::kProgramChange).size());
            EXPECT_EQ(listed ? program : before, s.effect->dispatch(eff::kGetProgram));
            EXPECT_EQ(listed ? 1u : 0u, s.host.calls(kUpdateDisplay).size());
        }
    }
    std::string renamed = "renamed";
    s.effect->dispatch(eff::kSetProgramName, 0, 0, renamed.data());
    EXPECT_EQ("Warm Pad", s.effect->getProgramName().text);
    EXPECT_EQ(1, s.effect->text(eff::kGetProgramNameIndexed, 2, 24).result);
    EXPECT_EQ("Warm Pad", s.effect->text(eff::kGetProgramNameIndexed, 2, 24).text);
    EXPECT_EQ(0, s.effect->text(eff::kGetProgramNameIndexed, 3, 24).result);
}

}  // namespace
