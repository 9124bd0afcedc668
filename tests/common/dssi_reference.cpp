/*
 * Renders timed MIDI and audio offline through one DSSI instance. The constructor does the whole
 * setup, from ports and controller map to program and activation. render then cuts a block
 * wherever a listed program change or a mapped controller takes effect, and hands each piece to
 * runPart with the events gathered for it, while scaled turns controller values into port values.
 * Plug-in state and the bank bytes carry over between blocks and also between render calls, so a
 * second render continues where the first one stopped.
 */
#include "dssi_reference.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "expected_view.h"

namespace kbridgecheck {

// Only references to the descriptors are kept, so the library they come from must stay loaded
// while this object lives.
DssiReference::DssiReference(const DSSI_Descriptor& descriptor, uint32_t rate)
    : d_(descriptor), l_(*descriptor.LADSPA_Plugin), rate_(rate) {
    const ExpectedView view = expectedView(l_);
    audioIn_ = view.audioInputs;
    audioOut_ = view.audioOutputs;
    controlIn_ = view.controlInputs;
    controlOut_ = view.controlOutputs;
    // Sized once, before any port is connected, because the plug-in keeps pointers to the
    // elements. The extra element keeps the arrays non-empty when there are no control ports.
    controls_.assign(controlIn_.size() + 1, 0.0f);
    controlOutputs_.assign(controlOut_.size() + 1, 0.0f);
    handle_ = l_.instantiate(&l_, rate);
    if (handle_ == nullptr) return;
    for (size_t k = 0; k < controlIn_.size(); ++k) {
        controls_[k] = view.parameters[k].untouchedPlain(rate);
        l_.connect_port(handle_, controlIn_[k], &controls_[k]);
    }
    for (size_t k = 0; k < controlOut_.size(); ++k)
        l_.connect_port(handle_, controlOut_[k], &controlOutputs_[k]);
    controllerOf.assign(controlIn_.size(), -1);
    if (d_.get_midi_controller_for_port != nullptr) {
        for (size_t k = 0; k < controlIn_.size(); ++k) {
            const int c = d_.get_midi_controller_for_port(handle_, controlIn_[k]);
            // Controllers 0 and 32 are refused because render takes them as bank select before it
            // looks at the map.
            if (c != DSSI_NONE && DSSI_IS_CC(c) && DSSI_CC_NUMBER(c) != 0 && DSSI_CC_NUMBER(c) != 32)
                controllerOf[k] = DSSI_CC_NUMBER(c);
        }
    }
    if (d_.get_program != nullptr) {
        // The list ends at the first null. Bank and program are copied out at once, so nothing
        // depends on how long the plug-in keeps its descriptor valid.
        for (unsigned long i = 0;; ++i) {
            const DSSI_Program_Descriptor* p = d_.get_program(handle_, i);
            if (p == nullptr) break;
            programs.emplace_back(p->Bank, p->Program);
        }
    }
    // Done after the control inputs are connected, since DSSI lets select_program write new values
    // into them.
    if (!programs.empty() && d_.select_program != nullptr)
        d_.select_program(handle_, programs[0].first, programs[0].second);
    if (l_.activate != nullptr) l_.activate(handle_);
}

DssiReference::~DssiReference() {
    if (handle_ == nullptr) return;
    // Needs no active flag: the constructor activates each instance it manages to create.
    if (l_.deactivate != nullptr) l_.deactivate(handle_);
    if (l_.cleanup != nullptr) l_.cleanup(handle_);
}

// Maps a controller value of 0 to 127 onto the bounds of control input k. For bounds 0 and 1,
// value 64 gives 64/127, about 0.504; for logarithmic bounds 20 and 20000 it gives about 650.
float DssiReference::scaled(size_t k, unsigned value) const {
    const LADSPA_PortRangeHintDescriptor hint = l_.PortRangeHints[controlIn_[k]].HintDescriptor;
    if (LADSPA_IS_HINT_TOGGLED(hint)) return value < 64 ? 0.0f : 1.0f;
    float lower, upper, unused;
    portRange(l_.PortRangeHints[controlIn_[k]], lower, upper, unused);
    double lo = lower, hi = upper;
    // The rate goes in before interpolation and rounding, so an integer port is rounded in the
    // units the plug-in receives, not in multiples of the rate.
    if (LADSPA_IS_HINT_SAMPLE_RATE(hint)) {
        lo *= rate_;
        hi *= rate_;
    }
    double v;
    // The end values return the bounds themselves, without the rounding error of a trip through
    // log and exp.
    if (value == 0) {
        v = lo;
    } else if (value >= 127) {
        v = hi;
    } else if (LADSPA_IS_HINT_LOGARITHMIC(hint) && lo > 0 && hi > 0) {
        v = std::exp(std::log(lo) + value / 127.0 * (std::log(hi) - std::log(lo)));
    } else {
        v = lo + (hi - lo) * (value / 127.0);
    }
    if (LADSPA_IS_HINT_INTEGER(hint)) v = std::floor(v + 0.5);
    return static_cast<float>(v);
}

// Runs frames from up to but not including to of the current block. Event ticks must already count
// from `from`, as the plug-in sees the piece as a run of its own.
void DssiReference::runPart(std::vector<snd_seq_event_t>& events, float** in, float** out,
                            uint32_t from, uint32_t to) {
    for (size_t i = 0; i < audioIn_.size(); ++i) l_.connect_port(handle_, audioIn_[i], in[i] + from);
    for (size_t i = 0; i < audioOut_.size(); ++i) l_.connect_port(handle_, audioOut_[i], out[i] + from);
    const unsigned long n = to - from;
    if (d_.run_synth != nullptr) {
        d_.run_synth(handle_, n, events.data(), events.size());
    } else if (d_.run_multiple_synths != nullptr) {
        // The multi-instance call is given one-element arrays, which makes it equivalent to a
        // single run_synth.
        LADSPA_Handle handles[] = {handle_};
        snd_seq_event_t* lists[] = {events.data()};
        unsigned long counts[] = {events.size()};
        d_.run_multiple_synths(1, handles, n, lists, counts);
    } else {
        l_.run(handle_, n);
    }
    // Without this the next piece would play the same events again.
    events.clear();
}

std::vector<std::vector<float>> DssiReference::render(const std::vector<TimedMidi>& midi,
                                                      const std::vector<std::vector<float>>& input,
                                                      uint32_t frames, uint32_t block) {
    std::vector<std::vector<float>> result(audioOut_.size(), std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> in(audioIn_.size()), out(audioOut_.size());
    std::vector<float*> inp(audioIn_.size() + 1), outp(audioOut_.size() + 1);
    std::vector<snd_seq_event_t> events;
    size_t next = 0;
    for (uint32_t at = 0; at < frames; at += block) {
        // The last block may be shorter: 100 frames in blocks of 64 run as 64 and 36.
        const uint32_t n = frames - at < block ? frames - at : block;
        for (size_t i = 0; i < in.size(); ++i) {
            // A fresh copy, so a plug-in that writes into its input leaves the caller's data
            // alone. Each input vector must hold at least `frames` samples.
            in[i].assign(input[i].begin() + at, input[i].begin() + at + n);
            inp[i] = in[i].data();
        }
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].assign(n, 0.0f);
            outp[i] = out[i].data();
        }
        uint32_t from = 0;
        // An effect takes no MIDI.
        if (!isSynth()) next = midi.size();
        // next moves forward only, across all blocks, which is why midi has to be in frame order.
        // Each message taken here lies inside this block, so offset stays below n.
        for (; next < midi.size() && midi[next].frame < at + n; ++next) {
            const TimedMidi& m = midi[next];
            const uint32_t offset = m.frame - at;
            const unsigned kind = m.status & 0xF0u, channel = m.status & 0x0Fu;
            // Bank bytes are only stored and take effect at the next program change. They are
            // shared by all channels.
            if (kind == 0xB0 && (m.a == 0 || m.a == 32)) {
                (m.a == 0 ? bankMsb_ : bankLsb_) = m.b;
                continue;
            }
            if (kind == 0xC0) {
                // Bank bytes 1 and 2 give bank 130. A program the instance did not list is ignored
                // and does not split the block.
                const unsigned long bank = bankMsb_ * 128ul + bankLsb_;
                bool listed = false;
                for (const auto& p : programs) listed = listed || (p.first == bank && p.second == m.a);
                if (!listed) continue;
                // Audio before the change is rendered with the old program first. With a block of
                // 64, a note at 10, a change at 20 and a note at 30, the runs are 20 and 44 frames
                // long and each note has tick 10. A change at the start of a piece needs no run.
                if (offset > from) runPart(events, inp.data(), outp.data(), from, offset), from = offset;
                d_.select_program(handle_, bank, m.a);
                continue;
            }
            // controlIn_.size() stands for "not mapped". The search does not stop at a match, so
            // of several ports with the same controller the last one is set.
            size_t mapped = controlIn_.size();
            for (size_t k = 0; kind == 0xB0 && k < controlIn_.size(); ++k)
                if (controllerOf[k] == m.a) mapped = k;
            if (mapped < controlIn_.size()) {
                if (offset > from) runPart(events, inp.data(), outp.data(), from, offset), from = offset;
                // The port is connected to this element, so the next run sees the new value
                // without another connect_port. The controller itself is not passed on as an
                // event.
                controls_[mapped] = scaled(mapped, m.b);
                continue;
            }
            snd_seq_event_t e;
            std::memset(&e, 0, sizeof e);
            e.time.tick = offset - from;
            switch (kind) {
            case 0x80:
            case 0x90:
                e.type = kind == 0x90 && m.b > 0 ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF;
                e.data.note.channel = static_cast<unsigned char>(channel);
                e.data.note.note = m.a;
                // A note-on with velocity 0 means note-off in MIDI and carries no release
                // velocity, so the neutral 64 is used.
                e.data.note.velocity = kind == 0x90 && m.b == 0 ? 64 : m.b;
                break;
            case 0xA0:
                e.type = SND_SEQ_EVENT_KEYPRESS;
                e.data.note.channel = static_cast<unsigned char>(channel);
                e.data.note.note = m.a;
                e.data.note.velocity = m.b;
                break;
            case 0xB0:
                e.type = SND_SEQ_EVENT_CONTROLLER;
                e.data.control.channel = static_cast<unsigned char>(channel);
                e.data.control.param = m.a;
                e.data.control.value = m.b;
                break;
            case 0xD0:
                e.type = SND_SEQ_EVENT_CHANPRESS;
                e.data.control.channel = static_cast<unsigned char>(channel);
                e.data.control.value = m.a;
                break;
            case 0xE0:
                e.type = SND_SEQ_EVENT_PITCHBEND;
                e.data.control.channel = static_cast<unsigned char>(channel);
                // Joins two 7-bit halves, low one first in the message, and centres them: a = 0, b
                // = 64 gives 0, and the range is -8192 to 8191.
                e.data.control.value = (m.b * 128 + m.a) - 8192;
                break;
            // Other status bytes are dropped; this continue belongs to the message loop, so it
            // skips the push_back below.
            default:
                continue;
            }
            events.push_back(e);
        }
        // from is always below n here, so this run has at least one frame, and it also delivers
        // events still queued.
        runPart(events, inp.data(), outp.data(), from, n);
        for (size_t i = 0; i < out.size(); ++i) std::copy(out[i].begin(), out[i].end(), result[i].begin() + at);
    }
    return result;
}

