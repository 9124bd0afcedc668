// effProcessEvents: the host's MIDI messages into the plug-in's queue for its
// next block. Audio thread: hosts send the events of a block just before it.
#include <cstddef>
#include <cstring>

#include "vst_plugin.h"
#include "vst_shell.h"

namespace {

// Read with memcpy, since nothing promises a host's events are aligned.
constexpr size_t kTypeAt = offsetof(KMidiEvent, type);
constexpr size_t kFrameAt = offsetof(KMidiEvent, deltaFrames);
constexpr size_t kMessageAt = offsetof(KMidiEvent, midiData);

int32_t wordAt(const unsigned char* event, size_t at) {
    int32_t word;
    std::memcpy(&word, event + at, sizeof word);
    return word;
}

// In frame order, after every message of the same frame: hosts send a block's
// messages sorted, so this is one comparison a message.
void insert(KEventQueue& queue, int32_t frame, const unsigned char* message) {
    uint32_t at = queue.count;
    while (at > 0 && queue.events[at - 1].frame > frame) {
        queue.events[at] = queue.events[at - 1];
        --at;
    }
    KBlockEvent& slot = queue.events[at];
    slot.frame = frame;
    std::memcpy(slot.bytes, message, 3);
    slot.bytes[3] = 0;
    ++queue.count;
}

}  // namespace

KVstIntPtr KVstQueueEvents(KVstPlugin& plugin, const void* pointer) {
    KEventQueue* queue = plugin.midiQueue;
    if (queue == nullptr || pointer == nullptr) return 0;
    const auto* list = static_cast<const KVstEvents*>(pointer);
    const int32_t count = list->numEvents;
    uint32_t dropped = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto* event = static_cast<const unsigned char*>(list->events[i]);
        if (event == nullptr || wordAt(event, kTypeAt) != kVstEventMidi) continue;
        if (queue->count == kMaxBlockEvents) {
            ++dropped;
            continue;
        }
        insert(*queue, wordAt(event, kFrameAt), event + kMessageAt);
    }
    if (dropped != 0)
        queue->dropped.store(queue->dropped.load(std::memory_order_relaxed) + dropped,
                             std::memory_order_relaxed);
    return 1;
}
