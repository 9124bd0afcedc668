// Host calls with any numbers, against a wrapper of the odd-ranges fixture
// (NaN, infinite, equal, reversed and overflowing bounds): set and get
// parameter with any float and any index, dispatcher requests with odd
// arguments, blocks of 0 to 8192 frames, mains switches and sample rates.
//
// Checked besides crashes and sanitizer reports: every control value the
// LADSPA plug-in finds at run is finite, whatever the host sent; display
// texts stay within 32 bytes, end in a terminator and never spell a NaN or
// an infinity; getParameter is finite unless the host itself set a NaN or
// an infinity.
//
// Input layout, read front to back (0 past the end): one operation byte and
// its arguments after another.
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

constexpr int32_t kMaxFrames = 8192;
constexpr int kMaxOperations = 64;
constexpr size_t kTextBuffer = 512;
constexpr size_t kDisplayBound = 32;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return position_ < size_; }
    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t raw32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Mostly near the parameter count, sometimes any 32-bit number.
    int32_t index() {
        const uint8_t b = byte();
        return b < 240 ? static_cast<int32_t>(b % 16) - 2 : static_cast<int32_t>(raw32());
    }
    // Any float: the edges that break arithmetic, or any bit pattern.
    float number() {
        static const float kSpecial[] = {
            0.0f, 1.0f, 0.5f, -0.0f, NAN, -NAN, INFINITY, -INFINITY,
            3.4028235e38f, -3.4028235e38f, 1.4e-45f, -1.0f, 2.0f, 1.0000001f, 0.99999994f,
            48000.0f, 4294967296.0f, 1e30f,
        };
        constexpr size_t kCount = sizeof kSpecial / sizeof kSpecial[0];
        const uint8_t b = byte();
        if (b < kCount) return kSpecial[b];
        if (b < 128) return static_cast<float>(b - kCount) / 100.0f;
        const uint32_t bits = raw32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

class Session {
public:
    Session(kvsthost::Effect& effect, FixtureLog& log, Input& in)
        : fx_(effect), log_(log), in_(in), params_(effect.numParams()) {
        inputs_.assign(static_cast<size_t>(fx_.numInputs()), std::vector<float>(kMaxFrames));
        outputs_.assign(static_cast<size_t>(fx_.numOutputs()), std::vector<float>(kMaxFrames));
    }

    // False when the session ended with a close.
    bool run() {
        for (int n = 0; n < kMaxOperations && in_.more(); ++n) {
            switch (in_.byte() % 8) {
            case 0: case 1: setParameter(); break;
            case 2: getParameter(); break;
            case 3: display(); break;
            case 4: process(); break;
            case 5: fx_.dispatch(12, 0, in_.byte() & 1); break;                  // mains
            case 6: fx_.dispatch(10, 0, 0, nullptr, in_.number()); break;        // sample rate
            case 7:
                if (!dispatch()) return false;
                break;
            }
        }
        return true;
    }

private:
    void setParameter() {
        const int32_t index = in_.index();
        const float value = in_.number();
        fx_.setParameter(index, value);
        if (index >= 0 && index < params_ && !std::isfinite(value)) hostSetNonFinite_ = true;
    }

    void getParameter() {
        const int32_t index = in_.index();
        const float value = fx_.getParameter(index);
        if (!hostSetNonFinite_)
            K_FUZZ_CHECK(std::isfinite(value), "parameter %d reads %g", index, value);
    }

    void display() {
        const int32_t index = in_.index();
        const kvsthost::TextResult r = fx_.text(kvsthost::eff::kGetParamDisplay, index);
        K_FUZZ_CHECK(r.written <= kDisplayBound, "display %d wrote %zu bytes", index, r.written);
        if (r.written > 0) K_FUZZ_CHECK(r.terminated, "display %d unterminated", index);
        for (const char* word : {"nan", "NaN", "inf"})
            K_FUZZ_CHECK(r.text.find(word) == std::string::npos, "display %d shows '%s'", index,
                         r.text.c_str());
    }

    // Opcodes -5 to 80 with odd arguments; close ends the session.
    bool dispatch() {
        const int32_t opcode = static_cast<int32_t>(in_.byte() % 86) - 5;
        const int32_t index = in_.index();
        const intptr_t value = static_cast<intptr_t>(static_cast<int32_t>(in_.raw32()));
        const float option = in_.number();
        if (opcode == 1) {
            fx_.close();
            return false;
        }
        // Texts the plug-in reads are terminated; buffers it writes are large.
        unsigned char buffer[kTextBuffer];
        std::memset(buffer, 0, sizeof buffer);
        fx_.dispatch(opcode, index, value, in_.byte() % 8 == 0 ? nullptr : buffer, option);
        return true;
    }

    void process() {
        const int32_t frames =
            static_cast<int32_t>((in_.byte() | static_cast<uint32_t>(in_.byte()) << 8) %
                                 (kMaxFrames + 1));
        const float level = in_.number();
        std::vector<float*> in, out;
        for (auto& channel : inputs_) {
            // Plain signal unless the level is odd: the plug-in's arithmetic
            // is its own affair, the control values are the bridge's.
            std::fill(channel.begin(), channel.begin() + frames, level);
            in.push_back(channel.data());
        }
        for (auto& channel : outputs_) out.push_back(channel.data());
        log_.count = 0;
        fx_.process(in.empty() ? nullptr : in.data(), out.empty() ? nullptr : out.data(), frames);
        for (unsigned i = 0; i < log_.count; ++i) {
            const FixtureCall& call = log_.calls[i];
            if (call.kind != kFixtureRun) continue;
            K_FUZZ_CHECK(call.unconnected == 0, "%u ports unconnected at run", call.unconnected);
            for (unsigned k = 0; k < call.controlCount; ++k)
                K_FUZZ_CHECK(std::isfinite(call.controls[k]), "control %u receives %g", k,
                             call.controls[k]);
        }
    }

    kvsthost::Effect& fx_;
    FixtureLog& log_;
    Input& in_;
    const int32_t params_;
    bool hostSetNonFinite_ = false;
    std::vector<std::vector<float>> inputs_, outputs_;
};

FixtureWrapper* gSetup = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static FixtureWrapper setup(K_FIXTURE_ODD, 0, "calls");
    gSetup = &setup;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FixtureWrapper& setup = *gSetup;
    Input in(data, size);
    kvsthost::Host host;
    host.setRecording(false);
    std::unique_ptr<kvsthost::Effect> effect = kvsthost::Effect::create(setup.library(), host);
    K_FUZZ_CHECK(effect != nullptr, "the wrapper refused to start");
    K_FUZZ_CHECK(effect->numParams() == 11, "%d parameters", effect->numParams());
    effect->open();
    effect->setSampleRate(48000.0f);
    effect->mainsOn();
    Session session(*effect, setup.log(), in);
    if (session.run()) effect->close();
    setup.log().count = 0;
    return 0;
}
