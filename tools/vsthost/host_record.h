// The host's own view of the VST 2.x effect record and pin-properties record.
// Written from the published byte offsets, independently of the plug-in
// side, so that a layout fault in the plug-in shows up as a wrong value here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvsthost {

// Lays out the memory and the numbers that a host and a plug-in exchange. The entry point takes
// the host's callback and returns the effect record; from then on calls reach the plug-in through
// the function pointers in that record, and the host through the callback. Both directions share
// one signature, in which the opcode decides what index, value, ptr and opt mean. The offset table
// and the struct state the same layout twice, and the assertions stop the build where the two
// disagree. The type is declared ahead of its body because the function pointer types name it and
// the body holds them.
struct AEffect;

using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                    intptr_t value, void* ptr, float opt);
using HostCallbackProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                      intptr_t value, void* ptr, float opt);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t frames);
using EntryProc = AEffect* (*)(HostCallbackProc host);

// Byte offsets of the record's members (x86-64 layout).
namespace offset {
constexpr size_t kMagic = 0;
constexpr size_t kDispatcher = 8;
constexpr size_t kProcessAccumulating = 16;
constexpr size_t kSetParameter = 24;
constexpr size_t kGetParameter = 32;
constexpr size_t kNumPrograms = 40;
constexpr size_t kNumParams = 44;
constexpr size_t kNumInputs = 48;
constexpr size_t kNumOutputs = 52;
constexpr size_t kFlags = 56;
// The flags end at byte 60, but an 8-byte integer is aligned to a multiple of 8, so this one
// starts at 64; bytes 60 to 63 are gap1 in the struct.
constexpr size_t kReserved1 = 64;
constexpr size_t kReserved2 = 72;
constexpr size_t kInitialDelay = 80;
constexpr size_t kRealQualities = 84;
constexpr size_t kOffQualities = 88;
constexpr size_t kIoRatio = 92;
constexpr size_t kObject = 96;
constexpr size_t kUser = 104;
constexpr size_t kUniqueId = 112;
constexpr size_t kVersion = 116;
constexpr size_t kProcessReplacing = 120;
constexpr size_t kProcessDoubleReplacing = 128;
constexpr size_t kFuture = 136;
// 136 plus the 56 bytes of the last member. 192 is a multiple of 8, so the compiler adds no
// padding at the end.
constexpr size_t kRecordSize = 192;
}  // namespace offset

// A separately compiled plug-in reaches these members by offset, so inserting, reordering or
// resizing one moves what follows it.
struct AEffect {
    int32_t magic;
    // Named padding: magic ends at 4 and the pointer after it starts at 8.
    int32_t gap0;
    DispatcherProc dispatcher;
    ProcessProc processAccumulating;
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t gap1;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueId;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    unsigned char future[56];
};

// With 4-byte pointers these assertions fail: dispatcher would still sit at 8, but
// processAccumulating at 12 instead of 16.
static_assert(sizeof(AEffect) == offset::kRecordSize, "effect record size");
static_assert(offsetof(AEffect, magic) == offset::kMagic, "");
static_assert(offsetof(AEffect, dispatcher) == offset::kDispatcher, "");
static_assert(offsetof(AEffect, processAccumulating) == offset::kProcessAccumulating, "");
static_assert(offsetof(AEffect, setParameter) == offset::kSetParameter, "");
static_assert(offsetof(AEffect, getParameter) == offset::kGetParameter, "");
static_assert(offsetof(AEffect, numPrograms) == offset::kNumPrograms, "");
static_assert(offsetof(AEffect, numParams) == offset::kNumParams, "");
static_assert(offsetof(AEffect, numInputs) == offset::kNumInputs, "");
static_assert(offsetof(AEffect, numOutputs) == offset::kNumOutputs, "");
static_assert(offsetof(AEffect, flags) == offset::kFlags, "");
static_assert(offsetof(AEffect, reserved1) == offset::kReserved1, "");
static_assert(offsetof(AEffect, reserved2) == offset::kReserved2, "");
static_assert(offsetof(AEffect, initialDelay) == offset::kInitialDelay, "");
static_assert(offsetof(AEffect, realQualities) == offset::kRealQualities, "");
static_assert(offsetof(AEffect, offQualities) == offset::kOffQualities, "");
static_assert(offsetof(AEffect, ioRatio) == offset::kIoRatio, "");
static_assert(offsetof(AEffect, object) == offset::kObject, "");
static_assert(offsetof(AEffect, user) == offset::kUser, "");
static_assert(offsetof(AEffect, uniqueId) == offset::kUniqueId, "");
static_assert(offsetof(AEffect, version) == offset::kVersion, "");
static_assert(offsetof(AEffect, processReplacing) == offset::kProcessReplacing, "");
static_assert(offsetof(AEffect, processDoubleReplacing) == offset::kProcessDoubleReplacing, "");
static_assert(offsetof(AEffect, future) == offset::kFuture, "");

