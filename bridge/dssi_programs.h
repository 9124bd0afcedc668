// The programs a DSSI instance lists (get_program), copied: get_program's
// answers last only until its next call, and the host reads the names at
// any time from any request thread. The list is read again after a
// configure() (which, dssi.h says, invalidates it) and replaces the old one
// while others read: readers take the list through a count of readers, the
// writer swaps the pointer and frees the lists it replaced once no reader
// is inside. Reading takes no lock and allocates nothing, so the audio
// thread reads too (a MIDI program change).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <dssi.h>

#include "vst_plugin.h"

struct KDssiProgram {
    unsigned long bank;
    unsigned long program;
    char name[kProgramNameBytes];  // what a host reads of it
};

// Far above the largest list seen (3584, amsynth); bounds the copy of a
// plug-in whose get_program never returns null.
constexpr uint32_t kMaxDssiPrograms = 16384;

// One list, in one block: the header, then its records.
struct KDssiProgramList {
    uint32_t count;
    KDssiProgramList* retiredNext;  // the writer's chain of replaced lists
    KDssiProgram* records() { return reinterpret_cast<KDssiProgram*>(this + 1); }
    const KDssiProgram* records() const { return reinterpret_cast<const KDssiProgram*>(this + 1); }
};

class KDssiPrograms {
public:
    KDssiPrograms() {}
    ~KDssiPrograms();
    KDssiPrograms(const KDssiPrograms&) = delete;
    KDssiPrograms& operator=(const KDssiPrograms&) = delete;

    // One writer at a time (the loading thread, then whoever holds the
    // configure lock), with no run of the instance in a call that may
    // change the list meanwhile: reads the instance's list and publishes
    // it when it differs from the one held. Whether it changed; the list
    // held stays when memory ran out.
    bool read(const DSSI_Descriptor& descriptor, LADSPA_Handle instance);

    // Any thread.
    uint32_t count() const;
    // The index of bank and program in the list, or -1.
    int32_t find(unsigned long bank, unsigned long program) const;
    // Program `index`'s bank and program number; false past the list.
    bool at(uint32_t index, unsigned long& bank, unsigned long& program) const;
    // Program `index`'s name, cut to `size` bytes with its terminator;
    // false, with nothing written, past the list.
    bool nameAt(uint32_t index, char* text, size_t size) const;

private:
    const KDssiProgramList* enter() const {
        readers.fetch_add(1, std::memory_order_seq_cst);
        return current.load(std::memory_order_seq_cst);
    }
    void leave() const { readers.fetch_sub(1, std::memory_order_seq_cst); }
    void freeRetired();

    std::atomic<KDssiProgramList*> current{nullptr};
    mutable std::atomic<uint32_t> readers{0};
    KDssiProgramList* retired = nullptr;  // the writer's
};
