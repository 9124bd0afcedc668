// What every instance of one LADSPA descriptor may share (its port table, its
// parameters that do not scale with the rate): built by the first instance,
// freed by the last. A host keeps dozens of instances of one plug-in, and
// each would otherwise hold its own copy.
//
// One slot per kind of block and per wrapper file: each wrapper is a copy of
// the plug-in with statics of its own, and presents one descriptor. Another
// descriptor in the same process (a test's) builds a block of its own.
//
// The key is the descriptor's address. It stays valid while a block lives,
// since every holder keeps the descriptor's library loaded until it has
// dropped its reference; no other descriptor can take that address
// meanwhile.
//
// Loading and request threads only, never the audio thread: a spin lock
// around a few loads and stores.
#pragma once

#include <atomic>
#include <cstdint>

// The head of a shared block.
struct KShared {
    uint32_t references = 1;
    const void* key = nullptr;
};

class KShareSlot {
public:
    // The block offered for `key`, with one reference more for the caller;
    // null when there is none.
    KShared* take(const void* key) {
        lock();
        KShared* block = held_ != nullptr && held_->key == key ? held_ : nullptr;
        if (block != nullptr)
            ++block->references;
        unlock();
        return block;
    }

    // Offers the caller's new block (one reference, the caller's) to later
    // instances of its key, unless the slot already holds a block.
    void offer(KShared* block) {
        lock();
        if (held_ == nullptr)
            held_ = block;
        unlock();
    }

    // Drops the caller's reference; true when it was the last, and the
    // caller frees the block.
    bool drop(KShared* block) {
        lock();
        const bool last = --block->references == 0;
        if (last && held_ == block)
            held_ = nullptr;
        unlock();
        return last;
    }

private:
    void lock() {
        while (busy_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { busy_.clear(std::memory_order_release); }

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    KShared* held_ = nullptr;
};