// Tries a fixed list of paths; one that does not load is left out. A library without the entry
// point is still reported, with a count of 0.
std::vector<std::pair<std::string, unsigned long>> installedDssiLibraries() {
    const char* const candidates[] = {
        "/usr/lib/dssi/hexter.so",
        "/usr/lib/dssi/xsynth-dssi.so",
        "/usr/lib/dssi/amsynth_dssi.so",
        "/usr/lib/dssi/Nekobi-dssi.so",
        "/usr/lib/dssi/Kars-dssi.so",
        "/usr/lib/dssi/3BandEQ-dssi.so",
        "/usr/lib/dssi/3BandSplitter-dssi.so",
        "/usr/lib/dssi/AmplitudeImposer-dssi.so",
        "/usr/lib/dssi/CycleShifter-dssi.so",
        "/usr/lib/dssi/MVerb-dssi.so",
        "/usr/lib/dssi/PingPongPan-dssi.so",
        "/usr/lib/dssi/SoulForce-dssi.so",
        "/usr/lib/x86_64-linux-gnu/dssi/karplong.so",
        "/usr/lib/x86_64-linux-gnu/dssi/less_trivial_synth.so",
        "/usr/lib/x86_64-linux-gnu/dssi/trivial_synth.so",
        "/usr/lib/x86_64-linux-gnu/dssi/trivial_sampler.so",
    };
    std::vector<std::pair<std::string, unsigned long>> found;
    for (const char* path : candidates) {
        // RTLD_LOCAL keeps one plug-in's symbols from satisfying references in the libraries
        // loaded after it.
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        const auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(handle, "dssi_descriptor"));
        unsigned long count = 0;
        while (entry != nullptr && entry(count) != nullptr) ++count;
        found.emplace_back(path, count);
        // Kept loaded: libraries with static state may not survive a reload.
    }
    return found;
}

}  // namespace kbridgecheck
