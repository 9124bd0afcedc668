// The configure pairs a DSSI host keeps for one instance: the last value of
// every key the plug-in accepted, in the order the keys first came, to be
// given again to a new instance, to the GUI at /update and to the saved
// state. Any thread but the audio thread; lock() guards the pairs and,
// for the plug-in, every configure() call against the instance being made
// anew.
//
// In a saved state the pairs are a section of their own (little-endian):
//   u32 count, then per pair: u32 key bytes, the key, u32 value bytes, the
//   value (no terminators; neither may hold a zero byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

class KConfigureStore {
public:
    KConfigureStore() {}
    ~KConfigureStore();
    KConfigureStore(const KConfigureStore&) = delete;
    KConfigureStore& operator=(const KConfigureStore&) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }

    // The rest with the lock held. False, changing nothing, when memory ran out.
    bool set(const char* key, const char* value);
    void clear();
    uint32_t count() const { return used; }
    // Moves on with every change of the pairs.
    uint32_t generation() const { return changes; }
    const char* key(uint32_t i) const { return pairs[i].key; }
    const char* value(uint32_t i) const { return pairs[i].value; }

    size_t sectionBytes() const { return bytes; }
    // Writes the section at `at`, sectionBytes() of room; returns its end.
    unsigned char* writeSection(unsigned char* at) const;
    // Replaces the pairs with those of a section CheckSection accepted.
    bool readSection(const unsigned char* at);

    // The end of a whole, well-formed section that starts at `at` and ends
    // by `end`, or null.
    static const unsigned char* CheckSection(const unsigned char* at, const unsigned char* end);

private:
    // `key` and `value` need no terminator: a section's texts have none.
    bool put(const char* key, size_t keyLength, const char* value, size_t valueLength);

    struct Pair {
        char* key;
        char* value;
    };
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    Pair* pairs = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;
    uint32_t changes = 0;
    // sectionBytes(), kept as the pairs change: a restore sets thousands.
    size_t bytes = 4;
};

// Locks a store for a scope.
class KConfigureLock {
public:
    explicit KConfigureLock(KConfigureStore& store) : held(store) { held.lock(); }
    ~KConfigureLock() { held.unlock(); }
    KConfigureLock(const KConfigureLock&) = delete;
    KConfigureLock& operator=(const KConfigureLock&) = delete;

private:
    KConfigureStore& held;
};
