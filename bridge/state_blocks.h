// The state blocks a plug-in has handed to the host (opcode 23). A host may
// ask from several request threads at once, an autosave beside a preset
// browser, and reads its block after the request returns: so a block once
// handed out is never changed or freed while the plug-in lives. A request
// whose state equals the last block handed out gets that block again, so
// only a changed state costs memory.
#pragma once

#include <atomic>
#include <cstddef>

class KStateBlocks {
public:
    KStateBlocks() {}
    // Frees every block: the host asks for none after the plug-in closed.
    ~KStateBlocks();
    KStateBlocks(const KStateBlocks&) = delete;
    KStateBlocks& operator=(const KStateBlocks&) = delete;

    // Request thread: room for a block of `size` bytes, to fill and then
    // hand to publish(); null without memory.
    unsigned char* reserve(size_t size);
    // Request thread: the block to give the host for `filled`, a block
    // reserve() gave and this thread filled: `filled` itself, or the last
    // block handed out where it holds the same bytes (`filled` is freed).
    const unsigned char* publish(unsigned char* filled);

private:
    struct Block;
    static Block* blockOf(unsigned char* bytes);
    // Every block handed out, newest first; pushed, never popped.
    std::atomic<Block*> all{nullptr};
    std::atomic<Block*> latest{nullptr};
};
