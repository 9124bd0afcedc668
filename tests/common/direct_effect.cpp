/*
 * Drives one plug-in instance through its life. mainsOn creates and activates it, process connects
 * the audio buffers and runs it, and mainsOff deactivates it. The instance survives mainsOff, so a
 * later mainsOn only reactivates it and ignores its rate.
 */
#include "direct_effect.h"

namespace kbridgecheck {

// The descriptor and view are held by reference and must outlive this object. The vectors must
// never be resized, since the plug-in keeps pointers into them.
DirectEffect::DirectEffect(const LADSPA_Descriptor& descriptor, const ExpectedView& view)
    : d_(descriptor),
      view_(view),
      controls_(view.controlInputs.size() + 1, 0.0f),
      set_(view.controlInputs.size(), false),
      controlOutputs_(view.controlOutputs.size() + 1, 0.0f) {}

DirectEffect::~DirectEffect() {
    if (handle_ == nullptr) return;
    mainsOff();
    if (d_.cleanup != nullptr) d_.cleanup(handle_);
}

bool DirectEffect::mainsOn(uint32_t rate) {
    if (handle_ == nullptr) {
        if (d_.instantiate == nullptr) return false;
        handle_ = d_.instantiate(&d_, rate);
        if (handle_ == nullptr) return false;
        for (size_t k = 0; k < view_.controlInputs.size(); ++k) {
            const ExpectedParameter& p = view_.parameters[k];
            // The default waits until here because it takes the rate; parameters[k] must describe
            // controlInputs[k].
            if (!set_[k]) controls_[k] = p.untouchedPlain(rate);
            d_.connect_port(handle_, view_.controlInputs[k], &controls_[k]);
        }
        for (size_t k = 0; k < view_.controlOutputs.size(); ++k)
            d_.connect_port(handle_, view_.controlOutputs[k], &controlOutputs_[k]);
    }
    if (d_.activate != nullptr) d_.activate(handle_);
    active_ = true;
    return true;
}

void DirectEffect::mainsOff() {
    if (!active_) return;
    if (d_.deactivate != nullptr) d_.deactivate(handle_);
    active_ = false;
}

void DirectEffect::process(float** inputs, float** outputs, uint32_t frames) {
    if (handle_ == nullptr) return;
    // Reconnected on every call, as the caller's buffers may move between blocks.
    for (size_t k = 0; k < view_.audioInputs.size(); ++k)
        d_.connect_port(handle_, view_.audioInputs[k], inputs[k]);
    for (size_t k = 0; k < view_.audioOutputs.size(); ++k)
        d_.connect_port(handle_, view_.audioOutputs[k], outputs[k]);
    if (active_ && d_.run != nullptr) d_.run(handle_, frames);
}

}  // namespace kbridgecheck
