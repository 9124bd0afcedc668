// Parameter values between the host's threads and the audio thread.
//
// The change queue carries indices from the set-parameter callback (the
// producer, one host thread at a time) to the audio callback (the consumer).
// Producer: store the value, then the slot, then publish writeIndex
// (release). Consumer: read writeIndex (acquire), then the slot, then
// publish readIndex, and only then read the value. So every entry the
// consumer takes is complete and the value it delivers is at least as new as
// the change that queued the entry.
//
// The value store and the readIndex load of the producer, and the readIndex
// store and the value loads of the consumer, are sequentially consistent.
// When the producer finds the queue full and drops its notice, it missed a
// readIndex advance, and every value the consumer reads after that advance is
// then the new one: an entry still pending for that index delivers it. With
// release and acquire alone both sides could miss each other's store and the
// value would never arrive.
#include "parameter.h"
#include "text_copy.h"
#include "vst_plugin.h"
#include "vst_shell.h"

namespace {

KParameter* parameterFor(const KVstPlugin& plugin, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= plugin.valueCount) return nullptr;
    return plugin.parameterAt(index);
}

float hostValue(const KVstPlugin& plugin, int32_t index) {
    return plugin.parameterValues[index].load(std::memory_order_acquire);
}

// Audio thread.
void deliver(KVstPlugin& plugin, int32_t index, float value) {
    plugin.appliedValues[index] = value;
    KParameter* parameter = plugin.parameterAt(index);
    if (parameter != nullptr) plugin.on_plugin_parameterChange(index, parameter->from01(value));
}

// Audio thread: the very first block, whatever the host did before.
void deliverAll(KVstPlugin& plugin) {
    for (uint32_t i = 0; i < plugin.valueCount; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        deliver(plugin, index, hostValue(plugin, index));
    }
}

// Audio thread. Re-reads writeIndex before each entry, so entries queued
// while the drain runs are drained in the same call.
void drainQueue(KVstPlugin& plugin) {
    KChangeQueue& queue = plugin.changeQueue;
    uint32_t read = queue.readIndex.load(std::memory_order_relaxed);
    while (((queue.writeIndex.load(std::memory_order_acquire) - read) & queue.mask) != 0) {
        const int32_t index = queue.slots[read];
        read = (read + 1) & queue.mask;
        queue.readIndex.store(read, std::memory_order_seq_cst);
        // Read now, after the entry was taken, so that the newest value is used.
        const float v = plugin.parameterValues[index].load(std::memory_order_seq_cst);
        // Plain float equality: -0.0 equals 0.0, a NaN is delivered every time.
        if (v == plugin.appliedValues[index]) continue;
        deliver(plugin, index, v);
    }
}

}  // namespace

void vst_setParameter_callback(AEffect* effect, int32_t index, float value) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr || index < 0 || static_cast<uint32_t>(index) >= plugin->valueCount) {
        return;
    }
    // Stored always: a full queue loses only the notice.
    plugin->parameterValues[index].store(value, std::memory_order_seq_cst);
    KChangeQueue& queue = plugin->changeQueue;
    const uint32_t write = queue.writeIndex.load(std::memory_order_relaxed);
    const uint32_t read = queue.readIndex.load(std::memory_order_seq_cst);
    if (((write - read) & queue.mask) >= queue.capacity - 1) return;
    queue.slots[write] = index;
    queue.writeIndex.store((write + 1) & queue.mask, std::memory_order_release);
}

float vst_getParameter_callback(AEffect* effect, int32_t index) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr || index < 0 || static_cast<uint32_t>(index) >= plugin->valueCount) {
        return 0.0f;
    }
    return hostValue(*plugin, index);
}

namespace {

// Audio thread: the first block, or a block with changes queued. Out of line,
// so that a block without changes is a test and a tail call.
__attribute__((noinline)) void deliverThenProcess(KVstPlugin& plugin, float** inputs,
                                                  float** outputs, int32_t frames) {
    if (plugin.refreshAll) {
        // The queue is left for the next block.
        plugin.refreshAll = false;
        deliverAll(plugin);
    } else {
        drainQueue(plugin);
    }
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

}  // namespace

void vst_process_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr) return;
    const KChangeQueue& queue = plugin->changeQueue;
    if (plugin->refreshAll || queue.writeIndex.load(std::memory_order_acquire) !=
                                  queue.readIndex.load(std::memory_order_relaxed)) {
        deliverThenProcess(*plugin, inputs, outputs, frames);
        return;
    }
    if (frames > 0) plugin->on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

// The record does not announce double precision; the host's buffers stay untouched.
void vst_processDouble_callback(AEffect*, double**, double**, int32_t) {}

void KVstParameterLabel(KVstPlugin& plugin, int32_t index, char* text) {
    KParameter* parameter = parameterFor(plugin, index);
    KCopyText(text, kParameterTextBytes, parameter != nullptr ? parameter->label() : nullptr);
}

void KVstParameterDisplay(KVstPlugin& plugin, int32_t index, char* text) {
    KParameter* parameter = parameterFor(plugin, index);
    KCopyText(text, kParameterTextBytes,
              parameter != nullptr ? parameter->displayText(hostValue(plugin, index)) : nullptr);
}

void KVstParameterName(KVstPlugin& plugin, int32_t index, char* text) {
    KParameter* parameter = parameterFor(plugin, index);
    KCopyText(text, kParameterTextBytes, parameter != nullptr ? parameter->name() : nullptr);
}

KVstIntPtr KVstParameterAutomatable(KVstPlugin& plugin, int32_t index) {
    KParameter* parameter = parameterFor(plugin, index);
    return parameter != nullptr ? static_cast<KVstIntPtr>(parameter->flags() & kParamAutomatable)
                                : 0;
}
