// One MIDI message of the host's block as the ALSA sequencer event DSSI's
// run_synth takes. Bank select and program change never reach run_synth
// (dssi.h: the host selects the program), nor do controllers mapped to ports;
// the DSSI room takes those before it comes here.
#pragma once

#include <dssi.h>

// A note-on of velocity 0 is a note-off (dssi.h forbids sending it as a
// note-on), with the release velocity a note-off without one has: 64.
constexpr unsigned char kDefaultOffVelocity = 64;

// Writes the event for the three bytes of `message` at frame `tick` of the
// run and returns true; false (nothing written) for what run_synth does not
// take: program change, system messages, bytes that are no channel message.
bool KToSeqEvent(const unsigned char* message, unsigned int tick, snd_seq_event_t& event);
