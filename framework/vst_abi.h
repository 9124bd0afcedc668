// The rest of the VST 2.x binary interface as the plug-in side sees it, for
// the binding alone: the pin-properties record, flags and opcode numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst_effect.h"

// The host's pin-properties record; the plug-in writes only label and flags.
struct KVstPinProperties {
    char label[64];    // 0
    int32_t flags;     // 64
    char rest[60];     // left as the host passed it
};
static_assert(offsetof(KVstPinProperties, flags) == 64, "");

// The host's parameter-properties record (opcode 56), written whole.
struct KVstParameterProperties {
    float stepFloat;                 // 0
    float smallStepFloat;            // 4
    float largeStepFloat;            // 8
    char label[64];                  // 12
    int32_t flags;                   // 76
    int32_t minInteger;              // 80
    int32_t maxInteger;              // 84
    int32_t stepInteger;             // 88
    int32_t largeStepInteger;        // 92
    char shortLabel[8];              // 96
    int16_t displayIndex;            // 104
    int16_t category;                // 106
    int16_t numParametersInCategory; // 108
    int16_t reserved;                // 110
    char categoryLabel[24];          // 112
    char future[16];                 // 136
};
static_assert(offsetof(KVstParameterProperties, label) == 12, "");
static_assert(offsetof(KVstParameterProperties, flags) == 76, "");
static_assert(offsetof(KVstParameterProperties, largeStepInteger) == 92, "");
static_assert(offsetof(KVstParameterProperties, shortLabel) == 96, "");
static_assert(offsetof(KVstParameterProperties, displayIndex) == 104, "");
static_assert(offsetof(KVstParameterProperties, categoryLabel) == 112, "");
static_assert(offsetof(KVstParameterProperties, future) == 136, "");
static_assert(sizeof(KVstParameterProperties) == 152, "");

// Flag 2 (minInteger and maxInteger) is never set: hosts that see it send
// plain integers to setParameter instead of normalised values.
constexpr int32_t kParameterIsSwitch = 1 << 0;
constexpr int32_t kParameterUsesFloatStep = 1 << 2;

constexpr int32_t kEffectMagic = 0x56737450;              // 'VstP'
constexpr int32_t kEffectFlagHasEditor = 1 << 0;
constexpr int32_t kEffectFlagCanReplacing = 1 << 4;
constexpr int32_t kEffectFlagProgramChunks = 1 << 5;
constexpr int32_t kEffectFlagIsSynth = 1 << 8;
constexpr int32_t kPinIsActive = 1 << 0;
constexpr int32_t kPinIsStereo = 1 << 1;

// Opcodes the host sends to the plug-in's dispatcher.
enum KEffectOpcode : int32_t {
    kEffOpen = 0,
    kEffClose = 1,
    kEffSetProgram = 2,
    kEffGetProgram = 3,
    kEffSetProgramName = 4,
    kEffGetProgramName = 5,
    kEffGetParamLabel = 6,
    kEffGetParamDisplay = 7,
    kEffGetParamName = 8,
    kEffSetSampleRate = 10,
    kEffSetBlockSize = 11,
    kEffMainsChanged = 12,
    kEffEditGetRect = 13,
    kEffEditOpen = 14,
    kEffEditClose = 15,
    kEffEditIdle = 19,
    kEffIdentify = 22,
    kEffGetChunk = 23,
    kEffSetChunk = 24,
    kEffProcessEvents = 25,
    kEffCanBeAutomated = 26,
    kEffGetProgramNameIndexed = 29,
    kEffGetInputProperties = 33,
    kEffGetOutputProperties = 34,
    kEffGetPlugCategory = 35,
    kEffSetBypass = 44,
    kEffGetEffectName = 45,
    kEffGetVendorString = 47,
    kEffGetProductString = 48,
    kEffGetVendorVersion = 49,
    kEffCanDo = 51,
    kEffGetTailSize = 52,
    kEffIdle = 53,
    kEffGetParameterProperties = 56,
    kEffGetVstVersion = 58,
    kEffStartProcess = 71,
    kEffStopProcess = 72,
};

// Opcodes the plug-in sends to the host callback.
enum KHostOpcode : int32_t {
    kHostAutomate = 0,
    kHostVersion = 1,
    kHostGetProductString = 33,
    kHostGetVendorVersion = 34,
    kHostCanDo = 37,
    kHostIOChanged = 13,
    kHostUpdateDisplay = 42,
};

// What effProcessEvents points to: a count, a word the host keeps, then
// that many pointers to events, each starting with its type and size.
struct KVstEvents {
    int32_t numEvents;     // 0
    KVstIntPtr reserved;   // 8
    void* events[2];       // 16, numEvents of them
};
static_assert(offsetof(KVstEvents, events) == 16, "");
constexpr int32_t kVstEventMidi = 1;  // a KMidiEvent (plugin_base.h); others (6, sysex) are passed over

// What effEditGetRect points the host to: the editor's bounds in pixels.
struct KVstEditorRect {
    int16_t top, left, bottom, right;
};
static_assert(sizeof(KVstEditorRect) == 8, "");

constexpr KVstIntPtr kEffectIdentifyAnswer = 0x4E764566;  // 'NvEf'
constexpr KVstIntPtr kPlugCategoryEffect = 1;
constexpr KVstIntPtr kPlugCategorySynth = 2;
