// What the anchor benchmarks share: the smallest host a VST2 plug-in needs
// (its version, the rate and the block size answered), the dispatcher call,
// a plug-in loaded and started through it, the bridgeplug to wrap, and the
// function callgrind counts inside.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "name_option.h"
#include "vst_host.h"

namespace kbench {

inline intptr_t hostCallback(kvsthost::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case 1: return 2400;    // version
    case 16: return 48000;  // sample rate
    case 17: return 512;    // block size
    default: return 0;
    }
}

inline intptr_t dispatch(kvsthost::AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

constexpr float kRate = 48000.0f;

// A VST2 plug-in file loaded and one effect created from it, raw: no host
// library in between, so that instruction counts are the plug-in's.
struct VstInstance {
    void* handle = nullptr;
    kvsthost::AEffect* effect = nullptr;

    explicit VstInstance(const std::string& path, void* shared = nullptr) {
        handle = shared != nullptr ? shared : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(dlerror());
        void* symbol = dlsym(handle, "VSTPluginMain");
        if (symbol == nullptr) symbol = dlsym(handle, "main");  // DPF's older name
        auto entry = reinterpret_cast<kvsthost::EntryProc>(symbol);
        if (entry == nullptr) throw std::runtime_error("no VSTPluginMain in " + path);
        effect = entry(hostCallback);
        if (effect == nullptr) throw std::runtime_error("VSTPluginMain returned null: " + path);
        owns = shared == nullptr;
    }
    void start(int32_t blockSize) {
        dispatch(effect, 0);                          // open
        dispatch(effect, 10, 0, 0, nullptr, kRate);  // sample rate
        dispatch(effect, 11, 0, blockSize);          // block size
        dispatch(effect, 12, 0, 1);                  // mains on
        dispatch(effect, 71);                        // start process
    }
    ~VstInstance() {
        if (effect != nullptr) dispatch(effect, 1);  // close
        if (owns) dlclose(handle);
    }
    bool owns = true;
};

// The options of a counted run: --count=ROW --form=FORM --subject=S
// --block-size=N --repeat=N. False, with the unknown one named on standard
// error, for any other.
struct CountOptions {
    std::string row, form = "bridge", subject, blockSize = "64", repeat = "200";
};
inline bool readCountOptions(int argc, char** argv, CountOptions& o) {
    for (int i = 1; i < argc; ++i) {
        if (!ktest::NameOption(argv[i], "--count", o.row) && !ktest::NameOption(argv[i], "--form", o.form) &&
            !ktest::NameOption(argv[i], "--subject", o.subject) &&
            !ktest::NameOption(argv[i], "--block-size", o.blockSize) &&
            !ktest::NameOption(argv[i], "--repeat", o.repeat)) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// $K_BRIDGEPLUG (another build, to compare), else this build's.
inline std::string bridgeplugPath() {
    const char* other = std::getenv("K_BRIDGEPLUG");
    return other != nullptr && *other != '\0' ? other : K_BRIDGEPLUG_PATH;
}

}  // namespace kbench

// The work callgrind counts (table.sh collects inside this function only).
extern "C" __attribute__((noinline)) inline void kbench_measured(void (*work)(void*), void* context) {
    work(context);
}
