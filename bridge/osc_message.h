// OSC 1.0 messages as DSSI hosts and GUIs exchange them over UDP: an address,
// a type tag string and big-endian arguments, each part padded to four bytes.
// Only the argument types the DSSI messages use are read and written (i, f,
// s); a message with any other type, and a bundle, is not read. No state, no
// allocation: any thread may use them on its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds one message into a caller's buffer; a message that does not fit
// leaves `ok` false and is not sent.
class KOscWriter {
public:
    KOscWriter(unsigned char* buffer, size_t capacity) : data(buffer), room(capacity) {}
    // The address, then the type tags of every argument to come ("if").
    void begin(const char* address, const char* types);
    void addInt(int32_t value);
    void addFloat(float value);
    void addString(const char* text);
    // The message's size once every argument is in, 0 when it does not fit
    // or the arguments do not match the type tags.
    size_t finish() const;

private:
    void put(const void* bytes, size_t n);
    void putPadded(const char* text);
    void put32(char tag, uint32_t v);
    unsigned char* data;
    size_t room;
    size_t used = 0;
    const char* pendingTypes = "";
    bool ok = true;
};

// One received message, its texts pointing into the datagram.
struct KOscMessage {
    static constexpr unsigned kMaxArguments = 8;
    const char* address = nullptr;
    const char* types = "";  // without the leading ','
    unsigned count = 0;
    struct Argument {
        int32_t i;
        float f;
        const char* s;
    } arguments[kMaxArguments] = {};
    // Whether the type tags are exactly `expected` ("if", "ss", "").
    bool hasTypes(const char* expected) const;
};

// False for anything but a whole, well-formed message with at most
// kMaxArguments arguments of the types above.
bool KOscRead(const unsigned char* datagram, size_t size, KOscMessage& message);
