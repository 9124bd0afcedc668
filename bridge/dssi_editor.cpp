/*
 * Carries settings between a plug-in and its GUI, and remembers what the GUI already has.
 * describeState() sends everything and fills that memory; describeChanges() compares the plug-in
 * with it and sends only what differs. The gui handlers pass the GUI's edits to the plug-in and
 * update the same memory, so that an edit is not echoed back as a change.
 */
#include "dssi_editor.h"

#include <cstring>
#include <new>

#include "numeric.h"

KDssiEditor::~KDssiEditor() {
    // The link goes first, since its thread calls back into this object and uses `known`.
    delete link;
    delete[] known;
}

bool KDssiEditor::begin(const char* guiPath, const char* libraryFile, const char* label,
                        const char* friendlyName) {
    knownCount = edited.editedControls();
    // Zeroed, and at least one element long, so null can only mean that memory ran out.
    known = new (std::nothrow) float[knownCount > 0 ? knownCount : 1]();
    link = new (std::nothrow) KDssiGuiLink(*this);
    if (known == nullptr || link == nullptr)
        return false;
    return link->begin(guiPath, libraryFile, label, friendlyName);
}

void KDssiEditor::describePairs(KDssiGuiSink& sink, bool onlyWhenMoved) {
    KConfigureLock held(pairs);
    if (onlyWhenMoved && pairs.generation() == knownPairs)
        return;
    // Taken under the same lock as the pairs, so a later change has another generation and is sent
    // next time.
    knownPairs = pairs.generation();
    for (uint32_t i = 0; i < pairs.count(); ++i)
        sink.configure(pairs.key(i), pairs.value(i));
}

void KDssiEditor::describeState(KDssiGuiSink& sink) {
    describePairs(sink, false);
    programKnown = edited.editedProgram(knownBank, knownProgram);
    if (programKnown)
        sink.program(knownBank, knownProgram);
    // Controls follow the program, so a GUI that moves its controls on a program change still ends
    // at the plug-in's current values.
    for (uint32_t k = 0; k < knownCount; ++k) {
        known[k] = edited.editedValue(k);
        sink.control(edited.editedPort(k), known[k]);
    }
}

void KDssiEditor::describeChanges(KDssiGuiSink& sink) {
    describePairs(sink, true);
    uint32_t bank = 0, program = 0;
    if (edited.editedProgram(bank, program) &&
        (!programKnown || bank != knownBank || program != knownProgram)) {
        programKnown = true;
        knownBank = bank;
        knownProgram = program;
        sink.program(bank, program);
    }
    for (uint32_t k = 0; k < knownCount; ++k) {
        const float now = edited.editedValue(k);
        if (!KSameBits(now, known[k])) {
            known[k] = now;
            sink.control(edited.editedPort(k), now);
        }
    }
}

void KDssiEditor::guiControl(uint32_t port, float value) {
    // A value that is no number is nothing a port can take.
    if (value != value)
        return;
    for (uint32_t k = 0; k < knownCount; ++k)
        if (edited.editedPort(k) == port) {
            edited.editControl(k, value);
            // Read back rather than stored from `value`, because describeChanges() compares with
            // what editedValue() returns.
            known[k] = edited.editedValue(k);
            return;
        }
}

void KDssiEditor::guiProgram(uint32_t bank, uint32_t program) {
    edited.editProgram(bank, program);
    programKnown = true;
    knownBank = bank;
    knownProgram = program;
}

void KDssiEditor::guiConfigure(const char* key, const char* value) {
    // The host's own keys (the project directory) are the host's to set.
    if (std::strncmp(key, "DSSI:", 5) == 0)
        return;
    edited.editConfigure(key, value);
    // The GUI knows its own pair; a pair set meanwhile by a restore is
    // sent at the next restore or opening.
    KConfigureLock held(pairs);
    knownPairs = pairs.generation();
}
