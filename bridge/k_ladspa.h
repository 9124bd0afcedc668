// KLadspa: one LADSPA library, one of its descriptors, its port table and one
// instance behind guard flags. A call that does not fit the instance's state,
// or whose function the descriptor leaves null, does nothing.
//
// Threads: the owner keeps the calls apart (see myPlugin). connect_port and
// run are the audio-path calls: a flag test, null tests and one indirect call.
#pragma once

#include <cstdint>

#include <ladspa.h>

#include "k_library.h"

enum KPortFlag : uint32_t {
    kPortAudio = 0x1,
    kPortControl = 0x2,
    kPortInput = 0x4,
    kPortOutput = 0x8,
    kPortToggled = 0x10,
    kPortSampleRate = 0x20,
    kPortLogarithmic = 0x40,
    kPortInteger = 0x80,
};

// One descriptor port with the range and default its hints give.
struct KLadspaPort {
    const char* name;  // never null: a null port name becomes the empty text
    // The default before its one rounding to float: a default in multiples of
    // the rate is rounded only once it is multiplied by the rate.
    double exactDefault;
    uint32_t flags;
    float defaultValue;
    float lower;  // 0 unless bounded below
    float upper;  // 1 unless bounded above
    // The default is one of LADSPA's fixed numbers (0, 1, 100, 440), which
    // stay plain numbers where the bounds are multiples of the sample rate.
    bool fixedDefault;
};

class KLadspa : public KLibrary {
public:
    KLadspa() {}
    // Frees the port table only; neither cleans up the instance nor unloads.
    ~KLadspa() override;

    // Also looks up ladspa_descriptor; true when the library opened, even
    // without that function.
    bool load(const char* path) override;
    // Cleans an instance up first, and forgets the descriptor and the port
    // table, which point into the library.
    void unload() override;
    virtual uint32_t countDescriptors();
    virtual bool initDescriptor(unsigned int index);
    // Sizes the port table and the four lists from the descriptor, on the
    // heap, or takes those another instance of the descriptor built. False
    // without a descriptor, when the table cannot be had, or when a port
    // lacks a type or a direction or has both of either (the bridge could not
    // connect it); the descriptor is then dropped, so that no later call
    // reaches the plug-in with unconnected ports.
    virtual bool initPorts();
    virtual void dumpLadspaDescriptor() {}

    // An instance still held is deactivated and cleaned up first.
    virtual void instantiate(unsigned int sampleRate);
    // The same, with an instance still held (deactivated) cleaned up only
    // once the new one exists; when the plug-in gives no second instance,
    // the first goes and it is asked again.
    void instantiateReplacing(unsigned int sampleRate);
    virtual void connect_port(unsigned int port, float* data);
    // Only when not yet active: LADSPA allows no second activate.
    virtual void activate();
    virtual void run(unsigned int frames);
    virtual void run_adding(unsigned int frames);
    virtual void set_run_adding_gain(float gain);
    virtual void deactivate();
    // Deactivates first when active, as LADSPA requires.
    virtual void cleanup();

    // Forgets the descriptor and frees the port table.
    void releasePorts();

