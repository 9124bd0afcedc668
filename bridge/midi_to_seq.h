// One MIDI message of the host's block as the ALSA sequencer event DSSI's
// run_synth takes. Bank select and program change never reach run_synth
// (dssi.h: the host selects the program), nor do controllers mapped to ports;
// the DSSI room takes those before it comes here. Inline: the audio thread
// converts every message of a block.
#pragma once

#include <cstring>

#include <dssi.h>

// A note-on of velocity 0 is a note-off (dssi.h forbids sending it as a
// note-on), with the release velocity a note-off without one has: 64.
constexpr unsigned char kDefaultOffVelocity = 64;

// Writes the event for the three bytes of `message` at frame `tick` of the
// run and returns true; false (nothing written) for what run_synth does not
// take: program change, system messages, bytes that are no channel message.
inline bool KToSeqEvent(const unsigned char* message, unsigned int tick, snd_seq_event_t& event) {
    // The channel messages 0x80 to 0xE0 by their high nibble, 0xC0 none.
    static constexpr snd_seq_event_type_t kTypes[7] = {
        SND_SEQ_EVENT_NOTEOFF, SND_SEQ_EVENT_NOTEON, SND_SEQ_EVENT_KEYPRESS, SND_SEQ_EVENT_CONTROLLER,
        0, SND_SEQ_EVENT_CHANPRESS, SND_SEQ_EVENT_PITCHBEND};
    const unsigned int kind = (message[0] >> 4) - 8u;
    if (kind > 6 || kind == 4)
        return false;
    const unsigned char channel = message[0] & 0x0F;
    const unsigned char a = message[1] & 0x7F, b = message[2] & 0x7F;
    // Whole words, where clearing the record would be a string instruction.
    static constexpr snd_seq_event_t kBlank{};
    std::memcpy(&event, &kBlank, sizeof event);
    event.time.tick = tick;
    if (kind <= 2) {
        const bool off = kind == 1 && b == 0;
        event.type = off ? static_cast<snd_seq_event_type_t>(SND_SEQ_EVENT_NOTEOFF) : kTypes[kind];
        event.data.note.channel = channel;
        event.data.note.note = a;
        event.data.note.velocity = off ? kDefaultOffVelocity : b;
        return true;
    }
    event.type = kTypes[kind];
    event.data.control.channel = channel;
    if (kind == 3) {
        event.data.control.param = a;
        event.data.control.value = b;
    } else if (kind == 5) {
        event.data.control.value = a;
    } else {  // pitch bend: 14 bits around the middle
        event.data.control.value = ((b << 7) | a) - 8192;
    }
    return true;
}
