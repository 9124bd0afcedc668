// One plug-in instance as a host drives it: the record and its callbacks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host_callback.h"
#include "host_library.h"
#include "host_record.h"

namespace kvsthost {

// Text buffers handed to the plug-in are pre-filled with this pattern. Its
// bytes are never 0 and never ASCII, so any byte a text call writes differs.
unsigned char canaryByte(size_t position);
// Fills `size` bytes with the canary.
void fillCanary(unsigned char* buffer, size_t size);
// One past the last byte in [begin, end) that lost its canary; begin if none.
size_t lastChanged(const unsigned char* buffer, size_t begin, size_t end);

// What a text request (opcodes 5, 6, 7, 8, 45, 47, 48, ...) wrote.
struct TextResult {
    intptr_t result = 0;      // the dispatcher's return value
    std::string text;         // bytes up to the first terminator (or all written)
    size_t written = 0;       // one past the last byte that differs from the canary
    bool terminated = false;  // a terminator lies within the written bytes
};

// What opcode 33 or 34 wrote into a pin-properties record. The record sits at
// the start of a larger canary-filled buffer to catch writes beyond it.
struct PinResult {
    intptr_t result = 0;
    std::string label;          // up to the first terminator within the 64-byte field
    bool labelTerminated = false;
    size_t labelWritten = 0;    // one past the last changed byte in the label field
    int32_t flags = 0;
    bool flagsWritten = false;  // bytes 64..67 changed
    bool restUntouched = true;  // bytes 68.. of the buffer kept their canary
    // The whole buffer afterwards, aligned as a host-owned record would be.
    alignas(16) std::array<unsigned char, 256> bytes{};
};

// An effect created by calling VSTPluginMain with Host::callback().
//
// Threads, in the words used throughout: `create` on the loading thread;
// dispatch and the convenience calls on a request thread; setParameter from
// one thread at a time, getParameter from any; process/processDouble on the
// audio thread. Nothing here serialises those: like a real host, the caller
// must not run process while switching mains or closing.
class Effect {
public:
    // Null when the library has no entry point or the plug-in returns null;
    // `why` (optional) says which.
    static std::unique_ptr<Effect> create(std::shared_ptr<Library> library, Host& host,
                                          std::string* why = nullptr);
    ~Effect();  // closes if still open
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // The record; null after close().
    AEffect* record() const { return record_; }
    Host& host() const { return host_; }
    const Library& library() const { return *library_; }

    // Raw bytes of the live record (192 of them), and a typed read at any
    // byte offset. Only valid while the record exists.
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(record_); }
    template <class T>
    T read(size_t byteOffset) const {
        T value;
        std::memcpy(&value, bytes() + byteOffset, sizeof value);
        return value;
    }

    int32_t magic() const { return read<int32_t>(offset::kMagic); }
    int32_t numPrograms() const { return read<int32_t>(offset::kNumPrograms); }
    int32_t numParams() const { return read<int32_t>(offset::kNumParams); }
    int32_t numInputs() const { return read<int32_t>(offset::kNumInputs); }
    int32_t numOutputs() const { return read<int32_t>(offset::kNumOutputs); }
    int32_t flags() const { return read<int32_t>(offset::kFlags); }
    int32_t initialDelay() const { return read<int32_t>(offset::kInitialDelay); }
    int32_t uniqueId() const { return read<int32_t>(offset::kUniqueId); }
    int32_t version() const { return read<int32_t>(offset::kVersion); }

    // Request thread. Sends through the record's dispatcher; the Host is the
    // routing target for callbacks with an unknown record during the call.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    intptr_t open();
    void close();  // opcode 1; afterwards record() is null and nothing else may be called
    // Forgets the record without calling the plug-in, for a record too
    // broken to close (wrong magic, no dispatcher).
    void abandon();
    bool isClosed() const { return record_ == nullptr; }
    intptr_t setSampleRate(float rate);
    intptr_t setBlockSize(int32_t frames);
    intptr_t mainsOn();
    intptr_t mainsOff();
    intptr_t startProcess();
    intptr_t stopProcess();
    intptr_t canDo(const std::string& text);

    // A text request with a canary-filled buffer of `size` bytes.
    TextResult text(int32_t opcode, int32_t index = 0, size_t size = 512);
    TextResult getEffectName() { return text(eff::kGetEffectName); }
    TextResult getVendorString() { return text(eff::kGetVendorString); }
    TextResult getProductString() { return text(eff::kGetProductString); }
    TextResult getProgramName() { return text(eff::kGetProgramName); }
    TextResult getParameterName(int32_t index) { return text(eff::kGetParamName, index); }
    TextResult getParameterLabel(int32_t index) { return text(eff::kGetParamLabel, index); }
    TextResult getParameterDisplay(int32_t index) { return text(eff::kGetParamDisplay, index); }

    PinResult inputProperties(int32_t index) { return pin(eff::kGetInputProperties, index); }
    PinResult outputProperties(int32_t index) { return pin(eff::kGetOutputProperties, index); }
    PinResult pin(int32_t opcode, int32_t index);

    void setParameter(int32_t index, float value);
    float getParameter(int32_t index) const;

    // Audio thread.
    void process(float** inputs, float** outputs, int32_t frames);
    void processDouble(double** inputs, double** outputs, int32_t frames);

private:
    Effect(std::shared_ptr<Library> library, Host& host, AEffect* record);
    std::shared_ptr<Library> library_;
    Host& host_;
    AEffect* record_;
};

}  // namespace kvsthost
