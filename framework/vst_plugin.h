// KVstPlugin: everything the VST binding keeps for one plug-in object.
#pragma once

#include <atomic>
#include <cstdint>

#include "k_array.h"
#include "plugin_base.h"
#include "vst_abi.h"

class KParameter;

// Single-producer single-consumer ring of parameter indices. The producer is
// the set-parameter callback (one host thread at a time), the consumer the
// audio callback. Only the producer stores writeIndex, only the consumer
// readIndex; each publishes with release and reads the other's with acquire.
struct KChangeQueue {
    int32_t* slots = nullptr;
    uint32_t capacity = 0;  // a power of two
    uint32_t mask = 0;      // capacity - 1
    alignas(64) std::atomic<uint32_t> readIndex{0};
    alignas(64) std::atomic<uint32_t> writeIndex{0};
};

// Outgoing MIDI list; prepared, never filled or sent.
struct KMidiOutEvents {
    int32_t numEvents = 0;
    KVstIntPtr reserved = 0;
    KMidiEvent* events[256] = {};
};

enum KHostCapability : uint32_t {
    kHostCanSendVstEvents = 0x1,
    kHostCanSendVstMidiEvent = 0x2,
    kHostCanSendVstTimeInfo = 0x4,
    kHostCanReceiveVstEvents = 0x8,
    kHostCanReceiveVstMidiEvent = 0x10,
    kHostCanReportConnectionChanges = 0x20,
    kHostCanAcceptIOChanges = 0x40,
    kHostCanSizeWindow = 0x80,
    kHostCanOffline = 0x100,
    kHostCanOpenFileSelector = 0x200,
    kHostCanCloseFileSelector = 0x400,
    kHostCanStartStopProcess = 0x800,
    kHostCanShellCategory = 0x1000,
    kHostCanSendVstMidiEventFlagIsRealtime = 0x2000,
};

enum KHostId : int32_t {
    kHostOther = 0,
    kHostReaper = 2,
    kHostEnergyXT = 3,
    kHostLive = 4,
    kHostFruityWrapper = 5,
    kHostQtractor = 6,
    kHostCarla = 7,
    kHostBitwigStudio = 8,
    kHostMultiHost4Linux = 9,
};

constexpr int32_t kDefaultUniqueId = 0x4B5F0000;

class KVstPlugin : public KPluginBase {
public:
    KVstPlugin();
    ~KVstPlugin() override;
    KVstPlugin(const KVstPlugin&) = delete;
    KVstPlugin& operator=(const KVstPlugin&) = delete;

    // False when an allocation of the constructor failed.
    virtual bool isConstructed() const;

    // What on_plugin_create sets; copied into the record once, after it returns.
    const char* effectName = "plugin name";
    const char* vendorString = "plugin author";
    const char* productString = "plugin description";
    uint32_t vendorVersion = 0;
    int32_t uniqueId = kDefaultUniqueId;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;

    bool resumedOnce = false;
    bool isOpen = false;
    bool isProcessing = false;
    bool isSuspended = true;

    KArray parameters;  // KParameter*, owned

    // Sized from the parameter count when the record is filled; never on the
    // audio path. Written by the set-parameter callback, read anywhere.
    std::atomic<float>* parameterValues = nullptr;
    // Written and read by the audio callback only.
    float* appliedValues = nullptr;
    uint32_t valueCount = 0;  // entries of the two arrays above
    bool refreshAll = false;
    KChangeQueue changeQueue;

    KArray programs;  // program records; second pointer-sized member is the name
    uint32_t currentProgram = 0;
    char programName[32] = "default";

    float sampleRate = 0.0f;
    int32_t blockSize = 0;

    uint32_t hostCanDo = 0;
    int32_t hostId = kHostOther;
    int32_t hostVendorVersion = 0;
    int32_t hostVstVersion = 0;

    KHostCallback audioMaster = nullptr;
    AEffect effect{};

    KMidiOutEvents midiOutEvents;
    KMidiEvent midiOutEventStore[256] = {};

    KParameter* parameterAt(int32_t index) const;

    // Any thread, the audio thread included (one relaxed store): the latency
    // the plug-in now has, in samples. The dispatcher brings the record in
    // line at the end of the call it is in, or of the next one, and tells
    // the host with "IO changed" when the value differs from what the host
    // holds; so the host never hears of it from the audio thread.
    void reportInitialDelay(int32_t samples) {
        reportedDelay.store(samples, std::memory_order_relaxed);
    }
    std::atomic<int32_t> reportedDelay{0};
};

// Defined by the concrete plug-in: creates its `myPlugin` without throwing,
// or returns null.
KVstPlugin* KCreatePlugin();

// The framework's debug set-up hook; does nothing.
void KInitializeDebug();
