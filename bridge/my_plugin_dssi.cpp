// myPlugin's DSSI room: a DSSI descriptor's instrument surface, programs and
// MIDI, over the LADSPA handling the rest of myPlugin does for both.
#include <cstdlib>
#include <new>

#include "my_plugin.h"
#include "plugin_identity.h"
#include "port_parameters.h"
#include "wrapper_config.h"

bool myPlugin::loadDssi(const KWrapperConfig& config) {
    if (!config.hasIndex)
        return false;
    dssi = new (std::nothrow) KDssi;
    if (dssi != nullptr && dssi->load(ladspaLibrary, static_cast<unsigned int>(config.descriptorIndex)))
        return true;
    delete dssi;
    dssi = nullptr;
    return false;
}

// Loading thread. The programs are listed by an instance, and the host reads
// their number with the record: the instance is made now, at the rate the
// host gets until it sets one, and kept for the first mains-on when the
// rate is the same (some plug-ins hang on a second instance).
void myPlugin::setUpDssi() {
    uniqueId = KDssiUniqueId(*ladspaLibrary.descriptor);
    isSynth = receivesMidi = dssi->isSynth();
    createInstance();
    instanceFromLoad = ladspaLibrary.isInstantiated;
    // The list is the plug-in's even while empty: a configure() may fill it.
    fixedPrograms = dssi->dssi->get_program != nullptr;
}

uint32_t myPlugin::programCount() const {
    return dssi != nullptr ? dssi->programs.count() : KVstPlugin::programCount();
}

bool myPlugin::programNameAt(uint32_t index, char* text) const {
    if (dssi == nullptr)
        return KVstPlugin::programNameAt(index, text);
    return dssi->programs.nameAt(index, text, kProgramNameBytes);
}

// After every instantiate: the controller map of the new instance, its
// configure pairs, and the current program to be selected on it before
// activate.
void myPlugin::dssiInstanceMade() {
    dssi->instanceMade(ladspaLibrary);
    // What the instance before it was given, before its program.
    applyConfigure();
    if (dssi->programs.count() > 0)
        dssi->requestProgram(__atomic_load_n(&currentProgram, __ATOMIC_RELAXED),
                             restoredValuesFollow.load(std::memory_order_relaxed));
}

void myPlugin::dssiSuspended() {
    instanceFromLoad = false;
    dssi->notesOff(ladspaLibrary);
    // Events for a block that never came are not sent later.
    if (midiQueue != nullptr)
        midiQueue->count = 0;
}

void myPlugin::runDssi(float** inputs, float** outputs, unsigned int frames) {
    if (midiQueue != nullptr)
        return dssi->runBlock(ladspaLibrary, *this, inputs, outputs, frames, *midiQueue,
                              controlValues, static_cast<float>(instanceRate));
    dssi->selectPending(ladspaLibrary, *this);
    ladspaLibrary.connectAudioAndRun(inputs, outputs, frames);
}

// While the mains are off no block runs: an instance there takes the
// program at once, and the host reads its values when the request returns.
// Otherwise the next block selects it before its run.
void myPlugin::on_plugin_programChange(int program) {
    if (dssi == nullptr)
        return;
    chooseProgram(static_cast<uint32_t>(program));
    // The mains switch, and a GUI's configure() that may select a program
    // on the instance, are both under this lock.
    KConfigureLock held(configurePairs);
    if (!mainsOn)
        dssi->selectPending(ladspaLibrary, *this);
}

void myPlugin::chooseProgram(uint32_t index) {
    __atomic_store_n(&currentProgram, index, __ATOMIC_RELAXED);
    restoredValuesFollow.store(false, std::memory_order_relaxed);
    dssi->requestProgram(index, false);
}

bool myPlugin::currentListed(unsigned long& bank, unsigned long& number) const {
    return dssi->programs.at(__atomic_load_n(&currentProgram, __ATOMIC_RELAXED), bank, number);
}

// The host's value nearest what control input k holds, one whose plain value
// is exactly that where one exists, so that delivering it again changes
// nothing.
float myPlugin::hostValueOf(uint32_t k) {
    const KLadspaPort& port = ladspaLibrary.ports[ladspaLibrary.controlInputPorts[k]];
    auto* parameter = static_cast<KParamFloat*>(parameterAt(static_cast<int32_t>(k))->unwrapped());
    const float scale = ScalesWithRate(port.flags) ? static_cast<float>(instanceRate) : 1.0f;
    return parameter->exactNormalized(parameter->heldAt(controlValues[k], scale), scale);
}

void myPlugin::controlMoved(uint32_t k) {
    parameterValues[k].store(hostValueOf(k), std::memory_order_relaxed);
    reportDisplayChange();
}

void myPlugin::programSelected(uint32_t index) {
    __atomic_store_n(&currentProgram, index, __ATOMIC_RELAXED);
    restoredValuesFollow.store(false, std::memory_order_relaxed);
    for (uint32_t k = 0; k < ladspaLibrary.numControlInputs; ++k)
        parameterValues[k].store(hostValueOf(k), std::memory_order_relaxed);
    reportDisplayChange();
}

void myPlugin::valuesAfterProgram(uint32_t index) {
    __atomic_store_n(&currentProgram, index, __ATOMIC_RELAXED);
    writeHostValues(runningRate());
}

void myPlugin::applyConfigure() {
    if (!ladspaLibrary.isInstantiated || dssi->dssi->configure == nullptr)
        return;
    bool taken = false;
    for (uint32_t i = 0; i < configurePairs.count(); ++i) {
        char* error = dssi->dssi->configure(ladspaLibrary.instance, configurePairs.key(i),
                                            configurePairs.value(i));
        taken = taken || error == nullptr;
        // The host frees what the plug-in answers (an error text).
        std::free(error);
    }
    if (taken)
        programsAfterConfigure();
}

bool myPlugin::programsAfterConfigure() {
    unsigned long bank = 0, number = 0;
    const bool had = currentListed(bank, number);
    if (!ladspaLibrary.isInstantiated || !dssi->programs.read(*dssi->dssi, ladspaLibrary.instance))
        return false;
    const int32_t still = had ? dssi->programs.find(bank, number) : -1;
    __atomic_store_n(&currentProgram, static_cast<uint32_t>(still >= 0 ? still : 0), __ATOMIC_RELAXED);
    // dssi.h makes choosing a program the host's: one the list lost is
    // replaced by the first, selected as for a new instance.
    if (still < 0 && dssi->programs.count() > 0) {
        chooseProgram(0);
        if (!mainsOn)
            dssi->selectPending(ladspaLibrary, *this);
    }
    programsChanged();
    return true;
}

void myPlugin::restoreConfigure(const unsigned char* section) {
    // What the session saved is kept, whatever the plug-in answers now (a
    // sample file may be back later).
    if (!configurePairs.readSection(section))
        return;
    applyConfigure();
}
