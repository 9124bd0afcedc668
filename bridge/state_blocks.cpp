/*
 * Keeps each state in one heap allocation, a Block header followed by its bytes; publish() either
 * frees a repeat of the latest block or pushes the new one onto the list the destructor walks.
 */
#include "state_blocks.h"

#include <cstdlib>
#include <new>

struct KStateBlocks::Block {
    Block* next;
    size_t size;
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

KStateBlocks::~KStateBlocks() {
    Block* b = all.load(std::memory_order_acquire);
    while (b != nullptr) {
        // Read before the free, which takes the link with it.
        Block* next = b->next;
        std::free(b);
        b = next;
    }
}

KStateBlocks::Block* KStateBlocks::blockOf(unsigned char* bytes) {
    return reinterpret_cast<Block*>(bytes) - 1;
}

unsigned char* KStateBlocks::reserve(size_t size) {
    void* memory = std::malloc(sizeof(Block) + size);
    if (memory == nullptr)
        return nullptr;
    return (new (memory) Block{nullptr, size})->bytes();
}

const unsigned char* KStateBlocks::publish(unsigned char* filled) {
    Block* block = blockOf(filled);
    // Needs no lock: a published block stays unchanged and allocated until the destructor.
    Block* last = latest.load(std::memory_order_acquire);
    if (last != nullptr && last->size == block->size) {
        // Byte by byte rather than one more imported function.
        size_t i = 0;
        while (i < block->size && last->bytes()[i] == filled[i])
            ++i;
        if (i == block->size) {
            std::free(block);
            return last->bytes();
        }
    }
    // Release: whoever finds the block through either pointer sees it filled.
    block->next = all.load(std::memory_order_relaxed);
    // A failed exchange reloads block->next with the current head, so the empty body retries
    // correctly linked.
    while (!all.compare_exchange_weak(block->next, block, std::memory_order_release,
                                      std::memory_order_relaxed)) {
    }
    // Separate from the push, so with two threads `latest` may differ from the head of `all`.
    latest.store(block, std::memory_order_release);
    return filled;
}
