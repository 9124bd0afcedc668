// myPlugin's editor room: a DSSI plug-in's own GUI as the wrapper's editor.
// The wrapper claims an editor only when the GUI program is there; opening
// it starts the GUI (or shows the one running), closing hides it, and
// closing the plug-in ends it. The GUI's changes come on the editor link's
// thread and reach the instance the way the host's do: parameters through
// the change bits, programs between runs, configure() apart from the
// instance being made or switched.
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

#include "dssi_gui_path.h"
#include "my_plugin.h"

namespace {

// The instance group of dssi.h: the instances of this wrapper in the host's
// process. Constant-initialised; the list runs through groupNext.
pthread_mutex_t groupLock = PTHREAD_MUTEX_INITIALIZER;
myPlugin* groupFirst = nullptr;

}  // namespace

// Loading thread.
void myPlugin::findGui(const char* libraryPath) {
    char found[4096];
    const char* label = ladspaLibrary.descriptor->Label;
    if (libraryPath == nullptr || label == nullptr ||
        !KFindDssiGui(libraryPath, label, found, sizeof found))
        return;
    const size_t n = std::strlen(found) + 1;
    const char* slash = std::strrchr(libraryPath, '/');
    const char* file = slash != nullptr ? slash + 1 : libraryPath;
    const size_t fileBytes = std::strlen(file) + 1;
    // The GUI's path, then the library's file name, in one block.
    guiPath = static_cast<char*>(std::malloc(n + fileBytes));
    if (guiPath == nullptr)
        return;
    std::memcpy(guiPath, found, n);
    std::memcpy(guiPath + n, file, fileBytes);
    libraryFile = guiPath + n;
    hasEditor = true;
}

void myPlugin::endEditor() {
    leaveGroup();
    delete editor;
    editor = nullptr;
    std::free(guiPath);
    guiPath = nullptr;
}

// Never waits for the GUI: it is started, or told to show, and the link's
// thread does the rest. The GUI is a window of its own, so the editor has no
// size and the host's window is not drawn into.
int myPlugin::on_plugin_openEditor(void* /*parent*/) {
    if (guiPath == nullptr)
        return 0;
    if (editor == nullptr) {
        editor = new (std::nothrow) KDssiEditor(*this, configurePairs);
        if (editor == nullptr)
            return 0;
        if (!editor->begin(guiPath, libraryFile, ladspaLibrary.descriptor->Label, effectName)) {
            delete editor;
            editor = nullptr;
            return 0;
        }
    }
    editor->open();
    return 1;
}

void myPlugin::on_plugin_closeEditor(void* /*parent*/) {
    if (editor != nullptr)
        editor->hide();
}

// What follows runs on the editor link's thread.

uint32_t myPlugin::editedControls() { return ladspaLibrary.numControlInputs; }

uint32_t myPlugin::editedPort(uint32_t k) { return ladspaLibrary.controlInputPorts[k]; }

int32_t myPlugin::editedRate() {
    return static_cast<int32_t>(rateScale.load(std::memory_order_relaxed));
}

float myPlugin::editedValue(uint32_t k) {
    return plainAt(k, parameterValues[k].load(std::memory_order_acquire),
                   rateScale.load(std::memory_order_relaxed));
}

// As a restored value: the port gets exactly what the GUI sent, held in
// its range, and the host the normalised value nearest it.
void myPlugin::editControl(uint32_t k, float plain) {
    restoreValue(k, plain, true, rateScale.load(std::memory_order_relaxed));
    reportAutomated(k, parameterValues[k].load(std::memory_order_acquire));
}

bool myPlugin::editedProgram(uint32_t& bank, uint32_t& program) {
    unsigned long listedBank = 0, listedProgram = 0;
    if (!currentListed(listedBank, listedProgram))
        return false;
    bank = static_cast<uint32_t>(listedBank);
    program = static_cast<uint32_t>(listedProgram);
    return true;
}

// A program the plug-in does not list is passed over, as a plug-in is to
// ignore it. The host's program follows at once; the instance's at the next
// block.
void myPlugin::editProgram(uint32_t bank, uint32_t program) {
    const int32_t index = dssi->programs.find(bank, program);
    if (index < 0)
        return;
    chooseProgram(static_cast<uint32_t>(index));
    reportDisplayChange();
}

// Kept when the plug-in takes it (an error text means it did not, as
// DSSI hosts do), or while there is no instance to ask. A "GLOBAL:" pair
// goes to every instance of the group too, and so to their GUIs.
void myPlugin::editConfigure(const char* key, const char* value) {
    configureKept(key, value);
    if (std::strncmp(key, "GLOBAL:", 7) != 0)
        return;
    pthread_mutex_lock(&groupLock);
    for (myPlugin* other = groupFirst; other != nullptr; other = other->groupNext)
        if (other != this)
            other->configureKept(key, value);
    pthread_mutex_unlock(&groupLock);
}

// What the plug-in took may change its programs (a soundfont's): the host
// hears of them now, as no request of its own carries the news.
void myPlugin::configureKept(const char* key, const char* value) {
    bool changed = false;
    {
        KConfigureLock held(configurePairs);
        bool accepted = true;
        if (ladspaLibrary.isInstantiated && dssi->dssi->configure != nullptr) {
            char* error = dssi->dssi->configure(ladspaLibrary.instance, key, value);
            accepted = error == nullptr;
            std::free(error);
            changed = accepted && programsAfterConfigure();
        }
        if (accepted)
            configurePairs.set(key, value);
    }
    if (changed)
        tellDisplayChange();
}

// Loading thread, and a request thread at close: an instance takes no pair
// of the group once it left, and the group's configure() calls on it end
// before it leaves.
void myPlugin::joinGroup() {
    pthread_mutex_lock(&groupLock);
    groupNext = groupFirst;
    groupFirst = this;
    inGroup = true;
    pthread_mutex_unlock(&groupLock);
}

void myPlugin::leaveGroup() {
    if (!inGroup)
        return;
    pthread_mutex_lock(&groupLock);
    for (myPlugin** at = &groupFirst; *at != nullptr; at = &(*at)->groupNext)
        if (*at == this) {
            *at = groupNext;
            break;
        }
    inGroup = false;
    pthread_mutex_unlock(&groupLock);
}
