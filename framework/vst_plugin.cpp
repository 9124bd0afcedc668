// KVstPlugin's life: construction, the record handed to the host, destruction.
#include "vst_plugin.h"

#include <cstring>
#include <new>

#include "parameter_map.h"
#include "text_copy.h"
#include "vst_shell.h"

static_assert(std::atomic<float>::is_always_lock_free, "parameter values are shared lock-free");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "change bits are shared lock-free");

void KInitializeDebug() {}

KVstPlugin::KVstPlugin() {}

// Runs after the plug-in class's own destructor; calls no hook, never the host.
KVstPlugin::~KVstPlugin() {
    // The list owns its parameters. Neither the destructor nor the entry point's failure path
    // needs a finished preparation, as whatever KVstPrepareEffect had allocated is freed here.
    for (uint32_t i = 0; i < parameters.count; ++i) {
        delete static_cast<KParameter*>(parameters.items[i]);
    }
    delete[] ownParameterMaps;
    // With at most 64 parameters slowWords and pending point at members of this object, which
    // delete[] must not touch.
    if (slowWords != &slowFirstWord) delete[] slowWords;
    if (exchange.pending != &exchange.summary) delete[] exchange.pending;
    delete[] parameterValues;
    delete[] restoredValues.load(std::memory_order_relaxed);
    delete midiQueue;
}

uint32_t KVstPlugin::programCount() const { return programs.count; }

bool KVstPlugin::programNameAt(uint32_t index, char* text) const {
    const void* program = programs.at(index);
    if (program == nullptr) return false;
    // A program entry is read as an array of C strings whose element 1 is the name, so that layout
    // has to hold for whatever the list contains.
    KCopyText(text, kProgramNameBytes, static_cast<const char* const*>(program)[1]);
    return true;
}

void KVstPlugin::programsChanged() {
    // The count goes into the record first, so that a host which rereads it on the display change
    // finds the new one.
    __atomic_store_n(&effect.numPrograms, static_cast<int32_t>(programCount()), __ATOMIC_RELAXED);
    reportDisplayChange();
}

bool KVstPlugin::isConstructed() const { return parameters.isValid() && programs.isValid(); }

KParameter* KVstPlugin::parameterAt(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= parameters.count) return nullptr;
    return static_cast<KParameter*>(parameters.items[index]);
}

// A null base makes refreshParameterMap mark every parameter slow, and deliverSlowly then calls
// on_plugin_parameterChange instead of writing a port.
float* KVstPlugin::parameterPorts() { return nullptr; }

// An override's table needs an entry for each of the valueCount parameters; null has
// refreshParameterMap build one from the parameters themselves.
const KParamLinearMap* KVstPlugin::parameterMapsOfPlugin() { return nullptr; }

void KVstPlugin::refreshParameterMap() {
    if (parameterValues == nullptr) return;
    const KParamLinearMap* maps = parameterMapsOfPlugin();
    if (maps == nullptr) {
        // Per instance, built again at every rebuild.
        if (ownParameterMaps == nullptr && valueCount > 0) {
            ownParameterMaps = new (std::nothrow) KParamLinearMap[valueCount];
            // On the first call this leaves parameterMaps null, which KVstPrepareEffect reports as
            // failure.
            if (ownParameterMaps == nullptr) return;
        }
        for (uint32_t i = 0; i < valueCount; ++i) {
            KParameter* parameter = parameterAt(static_cast<int32_t>(i));
            ownParameterMaps[i] = parameter != nullptr ? KParamCheckedMap(*parameter) : KParamLinearMap{};
        }
        maps = ownParameterMaps;
    }
    parameterMaps = maps;
    parameterPortBase = parameterPorts();
    for (uint32_t w = 0; w < exchange.words; ++w) slowWords[w] = 0;
    for (uint32_t i = 0; i < valueCount; ++i) {
        float normalized, plain;
        // The short way writes ports[i] from a linear map without any test, so a parameter
        // qualifies only if it exists, has a port, maps linearly and holds no restored value.
        // Checking restoredValue again here keeps restored parameters slow across a rebuild.
        if (parameterPortBase == nullptr || parameterAt(static_cast<int32_t>(i)) == nullptr ||
            maps[i].kind != kParamMapLinear || restoredValue(i, normalized, plain))
            slowWords[i / 64] |= uint64_t(1) << (i % 64);
    }
    // Plain values may have changed although no normalised value did: every
    // bit, words first and then the summary, in the setters' order.
    KParamExchange& x = exchange;
    uint64_t marks = 0;
    for (uint32_t w = 0; w < x.words; ++w) {
        const uint32_t left = valueCount - w * 64;
        // Bits past the last parameter must stay clear, because delivery uses each bit as an array
        // index. With 100 parameters word 0 gets all 64 bits and word 1 the low 36. A full word is
        // a case of its own since shifting a 64-bit value by 64 is undefined.
        const uint64_t bits = left >= 64 ? ~uint64_t(0) : (uint64_t(1) << left) - 1;
        if (x.pending != &x.summary) {
            x.pending[w].fetch_or(bits, std::memory_order_seq_cst);
            marks |= uint64_t(1) << (w >> x.summaryShift);
        } else {
            marks = bits;
        }
    }
    x.summary.fetch_or(marks, std::memory_order_seq_cst);
}

