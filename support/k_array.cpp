/*
 * Grows the pointer list on the C heap; the borrowed flag decides whether a block is reallocated
 * and freed here or only copied from.
 */
#include "k_array.h"

#include <cstdlib>
#include <cstring>

KArray::~KArray() { forget(); }

void KArray::borrow(void** storage, uint32_t n) {
    forget();
    items = storage;
    count = capacity = n;
    borrowed = true;
}

void KArray::forget() {
    if (!borrowed) std::free(items);
    items = nullptr;
    count = capacity = 0;
    borrowed = false;
}

bool KArray::reserve(uint32_t total) {
    if (total <= capacity && !borrowed) return true;
    // A borrowed list gets here even for a small total; raising it keeps the copy below within the
    // new block.
    if (total < count) total = count;
    void* grown = borrowed ? std::malloc(size_t(total) * elementSize)
                           : std::realloc(items, size_t(total) * elementSize);
    if (!grown) return false;
    if (borrowed && count > 0) std::memcpy(grown, items, size_t(count) * elementSize);
    items = static_cast<void**>(grown);
    capacity = total;
    borrowed = false;
    return true;
}

bool KArray::append(void* entry) {
    if (count == capacity || borrowed) {
        const uint32_t newCapacity = capacity ? capacity * 2 : 4;
        // Doubling from 2^31 entries wraps to 0, which the comparison refuses.
        if (newCapacity <= capacity || !reserve(newCapacity)) return false;
    }
    items[count++] = entry;
    return true;
}
