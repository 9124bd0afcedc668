// KVstPlugin's life: construction, the record handed to the host, destruction.
#include "vst_plugin.h"

#include <cstring>
#include <new>

#include "parameter.h"
#include "vst_shell.h"

static_assert(std::atomic<float>::is_always_lock_free, "parameter values are shared lock-free");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "queue indices are shared lock-free");

void KInitializeDebug() {}

KVstPlugin::KVstPlugin() {
    for (uint32_t i = 0; i < 256; ++i) midiOutEvents.events[i] = &midiOutEventStore[i];
}

// Runs after the plug-in class's own destructor; calls no hook, never the host.
KVstPlugin::~KVstPlugin() {
    for (uint32_t i = 0; i < parameters.count; ++i) {
        delete static_cast<KParameter*>(parameters.items[i]);
    }
    delete[] changeQueue.slots;
    delete[] appliedValues;
    delete[] parameterValues;
}

bool KVstPlugin::isConstructed() const { return parameters.isValid() && programs.isValid(); }

KParameter* KVstPlugin::parameterAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= parameters.count) return nullptr;
    return static_cast<KParameter*>(parameters.items[index]);
}

namespace {

// Room for every parameter twice over, so that a host that sets them all
// between two blocks (a preset recall) while as many entries are still
// pending loses no change; a power of two so that wrap-around is a mask.
uint32_t queueCapacityFor(uint32_t parameterCount) {
    uint32_t capacity = 512;
    while (capacity <= 2 * parameterCount) capacity *= 2;
    return capacity;
}

void fillRecord(KVstPlugin& plugin) {
    AEffect& e = plugin.effect;
    std::memset(&e, 0, sizeof e);  // the alignment gaps and reserved words too
    e.magic = kEffectMagic;
    e.dispatcher = vst_dispatcher_callback;
    e.setParameter = vst_setParameter_callback;
    e.getParameter = vst_getParameter_callback;
    e.numPrograms = static_cast<int32_t>(plugin.programs.count);
    e.numParams = static_cast<int32_t>(plugin.valueCount);
    e.numInputs = plugin.numInputs;
    e.numOutputs = plugin.numOutputs;
    e.flags = kEffectFlagCanReplacing;
    e.initialDelay = plugin.initialDelay;
    e.object = &plugin;
    e.uniqueId = plugin.uniqueId;
    e.version = static_cast<int32_t>(plugin.vendorVersion);
    e.processReplacing = vst_process_callback;
    e.processDoubleReplacing = vst_processDouble_callback;
}

}  // namespace

bool KVstPrepareEffect(KVstPlugin& plugin, KHostCallback audioMaster) {
    const uint32_t count = plugin.parameters.count;
    if (count > kMaxParameters) return false;

    // Everything the audio path uses is allocated here, once.
    plugin.parameterValues = new (std::nothrow) std::atomic<float>[count];
    if (plugin.parameterValues == nullptr) return false;
    plugin.appliedValues = new (std::nothrow) float[count];
    if (plugin.appliedValues == nullptr) return false;
    const uint32_t capacity = queueCapacityFor(count);
    plugin.changeQueue.slots = new (std::nothrow) int32_t[capacity];
    if (plugin.changeQueue.slots == nullptr) return false;
    plugin.changeQueue.capacity = capacity;
    plugin.changeQueue.mask = capacity - 1;
    plugin.valueCount = count;

    for (uint32_t i = 0; i < count; ++i) {
        KParameter* parameter = plugin.parameterAt(static_cast<int32_t>(i));
        const float v = parameter != nullptr ? parameter->defaultValue() : 0.0f;
        plugin.parameterValues[i].store(v, std::memory_order_relaxed);
        // Differs from every value, so that each counts as not yet delivered.
        plugin.appliedValues[i] = v + 1.0f;
    }
    plugin.refreshAll = true;
    plugin.reportedDelay.store(plugin.initialDelay, std::memory_order_relaxed);
    fillRecord(plugin);
    plugin.audioMaster = audioMaster;
    return true;
}
