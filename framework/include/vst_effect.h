// The effect record and the callback types of the VST 2.x binary interface:
// what a plug-in object holds. The rest of the interface (opcodes, pin
// properties) is the binding's, in vst_abi.h.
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
