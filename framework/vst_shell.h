// The glue between the effect record and KVstPlugin, for the shell's own
// sources; a plug-in class needs none of it. Threads: "loading thread" runs
// VSTPluginMain, "request thread" calls the dispatcher, "audio thread" runs
// the audio callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst_abi.h"

class KVstPlugin;

// Real hosts pass text buffers without a size, some as small as 32 bytes.
// Each bound counts the terminator.
constexpr size_t kEffectNameBytes = 32;     // opcode 45, "_64" included
constexpr size_t kParameterTextBytes = 32;  // opcodes 6, 7, 8
constexpr size_t kVendorTextBytes = 64;     // opcodes 47, 48

// Far above any real plug-in (LADSPA plug-ins reach about a thousand
// controls); keeps the sizes of the value arrays in 32 bits.
constexpr uint32_t kMaxParameters = 1u << 24;

inline KVstPlugin* KPluginOf(AEffect* effect) {
    return effect != nullptr ? static_cast<KVstPlugin*>(effect->object) : nullptr;
}

// Loading thread, after on_plugin_create: sizes the value arrays, the change
// bits and the parameter map from the parameter count, seeds the values from
// the defaults and fills the record. False when an allocation failed; whatever was
// allocated is released by the destructor.
bool KVstPrepareEffect(KVstPlugin& plugin, KHostCallback audioMaster);

// Request thread.
KVstIntPtr vst_dispatcher_callback(AEffect* effect, int32_t opcode, int32_t index,
                                   KVstIntPtr value, void* pointer, float option);
// Any host thread, any number at once. The record holds the second for up
// to 64 parameters, whose one word of change bits needs no summary.
void vst_setParameter_callback(AEffect* effect, int32_t index, float value);
void vst_setParameterOneWord_callback(AEffect* effect, int32_t index, float value);
// Any thread.
float vst_getParameter_callback(AEffect* effect, int32_t index);
// Audio thread; the record holds the second up to 64 parameters.
void vst_processOneWord_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames);
void vst_process_callback(AEffect* effect, float** inputs, float** outputs, int32_t frames);
void vst_processDouble_callback(AEffect* effect, double** inputs, double** outputs,
                                int32_t frames);

// Audio thread: effProcessEvents. Appends the MIDI messages of `events` (a
// KVstEvents) to the plug-in's queue, when it has one; 1 when it does.
KVstIntPtr KVstQueueEvents(KVstPlugin& plugin, const void* events);

// Request thread: the parameter requests of the dispatcher. An index outside
// the parameter list writes the empty text (26: answers 0).
void KVstParameterLabel(KVstPlugin& plugin, int32_t index, char* text);
void KVstParameterDisplay(KVstPlugin& plugin, int32_t index, char* text);
void KVstParameterName(KVstPlugin& plugin, int32_t index, char* text);
KVstIntPtr KVstParameterAutomatable(KVstPlugin& plugin, int32_t index);
