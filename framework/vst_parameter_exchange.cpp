// Parameter values between the host's threads and the audio thread.
//
// Any number of setters. A setter stores the value, sets its parameter's bit
// in `pending` and makes sure its word's bit in `summary` is set (up to 64
// parameters the one word of bits is the summary, and that is all). The audio thread exchanges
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
#include "numeric.h"
#include "parameter_map.h"
#include "text_copy.h"
#include "vst_plugin.h"
#include "vst_shell.h"

#include <cstring>
#include <new>

namespace {

// A restored value: its normalised value in the low half, its plain value in
// the high half of one word, so that no reader sees one without the other.
uint64_t packRestored(float normalized, float plain) {
    uint32_t low, high;
    std::memcpy(&low, &normalized, sizeof low);
    std::memcpy(&high, &plain, sizeof high);
    return uint64_t{low} | (uint64_t{high} << 32);
}
void unpackRestored(uint64_t word, float& normalized, float& plain) {
    const uint32_t low = static_cast<uint32_t>(word), high = static_cast<uint32_t>(word >> 32);
    std::memcpy(&normalized, &low, sizeof normalized);
    std::memcpy(&plain, &high, sizeof plain);
}

// The record's object is set before the host sees the record and stays
// until close frees both: no test on the audio path.
inline KVstPlugin& recordOwner(AEffect* effect) { return *static_cast<KVstPlugin*>(effect->object); }

KParameter* parameterFor(const KVstPlugin& plugin, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= plugin.valueCount) return nullptr;
    return plugin.parameterAt(index);
}

// The stored value: what the host set, or the parameter's own default.
float hostValue(const KVstPlugin& plugin, int32_t index) {
    return plugin.parameterValues[index].load(std::memory_order_relaxed);
}

// Audio thread: what the map cannot do, from01 does. Values from the host
// are in [0, 1]; a default may lie outside, which the stepped map does not
// handle.
__attribute__((noinline)) void deliverSlowly(KVstPlugin& plugin, uint32_t index, float v) {
    const KParamLinearMap& map = plugin.parameterMaps[index];
    float plain;
    if (plugin.restoredAt(index, v, plain)) {
        // exactly as restored
    } else if (map.kind == kParamMapLinear) {
        plain = KParamMapLinear(map, v);
    } else if (map.kind == kParamMapStepped && v >= 0.0f && v <= 1.0f) {
        plain = KParamMapStepped(map, v);
    } else {
        KParameter* parameter = plugin.parameterAt(static_cast<int32_t>(index));
        if (parameter == nullptr) return;
        plain = parameter->from01(v);
    }
    if (plugin.parameterPortBase != nullptr)
        plugin.parameterPortBase[index] = plain;
    else
        plugin.on_plugin_parameterChange(static_cast<int>(index), plain);
}

// Audio thread: the parameters whose bits are set in `bits`, from `base` on,
// those of `slow` the long way. The arrays are held in locals: a store
// through a port could otherwise be taken to change them.
inline void deliverWord(KVstPlugin& plugin, uint32_t base, uint64_t bits, uint64_t slow) {
    // A restore may mark a parameter slow while blocks run.
    for (uint64_t s = bits & slow; s != 0; s &= s - 1) {
        const uint32_t i = base + static_cast<uint32_t>(KLowestBit(s));
        deliverSlowly(plugin, i, plugin.parameterValues[i].load(std::memory_order_relaxed));
    }
    bits &= ~slow;
    // Without ports every parameter is slow.
    if (bits == 0) return;
    const std::atomic<float>* const values = plugin.parameterValues + base;
    const KParamLinearMap* const maps = plugin.parameterMaps + base;
    float* const ports = plugin.parameterPortBase + base;
    for (; bits != 0; bits &= bits - 1) {
        const size_t i = KLowestBit(bits);
        ports[i] = KParamMapLinear(maps[i], values[i].load(std::memory_order_relaxed));
    }
}

}  // namespace

