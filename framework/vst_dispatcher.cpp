// The record's dispatcher: answers the host's requests from the plug-in
// object and turns lifecycle requests into state-change codes. Request thread.
#include <cfloat>
#include <cstring>

#include "char_text.h"
#include "parameter_properties.h"
#include "vst_plugin.h"
#include "vst_shell.h"
#include "text_copy.h"

namespace {

// Asked in this order on open; entry i sets bit i of hostCanDo.
const char* const kHostCapabilityTexts[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "sendVstTimeInfo",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "reportConnectionChanges",
    "acceptIOChanges",
    "sizeWindow",
    "offline",
    "openFileSelector",
    "closeFileSelector",
    "startStopProcess",
    "shellCategory",
    "sendVstMidiEventFlagIsRealtime",
};
static_assert(sizeof kHostCapabilityTexts / sizeof kHostCapabilityTexts[0] == 14, "");

struct KnownHost {
    int32_t id;
    const char* product;
};

const KnownHost kKnownHosts[] = {
    {kHostReaper, "REAPER"},
    {kHostEnergyXT, "energyXT"},
    {kHostLive, "Live"},
    {kHostFruityWrapper, "Fruity Wrapper"},
    {kHostQtractor, "Qtractor"},
    {kHostCarla, "Carla"},
    {kHostBitwigStudio, "Bitwig Studio"},
    {kHostMultiHost4Linux, "Multi Host 4 Linux"},
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

int32_t low32(KVstIntPtr answer) {
    return static_cast<int32_t>(static_cast<uint32_t>(answer));
}

KVstIntPtr askHost(KVstPlugin& plugin, int32_t opcode, void* pointer) {
    return plugin.audioMaster(&plugin.effect, opcode, 0, 0, pointer, 0.0f);
}

void openPlugin(KVstPlugin& plugin) {
    plugin.isOpen = true;
    plugin.hostCanDo = 0;
    plugin.hostId = kHostOther;
    plugin.hostVendorVersion = 0;
    plugin.hostVstVersion = 1;
    if (plugin.audioMaster != nullptr) {
        uint32_t bit = 1;
        for (const char* text : kHostCapabilityTexts) {
            if (low32(askHost(plugin, kHostCanDo, const_cast<char*>(text))) == 1) {
                plugin.hostCanDo |= bit;
            }
            bit <<= 1;
        }

        char product[256] = {};
        askHost(plugin, kHostGetProductString, product);
        for (const KnownHost& known : kKnownHosts) {
            if (KTextEquals(product, sizeof product, known.product)) plugin.hostId = known.id;
        }

        plugin.hostVendorVersion = low32(askHost(plugin, kHostGetVendorVersion, nullptr));
        const int32_t version = low32(askHost(plugin, kHostVersion, nullptr));
        plugin.hostVstVersion = version != 0 ? version : 1;
    }
    plugin.on_plugin_stateChange(kStateOpen);
}

// Deletes the object, and the record with it.
void closePlugin(KVstPlugin* plugin) {
    plugin->isOpen = false;
    plugin->on_plugin_stateChange(kStateClose);
    plugin->on_plugin_destroy();
    delete plugin;
}

void mainsChanged(KVstPlugin& plugin, KVstIntPtr value) {
    if (value == 0) {
        plugin.isSuspended = true;
        plugin.on_plugin_stateChange(kStateSuspend);
        return;
    }
    if (!plugin.resumedOnce) {
        plugin.on_plugin_stateChange(kStateFirstResume);
        plugin.resumedOnce = true;
    }
    plugin.isSuspended = false;
    plugin.on_plugin_stateChange(kStateResume);
}

bool programNameByIndex(KVstPlugin& plugin, int32_t index, char* text) {
    char name[kProgramNameBytes];
    if (index < 0 || !plugin.programNameAt(static_cast<uint32_t>(index), name)) {
        text[0] = '\0';
        return false;
    }
    KCopyTextPadded(text, kProgramNameBytes, name);
    return true;
}

// The plug-in's own list names the current program; otherwise the name the
// host gave.
void currentProgramName(const KVstPlugin& plugin, char* text) {
    if (!plugin.fixedPrograms) {
        KCopyText(text, kProgramNameBytes, plugin.programName);
        return;
    }
    const uint32_t current = __atomic_load_n(&plugin.currentProgram, __ATOMIC_RELAXED);
    if (!plugin.programNameAt(current, text)) text[0] = '\0';
}

void setProgram(KVstPlugin& plugin, uint32_t program) {
    if (plugin.fixedPrograms) {
        if (program >= plugin.programCount()) return;
    } else if (program == plugin.currentProgram) {
        return;
    }
    // The audio thread may move it too, on a MIDI program change.
    __atomic_store_n(&plugin.currentProgram, program, __ATOMIC_RELAXED);
    plugin.on_plugin_programChange(static_cast<int>(program));
}

void pinProperties(KVstPlugin& plugin, int32_t index, unsigned int isOutput,
                   KVstPinProperties& pin) {
    const char* label = plugin.on_plugin_getIOLabel(static_cast<unsigned int>(index), isOutput);
    if (label != nullptr) {
        KCopyText(pin.label, sizeof pin.label, label);
    } else {
        const size_t n = KCopyText(pin.label, sizeof pin.label, isOutput ? "output " : "input ");
        pin.label[n] = kHexDigits[index & 15];
        pin.label[n + 1] = '\0';
    }
    pin.flags = (index & 1) == 0 ? kPinIsActive | kPinIsStereo : kPinIsActive;
}

// "bypass" is not claimed: the plug-in would have to pass its input through
// itself, latency-aligned, which nothing does; unclaimed, the host bypasses.
KVstIntPtr canDo(const KVstPlugin& plugin, const char* text) {
    if (KTextSame(text, "receiveVstTimeInfo")) return 1;
    if (plugin.receivesMidi &&
        (KTextSame(text, "receiveVstEvents") || KTextSame(text, "receiveVstMidiEvent")))
        return 1;
    return 0;  // "bypass", "offline", "midiProgramNames" and all others; never -1
}

// Opcodes whose pointer argument the plug-in reads or writes.
bool needsPointer(int32_t opcode) {
    switch (opcode) {
    case kEffSetProgramName:
    case kEffGetProgramName:
    case kEffGetParamLabel:
    case kEffGetParamDisplay:
    case kEffGetParamName:
    case kEffGetProgramNameIndexed:
    case kEffGetInputProperties:
    case kEffGetOutputProperties:
    case kEffGetEffectName:
    case kEffGetVendorString:
    case kEffGetProductString:
    case kEffCanDo:
    case kEffGetParameterProperties:
    case kEffGetChunk:
    case kEffSetChunk:
        return true;
    default:
        return false;
    }
}

// Requests hosts make outside the audio thread, after which the host may be
// told of a new latency: the host may block in that call. Never process
// events or anything else a host sends on the audio thread.
bool mayTellHost(int32_t opcode) {
    switch (opcode) {
    case kEffSetProgram:
    case kEffSetChunk:
    case kEffGetParamLabel:
    case kEffGetParamDisplay:
    case kEffGetParamName:
    case kEffSetSampleRate:
    case kEffSetBlockSize:
    case kEffMainsChanged:
    case kEffEditIdle:
    case kEffEditOpen:
    case kEffEditClose:
    case kEffGetEffectName:
    case kEffGetVendorString:
    case kEffGetProductString:
    case kEffIdle:
        return true;
    default:
        return false;
    }
}

// Takes up a latency the plug-in reported since; tells the host only once
// the record is its own, and not at all when the host already holds it.
void updateInitialDelay(KVstPlugin& plugin) {
    const int32_t delay = plugin.reportedDelay.load(std::memory_order_relaxed);
    if (plugin.toldDelay.load(std::memory_order_relaxed) == delay) return;
    if (plugin.toldDelay.exchange(delay, std::memory_order_relaxed) == delay) return;
    __atomic_store_n(&plugin.initialDelay, delay, __ATOMIC_RELAXED);
    __atomic_store_n(&plugin.effect.initialDelay, delay, __ATOMIC_RELAXED);
    if (plugin.audioMaster != nullptr) askHost(plugin, kHostIOChanged, nullptr);
}

}  // namespace

// A change of what the host shows, once for any number of reports.
void KVstPlugin::tellDisplayChange() {
    if (!displayChanged.load(std::memory_order_relaxed)) return;
    if (!displayChanged.exchange(false, std::memory_order_acquire)) return;
    if (audioMaster != nullptr) askHost(*this, kHostUpdateDisplay, nullptr);
}

namespace {

// Points the host to the editor's bounds; 0, with nothing written, for a
// plug-in without an editor or a size.
KVstIntPtr editorRect(KVstPlugin& plugin, void* pointer) {
    unsigned int width = 0, height = 0;
    if (!plugin.hasEditor || pointer == nullptr ||
        plugin.on_plugin_getEditorSize(&width, &height) == 0)
        return 0;
    int16_t* bounds = plugin.editorBounds;
    bounds[0] = 0;
    bounds[1] = 0;
    bounds[2] = static_cast<int16_t>(height < 32767 ? height : 32767);
    bounds[3] = static_cast<int16_t>(width < 32767 ? width : 32767);
    static_assert(sizeof plugin.editorBounds == sizeof(KVstEditorRect), "");
    *static_cast<void**>(pointer) = bounds;
    return 1;
}

// Whether the host gave a rate a plug-in can run at: finite, and a whole
// sample or more, since LADSPA takes its whole part.
bool IsUsableRate(float rate) { return rate >= 1.0f && rate <= FLT_MAX; }

KVstIntPtr dispatch(KVstPlugin* plugin, int32_t opcode, int32_t index, KVstIntPtr value,
                    void* pointer, float option);

}  // namespace

KVstIntPtr vst_dispatcher_callback(AEffect* effect, int32_t opcode, int32_t index,
                                   KVstIntPtr value, void* pointer, float option) {
    KVstPlugin* plugin = KPluginOf(effect);
    if (plugin == nullptr) return 0;
    const KVstIntPtr result = dispatch(plugin, opcode, index, value, pointer, option);
    // After close the object is gone.
    if (mayTellHost(opcode)) {
        updateInitialDelay(*plugin);
        plugin->tellDisplayChange();
    }
    return result;
}

namespace {

KVstIntPtr dispatch(KVstPlugin* plugin, int32_t opcode, int32_t index, KVstIntPtr value,
                    void* pointer, float option) {
    // A null buffer or text: nothing is read or written, nothing is answered.
    if (pointer == nullptr && needsPointer(opcode)) return 0;
    char* text = static_cast<char*>(pointer);

    switch (opcode) {
    case kEffOpen:
        openPlugin(*plugin);
        return 0;
    case kEffClose:
        closePlugin(plugin);
        return 0;
    case kEffSetProgram:
        setProgram(*plugin, static_cast<uint32_t>(value));
        return 0;
    case kEffGetProgram:
        return static_cast<KVstIntPtr>(__atomic_load_n(&plugin->currentProgram, __ATOMIC_RELAXED));
    case kEffSetProgramName:
        if (!plugin->fixedPrograms) KCopyText(plugin->programName, sizeof plugin->programName, text);
        return 0;
    case kEffGetProgramName:
        currentProgramName(*plugin, text);
        return 1;
    case kEffGetParamLabel:
        KVstParameterLabel(*plugin, index, text);
        return 1;
    case kEffGetParamDisplay:
        KVstParameterDisplay(*plugin, index, text);
        return 1;
    case kEffGetParamName:
        KVstParameterName(*plugin, index, text);
        return 1;
    case kEffSetSampleRate:
        // No plug-in runs at 0, a negative rate or one that is no number.
        if (!IsUsableRate(option)) return 0;
        plugin->sampleRate = option;
        plugin->on_plugin_stateChange(kStateSampleRate);
        return 0;
    case kEffSetBlockSize:
        plugin->blockSize = low32(value);
        plugin->on_plugin_stateChange(kStateBlockSize);
        return 0;
    case kEffMainsChanged:
        mainsChanged(*plugin, value);
        return 0;
    case kEffIdentify:
        return kEffectIdentifyAnswer;
    case kEffEditGetRect:
        return editorRect(*plugin, pointer);
    case kEffEditOpen:
        return plugin->hasEditor ? plugin->on_plugin_openEditor(pointer) : 0;
    case kEffEditClose:
        if (plugin->hasEditor) plugin->on_plugin_closeEditor(pointer);
        return plugin->hasEditor ? 1 : 0;
    case kEffEditIdle:
        if (plugin->hasEditor) plugin->on_plugin_idleEditor(pointer);
        return 0;
    case kEffGetChunk: {
        // The block stays the plug-in's, valid until its next request.
        const void* data = nullptr;
        const uint32_t size = plugin->on_plugin_saveState(&data);
        if (size == 0 || data == nullptr) return 0;
        *static_cast<const void**>(pointer) = data;
        return static_cast<KVstIntPtr>(size);
    }
    case kEffSetChunk:
        if (value <= 0 || value > static_cast<KVstIntPtr>(UINT32_MAX)) return 0;
        return plugin->on_plugin_loadState(pointer, static_cast<uint32_t>(value)) ? 1 : 0;
    case kEffProcessEvents:
        // An effect that takes no MIDI answers 1 all the same: some hosts
        // send events to every plug-in and take 0 for a failure.
        return plugin->midiQueue != nullptr ? KVstQueueEvents(*plugin, pointer) : 1;
    case kEffCanBeAutomated:
        return KVstParameterAutomatable(*plugin, index);
    case kEffGetProgramNameIndexed:
        // 1 for a program of the list: hosts take 0 for "no such program".
        return programNameByIndex(*plugin, index, text) ? 1 : 0;
    case kEffGetInputProperties:
        pinProperties(*plugin, index, 0, *static_cast<KVstPinProperties*>(pointer));
        return 1;
    case kEffGetOutputProperties:
        pinProperties(*plugin, index, 1, *static_cast<KVstPinProperties*>(pointer));
        return 1;
    case kEffGetPlugCategory:
        return plugin->isSynth ? kPlugCategorySynth : kPlugCategoryEffect;
    case kEffSetBypass:
        // Told, but 0: this plug-in does not bypass itself (see canDo).
        plugin->on_plugin_stateChange(value != 0 ? kStateBypassOn : kStateBypassOff);
        return 0;
    case kEffGetEffectName:
        KCopyTextWithSuffix(text, kEffectNameBytes, plugin->effectName, "_64");
        return 1;
    case kEffGetVendorString:
        KCopyText(text, kVendorTextBytes, plugin->vendorString);
        return 0;
    case kEffGetProductString:
        KCopyText(text, kVendorTextBytes, plugin->productString);
        return 0;
    case kEffGetVendorVersion:
        return static_cast<KVstIntPtr>(plugin->vendorVersion);
    case kEffCanDo:
        return canDo(*plugin, text);
    case kEffGetTailSize:
        return plugin->tailSize == -1 ? 1 : static_cast<KVstIntPtr>(plugin->tailSize);
    case kEffGetParameterProperties:
        return KVstParameterPropertiesOf(*plugin, index,
                                         *static_cast<KVstParameterProperties*>(pointer));
    case kEffGetVstVersion:
        return 2;
    case kEffStartProcess:
        plugin->isProcessing = true;
        plugin->on_plugin_stateChange(kStateStartProcess);
        return 0;
    case kEffStopProcess:
        plugin->isProcessing = false;
        plugin->on_plugin_stateChange(kStateStopProcess);
        return 0;
    default:
        return 0;  // the editor, text-to-parameter and everything outside 0 to 72
    }
}

}  // namespace
