// KArray: the framework's growable array of pointers. Entries are not owned.
#pragma once

#include <cstdint>

class KArray {
public:
    // No storage until the first append, so that an array left empty (a
    // plug-in's programs, say) costs no heap block.
    KArray() {}
    ~KArray();
    KArray(const KArray&) = delete;
    KArray& operator=(const KArray&) = delete;

    // False, with nothing changed, when the storage cannot grow.
    bool append(void* entry);
    // Room for `total` entries, so that a list of known length takes one
    // block of its size; false, with nothing changed, when it cannot be had.
    bool reserve(uint32_t total);
    void clear() { count = 0; }
    // Uses `n` entries of storage someone else owns and keeps (shared
    // entries, say) instead of a block of its own; an append or reserve
    // copies them first. forget() lets go of them, or frees its own block.
    void borrow(void** storage, uint32_t n);
    void forget();
    void* at(uint32_t i) const { return i < count ? items[i] : nullptr; }
    // Construction allocates nothing, so it cannot fail.
    bool isValid() const { return true; }

    void** items = nullptr;
    uint32_t elementSize = sizeof(void*);
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool borrowed = false;
};
