/*
 * Feeds the parts of a plug-in's identity through one running hash, the DSSI id differing only in
 * that its hash has already taken in a prefix.
 */
#include "plugin_identity.h"

#include "vst_plugin.h"

uint32_t KFnv1a32(const char* text, uint32_t hash) {
    if (text == nullptr)
        return hash;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        hash = (hash ^ *p) * kFnvPrime;
    return hash;
}

namespace {

int32_t UniqueIdFrom(uint32_t hash, const LADSPA_Descriptor& descriptor) {
    // Decimal digits of the UniqueID, most significant first.
    char digits[24];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    unsigned long id = descriptor.UniqueID;
    // Runs at least once, so that a UniqueID of 0 gives "0" and not an empty text.
    do {
        *--first = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);

    hash = KFnv1a32(first, hash);
    hash = KFnv1a32(":", hash);
    hash = KFnv1a32(descriptor.Label, hash);
    // One step cannot land on the other value: 0 becomes 1, 0x4B5F0000 becomes 0x4B5F0001.
    if (hash == 0u || hash == static_cast<uint32_t>(kDefaultUniqueId))
        ++hash;
    return static_cast<int32_t>(hash);
}

}  // namespace

int32_t KPluginUniqueId(const LADSPA_Descriptor& descriptor) {
    return UniqueIdFrom(kFnvOffsetBasis, descriptor);
}

int32_t KDssiUniqueId(const LADSPA_Descriptor& descriptor) {
    return UniqueIdFrom(KFnv1a32("dssi:"), descriptor);
}
