// MIDI messages as a VST 2.x host hands them to effProcessEvents: a count, a
// reserved word and that many pointers to 32-byte events (type, size,
// frame, flags, two words, the message). Test code, written from the
// published layout.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_record.h"

namespace kbridgetest {

constexpr int32_t kProcessEvents = kvsthost::eff::kProcessEvents;
constexpr int32_t kMidiEventType = 1;
constexpr int32_t kSysexEventType = 6;

class HostMidi {
public:
    void add(int32_t frame, unsigned char status, unsigned char a = 0, unsigned char b = 0,
             int32_t type = kMidiEventType) {
        std::array<unsigned char, 32> e{};
        const int32_t size = 32;
        std::memcpy(e.data(), &type, 4);
        std::memcpy(e.data() + 4, &size, 4);
        std::memcpy(e.data() + 8, &frame, 4);
        e[24] = status;
        e[25] = a;
        e[26] = b;
        storage_.push_back(e);
    }
    size_t size() const { return storage_.size(); }
    void clear() { storage_.clear(); }
    // The list to pass; valid until the next add or clear. `withNull` puts
    // a null pointer first.
    void* list(bool withNull = false) {
        const int32_t count = static_cast<int32_t>(storage_.size()) + (withNull ? 1 : 0);
        list_.assign(16 + 8 * static_cast<size_t>(count), 0);
        std::memcpy(list_.data(), &count, 4);
        size_t at = withNull ? 1 : 0;
        for (auto& e : storage_) {
            void* p = e.data();
            std::memcpy(list_.data() + 16 + 8 * at++, &p, 8);
        }
        return list_.data();
    }

private:
    std::vector<std::array<unsigned char, 32>> storage_;
    std::vector<unsigned char> list_;
};

}  // namespace kbridgetest
