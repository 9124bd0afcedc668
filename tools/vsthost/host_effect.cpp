/*
 * Drives one plug-in instance from creation to close. create calls the library's entry point and
 * registers the returned record with the Host; opcodes then go through dispatch, while parameter
 * and audio calls use the record's own function pointers. Text and pin requests fill a buffer with
 * a known pattern, dispatch, then compare to see which bytes changed. close or abandon clears
 * record_, after which dispatch, parameter and audio calls throw.
 */
#include "host_effect.h"

#include <stdexcept>
#include <vector>

namespace kvsthost {

// Scans the whole range instead of stopping at the first intact byte, so gaps count: if only bytes
// 0 and 4 of [0, 8) changed, the result is 5. Indices are absolute buffer positions because the
// pattern depends on them.
size_t lastChanged(const unsigned char* buffer, size_t begin, size_t end) {
    size_t written = begin;
    for (size_t i = begin; i < end; ++i) {
        if (buffer[i] != canaryByte(i)) written = i + 1;
    }
    return written;
}

void fillCanary(unsigned char* buffer, size_t size) {
    for (size_t i = 0; i < size; ++i) buffer[i] = canaryByte(i);
}

unsigned char canaryByte(size_t position) {
    // The odd factor makes neighbours differ: positions 0, 1 and 2 give 0xA5, 0xCA and 0xEF. A
    // written byte that happens to equal the canary at its position goes unnoticed.
    return static_cast<unsigned char>(0x80 | ((position * 37 + 0x25) & 0x7F));
}

std::unique_ptr<Effect> Effect::create(std::shared_ptr<Library> library, Host& host,
                                       std::string* why) {
    if (!library || library->entry() == nullptr) {
        if (why != nullptr) *why = "no plug-in library";
        return nullptr;
    }
    AEffect* record = nullptr;
    {
        // The plug-in may call back before it has a record to pass.
        Host::Scope scope(&host);
        record = library->entry()(Host::callback());
    }
    if (record == nullptr) {
        if (why != nullptr) *why = "VSTPluginMain returned null";
        return nullptr;
    }
    // From here on, callbacks that pass this record find the host without a Scope.
    host.attach(record);
    return std::unique_ptr<Effect>(new Effect(std::move(library), host, record));
}

Effect::Effect(std::shared_ptr<Library> library, Host& host, AEffect* record)
    : library_(std::move(library)), host_(host), record_(record) {}

Effect::~Effect() {
    // A null record means close() or abandon() already ran, so the close opcode is not sent twice.
    // library_ is released only after this body, which keeps the plug-in's code mapped during
    // close().
    if (record_ == nullptr || record_->dispatcher == nullptr) return;
    try {
        close();
    } catch (...) {
        // A destructor must not throw; close() only throws for a closed or
        // dispatcher-less record, both excluded above.
    }
}

intptr_t Effect::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (record_ == nullptr) throw std::logic_error("effect already closed");
    if (record_->dispatcher == nullptr) throw std::runtime_error("effect record has no dispatcher");
    Host::Scope scope(&host_);
    return record_->dispatcher(record_, opcode, index, value, ptr, opt);
}

intptr_t Effect::open() { return dispatch(eff::kOpen); }

void Effect::close() {
    // The pointer is kept for detach, which comes after the opcode so that callbacks made while
    // closing still route by record. If dispatch throws, the record stays set and attached.
    AEffect* record = record_;
    dispatch(eff::kClose);
    record_ = nullptr;
    host_.detach(record);
}

void Effect::abandon() {
    host_.detach(record_);
    record_ = nullptr;
}

intptr_t Effect::setSampleRate(float rate) { return dispatch(eff::kSetSampleRate, 0, 0, nullptr, rate); }

intptr_t Effect::setBlockSize(int32_t frames) { return dispatch(eff::kSetBlockSize, 0, frames); }

intptr_t Effect::mainsOn() { return dispatch(eff::kMainsChanged, 0, 1); }

