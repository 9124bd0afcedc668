#include "k_array.h"

#include <cstdlib>

KArray::~KArray() { std::free(items); }

bool KArray::append(void* entry) {
    if (count == capacity) {
        uint32_t newCapacity = capacity ? capacity * 2 : 4;
        if (newCapacity <= capacity) return false;
        void* grown = std::realloc(items, size_t(newCapacity) * elementSize);
        if (!grown) return false;
        items = static_cast<void**>(grown);
        capacity = newCapacity;
    }
    items[count++] = entry;
    return true;
}