namespace {

void fillRecord(KVstPlugin& plugin) {
    AEffect& e = plugin.effect;
    std::memset(&e, 0, sizeof e);  // the alignment gaps and reserved words too
    e.magic = kEffectMagic;
    e.dispatcher = vst_dispatcher_callback;
    // Setter and process callback are chosen by the same test and must match: in one the summary's
    // bits are parameters, in the other groups of words.
    e.setParameter = plugin.exchange.words <= 1 ? vst_setParameterOneWord_callback
                                                : vst_setParameter_callback;
    e.getParameter = vst_getParameter_callback;
    e.numPrograms = static_cast<int32_t>(plugin.programCount());
    e.numParams = static_cast<int32_t>(plugin.valueCount);
    e.numInputs = plugin.numInputs;
    e.numOutputs = plugin.numOutputs;
    e.flags = kEffectFlagCanReplacing | (plugin.savesState ? kEffectFlagProgramChunks : 0) |
              (plugin.isSynth ? kEffectFlagIsSynth : 0) |
              (plugin.hasEditor ? kEffectFlagHasEditor : 0);
    e.initialDelay = plugin.initialDelay;
    e.object = &plugin;
    e.uniqueId = plugin.uniqueId;
    e.version = static_cast<int32_t>(plugin.vendorVersion);
    e.processReplacing = plugin.exchange.words <= 1 ? vst_processOneWord_callback
                                                    : vst_process_callback;
    e.processDoubleReplacing = vst_processDouble_callback;
}

}  // namespace

// Runs once, after on_plugin_create. On false the caller destroys the plug-in, which frees a
// partial preparation.
bool KVstPrepareEffect(KVstPlugin& plugin, KHostCallback audioMaster) {
    const uint32_t count = plugin.parameters.count;
    if (count > kMaxParameters) return false;

    // Everything the audio path uses is allocated here, once.
    if (plugin.receivesMidi) {
        plugin.midiQueue = new (std::nothrow) KEventQueue;
        if (plugin.midiQueue == nullptr) return false;
    }
    plugin.parameterValues = new (std::nothrow) std::atomic<float>[count];
    if (plugin.parameterValues == nullptr) return false;
    KParamExchange& x = plugin.exchange;
    // Rounded up: 64 parameters need one word, 65 need two, none need none.
    const uint32_t words = (count + 63) / 64;
    x.pending = words <= 1 ? &x.summary : new (std::nothrow) std::atomic<uint64_t>[words];
    if (x.pending == nullptr) return false;
    plugin.slowWords = words <= 1 ? &plugin.slowFirstWord : new (std::nothrow) uint64_t[words];
    if (plugin.slowWords == nullptr) return false;
    // Each summary bit covers 1 << summaryShift words, so that 64 bits reach them all. For 100
    // words a shift of 1 is enough, and bit 49 then stands for words 98 and 99.
    x.words = words;
    while ((64u << x.summaryShift) < words) ++x.summaryShift;
    for (uint32_t w = 0; w < words; ++w) x.pending[w].store(0, std::memory_order_relaxed);
    x.summary.store(0, std::memory_order_relaxed);
    // Set once the arrays exist, as it is the bound for indexing them, and before
    // refreshParameterMap, which loops up to it.
    plugin.valueCount = count;

    for (uint32_t i = 0; i < count; ++i) {
        KParameter* parameter = plugin.parameterAt(static_cast<int32_t>(i));
        // Kept as it is, so that the plug-in starts with its own default; the
        // get-parameter callback shows the host a value in [0, 1].
        const float v = parameter != nullptr ? parameter->defaultValue() : 0.0f;
        plugin.parameterValues[i].store(v, std::memory_order_relaxed);
    }
    plugin.reportedDelay.store(plugin.initialDelay, std::memory_order_relaxed);
    plugin.toldDelay.store(plugin.initialDelay, std::memory_order_relaxed);
    // Also asks for the first block to deliver every parameter.
    plugin.refreshParameterMap();
    // Without parameters no map is ever indexed, so null is acceptable then.
    if (plugin.parameterMaps == nullptr && count > 0) return false;
    fillRecord(plugin);
    plugin.audioMaster = audioMaster;
    return true;
}
