// Cost of one audio block through bridgeplug against the same LADSPA
// descriptor driven directly, as a host would call each: the bridge through
// the effect record's process callback, the direct side with one
// connect_port per audio port and one run.
//
//   bridge_bench [benchmark options]                 Google Benchmark times
//   bridge_bench --subject=S --variant=V --block-size=N --blocks=K
//                                                    K blocks and nothing else,
//                                                    for callgrind (callgrind.sh)
//
// Subjects: amp_mono (ladspa-sdk amp.so) and plate (caps.so, the Plate
// reverb). Variants: bridge, direct.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "direct_effect.h"
#include "expected_view.h"
#include "ladspa_module.h"
#include "name_option.h"
#include "test_signal.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlockSizes[] = {1, 16, 64, 256, 1024};

struct Subject {
    const char* name;
    const char* library;
    const char* label;
};
const Subject kSubjects[] = {
    {"amp_mono", "/usr/lib/ladspa/amp.so", "amp_mono"},
    {"plate", "/usr/lib/ladspa/caps.so", "Plate"},
};

const Subject* findSubject(const std::string& name) {
    for (const Subject& s : kSubjects) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// Channel buffers of one block, with the pointer arrays a host passes.
struct Buffers {
    Buffers(size_t inputs, size_t outputs, size_t frames)
        : in(kbridgecheck::testSignal(inputs, frames)),
          out(outputs, std::vector<float>(frames, 0.0f)) {
        for (auto& c : in) inPointers.push_back(c.data());
        for (auto& c : out) outPointers.push_back(c.data());
        inPointers.push_back(nullptr);
        outPointers.push_back(nullptr);
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

// The descriptor's library, opened for the rig's lifetime.
struct Descriptor {
    explicit Descriptor(const Subject& s) : module(s.library) {
        if (!module.ok()) throw std::runtime_error(module.error());
        for (size_t i = 0; i < module.descriptors().size(); ++i) {
            const LADSPA_Descriptor* d = module.descriptors()[i];
            if (d->Label != nullptr && std::strcmp(d->Label, s.label) == 0) {
                descriptor = d;
                index = i;
            }
        }
        if (descriptor == nullptr)
            throw std::runtime_error(std::string("no ") + s.label + " in " + s.library);
        view = kbridgecheck::expectedView(*descriptor);
    }
    kbridgecheck::LadspaModule module;
    const LADSPA_Descriptor* descriptor = nullptr;
    size_t index = 0;
    kbridgecheck::ExpectedView view;
};

// Switched on, the first block (which delivers every parameter) done.
struct BridgeRig {
    BridgeRig(const Subject& s, size_t blockFrames)
        : d(s),
          plugin(dir.install("wrapper",
                             kbridgetest::wrapperConfig(s.library, static_cast<long>(d.index)))),
          buffers(d.view.audioInputs.size(), d.view.audioOutputs.size(), blockFrames),
          frames(static_cast<int32_t>(blockFrames)) {
        std::string error;
        library = kvsthost::Library::load(plugin, error);
        if (!library) throw std::runtime_error(error);
        fx = kvsthost::Effect::create(library, host, &error);
        if (!fx) throw std::runtime_error(error);
        fx->open();
        fx->setSampleRate(kRate);
        fx->setBlockSize(frames);
        fx->mainsOn();
        record = fx->record();
        fx->process(buffers.inPointers.data(), buffers.outPointers.data(), frames);
    }
    Descriptor d;
    kbridgetest::WrapperDir dir;
    std::string plugin;
    kvsthost::Host host;
    std::shared_ptr<kvsthost::Library> library;
    std::unique_ptr<kvsthost::Effect> fx;
    kvsthost::AEffect* record = nullptr;
    Buffers buffers;
    int32_t frames;
};

// The same descriptor with the control values the bridge delivers for the
// parameters' defaults, after one block.
struct DirectRig {
    DirectRig(const Subject& s, size_t blockFrames)
        : d(s),
          fx(*d.descriptor, d.view),
          buffers(d.view.audioInputs.size(), d.view.audioOutputs.size(), blockFrames),
          frames(static_cast<uint32_t>(blockFrames)) {
        const auto rate = static_cast<uint32_t>(kRate);
        if (!fx.mainsOn(rate)) throw std::runtime_error("instantiate failed");
        for (size_t k = 0; k < d.view.parameters.size(); ++k) {
            const kbridgecheck::ExpectedParameter& p = d.view.parameters[k];
            fx.setControl(k, p.untouchedPlain(rate));
        }
        fx.process(buffers.inPointers.data(), buffers.outPointers.data(), frames);
    }
    Descriptor d;
    kbridgecheck::DirectEffect fx;
    Buffers buffers;
    uint32_t frames;
};

}  // namespace

// One block each; callgrind.sh counts the instructions inside these two.
extern "C" __attribute__((noinline)) void kbench_bridge_block(BridgeRig& rig) {
    rig.record->processReplacing(rig.record, rig.buffers.inPointers.data(),
                                 rig.buffers.outPointers.data(), rig.frames);
}

extern "C" __attribute__((noinline)) void kbench_direct_block(DirectRig& rig) {
    rig.fx.process(rig.buffers.inPointers.data(), rig.buffers.outPointers.data(), rig.frames);
}

namespace {

template <class Rig, void (*Block)(Rig&)>
void benchBlocks(benchmark::State& state, const Subject* subject) {
    Rig rig(*subject, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Block(rig);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void registerAll() {
    for (const Subject& s : kSubjects) {
        auto* bridge = benchmark::RegisterBenchmark(
            (std::string("bridge/") + s.name).c_str(),
            benchBlocks<BridgeRig, kbench_bridge_block>, &s);
        auto* direct = benchmark::RegisterBenchmark(
            (std::string("direct/") + s.name).c_str(),
            benchBlocks<DirectRig, kbench_direct_block>, &s);
        for (int n : kBlockSizes) {
            bridge->Arg(n);
            direct->Arg(n);
        }
    }
}

// Sets the rig up, runs `blocks` blocks and returns; no timing, so that a
// run under callgrind counts set-up once and then exactly `blocks` blocks.
int countedRun(int argc, char** argv) {
    using ktest::NameOption;
    std::string subject = "amp_mono", variant = "bridge", blockSize = "64", blocks = "1000";
    for (int i = 1; i < argc; ++i) {
        if (!NameOption(argv[i], "--subject", subject) && !NameOption(argv[i], "--variant", variant) &&
            !NameOption(argv[i], "--block-size", blockSize) && !NameOption(argv[i], "--blocks", blocks)) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const Subject* s = findSubject(subject);
    const long frames = std::strtol(blockSize.c_str(), nullptr, 10);
    const long count = std::strtol(blocks.c_str(), nullptr, 10);
    if (s == nullptr || frames < 1 || count < 0 || (variant != "bridge" && variant != "direct")) {
        std::fprintf(stderr, "bad --subject, --variant, --block-size or --blocks\n");
        return 2;
    }
    if (variant == "bridge") {
        BridgeRig rig(*s, static_cast<size_t>(frames));
        for (long i = 0; i < count; ++i) kbench_bridge_block(rig);
    } else {
        DirectRig rig(*s, static_cast<size_t>(frames));
        for (long i = 0; i < count; ++i) kbench_direct_block(rig);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--blocks=", 9) == 0) return countedRun(argc, argv);
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