// The record a host hands to opcodes 33 and 34. A plug-in writes label and
// flags only; everything else stays as the host passed it.
struct PinProperties {
    char label[64];
    int32_t flags;
    // 64 bytes of label and 4 of flags leave 60 to fill the record's 128.
    unsigned char rest[60];
};
static_assert(sizeof(PinProperties) == 128, "pin-properties record size");
static_assert(offsetof(PinProperties, flags) == 64, "");

// An integer, not text: x86-64 stores the low byte first, so memory holds 'P', 't', 's', 'V'.
// offset::kMagic is a different constant, the member's position.
constexpr int32_t kMagic = 0x56737450;  // 'VstP'
// Single bits of AEffect::flags, to be tested with & since several may be set: a synth that can
// replace has 16 + 256 = 272.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;
constexpr int32_t kFlagCanDoubleReplacing = 1 << 12;
// Bits of PinProperties::flags, a separate set: kPinIsActive and kFlagHasEditor are both 1, so the
// compiler cannot tell a mix-up.
constexpr int32_t kPinIsActive = 1 << 0;
constexpr int32_t kPinIsStereo = 1 << 1;

// Dispatcher opcodes: those the convenience calls send, and those tests send.
namespace eff {
// These values are the binary interface itself, so the gaps in the numbering must stay and no
// opcode may be renumbered.
constexpr int32_t kOpen = 0;
constexpr int32_t kClose = 1;
constexpr int32_t kSetProgram = 2;
constexpr int32_t kGetProgram = 3;
constexpr int32_t kSetProgramName = 4;
constexpr int32_t kGetProgramName = 5;
constexpr int32_t kGetParamLabel = 6;
constexpr int32_t kGetParamDisplay = 7;
constexpr int32_t kGetParamName = 8;
constexpr int32_t kSetSampleRate = 10;
constexpr int32_t kSetBlockSize = 11;
constexpr int32_t kMainsChanged = 12;
constexpr int32_t kEditGetRect = 13;
constexpr int32_t kEditOpen = 14;
constexpr int32_t kEditClose = 15;
constexpr int32_t kEditIdle = 19;
constexpr int32_t kIdentify = 22;
constexpr int32_t kGetChunk = 23;
constexpr int32_t kSetChunk = 24;
constexpr int32_t kProcessEvents = 25;
constexpr int32_t kCanBeAutomated = 26;
constexpr int32_t kGetProgramNameIndexed = 29;
constexpr int32_t kGetInputProperties = 33;
constexpr int32_t kGetOutputProperties = 34;
constexpr int32_t kGetPlugCategory = 35;
constexpr int32_t kSetBypass = 44;
constexpr int32_t kGetEffectName = 45;
constexpr int32_t kGetVendorString = 47;
constexpr int32_t kGetProductString = 48;
constexpr int32_t kGetVendorVersion = 49;
constexpr int32_t kCanDo = 51;
constexpr int32_t kGetTailSize = 52;
constexpr int32_t kIdle = 53;
constexpr int32_t kGetVstVersion = 58;
constexpr int32_t kStartProcess = 71;
constexpr int32_t kStopProcess = 72;
}  // namespace eff

// Host callback opcodes: those with scripted answers, and those tests look for.
namespace master {
// Numbered independently of the eff opcodes: 33 asks the host for its product string here, but
// asks a plug-in for input pin properties there. Both are plain int32_t, so only the namespace
// shows which direction a number belongs to.
constexpr int32_t kAutomate = 0;
constexpr int32_t kVersion = 1;
constexpr int32_t kGetProductString = 33;
constexpr int32_t kGetVendorVersion = 34;
constexpr int32_t kCanDo = 37;
constexpr int32_t kUpdateDisplay = 42;
}  // namespace master

}  // namespace kvsthost
