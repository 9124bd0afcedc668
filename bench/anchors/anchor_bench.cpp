// One DSP in three forms: Debian's native VST2 build, its LADSPA build
// through a wrapper of bridgeplug, and the LADSPA build driven directly.
//
// $K_BRIDGEPLUG names another bridgeplug build to wrap instead of this one.
//
//   anchor_bench --memory                 resident memory per instance and
//                                         per distinct wrapper loaded
//   anchor_bench --count=ROW --form=FORM [--subject=S] [--block-size=N]
//                                         one measured piece of work, inside
//                                         kbench_measured, for callgrind
//                                         (table.sh runs and prints them all)
//
// Rows: block (a block with no change), change (one parameter set and the
// block that delivers it), handover and empty (the same with blocks of 0
// frames: from the set to the value in the plug-in, no DSP run), lifecycle
// (load, create, open, close, unload). Forms: native, bridge, direct.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "raw_host.h"
#include "test_signal.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using kbench::bridgeplugPath;
using kbench::dispatch;
using kbench::kRate;
using kbench::VstInstance;

struct Subject {
    const char* name;
    const char* native;  // VST2 build
    const char* ladspa;  // LADSPA build, descriptor 0
    int32_t parameter;   // the one the change row sets
};
const Subject kSubjects[] = {
    {"PingPongPan", "/usr/lib/vst/PingPongPan-vst.so", "/usr/lib/ladspa/PingPongPan-ladspa.so", 1},
    {"3BandEQ", "/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/ladspa/3BandEQ-ladspa.so", 3},
    {"ZamComp", "/usr/lib/vst/ZamComp-vst.so", "/usr/lib/ladspa/ZamComp-ladspa.so", 1},
};

const Subject* findSubject(const std::string& name) {
    for (const Subject& s : kSubjects)
        if (name == s.name) return &s;
    return nullptr;
}