    // Audio thread: connects the audio ports to the host's channels and runs
    // the instance, the same as connect_port per audio port and then run, but
    // with the guards tested once per block instead of once per call, and a
    // port connected again only when its channel moved (LADSPA keeps a
    // connection until the next connect_port). A block with a null channel
    // array or channel is not run: the plug-in would write through it. A
    // block without an active instance writes silence. The
    // common block, every channel where it was, is a comparison per channel
    // and the run.
    void connectAudioAndRun(float* const* inputs, float* const* outputs, unsigned int frames) {
        if (!channelsUnmoved(inputs, outputs))
            return connectMovedAndRun(inputs, outputs, frames);
        // Unmoved channels mean a connected, active instance: deactivate
        // forgets the connections, so that a block without one takes the
        // long way, which writes silence.
        const LADSPA_Descriptor* const d = descriptor;
        if (isActive && d != nullptr && d->run != nullptr)
            d->run(instance, frames);
    }
    // Audio thread: whether every channel is the one its port was last
    // connected to, which means a connected, active instance.
    bool channelsUnmoved(float* const* inputs, float* const* outputs) const {
        const uint32_t ins = numAudioInputs, outs = numAudioOutputs;
        if ((ins != 0 && inputs == nullptr) || (outs != 0 && outputs == nullptr))
            return false;
        const float* const* const inSeen = connectedAudio;
        const float* const* const outSeen = inSeen + ins;
        for (uint32_t k = 0; k < ins; ++k)
            if (inputs[k] != inSeen[k])
                return false;
        for (uint32_t k = 0; k < outs; ++k)
            if (outputs[k] != outSeen[k])
                return false;
        return true;
    }
    // Audio thread: connects each audio port whose channel, from frame
    // `offset` on, is not the one it was last connected to. False at a null
    // channel array or channel (the ports before it connected): the plug-in
    // must not run then.
    __attribute__((always_inline)) bool connectMovedAudio(float* const* inputs,
                                                          float* const* outputs,
                                                          unsigned int offset) {
        const uint32_t ins = numAudioInputs, outs = numAudioOutputs;
        if ((ins != 0 && inputs == nullptr) || (outs != 0 && outputs == nullptr))
            return false;
        const auto connect = descriptor->connect_port;
        if (connect == nullptr)
            return true;
        // Locals, since the plug-in's calls could change anything in memory.
        const LADSPA_Handle live = instance;
        const int32_t* const inPorts = audioInputPorts;
        const int32_t* const outPorts = audioOutputPorts;
        const float** seen = connectedAudio;
        // The inputs, then the outputs.
        for (uint32_t k = 0; k < ins; ++k, ++seen) {
            if (inputs[k] == nullptr)
                return false;
            float* const channel = inputs[k] + offset;
            if (channel != *seen) {
                connect(live, static_cast<unsigned long>(inPorts[k]), channel);
                *seen = channel;
            }
        }
        for (uint32_t k = 0; k < outs; ++k, ++seen) {
            if (outputs[k] == nullptr)
                return false;
            float* const channel = outputs[k] + offset;
            if (channel != *seen) {
                connect(live, static_cast<unsigned long>(outPorts[k]), channel);
                *seen = channel;
            }
        }
        return true;
    }
    // Audio thread, before a run: the first-run hook, when one is due.
    void takeFirstRun() {
        if (!firstRunPending)
            return;
        if (beforeFirstRun != nullptr)
            beforeFirstRun(firstRunOwner);
        // The hook may activate again (it leaves the instance active), which
        // asks for it again.
        firstRunPending = false;
    }
    // Request thread: the next block connects every audio port again. For a
    // new instance, or after connect_port reached an audio port directly.
    void forgetAudioConnections();

    bool isInstantiated = false;
    bool isActive = false;
    // Audio thread: called once before the first run after each activate,
    // with `firstRunOwner`, when set. Free for the blocks that follow:
    // activate forgets the audio connections, so that first block always
    // takes the long way.
    void (*beforeFirstRun)(void* owner) = nullptr;
    void* firstRunOwner = nullptr;
    bool firstRunPending = false;
    uint32_t properties = 0;
    LADSPA_Handle instance = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    LADSPA_Descriptor_Function descriptorFunction = nullptr;
    uint32_t numAudioInputs = 0;
    uint32_t numAudioOutputs = 0;
    uint32_t numControlInputs = 0;
    uint32_t numControlOutputs = 0;
    uint32_t numPorts = 0;

    // One block holds the table and the lists, each list in port order; the
    // instances of one descriptor share it.
    KLadspaPort* ports = nullptr;
    int32_t* audioInputPorts = nullptr;
    int32_t* audioOutputPorts = nullptr;
    int32_t* controlInputPorts = nullptr;
    int32_t* controlOutputPorts = nullptr;
    // The channel each audio port was last connected to, inputs then
    // outputs; kUnconnected when not connected (no channel a host passes, so
    // an equal channel is a connected one). Audio thread, apart from the
    // resets.
    const float** connectedAudio = nullptr;
    static const float* const kUnconnected;

private:
    // A block the plug-in does not run (no instance, or none active) is
    // silent, whatever the host's buffers held. Every channel is there.
    void silenceOutputs(float* const* outputs, unsigned int frames) const;
    // The rest of connectAudioAndRun, out of line: it calls the plug-in per
    // port and keeps registers across the calls.
    void connectMovedAndRun(float* const* inputs, float* const* outputs, unsigned int frames);

    struct KShared* portTable = nullptr;  // the block behind `ports`
};
