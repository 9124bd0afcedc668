// A throw-away instance that tells what a control output reads, for values
// (latency) the host needs before the real instance has processed anything.
#include <cstdlib>

#include "k_ladspa.h"

namespace {

// Plug-ins report latency at their first run. One frame is enough for that,
// and leaves the state that some of them never initialise but later read as
// close to untouched as it was.
constexpr unsigned long kProbeFrames = 1;

}  // namespace

bool KLadspa::probeControlOutput(unsigned int rate, const float* controlInputs, uint32_t k,
                                 float& value) {
    if (!isLoaded || descriptor == nullptr || k >= numControlOutputs ||
        descriptor->instantiate == nullptr || descriptor->connect_port == nullptr)
        return false;
    const LADSPA_Descriptor& d = *descriptor;
    // Controls in and out, one silent input and one output buffer shared by
    // the audio ports of each direction.
    const size_t floats = size_t{numControlInputs} + numControlOutputs + 2 * kProbeFrames;
    float* scratch = static_cast<float*>(std::calloc(floats, sizeof(float)));
    if (scratch == nullptr)
        return false;
    LADSPA_Handle probe = d.instantiate(&d, rate);
    if (probe == nullptr) {
        std::free(scratch);
        return false;
    }
    float* controls = scratch;
    float* outputs = controls + numControlInputs;
    float* silence = outputs + numControlOutputs;
    float* sink = silence + kProbeFrames;
    for (uint32_t i = 0; i < numControlInputs; ++i) {
        controls[i] = controlInputs[i];
        d.connect_port(probe, static_cast<unsigned long>(controlInputPorts[i]), &controls[i]);
    }
    for (uint32_t i = 0; i < numControlOutputs; ++i)
        d.connect_port(probe, static_cast<unsigned long>(controlOutputPorts[i]), &outputs[i]);
    for (uint32_t i = 0; i < numAudioInputs; ++i)
        d.connect_port(probe, static_cast<unsigned long>(audioInputPorts[i]), silence);
    for (uint32_t i = 0; i < numAudioOutputs; ++i)
        d.connect_port(probe, static_cast<unsigned long>(audioOutputPorts[i]), sink);
    if (d.activate != nullptr)
        d.activate(probe);
    if (d.run != nullptr)
        d.run(probe, kProbeFrames);
    value = outputs[k];
    if (d.deactivate != nullptr)
        d.deactivate(probe);
    if (d.cleanup != nullptr)
        d.cleanup(probe);
    std::free(scratch);
    return true;
}
