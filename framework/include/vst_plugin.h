// KVstPlugin: everything the VST binding keeps for one plug-in object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "k_array.h"
#include "parameter.h"
#include "plugin_base.h"
#include "vst_effect.h"

// Parameter changes from any number of host threads to the audio thread.
// A setter stores the value, then sets the parameter's bit in `pending`
// and the bit of its word in `summary`; the audio callback takes both with
// an exchange and delivers the values it finds then. Bits cannot overflow
// and hold no index twice, so nothing is ever dropped and no full refresh is
// ever needed for lack of room; a block without changes reads one word.
struct KParamExchange {
    // Bit i of word i / 64: parameter i changed. Up to 64 parameters this
    // is `summary` itself.
    std::atomic<uint64_t>* pending = nullptr;
    uint32_t words = 0;         // entries of `pending`
    uint32_t summaryShift = 0;  // summary bit b stands for the words from b << shift on
    // Bit b: some word of group b holds a change. Every bit is set to
    // deliver every parameter at the next block (the first one, and after
    // the map was rebuilt).
    std::atomic<uint64_t> summary{0};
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

// A program name as hosts take it (opcodes 5 and 29), the terminator included.
constexpr size_t kProgramNameBytes = 24;

// One MIDI message of the coming block: the frame it falls on, as the host
// gave it (not yet held inside the block), and its three bytes.
struct KBlockEvent {
    int32_t frame;
    unsigned char bytes[4];
};

// Room for the MIDI messages of one block, taken from effProcessEvents; a
// message that finds the queue full is dropped and counted. DSSI hosts keep
// a few hundred a block; a host sending more in one block is rare enough
// that losing the rest beats allocating on the audio thread.
constexpr uint32_t kMaxBlockEvents = 512;

struct KEventQueue {
    // Audio thread: the messages in frame order (ties in arrival order).
    uint32_t count = 0;
    KBlockEvent events[kMaxBlockEvents];
    // Messages dropped since the instance was made; written by the audio
    // thread only, read anywhere.
    std::atomic<uint32_t> dropped{0};
};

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
    // audio path. Values written by the set-parameter callback, read anywhere.
    // Normalised: what the host set, always in [0, 1], or the parameter's own
    // default as it gives it (the get-parameter callback holds that to [0, 1]).
    std::atomic<float>* parameterValues = nullptr;
    KParamExchange exchange;
    // How the audio thread turns parameter i's normalised value into the
    // value it delivers, without a virtual call: map i, the plug-in's own
    // (which the instances of one plug-in may share) or, when it gives
    // none, one the framework builds per instance. Read by the audio thread.
    const KParamLinearMap* parameterMaps = nullptr;
    KParamLinearMap* ownParameterMaps = nullptr;
    // Where parameter i's plain value is written on the audio thread:
    // parameterPortBase[i]; null for on_plugin_parameterChange.
    float* parameterPortBase = nullptr;
    // Bit i of word i / 64: parameter i takes the long way, not a linear map
    // into a port. Up to 64 parameters `slowWords` is `slowFirstWord`.
    uint64_t* slowWords = nullptr;
    uint64_t slowFirstWord = 0;
    uint32_t valueCount = 0;  // parameters in the arrays above
    // Per parameter, the normalised value and the exact plain value it stands
    // for, in one word (NaN normalised: none). Made at the first restore;
    // read by the audio thread on the long way.
    std::atomic<std::atomic<uint64_t>*> restoredValues{nullptr};
    // Whether the plug-in saves and restores its state as a block of bytes
    // (the record then announces program chunks).
    bool savesState = false;

    // Loading or request thread, while the host runs no audio (for instance
    // within a mains switch): rebuilds the map from the parameters, after a
    // plug-in changed what a from01 computes (a sample rate it scales by),
    // and delivers every parameter again at the next block.
    void refreshParameterMap();
    // Request thread: sets parameter `index` as the host would, to
    // `normalized`. When `exact` is a number, the plug-in is given exactly
    // that plain value for it, instead of the parameter's own for
    // `normalized`, for as long as the host leaves it there (a value restored
    // from a saved state that no normalised value maps onto); NaN forgets
    // such a value. False when the parameter does not exist.
    bool restoreParameter(uint32_t index, float normalized, float exact);
    // Request thread: the exact plain value restored for parameter `index`,
    // and the normalised value it stands at; false when there is none.
    bool restoredValue(uint32_t index, float& normalized, float& plain) const;
    // Any thread: the exact plain value restored for parameter `index` where
    // the host's value `normalized` is the one it was restored at.
    bool restoredAt(uint32_t index, float normalized, float& plain) const;

