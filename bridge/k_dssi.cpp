/*
 * Runs a DSSI plug-in on top of the LADSPA host object, which keeps the instance and its ports.
 * load() swaps in the DSSI descriptor, and instanceMade() prepares the controller map and the
 * event buffers for a new instance. For each block, runEvents() takes a waiting program and cuts
 * the block into runs wherever a control or program changes, handing the other events to the
 * synth. The notes and pedals seen on the way are recorded, so that notesOff() can release just
 * those.
 */
#include "k_dssi.h"

#include <cstdlib>
#include <cstring>

#include "controller_scale.h"
#include "midi_to_seq.h"

namespace {

// The frame of a block an event falls on: the host's, held inside the block.
unsigned int FrameIn(int32_t frame, unsigned int frames) {
    // In a block of 64 frames, -5 gives 0, 20 stays 20 and 64 gives 63.
    if (frame <= 0)
        return 0;
    const auto f = static_cast<unsigned int>(frame);
    return f < frames ? f : frames - 1;
}

constexpr unsigned char kBankMsb = 0, kBankLsb = 32, kSustain = 64;

}  // namespace

KDssi::~KDssi() {
    std::free(events);
    std::free(scratch);
}

bool KDssi::load(KLadspa& lib, unsigned int index) {
    // Looked up before anything is released, so a library without this entry leaves `lib` as it
    // was.
    const auto entry = reinterpret_cast<DSSI_Descriptor_Function>(lib.getSymbol("dssi_descriptor"));
    if (entry == nullptr)
        return false;
    // Both come before lib.descriptor is replaced below, so they still work with the old one.
    lib.cleanup();
    lib.releasePorts();
    dssi = entry(index);
    if (dssi == nullptr || dssi->LADSPA_Plugin == nullptr) {
        dssi = nullptr;
        return false;
    }
    lib.descriptor = dssi->LADSPA_Plugin;
    return true;
}

void KDssi::instanceMade(KLadspa& lib) {
    // Before the early return, so that no mapping of a former instance remains.
    for (int32_t& port : controllerPort)
        port = -1;
    if (!lib.isInstantiated || dssi == nullptr)
        return;
    if (dssi->get_midi_controller_for_port != nullptr) {
        for (uint32_t k = 0; k < lib.numControlInputs; ++k) {
            const int mapped = dssi->get_midi_controller_for_port(
                lib.instance, static_cast<unsigned long>(lib.controlInputPorts[k]));
            // Bank select is the host's; dssi.h asks plug-ins not to map it.
            if (mapped == DSSI_NONE || DSSI_IS_CC(mapped) == 0)
                continue;
            const int cc = DSSI_CC_NUMBER(mapped);
            // Holds the position among the control inputs, not the LADSPA port number. When two
            // inputs name the same controller, the later one gets it.
            if (cc != kBankMsb && cc != kBankLsb)
                controllerPort[cc] = static_cast<int32_t>(k);
        }
    }
    // A plug-in that is no synth gets no buffers here, and a null `events` sends runEvents() down
    // the LADSPA path.
    if (isSynth() && events == nullptr) {
        events = static_cast<snd_seq_event_t*>(std::malloc(kMaxBlockEvents * sizeof(snd_seq_event_t)));
        const uint32_t audio = lib.numAudioInputs + lib.numAudioOutputs;
        // One float for each audio port, enough for the runs of one frame in notesOff().
        scratch = static_cast<float*>(std::calloc(audio > 0 ? audio : 1, sizeof(float)));
        // Both or neither, so that the next instance asks again and until
        // then every path runs as LADSPA's.
        if (events == nullptr || scratch == nullptr) {
            std::free(events);
            std::free(scratch);
            events = nullptr;
            scratch = nullptr;
        }
    }
    // A new instance has no notes sounding.
    std::memset(held, 0, sizeof held);
    sustained = 0;
    if (!listed) {
        listed = true;
        programs.read(*dssi, lib.instance);
    }
}

void KDssi::requestProgram(uint32_t index, bool valuesAfter) {
    if (index >= programs.count())
        return;
    // Index and flag travel in one word, so the taker can't see one without the other. A newer
    // request replaces one not yet taken.
    pending.store(index | (valuesAfter ? kValuesAfter : 0), std::memory_order_release);
}