namespace {

// Any host thread. kOneWord: up to 64 parameters, where the one word of bits
// is the summary itself.
template <bool kOneWord>
inline void setParameter(AEffect* effect, int32_t index, float value) {
    if (effect == nullptr) return;
    KVstPlugin& plugin = recordOwner(effect);
    const uint32_t i = static_cast<uint32_t>(index);
    if (i >= plugin.valueCount) return;
    // A NaN changes nothing; the host only ever reads back [0, 1].
    if (value != value) return;
    plugin.parameterValues[i].store(KClampUnit(value), std::memory_order_relaxed);
    KParamExchange& x = plugin.exchange;
    const uint64_t bit = uint64_t(1) << (i & 63);
    if (kOneWord) {
        x.summary.fetch_or(bit, std::memory_order_seq_cst);
        return;
    }
    x.pending[i >> 6].fetch_or(bit, std::memory_order_seq_cst);
    const uint64_t mark = uint64_t(1) << ((i >> 6) >> x.summaryShift);
    // Announced and not yet taken: the audio thread's word exchange, which
    // follows its summary exchange, sees the bit.
    if ((x.summary.load(std::memory_order_seq_cst) & mark) != 0) return;
    x.summary.fetch_or(mark, std::memory_order_seq_cst);
}

}  // namespace

void vst_setParameter_callback(AEffect* effect, int32_t index, float value) {
    setParameter<false>(effect, index, value);
}