    // Loading or request thread: the floats that the plain values of the
    // parameters may be written to on the audio thread, parameter i's at
    // entry i, instead of calling on_plugin_parameterChange; null (the
    // default) for the hook. Asked whenever the map is built, so it must stay
    // valid until the next build.
    virtual float* parameterPorts();
    // Loading or request thread: the plug-in's map for each parameter, a
    // linear or stepped map that gives from01's bits exactly or a map of
    // kind kParamMapCall; null (the default) for maps the framework builds.
    // Asked whenever the map is built; must stay valid until the next build.
    virtual const KParamLinearMap* parameterMapsOfPlugin();

    KArray programs;  // program records; second pointer-sized member is the name
    // Any thread: how many programs there are, and program `index`'s name
    // copied into `text` (kProgramNameBytes; false, nothing
    // written, past the list). The defaults read `programs`; a plug-in whose
    // list changes keeps its own and overrides both.
    virtual uint32_t programCount() const;
    virtual bool programNameAt(uint32_t index, char* text) const;
    // Any thread but the audio thread: the list changed. The record's
    // numPrograms follows, and the host is told as of a display change.
    void programsChanged();
    // Moved by effSetProgram and, with fixedPrograms, by the plug-in on the
    // audio thread (a MIDI program change): accessed with __atomic builtins
    // wherever both may happen.
    uint32_t currentProgram = 0;
    char programName[32] = "default";
    // Set in on_plugin_create: the programs are the plug-in's own list, each
    // named by its record. effGetProgramName then answers the current
    // program's name, effSetProgramName changes nothing, a number outside the
    // list is refused, and every effSetProgram reaches
    // on_plugin_programChange, the current number included (hosts send it
    // after mains-on to make sure the program is selected).
    bool fixedPrograms = false;

    // Set in on_plugin_create: an instrument (the record's synth flag and
    // category), and one that takes MIDI from effProcessEvents, which the
    // framework then queues in `midiQueue` for the plug-in's next block.
    bool isSynth = false;
    // Set in on_plugin_create: the plug-in has an editor (the record's flag);
    // the dispatcher then hands the editor requests to the hooks. The bounds
    // the host is pointed to (top, left, bottom, right) are kept here.
    bool hasEditor = false;
    int16_t editorBounds[4] = {};
    bool receivesMidi = false;
    // Made with the record when the plug-in receives MIDI; null otherwise.
    // The plug-in's on_plugin_processBlock reads the queue and empties it
    // (count = 0); the framework only appends.
    KEventQueue* midiQueue = nullptr;

    // What a host that never sets a rate gets: a rate every plug-in runs at.
    // Only a finite rate of at least 1 replaces it.
    float sampleRate = 44100.0f;
    int32_t blockSize = 0;

    uint32_t hostCanDo = 0;
    int32_t hostId = kHostOther;
    int32_t hostVendorVersion = 0;
    int32_t hostVstVersion = 0;

    KHostCallback audioMaster = nullptr;
    AEffect effect{};

    KParameter* parameterAt(int32_t index) const;

    // Any thread, the audio thread included (relaxed stores): the latency
    // the plug-in now has, in samples. It is in the record at once, for hosts
    // that read initialDelay by themselves (Ardour does); the dispatcher
    // tells the host with "IO changed" at the end of a request that hosts
    // make outside the audio thread (mains, sample rate, block size,
    // parameter texts, names, idle) when the value differs from what it told
    // last, so the host never hears of it from the audio thread.
    void reportInitialDelay(int32_t samples) {
        reportedDelay.store(samples, std::memory_order_relaxed);
        __atomic_store_n(&effect.initialDelay, samples, __ATOMIC_RELAXED);
    }
    std::atomic<int32_t> reportedDelay{0};
    // The latency the record holds; exchanged, so that of two request
    // threads only one tells the host of a change.
    std::atomic<int32_t> toldDelay{0};

    // Any thread but the audio thread: tells the host that parameter
    // `index` now stands at `normalized` because the plug-in's editor moved
    // it (host opcode 0), so that its display and automation follow.
    void reportAutomated(uint32_t index, float normalized);

    // Any thread, the audio thread included: what the host shows of the
    // plug-in (its parameter values, its program) changed. The host is told
    // (host opcode 42) at the end of the next request made outside the audio
    // thread, as a latency is.
    void reportDisplayChange() { displayChanged.store(true, std::memory_order_release); }
    // Any thread but the audio thread: tells the host now of a display
    // change reported, for a change that comes without a host request (an
    // editor's).
    void tellDisplayChange();
    std::atomic<bool> displayChanged{false};
};

// Defined by the concrete plug-in: creates its `myPlugin` without throwing,
// or returns null.
KVstPlugin* KCreatePlugin();

// The framework's debug set-up hook; does nothing.
void KInitializeDebug();