void KDssi::select(KLadspa& lib, uint32_t index) {
    unsigned long bank = 0, program = 0;
    // The list may have been replaced since the index was chosen; at() refuses an index past its
    // end, and nothing is selected.
    if (lib.isInstantiated && dssi->select_program != nullptr && programs.at(index, bank, program))
        dssi->select_program(lib.instance, bank, program);
}

void KDssi::selectPending(KLadspa& lib, KDssiHost& host) {
    // A plain load first, so a block with nothing waiting does no atomic exchange. Without an
    // instance, the request stays for later.
    if (pending.load(std::memory_order_relaxed) == kNoProgram || !lib.isInstantiated)
        return;
    const uint32_t word = pending.exchange(kNoProgram, std::memory_order_acquire);
    if (word == kNoProgram)
        return;
    const uint32_t index = word & ~kValuesAfter;
    select(lib, index);
    if ((word & kValuesAfter) != 0)
        host.valuesAfterProgram(index);
    else
        host.programSelected(index);
}

void KDssi::noteSeen(const snd_seq_event_t& event) {
    const unsigned channel = event.data.note.channel & 15, note = event.data.note.note & 127;
    // One bit per note in two words per channel: note 60 is bit 60 of word 0, note 100 is bit 36
    // of word 1.
    const uint64_t bit = uint64_t(1) << (note & 63);
    if (event.type == SND_SEQ_EVENT_NOTEON)
        held[channel][note >> 6] |= bit;
    else if (event.type == SND_SEQ_EVENT_NOTEOFF)
        held[channel][note >> 6] &= ~bit;
    else if (event.type == SND_SEQ_EVENT_CONTROLLER && event.data.control.param == kSustain) {
        const unsigned c = event.data.control.channel & 15;
        // MIDI counts 64 and above as pedal down, so 64 sets the channel's bit and 63 clears it.
        if (event.data.control.value >= 64)
            sustained |= 1u << c;
        else
            sustained &= ~(1u << c);
    }
}

// Runs the frames from `start` up to but not including `end`, and returns how many events are left
// at the front of the buffer. With start 0, end 32 and events at ticks 10 and 32, the run gets the
// first; the second moves to index 0 with tick 0, and 1 is returned.
uint32_t KDssi::runUpTo(KLadspa& lib, float* const* inputs, float* const* outputs,
                        unsigned int start, unsigned int end, uint32_t count) {
    // A port runs on the host's channel from the run's first frame on; the
    // channels are all there, and at frame 0 connected (runEvents).
    if (start != 0)
        lib.connectMovedAudio(inputs, outputs, start);
    // Events at `end` itself came before the change there; they open the
    // next run.
    const unsigned int length = end - start;
    // Searching from the back relies on the ticks being in ascending order.
    uint32_t inRun = count;
    while (inRun > 0 && events[inRun - 1].time.tick >= length)
        --inRun;
    runSynth(lib.instance, length, events, inRun);
    const uint32_t left = count - inRun;
    for (uint32_t i = 0; i < left; ++i) {
        events[i] = events[inRun + i];
        events[i].time.tick = 0;
    }
    return left;
}

