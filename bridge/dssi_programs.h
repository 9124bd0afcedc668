// The programs a DSSI instance lists (get_program), copied when the instance
// is made: get_program's answers last only until its next call, and the host
// reads the names at any time from any request thread.
#pragma once

#include <cstdint>

#include <dssi.h>

#include "k_array.h"

// One program as the binding reads it: the name is the second pointer-sized
// member.
struct KDssiProgram {
    unsigned long bank;
    const char* name;
    unsigned long program;
};

// Far above the largest list seen (3584, amsynth); bounds the copy of a
// plug-in whose get_program never returns null.
constexpr uint32_t kMaxDssiPrograms = 16384;
// Hosts show 24 bytes of a program name; the copy keeps a little more.
constexpr uint32_t kDssiProgramNameBytes = 32;

class KDssiPrograms {
public:
    KDssiPrograms() {}
    ~KDssiPrograms();
    KDssiPrograms(const KDssiPrograms&) = delete;
    KDssiPrograms& operator=(const KDssiPrograms&) = delete;

    // Loading or request thread, no run meanwhile: lists the instance's
    // programs into `list` (the binding's program records). False when the
    // copy cannot be had; the list is then empty.
    bool read(const DSSI_Descriptor& descriptor, LADSPA_Handle instance, KArray& list);
    // Any thread: the index of bank and program in the list, or -1.
    int32_t find(unsigned long bank, unsigned long program) const;
    const KDssiProgram* at(uint32_t index) const {
        return index < count ? &records[index] : nullptr;
    }

    KDssiProgram* records = nullptr;  // one block: the records, then the names
    uint32_t count = 0;
};
