// Named values of a port (LRDF scale points that wrapforge wrote into the
// configuration): a parameter shows the name where its plain value is one of
// them, and steps, maps and delivers exactly as the parameter it wraps. Made
// on the loading thread with the descriptor's other shared parameters, so
// the names are read once per descriptor and shared as the port table is.
#pragma once

#include <cstdint>

#include "parameter.h"

class KWrapperConfig;

struct KValueName {
    float value;
    const char* name;
};

class KNamedParameter : public KParameter {
public:
    // Takes `inner`; `names` is one heap block, entries then their texts.
    // `whole`: the port takes whole numbers, each name is of one exactly.
    KNamedParameter(KParameter* inner, KValueName* names, uint32_t count, bool whole);
    ~KNamedParameter() override;
    KNamedParameter(const KNamedParameter&) = delete;
    KNamedParameter& operator=(const KNamedParameter&) = delete;

    const char* name() override { return inner->name(); }
    const char* label() override { return inner->label(); }
    void label(const char* text) override { inner->label(text); }
    const char* displayText(float normalized, char* buffer, uint32_t bytes) override;
    float defaultValue() override { return inner->defaultValue(); }
    bool isDefault(float normalized) override { return inner->isDefault(normalized); }
    KParameter* unwrapped() override { return inner->unwrapped(); }
    uint32_t flags() override { return inner->flags(); }
    int32_t index() override { return inner->index(); }
    void index(int32_t i) override { inner->index(i); }
    float from01(float normalized) override { return inner->from01(normalized); }
    float to01(float plain) override { return inner->to01(plain); }
    KParamLinearMap linearMap() override { return inner->linearMap(); }
    int32_t stepValues() override { return inner->stepValues(); }

    // The name of `plain`, or null.
    const char* nameOf(float plain) const;

    KParameter* inner;
    KValueName* names;
    uint32_t nameCount;
    bool wholeValues;
};

// `parameter` (of LADSPA port `port`) as it is when the configuration names
// no value of the port, else wrapped; null, `parameter` deleted, when memory
// ran out. A null `parameter` stays null. Only points of this very port
// index, with a finite value and a name, are taken; `whole` as for
// KNamedParameter (integer and toggled ports).
KParameter* KWithNamedValues(KParameter* parameter, const KWrapperConfig& config, uint32_t port,
                             bool whole);
