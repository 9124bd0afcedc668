// myPlugin: presents one LADSPA plug-in, or one DSSI plug-in (my_plugin_dssi.cpp,
// k_dssi.h), as a VST 2.x effect or instrument. The wrapper configuration
// names the library and descriptor; audio ports become the effect's
// channels, control inputs its parameters, and the host's mains switch and
// audio blocks drive the instance; a DSSI plug-in's programs are the
// effect's, and an instrument takes the host's MIDI.
//
// Threads: on_plugin_create on the loading thread; stateChange, getIOLabel
// and destroy on a request thread; parameterChange and processBlock on the
// audio thread; a DSSI GUI's changes on its editor link's thread
// (my_plugin_editor.cpp). No lock on the audio thread: the host does not run
// audio while it switches the mains or closes; configure() calls, the
// mains switch and a program selected with the mains off of a DSSI wrapper
// take the configure pairs' lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "dssi_configure_store.h"
#include "dssi_editor.h"
#include "dssi_programs.h"
#include "k_dssi.h"
#include "k_ladspa.h"
#include "sample_rate_parameter.h"
#include "state_blocks.h"
#include "vst_plugin.h"

class myPlugin : public KVstPlugin, private KDssiHost, private KDssiEdited {
public:
    myPlugin() {}
    ~myPlugin() override;

    void on_plugin_create() override;
    void on_plugin_destroy() override;
    void on_plugin_stateChange(unsigned int code) override;
    void on_plugin_parameterChange(int index, float value) override;
    void on_plugin_programChange(int program) override;
    void on_plugin_processBlock(float** inputs, float** outputs, unsigned int frames) override;
    const char* on_plugin_getIOLabel(unsigned int index, unsigned int isOutput) override;
    float* parameterPorts() override;
    uint32_t programCount() const override;
    bool programNameAt(uint32_t index, char* text) const override;
    const KParamLinearMap* parameterMapsOfPlugin() override;
    uint32_t on_plugin_saveState(const void** data) override;
    bool on_plugin_loadState(const void* data, uint32_t size) override;
    int on_plugin_openEditor(void* parent) override;
    void on_plugin_closeEditor(void* parent) override;

    KLadspa ladspaLibrary;
    // The instance's sample rate once it exists, 1 before; multiplies every
    // value of a sample-rate port.
    KRateScale rateScale{1.0f};
    // Control input k at entry k, control output k at numControlInputs + k.
    // Sized on the loading thread when the descriptor is set up; the audio
    // path only writes entries.
    float* controlValues = nullptr;
    uint32_t controlValueCount = 0;
    // The rate the instance was created with, 0 while there is none; a
    // mains-on at another rate creates it anew, since LADSPA takes the rate
    // only at instantiate.
    unsigned int instanceRate = 0;
    // The control output that reports latency, as k of the control outputs;
    // -1 when there is none.
    int32_t latencyOutput = -1;
    // Audio thread, or a mains switch: the latency output's value when last
    // reported.
    float reportedLatency = 0.0f;
    // A digest of the control inputs as the last activate by the mains switch
    // saw them; the first block after it compares (settleFirstRun).
    uint64_t activatedControls = 0;
    // The parameters this instance shares with the others of its
    // descriptor: those of the ports that do not scale with the rate.
    struct KSharedParameters* sharedParameters = nullptr;
    // Request threads: the state blocks handed to the host.
    KStateBlocks stateBlocks;
    // The distinct effect name the configuration gives, when it gives one.
    char effectNameText[32] = {};
    // The DSSI side of a DSSI descriptor; null for a LADSPA one.
    KDssi* dssi = nullptr;
    // The instance made at load, kept for the first mains-on, is new to it.
    bool instanceFromLoad = false;
    // The host's mains, switched (for DSSI) under the configure lock. The
    // instance's own isActive is not the mains: the first block may switch
    // it off and on while a request reads it.
    bool mainsOn = false;
    // A restored state's values follow its program: a new instance gets
    // them after the program is selected. Cleared by any program change.
    std::atomic<bool> restoredValuesFollow{false};
    // The configure pairs the instance was given and is given again when
    // made anew; its lock also keeps configure() calls apart from the
    // instance being made or switched.
    KConfigureStore configurePairs;
    // The plug-in's GUI program, when it has one (then the wrapper claims
    // an editor), its library's file name, and the editor, made at the
    // first effEditOpen (my_plugin_editor.cpp).
    char* guiPath = nullptr;
    const char* libraryFile = nullptr;
    KDssiEditor* editor = nullptr;
    // The next instance of this wrapper's group (my_plugin_editor.cpp).
    myPlugin* groupNext = nullptr;
    bool inGroup = false;

private:
    bool buildParameters(const class KWrapperConfig& config);
    // Takes the shared parameters out of the list (null entries stay), so
    // that only this instance's own are deleted with it.
    void releaseSharedParameters();
    void dropParameters();
    void createInstance();
    void switchInstance(unsigned int code);
    void placeRateDefaults();
    // Request thread, audio stopped: every control input gets the plain value
    // of what the host holds, as a LADSPA host sets it before activate (the
    // defaults, before the record exists).
    void writeHostValues(float rate);
    // A mains-on: activates, with the latency run on a new instance.
    void activateForHost(bool created);
    // Active instance: the run by which a LADSPA host learns the latency.
    void runForLatency();
    // Audio thread, the first block after a mains-on, before it runs.
    void settleFirstRun();
    void noteLatency();
    // The rate the plug-in runs at, or will at the next mains-on. Any
    // request thread, beside a mains switch too.
    float runningRate() const;
    // What port k gets at `rate` for the host's value `normalized`.
    float plainAt(uint32_t k, float normalized, float rate);
    void restoreValue(uint32_t k, float plain, bool set, float rate);

    // The DSSI room's hooks (my_plugin_dssi.cpp).
    bool loadDssi(const class KWrapperConfig& config);
    void setUpDssi();
    void dssiInstanceMade();
    void dssiSuspended();
    void runDssi(float** inputs, float** outputs, unsigned int frames);
    float hostValueOf(uint32_t k);
    void controlMoved(uint32_t k) override;
    void programSelected(uint32_t index) override;
    void valuesAfterProgram(uint32_t index) override;
    // Configure data: pairs restored from a state, and every pair given
    // again to a new instance; with the lock held.
    void restoreConfigure(const unsigned char* section);
    // Program `index` becomes the current one, and the instance's before its
    // next run; no restored values follow it.
    void chooseProgram(uint32_t index);
    // The bank and number of the current program, false when it is not
    // listed.
    bool currentListed(unsigned long& bank, unsigned long& number) const;
    void applyConfigure();
    // After configure() calls the instance took, with the lock held: the
    // program list read again; where it changed, the current program kept
    // where it is still listed (else the first is selected), the record
    // and the host told. Whether it changed.
    bool programsAfterConfigure();

    // The editor's room (my_plugin_editor.cpp).
    void findGui(const char* libraryPath);
    // Leaves the instance group first, then ends the GUI.
    void endEditor();
    void joinGroup();
    void leaveGroup();
    // configure() on the instance, the pair kept when it takes it.
    void configureKept(const char* key, const char* value);
    uint32_t editedControls() override;
    uint32_t editedPort(uint32_t k) override;
    float editedValue(uint32_t k) override;
    void editControl(uint32_t k, float plain) override;
    bool editedProgram(uint32_t& bank, uint32_t& program) override;
    void editProgram(uint32_t bank, uint32_t program) override;
    void editConfigure(const char* key, const char* value) override;
    int32_t editedRate() override;
};
