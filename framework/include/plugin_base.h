// KPluginBase: the hooks a concrete plug-in overrides. Every default does
// nothing. Threads: "loading thread" runs VSTPluginMain, "request thread" is
// whatever thread calls the dispatcher, "audio thread" runs the audio callback.
#pragma once

#include <cstddef>
#include <cstdint>

// One MIDI message as a host lays it out (32 bytes).
struct KMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    unsigned char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(KMidiEvent) == 32, "");
static_assert(offsetof(KMidiEvent, deltaFrames) == 8 && offsetof(KMidiEvent, midiData) == 24, "");

// Argument of on_plugin_stateChange; sent after the shell stored the new value.
enum KStateChange : unsigned int {
    kStateOpen = 1,
    kStateClose = 2,
    kStateSampleRate = 3,
    kStateBlockSize = 4,
    kStateSuspend = 5,
    kStateResume = 6,
    kStateFirstResume = 7,
    kStateStartProcess = 8,
    kStateStopProcess = 9,
    kStateBypassOn = 10,
    kStateBypassOff = 11,
};

class KPluginBase {
public:
    // Loading thread, once, right after construction.
    virtual void on_plugin_create() {}
    // Request thread, after kStateClose, just before deletion.
    virtual void on_plugin_destroy() {}
    // Request thread.
    virtual void on_plugin_stateChange(unsigned int /*code*/) {}
    // Audio thread; value already in the parameter's own range.
    virtual void on_plugin_parameterChange(int /*index*/, float /*value*/) {}
    // Request thread, only when the number changes.
    virtual void on_plugin_programChange(int /*program*/) {}
    // Audio thread; frames is at least 1.
    virtual void on_plugin_processBlock(float** /*inputs*/, float** /*outputs*/,
                                        unsigned int /*frames*/) {}
    virtual int on_plugin_getEditorSize(unsigned int* /*width*/, unsigned int* /*height*/) {
        return 0;
    }
    virtual int on_plugin_openEditor(void* /*parent*/) { return 0; }
    virtual void on_plugin_closeEditor(void* /*parent*/) {}
    virtual void on_plugin_idleEditor(void* /*parent*/) {}
    // Request thread; a text the plug-in keeps, or null for the default label.
    virtual const char* on_plugin_getIOLabel(unsigned int /*index*/, unsigned int /*isOutput*/) {
        return nullptr;
    }
    // Request thread: the plug-in's state as one block of bytes, valid until
    // the next request on this plug-in; its size, 0 for none.
    virtual uint32_t on_plugin_saveState(const void** /*data*/) { return 0; }
    // Request thread: restores a block that on_plugin_saveState made; false,
    // with nothing changed, for a block it refuses.
    virtual bool on_plugin_loadState(const void* /*data*/, uint32_t /*size*/) { return false; }
    virtual ~KPluginBase() {}
};
