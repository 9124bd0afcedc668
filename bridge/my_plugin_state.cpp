// myPlugin's saved state: what a host keeps of it (opcodes 23 and 24).
// Request thread.
#include "my_plugin.h"
#include "plugin_state.h"
#include "port_parameters.h"

uint32_t myPlugin::on_plugin_saveState(const void** data) {
    const uint32_t count = ladspaLibrary.numControlInputs;
    if (!savesState || parameterValues == nullptr || count > valueCount)
        return 0;
    // A DSSI wrapper's block holds the program its values follow.
    KStateView program;
    unsigned long bank = 0, number = 0;
    if (dssi != nullptr && currentListed(bank, number)) {
        program.hasProgram = true;
        program.bank = bank;
        program.program = number;
    }
    const KStateView* sections = dssi != nullptr ? &program : nullptr;
    // The pairs stay still from here to the copy into the block.
    if (dssi != nullptr)
        configurePairs.lock();
    program.pairs = &configurePairs;
    const size_t bytes = KStateBytes(count, sections);
    // A block of this request's own: another may be filling one at once, or
    // the host still reading the last.
    unsigned char* block = stateBlocks.reserve(bytes);
    unsigned char* values =
        block == nullptr ? nullptr
                         : KWriteStateHeader(block,
                                             static_cast<uint32_t>(ladspaLibrary.descriptor->UniqueID),
                                             count, sections);
    if (dssi != nullptr)
        configurePairs.unlock();
    if (block == nullptr)
        return 0;
    const float rate = runningRate();
    for (uint32_t k = 0; k < count; ++k) {
        const float v = parameterValues[k].load(std::memory_order_acquire);
        // A restored value may stand where the default does, and is set all the same.
        float plain;
        const bool pinned = restoredAt(k, v, plain);
        KWriteStateValue(values, k, plainAt(k, v, rate),
                         pinned || !parameterAt(static_cast<int32_t>(k))->isDefault(v));
    }
    *data = stateBlocks.publish(block);
    return static_cast<uint32_t>(bytes);
}

bool myPlugin::on_plugin_loadState(const void* data, uint32_t size) {
    const uint32_t count = ladspaLibrary.numControlInputs;
    const auto* block = static_cast<const unsigned char*>(data);
    KStateView view;
    if (!savesState || parameterValues == nullptr || count > valueCount ||
        !KCheckState(block, size, static_cast<uint32_t>(ladspaLibrary.descriptor->UniqueID), count,
                     view))
        return false;
    // The configure pairs first (a sample, a soundfont), then the program,
    // then the values, which follow it. A program the plug-in no longer
    // lists is passed over.
    if (dssi != nullptr && view.configure != nullptr) {
        KConfigureLock held(configurePairs);
        restoreConfigure(view.configure);
    }
    const int32_t program =
        dssi != nullptr && view.hasProgram ? dssi->programs.find(view.bank, view.program) : -1;
    if (program >= 0) {
        __atomic_store_n(&currentProgram, static_cast<uint32_t>(program), __ATOMIC_RELAXED);
        restoredValuesFollow.store(true, std::memory_order_relaxed);
        dssi->requestProgram(static_cast<uint32_t>(program), true);
    }
    const float rate = runningRate();
    for (uint32_t k = 0; k < count; ++k) {
        float plain;
        bool set;
        KReadStateValue(view, k, plain, set);
        restoreValue(k, plain, set, rate);
    }
    return true;
}

// The port gets exactly the saved plain value, held inside its range, and
// the host the normalised value nearest it; an untouched parameter stays so.
void myPlugin::restoreValue(uint32_t k, float plain, bool set, float rate) {
    const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
    // Every parameter of the bridge does its arithmetic as a range.
    auto* parameter = static_cast<KParamFloat*>(parameterAt(static_cast<int32_t>(k))->unwrapped());
    const float none = __builtin_nanf("");
    if (!set) {
        restoreParameter(k, parameter->defaultValue(), none);
        return;
    }
    const bool rated = ScalesWithRate(port.flags);
    const float scale = rated ? rate : 1.0f;
    const auto plainOf = [&](float normalized) {
        return rated ? AsRateParam(parameter)->plainAt(normalized, rate)
                     : parameter->from01(normalized);
    };
    const float held = parameter->heldAt(plain, scale);
    float normalized = parameter->exactNormalized(held, scale);
    // A step is restored at its own normalised value, so that the default
    // step reads as the default; whole numbers are the steps' own, and no
    // exact value overrides them. A Hz value is kept as such.
    const bool continuous = !parameter->stepped;
    if (!continuous)
        normalized = parameter->exactNormalized(plainOf(normalized), scale);
    restoreParameter(k, normalized,
                     continuous && (rated || plainOf(normalized) != held) ? held : none);
}
