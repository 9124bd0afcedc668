// The VST 2.x binary interface as the plug-in side sees it: the effect record,
// the pin-properties record, the callback types and the opcode numbers.
#pragma once

#include <cstddef>
#include <cstdint>

struct AEffect;

// Pointer-sized result and value, as the 64-bit host interface passes them.
using KVstIntPtr = intptr_t;

using KHostCallback = KVstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                     KVstIntPtr value, void* pointer, float option);
using KDispatcherProc = KVstIntPtr (*)(AEffect* effect, int32_t opcode, int32_t index,
                                       KVstIntPtr value, void* pointer, float option);
using KProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using KProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                    int32_t frames);
using KSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using KGetParameterProc = float (*)(AEffect* effect, int32_t index);

// 192 bytes on x86-64; the host reads it by these offsets.
struct AEffect {
    int32_t magic;                              // 0
    KDispatcherProc dispatcher;                 // 8
    KProcessProc processAccumulating;           // 16, obsolete
    KSetParameterProc setParameter;             // 24
    KGetParameterProc getParameter;             // 32
    int32_t numPrograms;                        // 40
    int32_t numParams;                          // 44
    int32_t numInputs;                          // 48
    int32_t numOutputs;                         // 52
    int32_t flags;                              // 56
    KVstIntPtr reserved1;                       // 64
    KVstIntPtr reserved2;                       // 72
    int32_t initialDelay;                       // 80
    int32_t realQualities;                      // 84, obsolete
    int32_t offQualities;                       // 88, obsolete
    float ioRatio;                              // 92, obsolete
    void* object;                               // 96
    void* user;                                 // 104
    int32_t uniqueId;                           // 112
    int32_t version;                            // 116
    KProcessProc processReplacing;              // 120
    KProcessDoubleProc processDoubleReplacing;  // 128
    char future[56];                            // 136
};

static_assert(sizeof(AEffect) == 192, "effect record must match the host's layout");
static_assert(offsetof(AEffect, dispatcher) == 8, "");
static_assert(offsetof(AEffect, numPrograms) == 40, "");
static_assert(offsetof(AEffect, reserved1) == 64, "");
static_assert(offsetof(AEffect, initialDelay) == 80, "");
static_assert(offsetof(AEffect, object) == 96, "");
static_assert(offsetof(AEffect, uniqueId) == 112, "");
static_assert(offsetof(AEffect, processReplacing) == 120, "");
static_assert(offsetof(AEffect, future) == 136, "");

// The host's pin-properties record; the plug-in writes only label and flags.
struct KVstPinProperties {
    char label[64];    // 0
    int32_t flags;     // 64
    char rest[60];     // left as the host passed it
};
static_assert(offsetof(KVstPinProperties, flags) == 64, "");

constexpr int32_t kEffectMagic = 0x56737450;              // 'VstP'
constexpr int32_t kEffectFlagCanReplacing = 1 << 4;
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
    kEffEditOpen = 14,
    kEffIdentify = 22,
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
    kEffGetVstVersion = 58,
    kEffStartProcess = 71,
    kEffStopProcess = 72,
    kEffLastOpcode = 72,
};

// Opcodes the plug-in sends to the host callback.
enum KHostOpcode : int32_t {
    kHostVersion = 1,
    kHostGetProductString = 33,
    kHostGetVendorVersion = 34,
    kHostCanDo = 37,
    kHostIOChanged = 13,
};

constexpr KVstIntPtr kEffectIdentifyAnswer = 0x4E764566;  // 'NvEf'
constexpr KVstIntPtr kPlugCategoryEffect = 1;
