// The plug-in's state as a host saves it: a small versioned block of bytes
// with, per control input, the plain value the port ran with (a sample-rate
// port in Hz) and whether the host ever set it. Little-endian throughout:
//
//   0  "KLS1"      magic
//   4  u32         version (1 or 2)
//   8  u32         the descriptor's unique id
//  12  u32         control inputs
//  version 1:
//  16  per input:  f32 plain value, u8 flags (bit 0: set by the host)
//  version 2 (DSSI wrappers):
//  16  u32         bytes of sections S
//  20  S bytes:    sections, each u32 tag, u32 length, that many bytes,
//                  restored in the order they stand, before the values
//  20 + S          per input as in version 1
//
// Sections: "CONF" (the configure pairs, as dssi_configure_store.h lays
// them out: given to the plug-in first), then "PROG" (u64 bank, u64
// program: the program the values follow); each at most once, in that
// order. A block with a section this version does not know is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kStateVersion = 1;
constexpr uint32_t kStateVersionSections = 2;

class KConfigureStore;

// What a checked block holds, or what a block to write is to hold.
struct KStateView {
    const unsigned char* values = nullptr;  // the per-input values
    bool hasProgram = false;
    uint64_t bank = 0, program = 0;
    // Read: the configure section's bytes, null when the block has none.
    // Written: the pairs (locked by the caller), none when null or empty.
    const unsigned char* configure = nullptr;
    const KConfigureStore* pairs = nullptr;
};

// `program`: null for a version 1 block, else the bank and program of a
// version 2 block (nothing more when `hasProgram` is false).
size_t KStateBytes(uint32_t count, const KStateView* program = nullptr);
// Writes the head of the block (and its sections); returns where the values go.
unsigned char* KWriteStateHeader(unsigned char* block, uint32_t uniqueId, uint32_t count,
                                 const KStateView* program = nullptr);
void KWriteStateValue(unsigned char* values, uint32_t k, float plain, bool set);
// Whether `block` is a whole state of this plug-in (its id, its count, a
// version it knows, exactly its size, only sections it knows) with every
// value finite and every flag known; `view` then says what it holds.
bool KCheckState(const unsigned char* block, size_t size, uint32_t uniqueId, uint32_t count,
                 KStateView& view);
// Value k of a block KCheckState accepted.
void KReadStateValue(const KStateView& view, uint32_t k, float& plain, bool& set);
