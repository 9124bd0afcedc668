/*
 * Keeps key and value texts as heap copies in a growing array, and converts them to and from a
 * length-prefixed byte section. Pairs from set() and from readSection() both pass through put(),
 * which applies the size limits and keeps the running section size. Bytes from outside must pass
 * CheckSection() first, because readSection() follows the stored lengths without looking for the
 * end. Nothing here takes the mutex; that is left to the caller.
 */
#include "dssi_configure_store.h"

#include <cstdlib>
#include <cstring>

#include "le_words.h"

namespace {

// What a section may hold at most, so that a made-up count or length
// cannot ask for more than a state could ever carry.
constexpr uint32_t kMaxPairs = 4096;
constexpr uint32_t kMaxText = 1u << 20;
// And all of them together, so that a state's size stays far inside 32 bits.
constexpr size_t kMaxSectionBytes = size_t{16} << 20;

char* CopyOf(const char* text, size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

// One text of a section: its length, then its bytes, none of them zero;
// null when it does not end by `end`.
const unsigned char* TextEnd(const unsigned char* at, const unsigned char* end) {
    if (end - at < 4)
        return nullptr;
    const uint32_t n = KGetLe32(at);
    // Compares n with the bytes left instead of forming at + 4 + n, which a huge length would push
    // far past the buffer.
    if (n > kMaxText || static_cast<size_t>(end - at - 4) < n)
        return nullptr;
    // The pairs are later read as C strings, so a zero byte inside would cut a text short and put
    // `bytes` out of step with what PutText() writes.
    if (std::memchr(at + 4, 0, n) != nullptr)
        return nullptr;
    return at + 4 + n;
}

// The text's bytes without its terminator, which the section does not hold.
unsigned char* PutText(unsigned char* at, const char* text) {
    // Copies and counts in one pass, so the length goes last into the four bytes skipped at the
    // front.
    size_t n = 0;
    for (; text[n] != '\0'; ++n)
        at[4 + n] = static_cast<unsigned char>(text[n]);
    KPutLe32(at, static_cast<uint32_t>(n));
    return at + 4 + n;
}

}  // namespace

KConfigureStore::~KConfigureStore() {
    clear();
    std::free(pairs);
    pthread_mutex_destroy(&mutex);
}

void KConfigureStore::clear() {
    ++changes;
    for (uint32_t i = 0; i < used; ++i) {
        std::free(pairs[i].key);
        std::free(pairs[i].value);
    }
    used = 0;
    // An empty section still holds its four-byte count.
    bytes = 4;
}

bool KConfigureStore::set(const char* key, const char* value) {
    if (key == nullptr || value == nullptr)
        return false;
    return put(key, std::strlen(key), value, std::strlen(value));
}

bool KConfigureStore::put(const char* key, size_t keyLength, const char* value,
                          size_t valueLength) {
    if (keyLength > kMaxText || valueLength > kMaxText ||
        bytes + 8 + keyLength + valueLength > kMaxSectionBytes)
        return false;
    // Copied before anything changes, so a failed allocation leaves the old value in place. Each
    // failure below has to free this copy.
    char* copy = CopyOf(value, valueLength);
    if (copy == nullptr)
        return false;
    // `key` may lack a terminator, so the stored key must also end at keyLength: "ab" does not
    // match a stored "abc".
    for (uint32_t i = 0; i < used; ++i)
        if (std::strncmp(pairs[i].key, key, keyLength) == 0 && pairs[i].key[keyLength] == '\0') {
            bytes = bytes - std::strlen(pairs[i].value) + valueLength;
            std::free(pairs[i].value);
            pairs[i].value = copy;
            ++changes;
            return true;
        }
    if (used == kMaxPairs) {
        std::free(copy);
        return false;
    }
    if (used == capacity) {
        const uint32_t grown = capacity == 0 ? 4 : capacity * 2;
        // The result goes to `more` first, because a failed realloc leaves the old array valid and
        // still owned by `pairs`.
        auto* more = static_cast<Pair*>(std::realloc(pairs, sizeof(Pair) * grown));
        if (more == nullptr) {
            std::free(copy);
            return false;
        }
        pairs = more;
        capacity = grown;
    }
    char* keyCopy = CopyOf(key, keyLength);
    if (keyCopy == nullptr) {
        std::free(copy);
        return false;
    }
    pairs[used++] = Pair{keyCopy, copy};
    // The 8 is the two length words: "a" with "xy" in an empty store makes 4 + 8 + 1 + 2 = 15.
    bytes += 8 + keyLength + valueLength;
    ++changes;
    return true;
}

unsigned char* KConfigureStore::writeSection(unsigned char* at) const {
    KPutLe32(at, used);
    at += 4;
    for (uint32_t i = 0; i < used; ++i) {
        at = PutText(at, pairs[i].key);
        at = PutText(at, pairs[i].value);
    }
    return at;
}

const unsigned char* KConfigureStore::CheckSection(const unsigned char* at,
                                                   const unsigned char* end) {
    if (at == nullptr || end - at < 4)
        return nullptr;
    const uint32_t n = KGetLe32(at);
    if (n > kMaxPairs)
        return nullptr;
    at += 4;
    // Two texts per pair; the limit on n keeps 2 * n from overflowing.
    for (uint32_t i = 0; i < 2 * n && at != nullptr; ++i)
        at = TextEnd(at, end);
    return at;
}

bool KConfigureStore::readSection(const unsigned char* at) {
    clear();
    const uint32_t n = KGetLe32(at);
    at += 4;
    // A repeated key keeps its first place and takes the later value. If put() fails, the pairs
    // read so far stay.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t keyBytes = KGetLe32(at);
        const unsigned char* valueAt = at + 4 + keyBytes;
        const uint32_t valueBytes = KGetLe32(valueAt);
        if (!put(reinterpret_cast<const char*>(at + 4), keyBytes,
                 reinterpret_cast<const char*>(valueAt + 4), valueBytes))
            return false;
        at = valueAt + 4 + valueBytes;
    }
    return true;
}
