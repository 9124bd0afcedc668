// What bridgeplug should present to a host for one LADSPA descriptor,
// derived here from the descriptor alone, independently of the plug-in's
// code: names, channels, parameters with their ranges and defaults, the
// plain values the LADSPA plug-in receives, and the unique id.
#pragma once

#include <ladspa.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kbridgecheck {

enum class ParamKind { Toggle, Integer, Float };

constexpr float kProvisionalRate = 48000.0f;

// One parameter, i.e. one control input port.
struct ExpectedParameter {
    unsigned long port = 0;
    std::string name;  // the port name, whole
    ParamKind kind = ParamKind::Float;
    // LADSPA_HINT_SAMPLE_RATE on a range (not a toggle): plain values scale
    // with the instance's rate.
    bool sampleRate = false;
    // A sample-rate port whose default is one of LADSPA's fixed numbers (0,
    // 1, 100, 440): that default is a plain value, not a multiple of the rate.
    // Until the first mains-on the host sees it placed on the range as if the
    // rate were kProvisionalRate.
    bool fixedDefault = false;
    // The port's bounds and default as a LADSPA host derives them from the
    // hints (0 and 1 stand in for missing bounds): without a default hint
    // the value of the range nearest 0, a default outside the declared
    // bounds held to the nearest one (a fixed default on a sample-rate port
    // only once the rate is known), and on an integer port the whole number
    // nearest it.
    float lower = 0.0f;
    float upper = 1.0f;
    float portDefault = 0.0f;
    // The same before its rounding to float: a default in multiples of the
    // rate is rounded only after it is multiplied by the rate.
    double unroundedDefault = 0.0;
    // The parameter's range: the port's bounds, the whole numbers inside
    // them for an integer port, or 0..1 for a toggle.
    float minimum = 0.0f;
    float valueRange = 1.0f;
    float inverseRange = 1.0f;
    bool stepped = false;
    int32_t stepCount = 1;
    float defaultNormalized = 0.0f;  // what the host reads before it sets anything

    // The plain value in the port's own (unscaled) units for a normalised x.
    float from01(float x) const;
    // What the LADSPA plug-in finds in the port after the host set x: the
    // plain value, times the instance's rate for a sample-rate port.
    float delivered(float x, uint32_t rate) const;
    // The host-side value of a parameter the host never set, once the
    // instance runs at `rate`: the default, a fixed default moved to its
    // place on the range.
    float untouchedNormalized(uint32_t rate) const;
    // What a LADSPA host writes into the port of a control it never set:
    // the default exactly, times the rate on a sample-rate port unless it
    // is a fixed number, which is held inside the bounds at that rate.
    float untouchedPlain(uint32_t rate) const;
};

struct ExpectedView {
    std::string effectName;  // descriptor Name, or "plugin name" when null
    std::string vendor;      // Maker, or "plugin author"
    std::string product;     // Name, or "plugin description"
    std::string label;       // descriptor Label ("" when null)
    unsigned long ladspaId = 0;
    std::vector<unsigned long> audioInputs, audioOutputs, controlInputs, controlOutputs;
    std::vector<std::string> inputLabels, outputLabels;  // audio port names, whole
    std::vector<ExpectedParameter> parameters;
    // The first control output named "latency" or "_latency" (any case), as
    // k of the control outputs; -1 when none.
    int latencyOutput = -1;
    // FNV-1a of "<UniqueID>:<Label>"; the bridge's id whenever this is
    // neither 0 nor the framework's default id.
    uint32_t idHash = 0;

    // The effect-name text of the host's request: the name, cut so that
    // "_64" still fits the 32-byte field, then "_64".
    std::string effectNameText() const;
};

ExpectedView expectedView(const LADSPA_Descriptor& descriptor);

// Where a continuous parameter starts: the normalised value within a few
// float steps whose plain value at `rate` is `plain` exactly, so that the
// bridge's straight map hits it; else the plain guess.
float exactNormalized(const ExpectedParameter& p, float plain, uint32_t rate);

uint32_t fnv1a32(const std::string& text);

// `text` as it fits a field of `bytes` bytes including the terminator.
std::string cutToField(const std::string& text, size_t bytes);

// Bounds and default of a port as the bridge reads them from its hints.
void portRange(const LADSPA_PortRangeHint& hint, float& lower, float& upper, float& defaultValue);
void portRange(const LADSPA_PortRangeHint& hint, float& lower, float& upper, float& defaultValue,
               double& unrounded);

}  // namespace kbridgecheck
