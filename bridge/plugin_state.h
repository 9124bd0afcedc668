// The plug-in's state as a host saves it: a small versioned block of bytes
// with, per control input, the plain value the port ran with (a sample-rate
// port in Hz) and whether the host ever set it. Little-endian throughout:
//
//   0  "KLS1"      magic
//   4  u32         version (1)
//   8  u32         the descriptor's unique id
//  12  u32         control inputs
//  16  per input:  f32 plain value, u8 flags (bit 0: set by the host)
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kStateVersion = 1;

size_t KStateBytes(uint32_t count);
void KWriteStateHeader(unsigned char* block, uint32_t uniqueId, uint32_t count);
void KWriteStateValue(unsigned char* block, uint32_t k, float plain, bool set);
// Whether `block` is a whole state of this plug-in (its id, its count, this
// version, exactly its size) with every value finite and every flag known.
bool KCheckState(const unsigned char* block, size_t size, uint32_t uniqueId, uint32_t count);
// Value k of a block KCheckState accepted.
void KReadStateValue(const unsigned char* block, uint32_t k, float& plain, bool& set);
