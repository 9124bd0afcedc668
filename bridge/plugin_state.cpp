/*
 * Encodes and decodes the state block by byte offset: a 16-byte header, then 5 bytes per input, so
 * 3 inputs take 31 bytes. A writer fills the header and each value in a block of KStateBytes size;
 * a reader must pass KCheckState first, since KReadStateValue tests nothing.
 */
#include "plugin_state.h"

#include <cmath>
#include <cstring>

namespace {

constexpr unsigned char kMagic[4] = {'K', 'L', 'S', '1'};
constexpr size_t kHeaderBytes = 16;
constexpr size_t kValueBytes = 5;
constexpr unsigned char kSetFlag = 1;

// Shifting fixes the byte order whatever the machine's own: 1 is stored as 1, 0, 0, 0.
void put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get32(const unsigned char* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{at[i]} << (8 * i);
    return v;
}
const unsigned char* valueAt(const unsigned char* block, uint32_t k) {
    return block + kHeaderBytes + size_t{k} * kValueBytes;
}
float floatAt(const unsigned char* at) {
    const uint32_t bits = get32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

size_t KStateBytes(uint32_t count) { return kHeaderBytes + size_t{count} * kValueBytes; }

void KWriteStateHeader(unsigned char* block, uint32_t uniqueId, uint32_t count) {
    std::memcpy(block, kMagic, sizeof kMagic);
    put32(block + 4, kStateVersion);
    put32(block + 8, uniqueId);
    put32(block + 12, count);
}

void KWriteStateValue(unsigned char* block, uint32_t k, float plain, bool set) {
    unsigned char* at = block + kHeaderBytes + size_t{k} * kValueBytes;
    uint32_t bits;
    std::memcpy(&bits, &plain, sizeof bits);
    put32(at, bits);
    at[4] = set ? kSetFlag : 0;
}

bool KCheckState(const unsigned char* block, size_t size, uint32_t uniqueId, uint32_t count) {
    if (block == nullptr || size < kHeaderBytes) return false;
    // Byte by byte rather than one more imported function.
    for (size_t i = 0; i < sizeof kMagic; ++i)
        if (block[i] != kMagic[i]) return false;
    // The exact size is required before the loop, which then stays inside the block for each k
    // below count.
    if (get32(block + 4) != kStateVersion || get32(block + 8) != uniqueId ||
        get32(block + 12) != count || size != KStateBytes(count))
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        const unsigned char* at = valueAt(block, k);
        const float plain = floatAt(at);
        // Flag bytes 0 and 1 pass, 2 and above fail, as do NaN and infinity; one bad entry rejects
        // the whole block before a caller takes any value.
        if (!std::isfinite(plain) || (at[4] & ~kSetFlag) != 0) return false;
    }
    return true;
}

void KReadStateValue(const unsigned char* block, uint32_t k, float& plain, bool& set) {
    const unsigned char* at = valueAt(block, k);
    plain = floatAt(at);
    set = (at[4] & kSetFlag) != 0;
}
