/*
 * Converts one MIDI channel message in two passes over its status nibble: the first picks the
 * event type or refuses, the second fills the data fields that type uses.
 */
#include "midi_to_seq.h"

#include <cstring>

bool KToSeqEvent(const unsigned char* message, unsigned int tick, snd_seq_event_t& event) {
    const unsigned char status = message[0] & 0xF0;
    const unsigned char channel = message[0] & 0x0F;
    // Read before the status is checked, so even two-byte channel pressure needs three readable
    // bytes.
    const unsigned char a = message[1] & 0x7F, b = message[2] & 0x7F;
    snd_seq_event_type_t type;
    switch (status) {
    case 0x80: type = SND_SEQ_EVENT_NOTEOFF; break;
    case 0x90: type = b != 0 ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF; break;
    case 0xA0: type = SND_SEQ_EVENT_KEYPRESS; break;
    case 0xB0: type = SND_SEQ_EVENT_CONTROLLER; break;
    case 0xD0: type = SND_SEQ_EVENT_CHANPRESS; break;
    case 0xE0: type = SND_SEQ_EVENT_PITCHBEND; break;
    default: return false;  // 0xC0 and system messages
    }
    // Fields not set below, such as param for a pitch bend, stay zero.
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.time.tick = tick;
    switch (status) {
    case 0x80:
    case 0x90:
    case 0xA0:
        event.data.note.channel = channel;
        event.data.note.note = a;
        // A true note-off keeps its own velocity, even 0.
        event.data.note.velocity = status == 0x90 && b == 0 ? kDefaultOffVelocity : b;
        break;
    case 0xB0:
        event.data.control.channel = channel;
        event.data.control.param = a;
        event.data.control.value = b;
        break;
    case 0xD0:
        event.data.control.channel = channel;
        event.data.control.value = a;
        break;
    default:  // 0xE0: 14 bits around the middle
        event.data.control.channel = channel;
        // Low seven bits first: 0x00 0x40 gives 8192 - 8192 = 0; the range is -8192 to 8191.
        event.data.control.value = ((b << 7) | a) - 8192;
        break;
    }
    return true;
}
