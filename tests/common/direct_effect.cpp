/*
 * Takes one LADSPA instance through its life cycle by calling the descriptor's functions directly.
 * mainsOn creates and activates, process connects the audio ports and runs, and mainsOff
 * deactivates but keeps the instance for the next mainsOn. Control values reach the plug-in
 * through controls_, whose addresses the ports hold; the first active block after a mainsOn
 * compares them with the copy in atActivate_ to decide whether settle has to redo the activation.
 */
#include "direct_effect.h"

namespace kbridgecheck {

// Both references are kept, so descriptor and view must outlive this object. controls_ and
// controlOutputs_ must not be resized later, since connected ports point into them.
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
    const bool created = handle_ == nullptr;
    if (created) {
        if (d_.instantiate == nullptr) return false;
        handle_ = d_.instantiate(&d_, rate);
        if (handle_ == nullptr) return false;
        for (size_t k = 0; k < view_.controlInputs.size(); ++k) {
            const ExpectedParameter& p = view_.parameters[k];
            if (!set_[k]) controls_[k] = p.untouchedPlain(rate);
            d_.connect_port(handle_, view_.controlInputs[k], &controls_[k]);
        }
        for (size_t k = 0; k < view_.controlOutputs.size(); ++k)
            d_.connect_port(handle_, view_.controlOutputs[k], &controlOutputs_[k]);
    }
    if (d_.activate != nullptr) d_.activate(handle_);
    active_ = true;
    if (created && view_.latencyOutput >= 0) runForLatency();
    // A value changed and then set back before the first block compares equal, so settle leaves
    // the activation alone.
    atActivate_ = controls_;
    firstBlock_ = true;
    return true;
}

// What the bridge does in the first block after a mains-on when the host set
// a value in between: what activate saw no longer holds.
void DirectEffect::settle() {
    firstBlock_ = false;
    if (controls_ == atActivate_) return;
    if (d_.deactivate != nullptr) d_.deactivate(handle_);
    for (size_t k = 0; k < view_.controlInputs.size(); ++k)
        d_.connect_port(handle_, view_.controlInputs[k], &controls_[k]);
    if (d_.activate != nullptr) d_.activate(handle_);
    if (view_.latencyOutput >= 0) runForLatency();
}

// As Ardour runs a new instance of a plug-in with a latency output.
void DirectEffect::runForLatency() {
    constexpr unsigned long kFrames = 1024;
    std::vector<LADSPA_Data> zeros(kFrames, 0.0f);
    for (unsigned long port : view_.audioInputs) d_.connect_port(handle_, port, zeros.data());
    for (unsigned long port : view_.audioOutputs) d_.connect_port(handle_, port, zeros.data());
    if (d_.run != nullptr) d_.run(handle_, kFrames);
    // Clears the signal state the silent run left behind; the latency value stays in
    // controlOutputs_.
    if (d_.deactivate != nullptr) d_.deactivate(handle_);
    if (d_.activate != nullptr) d_.activate(handle_);
}

void DirectEffect::mainsOff() {
    if (!active_) return;
    if (d_.deactivate != nullptr) d_.deactivate(handle_);
    active_ = false;
}

void DirectEffect::process(float** inputs, float** outputs, uint32_t frames) {
    if (handle_ == nullptr) return;
    // Must come before the audio ports are connected: the latency run leaves them pointing at its
    // own local buffer.
    if (active_ && firstBlock_) settle();
    for (size_t k = 0; k < view_.audioInputs.size(); ++k)
        d_.connect_port(handle_, view_.audioInputs[k], inputs[k]);
    for (size_t k = 0; k < view_.audioOutputs.size(); ++k)
        d_.connect_port(handle_, view_.audioOutputs[k], outputs[k]);
    if (active_ && d_.run != nullptr) d_.run(handle_, frames);
}

}  // namespace kbridgecheck
