// Little-endian 32-bit words of the saved state, whatever the machine's
// byte order; the state block and its configure section share them.
#pragma once

#include <cstdint>

inline void KPutLe32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint32_t KGetLe32(const unsigned char* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{at[i]} << (8 * i);
    return v;
}