__attribute__((noinline)) void KDssi::runEvents(KLadspa& lib, KDssiHost& host,
                                                float* const* inputs, float* const* outputs,
                                                unsigned int frames, KEventQueue& queue,
                                                float* controls, float rate) {
    selectPending(lib, host);
    const uint32_t queued = queue.count;
    // Emptied before the early returns, so the events of a block that is not run are dropped and
    // not played in a later one. The entries themselves are still read below.
    queue.count = 0;
    // Without an active instance the LADSPA path writes the silence.
    if (!lib.isActive || !lib.isInstantiated || events == nullptr)
        return lib.connectAudioAndRun(inputs, outputs, frames);
    // As KLadspa's first run after activate: the values set since activate
    // may have to reach it (settled by the hook, which leaves it active).
    lib.takeFirstRun();
    // As there, a block with a channel missing is not run.
    if (!lib.connectMovedAudio(inputs, outputs, 0))
        return;
    unsigned int start = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < queued; ++i) {
        const KBlockEvent& e = queue.events[i];
        const unsigned int frame = FrameIn(e.frame, frames);
        const unsigned char status = e.bytes[0] & 0xF0;
        const unsigned char a = e.bytes[1] & 0x7F, b = e.bytes[2] & 0x7F;
        // Bank select is kept for later program changes and does not reach the plug-in as an
        // event.
        if (status == 0xB0 && (a == kBankMsb || a == kBankLsb)) {
            (a == kBankMsb ? bankMsb : bankLsb) = b;
            continue;
        }
        const bool mapped = status == 0xB0 && controllerPort[a] >= 0;
        // A program the plug-in does not list changes nothing.
        const int32_t program = status == 0xC0 ? programs.find(bankMsb * 128ul + bankLsb, a) : -1;
        if (mapped || program >= 0) {
            // Between runs: the plug-in reads its ports and takes a program
            // at the start of a run.
            if (frame > start) {
                // In a block of 64 frames, a change at frame 32 gives the runs 0 to 32 and 32 to
                // 64. Further changes at frame 32 find start already there and cause no empty run.
                count = runUpTo(lib, inputs, outputs, start, frame, count);
                start = frame;
            }
            if (mapped) {
                const auto k = static_cast<uint32_t>(controllerPort[a]);
                // Written after the run above, so the frames before the change were made with the
                // old value.
                controls[k] = KControllerValue(lib.ports[lib.controlInputPorts[k]], b, rate);
                host.controlMoved(k);
            } else {
                select(lib, static_cast<uint32_t>(program));
                host.programSelected(static_cast<uint32_t>(program));
            }
            continue;
        }
        // Ticks count from the start of the run, which needs the queue in frame order: a frame
        // before `start` would wrap to a huge tick. A message that does not convert leaves its
        // slot for the next.
        if (KToSeqEvent(e.bytes, frame - start, events[count])) {
            noteSeen(events[count]);
            ++count;
        }
    }
    // FrameIn keeps events below `frames`, so none are left after this run.
    runUpTo(lib, inputs, outputs, start, frames, count);
}

void KDssi::notesOff(KLadspa& lib) {
    if (!lib.isActive || !lib.isInstantiated || events == nullptr || lib.descriptor == nullptr)
        return;
    uint32_t count = 0;
    const auto run = [&] {
        // Connects the audio ports to scratch, one float each, so this run touches none of the
        // host's buffers. Forgetting the connections afterwards makes the next block connect its
        // own.
        if (const auto connect = lib.descriptor->connect_port) {
            float* slot = scratch;
            for (uint32_t k = 0; k < lib.numAudioInputs; ++k)
                connect(lib.instance, static_cast<unsigned long>(lib.audioInputPorts[k]), slot++);
            for (uint32_t k = 0; k < lib.numAudioOutputs; ++k)
                connect(lib.instance, static_cast<unsigned long>(lib.audioOutputPorts[k]), slot++);
            lib.forgetAudioConnections();
        }
        runSynth(lib.instance, 1, events, count);
        count = 0;
    };
    for (unsigned char channel = 0; channel < 16; ++channel) {
        for (unsigned char note = 0; note < 128; ++note) {
            if ((held[channel][note >> 6] & (uint64_t(1) << (note & 63))) == 0)
                continue;
            const unsigned char off[3] = {static_cast<unsigned char>(0x80 | channel), note, kDefaultOffVelocity};
            KToSeqEvent(off, 0, events[count++]);
            // Sends a full buffer on its way at once; run() sets the count back to 0, so the next
            // event has a slot.
            if (count == kMaxBlockEvents)
                run();
        }
        // The release follows the channel's note-offs. A pedal mapped to a port is handled by
        // runEvents() as a control value, so it gets no event here.
        if ((sustained & (1u << channel)) != 0 && controllerPort[kSustain] < 0) {
            const unsigned char release[3] = {static_cast<unsigned char>(0xB0 | channel), kSustain, 0};
            KToSeqEvent(release, 0, events[count++]);
            if (count == kMaxBlockEvents)
                run();
        }
    }
    if (count > 0)
        run();
    // With the records cleared, a second call finds nothing to release and does not run the
    // plug-in.
    std::memset(held, 0, sizeof held);
    sustained = 0;
}