void vst_setParameterOneWord_callback(AEffect* effect, int32_t index, float value) {
    setParameter<true>(effect, index, value);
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

// Audio thread, up to 64 parameters: a block with a change the short way
// cannot take on, then the block.
__attribute__((noinline)) void deliverSlowlyThenProcess(KVstPlugin& plugin, float** inputs,
                                                        float** outputs, int32_t frames,
                                                        uint64_t bits) {
    deliverWord(plugin, 0, bits, plugin.slowFirstWord);
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

// Audio thread, up to 64 parameters: a block with changes `bits` (the
// first block, and the one after a map rebuild, have every bit set). Out of
// line, so that a block without changes is a load, a test and a tail call;
// every call here is a tail call, and the bits go last, so that the short
// way moves no register.
__attribute__((noinline)) void deliverThenProcess(KVstPlugin& plugin, float** inputs,
                                                  float** outputs, int32_t frames) {
    uint64_t bits = plugin.exchange.summary.exchange(0, std::memory_order_seq_cst);
    // A restore marks its parameter slow before it sets the change bit.
    if ((bits & __atomic_load_n(&plugin.slowFirstWord, __ATOMIC_RELAXED)) != 0)
        return deliverSlowlyThenProcess(plugin, inputs, outputs, frames, bits);
    const KParamLinearMap* const maps = plugin.parameterMaps;
    float* const ports = plugin.parameterPortBase;
    do {
        const size_t i = KLowestBit(bits);
        // The values' base read again for each: one load where keeping it
        // would save and restore a register for every block.
        const std::atomic<float>* const values = __atomic_load_n(&plugin.parameterValues, __ATOMIC_RELAXED);
        ports[i] = KParamMapLinear(maps[i], values[i].load(std::memory_order_relaxed));
        bits &= bits - 1;
    } while (bits != 0);
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

// Audio thread, more than 64 parameters: the marked groups of words.
__attribute__((noinline)) void deliverGroupsThenProcess(KVstPlugin& plugin, float** inputs,
                                                        float** outputs, int32_t frames) {
    KParamExchange& x = plugin.exchange;
    uint64_t marks = x.summary.exchange(0, std::memory_order_seq_cst);
    while (marks != 0) {
        const uint32_t group = static_cast<uint32_t>(__builtin_ctzll(marks));
        marks &= marks - 1;
        uint32_t w = group << x.summaryShift;
        const uint32_t last = w + (1u << x.summaryShift);
        const uint32_t end = last < x.words ? last : x.words;
        for (; w < end; ++w)
            deliverWord(plugin, w * 64, x.pending[w].exchange(0, std::memory_order_seq_cst),
                        __atomic_load_n(&plugin.slowWords[w], __ATOMIC_RELAXED));
    }
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

// A block: the changes the way `deliver` takes them, if any (it processes
// the block too), else the plug-in's processing alone.
template <void (*deliver)(KVstPlugin&, float**, float**, int32_t)>
inline void process(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (effect == nullptr) return;
    KVstPlugin& plugin = recordOwner(effect);
    if (plugin.exchange.summary.load(std::memory_order_relaxed) != 0)
        return deliver(plugin, inputs, outputs, frames);
    if (frames > 0) plugin.on_plugin_processBlock(inputs, outputs, static_cast<unsigned int>(frames));
}

}  // namespace

void vst_processOneWord_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    process<deliverThenProcess>(effect, inputs, outputs, frames);
}

void vst_process_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    process<deliverGroupsThenProcess>(effect, inputs, outputs, frames);
}

bool KVstPlugin::restoreParameter(uint32_t index, float normalized, float exact) {
    if (index >= valueCount || parameterValues == nullptr) return false;
    std::atomic<uint64_t>* restored = restoredValues.load(std::memory_order_acquire);
    if (restored == nullptr && exact == exact) {
        auto* made = new (std::nothrow) std::atomic<uint64_t>[valueCount];
        // Without room the parameter's own value is as near as it gets.
        if (made != nullptr) {
            for (uint32_t i = 0; i < valueCount; ++i)
                made[i].store(packRestored(__builtin_nanf(""), 0.0f), std::memory_order_relaxed);
            // Two states restored at once make one table.
            if (restoredValues.compare_exchange_strong(restored, made, std::memory_order_acq_rel,
                                                       std::memory_order_acquire)) {
                restored = made;
            } else {
                delete[] made;
            }
        }
    }
    if (restored != nullptr) {
        restored[index].store(packRestored(exact == exact ? normalized : __builtin_nanf(""), exact),
                              std::memory_order_relaxed);
        // The short way knows nothing of restored values.
        if (exact == exact)
            __atomic_fetch_or(&slowWords[index / 64], uint64_t(1) << (index % 64), __ATOMIC_RELAXED);
    }
    effect.setParameter(&effect, static_cast<int32_t>(index), normalized);
    return true;
}

void KVstPlugin::reportAutomated(uint32_t index, float normalized) {
    if (audioMaster != nullptr && index < valueCount)
        audioMaster(&effect, kHostAutomate, static_cast<int32_t>(index), 0, nullptr, normalized);
}

bool KVstPlugin::restoredAt(uint32_t index, float normalized, float& plain) const {
    float restored;
    return restoredValue(index, restored, plain) && restored == normalized;
}

bool KVstPlugin::restoredValue(uint32_t index, float& normalized, float& plain) const {
    const std::atomic<uint64_t>* const restored = restoredValues.load(std::memory_order_acquire);
    if (restored == nullptr || index >= valueCount) return false;
    unpackRestored(restored[index].load(std::memory_order_relaxed), normalized, plain);
    return normalized == normalized;
}

// The record does not announce double precision; the host's buffers stay untouched.
void vst_processDouble_callback(AEffect*, double**, double**, int32_t) {}

void KVstParameterLabel(KVstPlugin& plugin, int32_t index, char* text) {
    KParameter* parameter = parameterFor(plugin, index);
    KCopyText(text, kParameterTextBytes, parameter != nullptr ? parameter->label() : nullptr);
}

void KVstParameterDisplay(KVstPlugin& plugin, int32_t index, char* text) {
    KParameter* parameter = parameterFor(plugin, index);
    if (parameter == nullptr) {
        KCopyText(text, kParameterTextBytes, nullptr);
        return;
    }
    // Through a buffer of this call's own: requests may come from several
    // threads at once, and the host's buffer is of unknown size.
    char shown[kParameterTextBytes];
    KCopyText(text, kParameterTextBytes,
              parameter->displayText(hostValue(plugin, index), shown, sizeof shown));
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
