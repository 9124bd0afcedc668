// The editor of a DSSI wrapper: the plug-in's own GUI, driven through the
// GUI link, and what goes between it and the plug-in. The GUI hears the
// host's changes of controls and program, and the configure pairs again
// when a restored state changed them; what the GUI sets is set as the
// host would set it, and the host is told. Configure keys reserved for the
// host ("DSSI:") are not taken from a GUI.
//
// Threads: begin, open, hide and the destructor on a request thread; the
// rest on the link's thread.
#pragma once

#include <cstdint>

#include "dssi_configure_store.h"
#include "dssi_gui_link.h"

// What the editor needs of the plug-in; the link's thread.
class KDssiEdited {
public:
    virtual uint32_t editedControls() = 0;        // control inputs
    virtual uint32_t editedPort(uint32_t k) = 0;  // LADSPA port of control input k
    virtual float editedValue(uint32_t k) = 0;    // what the port gets now
    // Sets control input k to `plain` as a host change would, and tells the host.
    virtual void editControl(uint32_t k, float plain) = 0;
    // The program the plug-in runs (or will at the next block); false without programs.
    virtual bool editedProgram(uint32_t& bank, uint32_t& program) = 0;
    virtual void editProgram(uint32_t bank, uint32_t program) = 0;
    // Calls configure() and keeps the pair when the plug-in accepts it.
    virtual void editConfigure(const char* key, const char* value) = 0;
    virtual int32_t editedRate() = 0;

protected:
    ~KDssiEdited() = default;
};

class KDssiEditor final : private KDssiGuiPeer {
public:
    KDssiEditor(KDssiEdited& plugin, KConfigureStore& store) : edited(plugin), pairs(store) {}
    // Ends the GUI (bounded); nothing of it is left.
    ~KDssiEditor();
    KDssiEditor(const KDssiEditor&) = delete;
    KDssiEditor& operator=(const KDssiEditor&) = delete;

    // Request thread, once. False when the link could not be set up.
    bool begin(const char* guiPath, const char* libraryFile, const char* label,
               const char* friendlyName);
    void open() { link->open(); }
    void hide() { link->hide(); }

private:
    int32_t guiSampleRate() override { return edited.editedRate(); }
    void describeState(KDssiGuiSink& sink) override;
    void describeChanges(KDssiGuiSink& sink) override;
    // Every pair, or (onlyWhenMoved) none when they have not changed since.
    void describePairs(KDssiGuiSink& sink, bool onlyWhenMoved);
    void guiControl(uint32_t port, float value) override;
    void guiProgram(uint32_t bank, uint32_t program) override;
    void guiConfigure(const char* key, const char* value) override;

    KDssiEdited& edited;
    KConfigureStore& pairs;
    KDssiGuiLink* link = nullptr;
    // Link's thread: what the GUI was last told or told us, per control
    // input and of the program.
    float* known = nullptr;
    uint32_t knownCount = 0;
    uint32_t knownPairs = 0;  // the pairs' generation the GUI has
    bool programKnown = false;
    uint32_t knownBank = 0, knownProgram = 0;
};
