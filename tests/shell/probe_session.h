// Test side of the probe plug-in: the exported configuration, a recorder of
// hook calls and one loaded, created effect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell_probe.h"
#include "vst_host.h"

namespace shelltest {

// Every hook call of the probe plug-in in order. Single-threaded use only.
struct Recorder {
    std::vector<probe::Call> calls;

    static void onCall(void* context, const probe::Call& call) {
        static_cast<Recorder*>(context)->calls.push_back(call);
    }
    std::vector<probe::Call> of(int32_t hook) const {
        std::vector<probe::Call> out;
        for (const probe::Call& c : calls) {
            if (c.hook == hook) out.push_back(c);
        }
        return out;
    }
    std::vector<int32_t> hooks() const {
        std::vector<int32_t> out;
        for (const probe::Call& c : calls) out.push_back(c.hook);
        return out;
    }
    // (index, plain value) of every delivery, in order.
    std::vector<std::pair<int32_t, float>> deliveries() const {
        std::vector<std::pair<int32_t, float>> out;
        for (const probe::Call& c : of(probe::kParameterChange)) out.emplace_back(c.index, c.value);
        return out;
    }
    void clear() { calls.clear(); }
};

inline std::shared_ptr<kvsthost::Library> probeLibrary() {
    static std::shared_ptr<kvsthost::Library> library = [] {
        std::string error;
        auto loaded = kvsthost::Library::load(KSHELL_PROBE_PLUGIN, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    return library;
}

// Installs `config` (with the recorder) for the plug-in to find, then
// creates one effect. `effect` is null when VSTPluginMain returned null.
class ProbeSession {
public:
    explicit ProbeSession(probe::Config config = {}, intptr_t hostVersion = 2400) {
        config.onCall = &Recorder::onCall;
        config.context = &recorder;
        kshell_probe = config;
        host.setVersion(hostVersion);
        effect = kvsthost::Effect::create(probeLibrary(), host);
    }
    ~ProbeSession() {
        effect.reset();  // closes while the recorder still exists
        kshell_probe = probe::Config{};
    }
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    // One audio block of `frames` with no channels.
    void block(int32_t frames = 64) { effect->process(nullptr, nullptr, frames); }

    Recorder recorder;
    kvsthost::Host host;
    std::unique_ptr<kvsthost::Effect> effect;
};

}  // namespace shelltest
