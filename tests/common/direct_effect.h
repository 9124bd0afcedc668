// One LADSPA descriptor driven directly, as a LADSPA host (Ardour's own
// hosting) drives it: instance created on the first mains-on with the
// truncated rate, control inputs connected to a value array holding the
// values set or the port defaults, then activated and, for a plug-in with a
// latency output, run once over 1024 frames of one zeroed buffer on every
// audio port, deactivated and activated; per block the host's buffers are
// connected and run is called. A value set after the mains-on and before the
// first block is handled as the bridge handles it: that block deactivates,
// connects the control inputs again, activates and runs for the latency
// again, when a control input changed.
#pragma once

#include <ladspa.h>

#include <cstdint>
#include <vector>

#include "expected_view.h"

namespace kbridgecheck {

// Audio thread for setControl and process, request thread for the rest.
class DirectEffect {
public:
    DirectEffect(const LADSPA_Descriptor& descriptor, const ExpectedView& view);
    ~DirectEffect();  // deactivates when active, then cleans up
    DirectEffect(const DirectEffect&) = delete;
    DirectEffect& operator=(const DirectEffect&) = delete;

    // The first call instantiates at `rate` (false when instantiate returns
    // null), gives every control input the host never set its default's
    // plain value and connects the control ports; every call activates, the
    // first one with the latency run.
    bool mainsOn(uint32_t rate);
    void mainsOff();

    // Control input k, as the host sets it: before a mains-on it is what the
    // instance gets before activate; after it, what the first block settles.
    void setControl(size_t k, float value) {
        controls_[k] = value;
        set_[k] = true;
    }
    float control(size_t k) const { return controls_[k]; }
    float controlOutput(size_t k) const { return controlOutputs_[k]; }

    // Connects audio input k to inputs[k] and output k to outputs[k], then
    // runs when active.
    void process(float** inputs, float** outputs, uint32_t frames);

    bool instantiated() const { return handle_ != nullptr; }

private:
    void runForLatency();
    void settle();

    const LADSPA_Descriptor& d_;
    const ExpectedView& view_;
    LADSPA_Handle handle_ = nullptr;
    bool active_ = false;
    std::vector<LADSPA_Data> controls_;
    std::vector<bool> set_;
    std::vector<LADSPA_Data> controlOutputs_;
    std::vector<LADSPA_Data> atActivate_;
    bool firstBlock_ = false;
};

}  // namespace kbridgecheck
