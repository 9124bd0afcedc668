// Two DSSI instruments in two forms: Debian's native VST2 build (Nekobi and
// Kars of dpf-plugins-vst) and the DSSI build of the same DSP
// (dpf-plugins-dssi) through a wrapper of bridgeplug, both driven by the
// same raw host: MIDI through effProcessEvents, then processReplacing.
//
//   instrument_bench --count=ROW --form=FORM [--subject=S] [--block-size=N] [--repeat=N]
//
// Rows, counted inside kbench_measured by callgrind (table.sh): block (a
// block without events while a note sounds), events (the same block with 16
// messages: 8 notes on and off at spread frames). Forms: native, bridge.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_midi.h"
#include "raw_host.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using kbench::bridgeplugPath;
using kbench::dispatch;

constexpr int kEventsPerBlock = 16;

struct Subject {
    const char* name;
    const char* native;  // VST2 build
    const char* dssi;    // DSSI build, descriptor 0
};
const Subject kSubjects[] = {
    {"Nekobi", "/usr/lib/vst/Nekobi-vst.so", "/usr/lib/dssi/Nekobi-dssi.so"},
    {"Kars", "/usr/lib/vst/Kars-vst.so", "/usr/lib/dssi/Kars-dssi.so"},
};

// One instrument, opened, at the rate, switched on, with a note sounding.
class Rig {
public:
    Rig(const Subject& s, const std::string& form, int32_t frames)
        : path_(form == "native" ? std::string(s.native)
                                 : dir_.install("wrapper", kbridgetest::dssiWrapperConfig(s.dssi, 0))),
          vst_(path_),
          effect_(vst_.effect),
          frames_(frames) {
        vst_.start(frames);
        out_.assign(static_cast<size_t>(effect_->numOutputs), std::vector<float>(size_t(frames), 0.0f));
        in_.assign(static_cast<size_t>(effect_->numInputs), std::vector<float>(size_t(frames), 0.0f));
        for (auto& c : out_) outPointers_.push_back(c.data());
        for (auto& c : in_) inPointers_.push_back(c.data());
        outPointers_.push_back(nullptr);
        inPointers_.push_back(nullptr);
        kbridgetest::HostMidi held;
        held.add(0, 0x90, 48, 100);
        dispatch(effect_, kbridgetest::kProcessEvents, 0, 0, held.list());
        block(false);
        // The block's messages, prepared once: other notes than the held one.
        for (int i = 0; i < kEventsPerBlock / 2; ++i) {
            const auto at = static_cast<int32_t>((frames - 1) * i / (kEventsPerBlock / 2));
            events_.add(at, 0x90, static_cast<unsigned char>(60 + i), 90);
            events_.add(at, 0x80, static_cast<unsigned char>(60 + i), 0);
        }
        list_ = events_.list();
    }
    ~Rig() {
        dispatch(effect_, 72);        // stop process
        dispatch(effect_, 12, 0, 0);  // mains off; VstInstance closes
    }
    void block(bool withEvents) {
        if (withEvents) dispatch(effect_, kbridgetest::kProcessEvents, 0, 0, list_);
        effect_->processReplacing(effect_, inPointers_.data(), outPointers_.data(), frames_);
    }

private:
    kbridgetest::WrapperDir dir_{bridgeplugPath()};  // before vst_, which loads from it
    // Alive while the buffers are allocated, as it always was: Kars's counts
    // move with their alignment.
    std::string path_;
    kbench::VstInstance vst_;
    kvsthost::AEffect* effect_;
    int32_t frames_;
    std::vector<std::vector<float>> in_, out_;
    std::vector<float*> inPointers_, outPointers_;
    kbridgetest::HostMidi events_;
    void* list_ = nullptr;
};

struct Work {
    Rig* rig;
    long count;
    bool events;
};
void runBlocks(void* c) {
    auto& w = *static_cast<Work*>(c);
    for (long i = 0; i < w.count; ++i) w.rig->block(w.events);
}

}  // namespace

int main(int argc, char** argv) {
    kbench::CountOptions options;
    options.subject = kSubjects[0].name;
    if (!kbench::readCountOptions(argc, argv, options)) return 2;
    const Subject* s = nullptr;
    for (const Subject& candidate : kSubjects)
        if (options.subject == candidate.name) s = &candidate;
    if (s == nullptr || (options.form != "native" && options.form != "bridge") ||
        (options.row != "block" && options.row != "events")) {
        std::fprintf(stderr, "bad --subject, --form or --count\n");
        return 2;
    }
    try {
        Rig rig(*s, options.form, int32_t(std::strtol(options.blockSize.c_str(), nullptr, 10)));
        Work w{&rig, std::strtol(options.repeat.c_str(), nullptr, 10), options.row == "events"};
        kbench_measured(runBlocks, &w);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
