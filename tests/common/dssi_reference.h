// A small offline DSSI host, written from dssi.h alone and sharing nothing
// with the bridge: one instance of a DSSI descriptor at one rate, every
// control input at what a LADSPA host gives it, the first program the
// plug-in lists selected before activate (dssi.h makes that the host's
// duty). A render runs block after block; within a block, bank select
// (controllers 0 and 32) and program change select a program between runs,
// a controller the plug-in maps to a port sets that port between runs
// (value/127 of the way between its bounds, geometric on a logarithmic port
// with positive bounds, times the rate on a sample-rate port, a toggle on
// from 64, an integer port rounded), and every other channel message goes to
// run_synth (or run_multiple_synths) at its offset in the run. An effect
// gets the input and is run with run().
#pragma once

#include <dssi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbridgecheck {

// A MIDI message at a frame of the whole render.
struct TimedMidi {
    uint32_t frame;
    unsigned char status, a, b;
};

class DssiReference {
public:
    DssiReference(const DSSI_Descriptor& descriptor, uint32_t rate);
    ~DssiReference();
    DssiReference(const DssiReference&) = delete;
    DssiReference& operator=(const DssiReference&) = delete;

    bool ok() const { return handle_ != nullptr; }
    bool isSynth() const { return d_.run_synth != nullptr || d_.run_multiple_synths != nullptr; }
    size_t inputs() const { return audioIn_.size(); }
    size_t outputs() const { return audioOut_.size(); }

    // `frames` frames in blocks of `block`, `input` one vector per audio
    // input; one vector per audio output. `midi` in frame order.
    std::vector<std::vector<float>> render(const std::vector<TimedMidi>& midi,
                                           const std::vector<std::vector<float>>& input,
                                           uint32_t frames, uint32_t block);

    // The programs the instance lists: bank and program.
    std::vector<std::pair<unsigned long, unsigned long>> programs;
    // The controller mapped to each control input (-1 none), by k.
    std::vector<int> controllerOf;

private:
    void runPart(std::vector<snd_seq_event_t>& events, float** in, float** out, uint32_t from,
                 uint32_t to);
    float scaled(size_t k, unsigned value) const;

    const DSSI_Descriptor& d_;
    const LADSPA_Descriptor& l_;
    uint32_t rate_;
    LADSPA_Handle handle_ = nullptr;
    std::vector<unsigned long> audioIn_, audioOut_, controlIn_, controlOut_;
    std::vector<float> controls_, controlOutputs_;
    unsigned bankMsb_ = 0, bankLsb_ = 0;
};

// The DSSI libraries of the Debian packages the tests use that are
// installed, with the descriptor count of each.
std::vector<std::pair<std::string, unsigned long>> installedDssiLibraries();

}  // namespace kbridgecheck
