/*
 * Builds and reads OSC messages inside buffers the caller owns. Writing begins with begin, which
 * lays down the address and the type tags; each add call must then fit the next tag, and finish
 * gives the size once the tags are used up. A failure stays in `ok` until the next begin, so a
 * caller need only look at what finish returns. KOscRead walks a datagram once, front to back, and
 * leaves pointers into it, so the message lasts only as long as those bytes.
 */
#include "osc_message.h"

#include <cstring>

#include "char_text.h"

namespace {

size_t Padded(size_t n) { return (n + 3) & ~size_t{3}; }

uint32_t Get32(const unsigned char* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// The text at `at` within `end`, its terminator and padding included; 0 when
// it does not end within the datagram.
size_t PaddedText(const unsigned char* at, const unsigned char* end) {
    for (const unsigned char* p = at; p < end; ++p)
        if (*p == '\0') {
            // The terminator counts too: "/abc" is 4 characters, so 5 bytes, padded to 8.
            const size_t n = Padded(static_cast<size_t>(p - at) + 1);
            return n <= static_cast<size_t>(end - at) ? n : 0;
        }
    return 0;
}

}  // namespace

void KOscWriter::put(const void* bytes, size_t n) {
    // `used` never passes `room`, so this subtraction cannot wrap, as `used + n` could.
    if (!ok || n > room - used) {
        ok = false;
        return;
    }
    std::memcpy(data + used, bytes, n);
    used += n;
}

void KOscWriter::putPadded(const char* text) {
    const size_t n = std::strlen(text);
    put(text, n);
    const unsigned char zeros[4] = {};
    // One to four zeros, the terminator among them: a text of 3 gets 1, a text of 4 gets 4.
    put(zeros, Padded(n + 1) - n);
}

void KOscWriter::begin(const char* address, const char* types) {
    used = 0;
    ok = true;
    putPadded(address);
    const size_t n = std::strlen(types);
    put(",", 1);
    put(types, n);
    const unsigned char zeros[4] = {};
    put(zeros, Padded(n + 2) - (n + 1));
    // Only the pointer is kept, so the tag text must live until finish.
    pendingTypes = types;
}

void KOscWriter::put32(char tag, uint32_t v) {
    // Past the last tag this reads the terminator, which equals no tag, so one argument too many
    // fails here too.
    if (*pendingTypes != tag) {
        ok = false;
        return;
    }
    ++pendingTypes;
    const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24),
                                    static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
    put(bytes, 4);
}

void KOscWriter::addInt(int32_t value) { put32('i', static_cast<uint32_t>(value)); }

void KOscWriter::addFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32('f', bits);
}

void KOscWriter::addString(const char* text) {
    if (*pendingTypes != 's' || text == nullptr) {
        ok = false;
        return;
    }
    ++pendingTypes;
    putPadded(text);
}

size_t KOscWriter::finish() const { return ok && *pendingTypes == '\0' ? used : 0; }

bool KOscMessage::hasTypes(const char* expected) const { return KTextSame(types, expected); }

bool KOscRead(const unsigned char* datagram, size_t size, KOscMessage& message) {
    message = KOscMessage{};
    // The shortest message is 8 bytes: address and tag string at 4 each. A bundle starts with '#',
    // not '/'.
    if (datagram == nullptr || size < 8 || size % 4 != 0 || datagram[0] != '/')
        return false;
    const unsigned char* const end = datagram + size;
    const unsigned char* at = datagram;
    const size_t addressBytes = PaddedText(at, end);
    if (addressBytes == 0)
        return false;
    message.address = reinterpret_cast<const char*>(at);
    at += addressBytes;
    // The address may fill the whole datagram, so `at` is compared with `end` before it is read.
    const size_t typeBytes = at < end && *at == ',' ? PaddedText(at, end) : 0;
    if (typeBytes == 0)
        return false;
    message.types = reinterpret_cast<const char*>(at) + 1;
    at += typeBytes;
    for (const char* t = message.types; *t != '\0'; ++t) {
        if (message.count == KOscMessage::kMaxArguments)
            return false;
        // Counted before it is read: after a false return `message` may be partly filled.
        KOscMessage::Argument& argument = message.arguments[message.count++];
        if (*t == 'i' || *t == 'f') {
            if (end - at < 4)
                return false;
            const uint32_t bits = Get32(at);
            argument.i = static_cast<int32_t>(bits);
            std::memcpy(&argument.f, &bits, sizeof argument.f);
            at += 4;
        } else if (*t == 's') {
            const size_t n = PaddedText(at, end);
            if (n == 0)
                return false;
            argument.s = reinterpret_cast<const char*>(at);
            at += n;
        } else {
            return false;
        }
    }
    return at == end;
}
