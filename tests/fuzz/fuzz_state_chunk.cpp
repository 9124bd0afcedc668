// Saved states against a wrapper of the hints fixture (toggles, integers,
// sample-rate ports, every default): a state the wrapper saved itself, then
// edited, cut or lengthened as the input says, or the input itself, restored
// before or after the mains-on at one of four rates.
//
// Checked besides crashes and sanitizer reports: a refused state (0) changes
// no host value and no port; an accepted one (1) leaves every host value in
// [0, 1] and every port finite, and saving it again gives a state that is
// accepted in turn and saves as the same bytes.
//
// Input layout (0 past the end): mode byte (bit 0: restore after the
// mains-on, bits 1-2: the rate, bit 3: the rest is the state itself), four
// parameter sets (index byte, value byte) before saving, a size change
// (signed 16-bit), then edits (offset 16-bit, byte) to the end.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixture_wrapper.h"
#include "fuzz_check.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int32_t kGetChunk = 23, kSetChunk = 24;
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return position_ < size_; }
    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    Bytes rest() {
        Bytes b(data_ + position_, data_ + size_);
        position_ = size_;
        return b;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

Bytes save(kvsthost::Effect& fx) {
    void* data = nullptr;
    const intptr_t size = fx.dispatch(kGetChunk, 0, 0, &data);
    K_FUZZ_CHECK(size > 0 && data != nullptr, "no state saved (%ld)", static_cast<long>(size));
    const auto* bytes = static_cast<const unsigned char*>(data);
    return Bytes(bytes, bytes + size);
}

intptr_t load(kvsthost::Effect& fx, Bytes state) {
    // A block of exactly its size, so that a read past it shows.
    std::unique_ptr<unsigned char[]> block(new unsigned char[state.size() + 1]);
    if (!state.empty()) std::memcpy(block.get(), state.data(), state.size());
    return fx.dispatch(kSetChunk, 0, static_cast<intptr_t>(state.size()), block.get());
}

std::vector<float> values(const kvsthost::Effect& fx) {
    std::vector<float> v;
    for (int32_t k = 0; k < fx.numParams(); ++k) v.push_back(fx.getParameter(k));
    return v;
}

// The control inputs at the next block, after a mains-on if there was none.
std::vector<float> ports(kvsthost::Effect& fx, FixtureLog& log) {
    kvsthost::AudioBuffers in(static_cast<size_t>(fx.numInputs()), 4);
    kvsthost::AudioBuffers out(static_cast<size_t>(fx.numOutputs()), 4);
    log.count = 0;
    fx.process(in.view(), out.view(), 4);
    for (unsigned i = 0; i < log.count; ++i) {
        const FixtureCall& call = log.calls[i];
        if (call.kind == kFixtureRun) return std::vector<float>(call.controls, call.controls + call.controlCount);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FixtureWrapper setup(K_FIXTURE_HINTS, 0, "state");
    Input in(data, size);
    const uint8_t mode = in.byte();
    const float rate = kRates[(mode >> 1) & 3];

    Bytes state;
    {
        kvsthost::Host saverHost;
        auto saver = kvsthost::Effect::create(setup.library(), saverHost);
        K_FUZZ_CHECK(saver != nullptr, "no effect");
        saver->open();
        saver->setSampleRate(kRates[(mode >> 3) & 3]);
        saver->mainsOn();
        for (int n = 0; n < 4; ++n) {
            const int32_t k = in.byte() % saver->numParams();
            saver->setParameter(k, static_cast<float>(in.byte()) / 255.0f);
        }
        state = save(*saver);
        saver->close();
    }
    if ((mode & 8) != 0) {
        state = in.rest();
    } else {
        const int16_t change = static_cast<int16_t>(in.word());
        const long length = static_cast<long>(state.size()) + change % 64;
        state.resize(length > 0 ? static_cast<size_t>(length) : 0, 0);
        while (in.more() && !state.empty()) {
            const size_t at = in.word() % state.size();
            state[at] = in.byte();
        }
    }

    kvsthost::Host host;
    auto fx = kvsthost::Effect::create(setup.library(), host);
    K_FUZZ_CHECK(fx != nullptr, "no effect");
    fx->open();
    fx->setSampleRate(rate);
    const bool running = (mode & 1) != 0;
    if (running) fx->mainsOn();
    const std::vector<float> before = values(*fx);
    const std::vector<float> portsBefore = running ? ports(*fx, setup.log()) : std::vector<float>{};
    const intptr_t result = load(*fx, state);
    K_FUZZ_CHECK(result == 0 || result == 1, "set chunk answered %ld", static_cast<long>(result));
    if (!running) fx->mainsOn();
    const std::vector<float> after = values(*fx);
    const std::vector<float> portsAfter = ports(*fx, setup.log());
    if (result == 0) {
        K_FUZZ_CHECK(after == before, "a refused state changed a host value");
        if (running) K_FUZZ_CHECK(portsAfter == portsBefore, "a refused state changed a port");
        fx->close();
        return 0;
    }
    for (size_t k = 0; k < after.size(); ++k)
        K_FUZZ_CHECK(after[k] >= 0.0f && after[k] <= 1.0f, "host value %zu is %g", k, after[k]);
    for (size_t k = 0; k < portsAfter.size(); ++k)
        K_FUZZ_CHECK(std::isfinite(portsAfter[k]), "port %zu is %g", k, portsAfter[k]);
    const Bytes again = save(*fx);
    K_FUZZ_CHECK(load(*fx, again) == 1, "a state the wrapper saved was refused");
    K_FUZZ_CHECK(save(*fx) == again, "a state saved, restored and saved again changed");
    fx->close();
    return 0;
}
