// KDssi: what a DSSI descriptor adds to the LADSPA one it holds, for the one
// instance KLadspa keeps: the program list, the controllers mapped to ports,
// the pending program, and the block run with the host's MIDI as sequencer
// events (run_synth, else run_multiple_synths with this one instance).
//
// Threads: load on the loading thread; instanceMade, selectPending and
// notesOff on a request thread while the host runs no audio; requestProgram
// on any thread; runBlock on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>

#include <dssi.h>

#include "dssi_programs.h"
#include "k_ladspa.h"
#include "vst_plugin.h"

// What the room asks of the wrapper it serves, when the plug-in's control
// inputs changed under the host: on the audio thread, or at a mains switch.
class KDssiHost {
public:
    // Control input k holds a value a mapped controller set.
    virtual void controlMoved(uint32_t k) = 0;
    // Program `index` of the list was selected: the control inputs hold what
    // the plug-in wrote, and the host's view follows them.
    virtual void programSelected(uint32_t index) = 0;
    // Program `index` was selected for a restored state, whose values come
    // after it: the host's values go into the control inputs again.
    virtual void valuesAfterProgram(uint32_t index) = 0;

protected:
    ~KDssiHost() = default;
};

class KDssi {
public:
    KDssi() {}
    ~KDssi();
    KDssi(const KDssi&) = delete;
    KDssi& operator=(const KDssi&) = delete;

    // Takes descriptor `index` of the library's dssi_descriptor and makes
    // its LADSPA descriptor `lib`'s; false without either.
    bool load(KLadspa& lib, unsigned int index);
    // Whether the plug-in takes MIDI: it has run_synth or run_multiple_synths.
    bool isSynth() const {
        return dssi != nullptr && (dssi->run_synth != nullptr || dssi->run_multiple_synths != nullptr);
    }
    // After each instantiate: the controllers the instance maps to ports,
    // and the room the block needs; on the first, the program list. Without
    // memory for the room the block runs as a LADSPA one.
    void instanceMade(KLadspa& lib);

    // Any thread: program `index` of the list is to be selected before the
    // next run (at the next block, or at mains-on before activate);
    // `valuesAfter`: a restored state's values follow it.
    void requestProgram(uint32_t index, bool valuesAfter);
    // Selects a requested program now. Request thread with no audio, or the
    // audio thread before a run.
    void selectPending(KLadspa& lib, KDssiHost& host);

    // Request thread, at mains-off before deactivate: a note-off for every
    // note still on and the sustain pedal released, in one short run into
    // buffers of the room's own.
    void notesOff(KLadspa& lib);

    // Audio thread: the block, split at each mapped controller and program
    // change, which take effect between the runs; the queue is emptied.
    // `controls`: the control inputs' values; `rate` the instance's.
    // A block without events, every channel where it was, is a load, the
    // comparisons and the run.
    void runBlock(KLadspa& lib, KDssiHost& host, float* const* inputs, float* const* outputs,
                  unsigned int frames, KEventQueue& queue, float* controls, float rate) {
        if (pending.load(std::memory_order_relaxed) == kNoProgram && queue.count == 0 &&
            events != nullptr && lib.channelsUnmoved(inputs, outputs))
            return runSynth(lib.instance, frames, events, 0);
        runEvents(lib, host, inputs, outputs, frames, queue, controls, rate);
    }

    const DSSI_Descriptor* dssi = nullptr;
    KDssiPrograms programs;
    // Control input k for each MIDI controller, -1 where none; a later port
    // mapping the same controller wins, as in jack-dssi-host.
    int32_t controllerPort[128];
    // The last bank select, most and least significant byte: the bank is
    // MSB * 128 + LSB, taken at the next program change.
    unsigned char bankMsb = 0, bankLsb = 0;

private:
    static constexpr uint32_t kNoProgram = UINT32_MAX;
    static constexpr uint32_t kValuesAfter = 1u << 31;

    void select(KLadspa& lib, uint32_t index);
    // The rest of runBlock, out of line.
    void runEvents(KLadspa& lib, KDssiHost& host, float* const* inputs, float* const* outputs,
                   unsigned int frames, KEventQueue& queue, float* controls, float rate);
    // Runs frames [start, end) of the block with the first `count` events,
    // those at `end` left for the next run; how many are left.
    uint32_t runUpTo(KLadspa& lib, float* const* inputs, float* const* outputs,
                     unsigned int start, unsigned int end, uint32_t count);
    void runSynth(LADSPA_Handle instance, unsigned long frames, snd_seq_event_t* list,
                  unsigned long count) {
        if (dssi->run_synth != nullptr)
            return dssi->run_synth(instance, frames, list, count);
        LADSPA_Handle instances[1] = {instance};
        snd_seq_event_t* lists[1] = {list};
        unsigned long counts[1] = {count};
        dssi->run_multiple_synths(1, instances, frames, lists, counts);
    }
    void noteSeen(const snd_seq_event_t& event);

    std::atomic<uint32_t> pending{kNoProgram};
    bool listed = false;  // the program list was read
    // The events of one run, as many as the queue holds.
    snd_seq_event_t* events = nullptr;
    // A bit per channel and note that is on; a bit per channel with the
    // sustain pedal down.
    uint64_t held[16][2] = {};
    uint32_t sustained = 0;
    // One frame per audio port for notesOff.
    float* scratch = nullptr;
};