struct Buffers {
    Buffers(size_t channels, size_t frames)
        : in(kbridgecheck::testSignal(channels, frames)),
          out(channels, std::vector<float>(frames, 0.0f)) {
        for (auto& c : in) inPointers.push_back(c.data());
        for (auto& c : out) outPointers.push_back(c.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

// A running effect in one of the three forms, its first block done.
class Rig {
public:
    Rig(const Subject& s, const std::string& form, int32_t frames)
        : subject_(s), module_(s.ladspa), buffers_(2, size_t(frames)), frames_(frames) {
        if (!module_.ok() || module_.descriptors().empty())
            throw std::runtime_error(std::string("cannot load ") + s.ladspa);
        descriptor_ = module_.descriptors()[0];
        view_ = kbridgecheck::expectedView(*descriptor_);
        if (form == "native") {
            vst_ = std::make_unique<VstInstance>(s.native);
        } else if (form == "bridge") {
            vst_ = std::make_unique<VstInstance>(dir_.install("wrapper", kbridgetest::wrapperConfig(s.ladspa, 0)));
        } else {
            direct_ = std::make_unique<kbridgecheck::DirectEffect>(*descriptor_, view_);
            if (!direct_->mainsOn(uint32_t(kRate))) throw std::runtime_error("instantiate failed");
            for (size_t k = 0; k < view_.parameters.size(); ++k) {
                const kbridgecheck::ExpectedParameter& p = view_.parameters[k];
                direct_->setControl(k, p.delivered(p.untouchedNormalized(uint32_t(kRate)), uint32_t(kRate)));
            }
            // A direct host holds plain values already.
            const kbridgecheck::ExpectedParameter& p = view_.parameters[size_t(s.parameter)];
            plain_[0] = p.delivered(0.25f, uint32_t(kRate));
            plain_[1] = p.delivered(0.75f, uint32_t(kRate));
        }
        if (vst_) vst_->start(frames);
        block();
    }
    // frames 0: a VST2 plug-in takes its parameters and processes nothing;
    // the direct form does nothing at all.
    void block(bool empty = false) {
        const int32_t frames = empty ? 0 : frames_;
        if (vst_) {
            vst_->effect->processReplacing(vst_->effect, buffers_.inPointers.data(),
                                           buffers_.outPointers.data(), frames);
        } else if (!empty) {
            direct_->process(buffers_.inPointers.data(), buffers_.outPointers.data(), uint32_t(frames));
        }
    }
    // Sets the subject's parameter to the other of two values, as the host
    // would (normalised) or as a direct host writes a control port.
    void change() {
        flip_ = !flip_;
        const float x = flip_ ? 0.25f : 0.75f;
        if (vst_) {
            vst_->effect->setParameter(vst_->effect, subject_.parameter, x);
        } else {
            direct_->setControl(size_t(subject_.parameter), flip_ ? plain_[0] : plain_[1]);
        }
    }

private:
    const Subject& subject_;
    kbridgecheck::LadspaModule module_;
    const LADSPA_Descriptor* descriptor_ = nullptr;
    kbridgecheck::ExpectedView view_;
    kbridgetest::WrapperDir dir_{bridgeplugPath()};
    std::unique_ptr<VstInstance> vst_;
    std::unique_ptr<kbridgecheck::DirectEffect> direct_;
    Buffers buffers_;
    int32_t frames_;
    bool flip_ = false;
    float plain_[2] = {};
};

}  // namespace

namespace {

struct BlockWork {
    Rig* rig;
    long count;
    bool change;
    bool empty;  // blocks of 0 frames: only the parameter hand-over
};
void runBlocks(void* c) {
    auto& w = *static_cast<BlockWork*>(c);
    for (long i = 0; i < w.count; ++i) {
        if (w.change) w.rig->change();
        w.rig->block(w.empty);
    }
}

struct LifeWork {
    const Subject* subject;
    std::string form;
    std::string wrapper;
};
// Kept from the optimiser: what a host reads, it uses.
volatile size_t kbench_sink;

// Load, create, open, names and parameters read, close, unload: what a
// host's scan does per plug-in. Directly, a LADSPA host reads the same from
// the descriptor: its names, and per control port its name and hints.
void runLifecycle(void* c) {
    auto& w = *static_cast<LifeWork*>(c);
    if (w.form == "direct") {
        void* h = dlopen(w.subject->ladspa, RTLD_NOW | RTLD_LOCAL);
        auto fn = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(h, "ladspa_descriptor"));
        const LADSPA_Descriptor* d = fn(0);
        size_t seen = std::strlen(d->Name) + std::strlen(d->Maker) + std::strlen(d->Label);
        for (unsigned long p = 0; p < d->PortCount; ++p)
            if (LADSPA_IS_PORT_CONTROL(d->PortDescriptors[p]))
                seen += std::strlen(d->PortNames[p]) + d->PortRangeHints[p].HintDescriptor;
        kbench_sink = seen;
        dlclose(h);
        return;
    }
    VstInstance vst(w.form == "native" ? w.subject->native : w.wrapper);
    dispatch(vst.effect, 0);
    char text[256];
    size_t seen = 0;
    for (int32_t opcode : {45, 47, 48}) {
        dispatch(vst.effect, opcode, 0, 0, text);
        seen += std::strlen(text);
    }
    for (int32_t k = 0; k < vst.effect->numParams; ++k) {
        for (int32_t opcode : {8, 6, 7}) {
            dispatch(vst.effect, opcode, k, 0, text);
            seen += std::strlen(text);
        }
        seen += static_cast<size_t>(vst.effect->getParameter(vst.effect, k) * 1000.0f);
    }
    kbench_sink = seen;
}

long residentKiB() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `measure` in a child process, so that each figure starts from a
// fresh heap, and returns what it reports.
double inChild(double (*measure)(const Subject&, int), const Subject& s, int form) {
    int fds[2];
    if (pipe(fds) != 0) return -1.0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double v = -1.0;
        try {
            v = measure(s, form);
        } catch (const std::exception&) {
        }
        if (write(fds[1], &v, sizeof v) != sizeof v) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double v = -1.0;
    if (read(fds[0], &v, sizeof v) != sizeof v) v = -1.0;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return v;
}

// Resident KiB per extra running instance (opened, switched on, one block
// run) of one form: 0 bridge, 1 native, 2 direct.
double perInstance(const Subject& s, int form) {
    constexpr int kInstances = 256;
    kbridgetest::WrapperDir dir(bridgeplugPath());
    const std::string wrapper = dir.install("wrapper", kbridgetest::wrapperConfig(s.ladspa, 0));
    kbridgecheck::LadspaModule module(s.ladspa);
    const LADSPA_Descriptor* d = module.descriptors()[0];
    const kbridgecheck::ExpectedView view = kbridgecheck::expectedView(*d);
    Buffers buffers(std::max(view.audioInputs.size(), view.audioOutputs.size()), 64);
    std::vector<std::unique_ptr<VstInstance>> vsts;
    std::vector<std::unique_ptr<kbridgecheck::DirectEffect>> directs;
    vsts.reserve(kInstances + 1);
    directs.reserve(kInstances + 1);
    void* handle = dlopen(form == 0 ? wrapper.c_str() : s.native, RTLD_NOW | RTLD_LOCAL);
    auto add = [&] {
        if (form == 2) {
            directs.push_back(std::make_unique<kbridgecheck::DirectEffect>(*d, view));
            directs.back()->mainsOn(48000);
            directs.back()->process(buffers.inPointers.data(), buffers.outPointers.data(), 64);
        } else {
            vsts.push_back(std::make_unique<VstInstance>("", handle));
            vsts.back()->start(64);
            vsts.back()->effect->processReplacing(vsts.back()->effect, buffers.inPointers.data(),
                                                  buffers.outPointers.data(), 64);
        }
    };
    add();  // the first one brings in code and shared data
    const long before = residentKiB();
    for (int i = 0; i < kInstances; ++i) add();
    return double(residentKiB() - before) / kInstances;
}

// Resident KiB per extra distinct copy of bridgeplug (each with its .cfg)
// loaded with one instance open: what a host pays per wrapper it keeps.
double perWrapper(const Subject& s, int) {
    constexpr int kWrappers = 32;
    kbridgetest::WrapperDir dir(bridgeplugPath());
    std::vector<std::string> paths;
    for (int i = 0; i <= kWrappers; ++i)
        paths.push_back(dir.install("w" + std::to_string(i), kbridgetest::wrapperConfig(s.ladspa, 0)));
    std::vector<std::unique_ptr<VstInstance>> loaded;
    loaded.push_back(std::make_unique<VstInstance>(paths[0]));
    loaded.back()->start(64);
    const long before = residentKiB();
    for (int i = 1; i <= kWrappers; ++i) {
        loaded.push_back(std::make_unique<VstInstance>(paths[size_t(i)]));
        loaded.back()->start(64);
    }
    return double(residentKiB() - before) / kWrappers;
}

int memoryRows() {
    std::printf("%-36s %-12s %8s %8s %8s\n", "resident KiB", "subject", "bridge", "native", "direct");
    for (const Subject& s : kSubjects) {
        std::printf("%-36s %-12s %8.2f %8.2f %8.2f\n", "per extra instance", s.name,
                    inChild(perInstance, s, 0), inChild(perInstance, s, 1), inChild(perInstance, s, 2));
    }
    // Memory that grows with the controls: the test fixture of 1005 control
    // inputs and 39 control outputs, against the same driven directly.
    const Subject large{"1005 controls", nullptr, K_FIXTURE_LARGE, 0};
    std::printf("%-36s %-12s %8.2f %8s %8.2f\n", "per extra instance", large.name,
                inChild(perInstance, large, 0), "-", inChild(perInstance, large, 2));
    std::printf("%-36s %-12s %8.2f %8s %8s\n", "per extra distinct wrapper loaded", kSubjects[0].name,
                inChild(perWrapper, kSubjects[0], 0), "-", "-");
    return 0;
}

int countedRun(int argc, char** argv) {
    kbench::CountOptions options;
    options.subject = kSubjects[0].name;
    if (!kbench::readCountOptions(argc, argv, options)) return 2;
    const Subject* s = findSubject(options.subject);
    if (s == nullptr || (options.form != "native" && options.form != "bridge" && options.form != "direct")) {
        std::fprintf(stderr, "bad --subject or --form\n");
        return 2;
    }
    if (options.row == "lifecycle") {
        kbridgetest::WrapperDir dir(bridgeplugPath());
        LifeWork w{s, options.form, dir.install("wrapper", kbridgetest::wrapperConfig(s->ladspa, 0))};
        kbench_measured(runLifecycle, &w);
        return 0;
    }
    if (options.row != "block" && options.row != "change" && options.row != "handover" &&
        options.row != "empty") {
        std::fprintf(stderr, "bad --count\n");
        return 2;
    }
    Rig rig(*s, options.form, int32_t(std::strtol(options.blockSize.c_str(), nullptr, 10)));
    BlockWork w{&rig, std::strtol(options.repeat.c_str(), nullptr, 10),
                options.row == "change" || options.row == "handover",
                options.row == "handover" || options.row == "empty"};
    kbench_measured(runBlocks, &w);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) return memoryRows();
        return countedRun(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
