// myPlugin's parameters: one per control input, most of them shared by the
// instances of the descriptor, and the plain values their ports get.
#include <new>

#include "my_plugin.h"
#include "port_parameters.h"

bool myPlugin::buildParameters(const KWrapperConfig& config) {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    const uint32_t count = inputs + ladspaLibrary.numControlOutputs;
    if (count > 0) {
        controlValues = new (std::nothrow) float[count]();
        if (controlValues == nullptr)
            return false;
        controlValueCount = count;
    }
    KSharedParameters* set = KTakeSharedParameters(ladspaLibrary, config);
    if (set == nullptr) {
        dropParameters();
        return false;
    }
    sharedParameters = set;
    // Where no port scales with the rate, the instance's list is the shared
    // one: nothing of it per instance.
    bool allShared = true;
    for (uint32_t k = 0; k < inputs && allShared; ++k)
        allShared = set->items()[k] != nullptr;
    if (allShared) {
        parameters.borrow(reinterpret_cast<void**>(set->items()), inputs);
        return true;
    }
    if (!parameters.reserve(inputs)) {
        dropParameters();
        return false;
    }
    for (uint32_t k = 0; k < inputs; ++k) {
        KParameter* parameter = set->items()[k];
        const bool own = parameter == nullptr;
        if (own) {
            const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
            parameter = NewParameter(port, &rateScale);
        }
        if (parameter == nullptr || !parameters.append(parameter)) {
            if (own)
                delete parameter;
            dropParameters();
            return false;
        }
    }
    return true;
}

void myPlugin::releaseSharedParameters() {
    KSharedParameters* set = sharedParameters;
    if (set == nullptr)
        return;
    if (parameters.borrowed)
        parameters.forget();
    for (uint32_t k = 0; k < parameters.count && k < set->count; ++k)
        if (set->items()[k] != nullptr)
            parameters.items[k] = nullptr;
    KDropSharedParameters(set);
    sharedParameters = nullptr;
}

void myPlugin::dropParameters() {
    releaseSharedParameters();
    for (uint32_t i = 0; i < parameters.count; ++i)
        delete static_cast<KParameter*>(parameters.items[i]);
    parameters.clear();
    delete[] controlValues;
    controlValues = nullptr;
    controlValueCount = 0;
}

// Every control input gets the plain value of what the host holds, as a
// LADSPA host sets it before activate; before the record exists (an
// instance made at load), the defaults.
void myPlugin::writeHostValues(float rate) {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    if (parameterValues != nullptr && inputs > valueCount)
        return;
    for (uint32_t k = 0; k < inputs; ++k) {
        const float v = parameterValues != nullptr
                            ? parameterValues[k].load(std::memory_order_acquire)
                            : parameterAt(static_cast<int32_t>(k))->defaultValue();
        controlValues[k] = plainAt(k, v, rate);
    }
}

// A fixed default on a sample-rate port (440 Hz on a range of multiples of
// the rate) has its normalised place only at a known rate (rateScale holds
// the new one already); an untouched host value moves with it, so that 440
// stays 440 across rate changes.
void myPlugin::placeRateDefaults() {
    const uint32_t inputs = ladspaLibrary.numControlInputs;
    if (parameterValues == nullptr || inputs > valueCount)
        return;
    for (uint32_t k = 0; k < inputs; ++k) {
        const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
        KParameter* parameter = parameterAt(static_cast<int32_t>(k));
        if (parameter == nullptr || !ScalesWithRate(port.flags))
            continue;
        KSampleRateParam* bound = AsRateParam(parameter);
        bound->placeDefault(parameterValues[k]);
        // A restored value is a number of Hz, kept as such while the host
        // leaves it.
        float plain;
        if (restoredAt(k, parameterValues[k].load(std::memory_order_acquire), plain)) {
            const float rate = rateScale.load(std::memory_order_relaxed);
            const float held = bound->heldAt(plain, rate);
            restoreParameter(k, bound->placeAt(held, rate), held);
        }
    }
}

float myPlugin::plainAt(uint32_t k, float normalized, float rate) {
    const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
    KParameter* parameter = parameterAt(static_cast<int32_t>(k));
    float plain;
    if (restoredAt(k, normalized, plain))
        return plain;
    if (ScalesWithRate(port.flags))
        return AsRateParam(parameter)->plainAt(normalized, rate);
    return parameter->from01(normalized);
}
