// Shared by the probe plug-in and the shell tests. The test program defines
// and exports `kshell_probe`; the plug-in looks it up with dlsym when it is
// created, takes its configuration from it and reports every hook call to
// `onCall`. Without the symbol the plug-in runs with a default set-up.
#pragma once

#include <cstdint>

namespace probe {

enum Hook : int32_t {
    kCreate = 1,
    kDestroy,
    kStateChange,
    kParameterChange,
    kProgramChange,
    kProcessBlock,
    kGetIOLabel,
    kParameterDeleted,  // a parameter's destructor; index is its position
    kDestructor,        // the plug-in class's destructor
    kEditorOpen,        // value: the parent the host passed, as a number
    kEditorClose,
    kEditorIdle,
};

// The plug-in object's members at the moment of the hook call.
struct State {
    bool isOpen;
    bool isSuspended;
    bool isProcessing;
    bool resumedOnce;
    bool audioMasterSet;
    float sampleRate;
    int32_t blockSize;
    uint32_t hostCanDo;
    int32_t hostId;
    int32_t hostVendorVersion;
    int32_t hostVstVersion;
    uint32_t currentProgram;
    char programName[32];
};

// The MIDI messages a block found in the queue, at most this many recorded.
constexpr uint32_t kRecordedEvents = 8;

struct Call {
    int32_t hook;
    int32_t index;   // parameter, program or channel; the state code
    uint32_t extra;  // frames of a block; 1 for an output label
    float value;     // the plain parameter value
    float** inputs;
    float** outputs;
    State state;
    // Of a block, with `instrument`: the queue it found (then emptied).
    uint32_t events;
    uint32_t dropped;
    int32_t eventFrames[kRecordedEvents];
    unsigned char eventBytes[kRecordedEvents][3];
};

// Parameter i is, by i % 3: a KParamFloat from 0 to 10 (default 2.5), a
// KParamInt from 0 to 4 (default 1), a KParamText over kTexts (default 1).
// Named "p<i>", except for the ones below. With `unitRange` every parameter
// is a KParamFloat from 0 to 1 (default 0), whose from01 is the identity.
constexpr int32_t kLongNameParameter = 1;   // name longer than 31 characters
constexpr int32_t kLongLabelParameter = 3;  // label longer than 31 characters
constexpr int32_t kAutomatableParameter = 4;  // flags 0xFF
constexpr int32_t kFixedParameter = 5;        // flags 0xFE
constexpr const char* kLongName = "a parameter name that is longer than thirty-one bytes";
constexpr const char* kLongLabel = "a unit label that is longer than thirty-one bytes";
constexpr const char* kShortLabel = "dB";   // label of parameter 0
constexpr const char* kTexts[3] = {"off", "a display text that is longer than thirty-one bytes",
                                   "on"};

struct Config {
    int32_t parameterCount = 8;
    bool unitRange = false;
    int32_t nullParameterAt = -1;  // this entry of the list is null

    // Applied in on_plugin_create when `setIdentity`; else the defaults stay.
    bool setIdentity = false;
    const char* effectName = nullptr;
    const char* vendorString = nullptr;
    const char* productString = nullptr;
    uint32_t vendorVersion = 0;
    int32_t uniqueId = 0;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;

    const char* ioLabel = nullptr;  // returned for every channel; null: the default label
    int32_t programCount = 0;       // program records, all named `programName`
    const char* programName = "";
    // An instrument taking MIDI whose programs are its own list (program i
    // named `programName`); a program change reports a display change.
    bool instrument = false;
    // An editor of this size (none when 0 by 0); opening it answers 1.
    bool editor = false;
    unsigned int editorWidth = 0, editorHeight = 0;

    bool failFactory = false;          // KCreatePlugin returns null
    bool failConstruction = false;     // isConstructed() answers false
    int32_t failArrayAllocation = 0;   // the n-th array allocation (from 1) fails

    void (*onCall)(void* context, const Call& call) = nullptr;
    void* context = nullptr;
};

}  // namespace probe

extern "C" probe::Config kshell_probe;