intptr_t Effect::mainsOff() { return dispatch(eff::kMainsChanged, 0, 0); }

intptr_t Effect::startProcess() { return dispatch(eff::kStartProcess); }

intptr_t Effect::stopProcess() { return dispatch(eff::kStopProcess); }

intptr_t Effect::canDo(const std::string& text) {
    // The opcode takes a non-const pointer, so the plug-in gets a terminated copy that lives until
    // the call returns.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return dispatch(eff::kCanDo, 0, 0, copy.data());
}

TextResult Effect::text(int32_t opcode, int32_t index, size_t size) {
    std::vector<unsigned char> buffer(size);
    fillCanary(buffer.data(), size);
    TextResult out;
    out.result = dispatch(opcode, index, 0, buffer.data());
    // A plug-in writing "Gain" plus terminator gives written 5, length 4 and terminated true;
    // without the terminator, written is 4 and terminated false. If nothing is written, the text
    // is empty.
    out.written = lastChanged(buffer.data(), 0, size);
    size_t length = 0;
    while (length < out.written && buffer[length] != 0) ++length;
    out.terminated = length < out.written;
    out.text.assign(reinterpret_cast<const char*>(buffer.data()), length);
    return out;
}

PinResult Effect::pin(int32_t opcode, int32_t index) {
    PinResult out;
    unsigned char* buffer = out.bytes.data();
    fillCanary(buffer, out.bytes.size());
    out.result = dispatch(opcode, index, 0, buffer);

    constexpr size_t kLabel = offsetof(PinProperties, label);
    constexpr size_t kFlags = offsetof(PinProperties, flags);
    constexpr size_t kLabelSize = sizeof(PinProperties::label);
    out.labelWritten = lastChanged(buffer, kLabel, kLabelSize);
    size_t length = 0;
    while (length < kLabelSize && buffer[length] != 0) ++length;
    // The canary holds no zero byte, so an untouched label counts as unterminated and its text is
    // 64 canary bytes; labelWritten 0 tells this case apart.
    out.labelTerminated = length < kLabelSize;
    out.label.assign(reinterpret_cast<const char*>(buffer), length);
    std::memcpy(&out.flags, buffer + kFlags, sizeof out.flags);
    // Writing flags 0 is still detected, because zero bytes differ from the canary.
    out.flagsWritten = lastChanged(buffer, kFlags, kFlags + sizeof(int32_t)) > kFlags;
    out.restUntouched = lastChanged(buffer, kFlags + sizeof(int32_t), out.bytes.size()) ==
                        kFlags + sizeof(int32_t);
    return out;
}

void Effect::setParameter(int32_t index, float value) {
    if (record_ == nullptr) throw std::logic_error("effect already closed");
    if (record_->setParameter == nullptr) throw std::runtime_error("effect record has no setParameter");
    // No Scope is opened here, so a callback made meanwhile reaches this host through its record
    // pointer.
    record_->setParameter(record_, index, value);
}

float Effect::getParameter(int32_t index) const {
    if (record_ == nullptr) throw std::logic_error("effect already closed");
    if (record_->getParameter == nullptr) throw std::runtime_error("effect record has no getParameter");
    return record_->getParameter(record_, index);
}

void Effect::process(float** inputs, float** outputs, int32_t frames) {
    if (record_ == nullptr) throw std::logic_error("effect already closed");
    if (record_->processReplacing == nullptr) {
        throw std::runtime_error("effect record has no processReplacing");
    }
    record_->processReplacing(record_, inputs, outputs, frames);
}

void Effect::processDouble(double** inputs, double** outputs, int32_t frames) {
    if (record_ == nullptr) throw std::logic_error("effect already closed");
    // The function pointer decides, not the double-replacing flag in the record.
    if (record_->processDoubleReplacing == nullptr) {
        throw std::runtime_error("effect record has no processDoubleReplacing");
    }
    record_->processDoubleReplacing(record_, inputs, outputs, frames);
}

}  // namespace kvsthost
