// KArray: the framework's growable array of pointers. Entries are not owned.
#pragma once

#include <cstdint>

class KArray {
public:
    // Storage for 4 entries; `items` stays null if that allocation fails.
    KArray();
    ~KArray();
    KArray(const KArray&) = delete;
    KArray& operator=(const KArray&) = delete;

    // False, with nothing changed, when the storage cannot grow.
    bool append(void* entry);
    void clear() { count = 0; }
    void* at(uint32_t i) const { return i < count ? items[i] : nullptr; }
    bool isValid() const { return items != nullptr; }

    void** items = nullptr;
    uint32_t elementSize = sizeof(void*);
    uint32_t count = 0;
    uint32_t capacity = 0;
};
