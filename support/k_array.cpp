#include "k_array.h"

#include <cstdlib>

KArray::~KArray() { std::free(items); }

bool KArray::reserve(uint32_t total) {
    if (total <= capacity) return true;
    void* grown = std::realloc(items, size_t(total) * elementSize);
    if (!grown) return false;
    items = static_cast<void**>(grown);
    capacity = total;
    return true;
}

bool KArray::append(void* entry) {
    if (count == capacity) {
        const uint32_t newCapacity = capacity ? capacity * 2 : 4;
        if (newCapacity <= capacity || !reserve(newCapacity)) return false;
    }
    items[count++] = entry;
    return true;
}
