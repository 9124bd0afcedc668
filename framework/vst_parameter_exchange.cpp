// Parameter values between the host's threads and the audio thread.
//
// Any number of setters. A setter stores the value, sets its parameter's bit
// in `pending` and makes sure its word's bit in `summary` is set. The audio thread exchanges
// `summary` with 0, then each marked word with 0, and only then reads the
// values of the bits it took. Each exchange reads the last modification of
// its word, and the setter's bit operations release what it stored before,
// so the value read is at least as new as every change whose bit was taken;
// a bit set after the exchange stays for the next block. A setter does not
// return before it has seen the summary bit set or set it itself, so every
// change made before a block starts is delivered at that block. The setter's
// word or and summary load and the audio thread's exchanges are sequentially
// consistent: a setter that sees a summary bit not yet taken has set its own
// bit before the audio thread's next word exchange reads it.
#include "parameter_map.h"
#include "text_copy.h"
#include "vst_plugin.h"
#include "vst_shell.h"

namespace {

KParameter* parameterFor(const KVstPlugin& plugin, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= plugin.valueCount) return nullptr;
    return plugin.parameterAt(index);
}

// The stored value: what the host set, or the parameter's own default.
float hostValue(const KVstPlugin& plugin, int32_t index) {
    return plugin.parameterValues[index].load(std::memory_order_relaxed);
}

// Audio thread. Values from the host are in [0, 1]; a default may lie
// outside, which the stepped map does not handle, and from01 does.
inline void deliver(KVstPlugin& plugin, uint32_t index) {
    const float v = plugin.parameterValues[index].load(std::memory_order_relaxed);
    const KParamMapEntry& entry = plugin.parameterMap[index];
    float plain;
    if (entry.map.kind == kParamMapLinear) {
        plain = KParamMapLinear(entry.map, v);
    } else if (entry.map.kind == kParamMapStepped && v >= 0.0f && v <= 1.0f) {
        plain = KParamMapStepped(entry.map, v);
    } else {
        KParameter* parameter = plugin.parameterAt(static_cast<int32_t>(index));
        if (parameter == nullptr) return;
        plain = parameter->from01(v);
    }
    if (entry.port != nullptr)
        *entry.port = plain;
    else
        plugin.on_plugin_parameterChange(static_cast<int>(index), plain);
}

// Audio thread: every parameter, in index order. The marks are taken first,
// so that nothing set before is delivered again at the next block.
void deliverAll(KVstPlugin& plugin) {
    KParamExchange& x = plugin.exchange;
    x.summary.exchange(0, std::memory_order_seq_cst);
    for (uint32_t w = 0; w < x.words; ++w) x.pending[w].exchange(0, std::memory_order_seq_cst);
    for (uint32_t i = 0; i < plugin.valueCount; ++i) deliver(plugin, i);
}

// Audio thread: the parameters whose bits are set, in index order.
void deliverChanged(KVstPlugin& plugin) {
    KParamExchange& x = plugin.exchange;
    uint64_t marks = x.summary.exchange(0, std::memory_order_seq_cst);
    while (marks != 0) {
        const uint32_t group = static_cast<uint32_t>(__builtin_ctzll(marks));
        marks &= marks - 1;
        uint32_t w = group << x.summaryShift;
        const uint32_t last = w + (1u << x.summaryShift);
        const uint32_t end = last < x.words ? last : x.words;
        for (; w < end; ++w) {
            uint64_t bits = x.pending[w].exchange(0, std::memory_order_seq_cst);
            while (bits != 0) {
                const uint32_t i = w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                deliver(plugin, i);
            }
        }
    }
}

}  // namespace

void vst_setParameter_callback(AEffect* effect, int32_t index, float value) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr || static_cast<uint32_t>(index) >= plugin->valueCount) return;
    // A NaN changes nothing; the host only ever reads back [0, 1].
    if (value != value) return;
    value = value < 0.0f ? 0.0f : value;
    value = value > 1.0f ? 1.0f : value;
    plugin->parameterValues[index].store(value, std::memory_order_relaxed);
    KParamExchange& x = plugin->exchange;
    const uint32_t i = static_cast<uint32_t>(index);
    const uint64_t bit = uint64_t(1) << (i & 63);
    x.pending[i >> 6].fetch_or(bit, std::memory_order_seq_cst);
    const uint64_t mark = uint64_t(1) << ((i >> 6) >> x.summaryShift);
    // Announced and not yet taken: the audio thread's word exchange, which
    // follows its summary exchange, sees the bit.
    if ((x.summary.load(std::memory_order_seq_cst) & mark) != 0) return;
    x.summary.fetch_or(mark, std::memory_order_seq_cst);
}

float vst_getParameter_callback(AEffect* effect, int32_t index) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr || static_cast<uint32_t>(index) >= plugin->valueCount) return 0.0f;
    // Only a default can lie outside; the host sees the nearest end.
    const float v = hostValue(*plugin, index);
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

namespace {

// Audio thread: a block with changes. Out of line, so that a block without
// changes is two loads, a test and a tail call.
__attribute__((noinline)) void deliverThenProcess(KVstPlugin& plugin, float** inputs,
                                                  float** outputs, int32_t frames) {
    KParamExchange& x = plugin.exchange;
    if (x.refreshAll.load(std::memory_order_relaxed) &&
        x.refreshAll.exchange(false, std::memory_order_acquire)) {
        deliverAll(plugin);
    } else {
        deliverChanged(plugin);
    }
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

}  // namespace

void vst_process_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr) return;
    const KParamExchange& x = plugin->exchange;
    if (x.summary.load(std::memory_order_relaxed) != 0 ||
        x.refreshAll.load(std::memory_order_relaxed)) {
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
