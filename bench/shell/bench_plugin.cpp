// A plug-in with K_BENCH_PARAMETERS continuous parameters whose hooks do
// next to nothing, so that a benchmark measures the shell around them.
#include <new>

#include "parameter.h"
#include "vst_plugin.h"

class myPlugin : public KVstPlugin {
public:
    void on_plugin_create() override {
        numInputs = 1;
        numOutputs = 1;
        for (int i = 0; i < K_BENCH_PARAMETERS; ++i) {
            parameters.append(new (std::nothrow) KParamFloat("p", 0.0f, 1.0f, 0.0f));
        }
    }
    void on_plugin_parameterChange(int index, float value) override { values_[index] = value; }
    void on_plugin_processBlock(float**, float**, unsigned int frames) override {
        frames_ = frames;
    }

private:
    float values_[K_BENCH_PARAMETERS] = {};
    unsigned int frames_ = 0;
};

KVstPlugin* KCreatePlugin() { return new (std::nothrow) myPlugin; }
