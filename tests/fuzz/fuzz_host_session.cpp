// A scripted host session against a copy of bridgeplug: the input picks the
// LADSPA plug-in that the copy's .cfg names and the host's answers, then
// drives the effect with any sequence of dispatcher requests, parameter
// calls, audio blocks, mains switches and sample rates, and closes it.
//
// The host keeps VST's contract in two ways only: nothing after close, and
// the audio callback never runs beside the dispatcher (one thread here).
// Everything else it may get wrong: any opcode from -5 to 80, indices out of
// range, null pointers, NaN and infinite numbers, negative frame counts.
//
// Checked besides crashes and sanitizer reports: text requests write within
// the bounds that real hosts' buffers have (32 bytes for opcodes 6, 7, 8 and
// 45; 64 for 47, 48 and the pin label; 24 for 5 and 29; the 152-byte record
// for 56) and end in a terminator; requests that write nothing leave the buffer alone; audio
// lands only inside the block, and nowhere when a channel pointer is null;
// with plain signals and plain values, the outputs stay finite.
//
// Input layout, read front to back (0 past the end): plug-in, host answers,
// then one operation byte and its arguments after another.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

using kvsthost::fillCanary;
using kvsthost::lastChanged;

constexpr size_t kMaxFrames = 128;
constexpr size_t kTextBuffer = 512;
constexpr size_t kPinBuffer = 256;
constexpr size_t kPinLabel = 64;
constexpr int kMaxOperations = 400;
// What the host leaves in its output buffers: finite, and no value a plug-in
// that ran would write by chance.
constexpr float kOutputFill = -0.123f;

struct Choice {
    const char* library;
    long index;
};

// Fixtures first: they exist in every build. Every plug-in here writes
// finite outputs for plain inputs and values: the fixtures' run writes
// 2 * input + j, amp writes gain * input.
const Choice kChoices[] = {
    {K_FIXTURE_HINTS, 0},         // every hint and default
    {K_FIXTURE_HINTS, 1},         // mixed ports
    {K_FIXTURE_HINTS, 2},         // no ports
    {K_FIXTURE_HINTS, 3},         // a port count no table holds
    {K_FIXTURE_HINTS, 4},         // fixed defaults on sample-rate ports
    {K_FIXTURE_HINTS, 5},         // defaults a LADSPA host settles itself
    {K_FIXTURE_HINTS, 6},         // no such descriptor
    {K_FIXTURE_HINTS, -1},
    {K_FIXTURE_RECORDING, 0},
    {K_FIXTURE_LARGE, 0},         // 1005 parameters, 16 in, 20 out
    {K_FIXTURE_NULL_TEXTS, 0},
    {K_FIXTURE_NULL_INSTANCE, 0},
    {K_FIXTURE_NO_ACTIVATE, 0},
    {K_FIXTURE_NO_ENTRY, 0},
    {"", 0},
    {"/nonexistent/library.so", 0},
    {K_FIXTURE_CARELESS, 0},         // long texts, absurd ranges
    {K_FUZZ_AMP, 0},              // amp_mono
    {K_FUZZ_AMP, 1},              // amp_stereo
};
constexpr size_t kChoiceCount = sizeof kChoices / sizeof kChoices[0];

// Reads the input front to back; past its end every read gives 0.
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
    uint64_t raw64() { return raw32() | static_cast<uint64_t>(raw32()) << 32; }

    // Small numbers mostly, then the edges of the ranges a plug-in keeps.
    int32_t integer() {
        const uint8_t b = byte();
        if (b < 200) return static_cast<int32_t>(b) - 10;
        switch (b) {
        case 200: return std::numeric_limits<int32_t>::min();
        case 201: return std::numeric_limits<int32_t>::max();
        case 202: return 255;
        case 203: return 256;
        case 204: return 511;
        case 205: return 512;
        case 206: return 1004;
        case 207: return 1005;
        case 208: return 1 << 24;
        case 209: return -256;
        default: return static_cast<int32_t>(raw32());
        }
    }
    intptr_t wide() {
        const uint8_t b = byte();
        if (b < 200) return static_cast<intptr_t>(b) - 10;
        switch (b) {
        case 200: return std::numeric_limits<intptr_t>::min();
        case 201: return std::numeric_limits<intptr_t>::max();
        case 202: return intptr_t{1} << 32;     // low 32 bits 0
        case 203: return (intptr_t{1} << 32) + 3;
        case 204: return -(intptr_t{1} << 32);
        default: return static_cast<intptr_t>(raw64());
        }
    }
    // 0 to 1 in steps of 0.01 mostly, then the numbers that break arithmetic.
    float number() {
        const uint8_t b = byte();
        if (b <= 100) return static_cast<float>(b) / 100.0f;
        static const float kSpecial[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            -0.0f,
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::min(),
            -1.0f,
            1.0000001f,
            2.0f,
            -1e-30f,
            1e30f,
            44100.0f,
            48000.0f,
            96000.5f,
            -44100.0f,
            4294967296.0f,
            2147483648.0f,
            0.99999994f,
            0.5f,
        };
        constexpr size_t kSpecialCount = sizeof kSpecial / sizeof kSpecial[0];
        const size_t i = static_cast<size_t>(b - 101);
        if (i < kSpecialCount) return kSpecial[i];
        const uint32_t bits = raw32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string text(size_t maxLength) {
        const size_t length = byte() % (maxLength + 1);
        std::string out;
        for (size_t i = 0; i < length && more(); ++i) out += static_cast<char>(byte());
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How many bytes of a text buffer each opcode may write; 0 for none.
constexpr int32_t kParameterProperties = 56;

size_t textBound(int32_t opcode) {
    switch (opcode) {
    case 6: case 7: case 8: case 45: return 32;
    case 47: case 48: return 64;
    case 5: case 29: return 24;
    case 23: return sizeof(void*);  // the address of the saved state
    case kParameterProperties: return 152;  // the record
    default: return 0;
    }
}

// The wrapper, the libraries it may load and the plug-in code, set up once
// per process. The plug-in copy stays loaded for good: its coverage counters
// must outlive every input.
class Setup {
public:
    Setup() : dir_(K_BRIDGEPLUG_PATH) {
        so_ = dir_.install("session", kbridgetest::wrapperConfig(kChoices[0].library, 0));
        std::string error;
        library_ = new std::shared_ptr<kvsthost::Library>(kvsthost::Library::load(so_, error));
        K_FUZZ_CHECK(*library_ != nullptr, "cannot load %s: %s", so_.c_str(), error.c_str());
        // Held open here so that every session's load and unload is only a
        // reference count, as with a second instance in a real host.
        for (size_t i = 0; i < kChoiceCount; ++i) {
            available_[i] = kChoices[i].library[0] == '\0' ||
                            std::strncmp(kChoices[i].library, "/nonexistent/", 13) == 0 ||
                            dlopen(kChoices[i].library, RTLD_NOW | RTLD_LOCAL) != nullptr;
        }
    }

    std::shared_ptr<kvsthost::Library> library() const { return *library_; }

    // The .cfg that the next creation reads; false when that library is not
    // installed on this machine.
    bool select(size_t choice) {
        if (!available_[choice]) return false;
        if (choice != selected_) {
            kbridgetest::writeFile(kbridgetest::WrapperDir::configPathOf(so_),
                                   kbridgetest::wrapperConfig(kChoices[choice].library,
                                                              kChoices[choice].index));
            selected_ = choice;
        }
        return true;
    }

private:
    kbridgetest::WrapperDir dir_;  // removed at exit
    std::string so_;
    std::shared_ptr<kvsthost::Library>* library_;  // never released
    bool available_[kChoiceCount] = {};
    size_t selected_ = 0;
};

class Session {
public:
    Session(kvsthost::Effect& effect, Input& in) : fx_(effect), in_(in) {
        const int32_t inputs = fx_.numInputs();
        const int32_t outputs = fx_.numOutputs();
        K_FUZZ_CHECK(inputs >= 0 && inputs <= 1024 && outputs >= 0 && outputs <= 1024,
                     "%d inputs, %d outputs", inputs, outputs);
        K_FUZZ_CHECK(fx_.numParams() >= 0, "%d parameters", fx_.numParams());
        inputs_.assign(static_cast<size_t>(inputs), std::vector<float>(kMaxFrames));
        outputs_.assign(static_cast<size_t>(outputs), std::vector<float>(kMaxFrames));
    }

    // Runs the operations; false when the session ended with a close.
    bool run() {
        for (int n = 0; n < kMaxOperations && in_.more(); ++n) {
            switch (in_.byte() % 9) {
            case 0: case 1:
                if (!dispatch()) return false;
                break;
            case 2: setParameter(); break;
            case 3: fx_.getParameter(in_.integer()); break;
            case 4: case 5: process(); break;
            case 6: fx_.dispatch(12, 0, in_.byte() & 1 ? in_.wide() : 0); break;  // mains
            case 7: fx_.dispatch(10, 0, 0, nullptr, in_.number()); break;        // sample rate
            case 8: burst(); break;
            }
        }
        return true;
    }

private:
    // False after a close.
    bool dispatch() {
        const int32_t opcode = static_cast<int32_t>(in_.byte() % 86) - 5;
        const int32_t index = in_.integer();
        const intptr_t value = in_.wide();
        const float option = in_.number();
        const bool null = in_.byte() % 8 == 0;
        if (opcode == 1) {
            fx_.close();
            return false;
        }
        if (null) {
            fx_.dispatch(opcode, index, value, nullptr, option);
            return true;
        }
        if (opcode == 4 || opcode == 51) {
            sendText(opcode, index, value, option);
        } else if (opcode == 33 || opcode == 34) {
            askPin(opcode, index, value, option);
        } else {
            askText(opcode, index, value, option);
        }
        return true;
    }

    void sendText(int32_t opcode, int32_t index, intptr_t value, float option) {
        static const char* const kWords[] = {"bypass", "receiveVstTimeInfo", "offline",
                                             "midiProgramNames", "Bypass", "bypass "};
        const uint8_t pick = in_.byte();
        std::string text = pick < 6 ? kWords[pick] : in_.text(pick >= 250 ? 255 : 48);
        std::vector<char> sent(text.begin(), text.end());
        sent.push_back('\0');
        const std::vector<char> before = sent;
        fx_.dispatch(opcode, index, value, sent.data(), option);
        K_FUZZ_CHECK(sent == before, "opcode %d wrote into the host's text", opcode);
    }

    void askText(int32_t opcode, int32_t index, intptr_t value, float option) {
        unsigned char buffer[kTextBuffer];
        fillCanary(buffer, sizeof buffer);
        const intptr_t result = fx_.dispatch(opcode, index, value, buffer, option);
        const size_t written = lastChanged(buffer, 0, sizeof buffer);
        const size_t bound = textBound(opcode);
        K_FUZZ_CHECK(written <= bound, "opcode %d index %d wrote %zu bytes, bound %zu", opcode,
                     index, written, bound);
        if (opcode == kParameterProperties) {
            // Nothing for an index out of range; else a record whose two
            // texts end within their fields.
            K_FUZZ_CHECK(written == 0 || (std::memchr(buffer + 12, 0, 64) != nullptr &&
                                          std::memchr(buffer + 96, 0, 8) != nullptr),
                         "opcode 56 index %d left a label unterminated", index);
            K_FUZZ_CHECK((written == 0) == (result == 0), "opcode 56 index %d answered %ld", index,
                         static_cast<long>(result));
        } else if (bound > 0 && opcode != 23) {
            K_FUZZ_CHECK(std::memchr(buffer, 0, written) != nullptr,
                         "opcode %d index %d left its text unterminated", opcode, index);
        }
        if (opcode < 0 || opcode > 72) K_FUZZ_CHECK(result == 0, "opcode %d answered", opcode);
    }

    void askPin(int32_t opcode, int32_t index, intptr_t value, float option) {
        alignas(16) unsigned char buffer[kPinBuffer];
        fillCanary(buffer, sizeof buffer);
        fx_.dispatch(opcode, index, value, buffer, option);
        K_FUZZ_CHECK(std::memchr(buffer, 0, kPinLabel) != nullptr,
                     "pin %d of opcode %d: label unterminated", index, opcode);
        K_FUZZ_CHECK(lastChanged(buffer, kPinLabel + 4, sizeof buffer) == kPinLabel + 4,
                     "pin %d of opcode %d: wrote past the flags", index, opcode);
    }

    void setParameter() {
        const int32_t index = in_.integer();
        const float value = in_.number();
        const bool inList = index >= 0 && index < fx_.numParams();
        const float before = inList ? fx_.getParameter(index) : 0.0f;
        fx_.setParameter(index, value);
        if (inList) {
            // Held to [0, 1] (-0 may read as 0); a NaN leaves the value as it was.
            const float held = value != value ? before : value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
            const float back = fx_.getParameter(index);
            K_FUZZ_CHECK(back == held, "parameter %d: set %g, got %g", index, value, back);
            K_FUZZ_CHECK(back >= 0.0f && back <= 1.0f, "parameter %d reads %g", index, back);
        }
    }

    // Automation or a preset recall between two blocks: many sets, one index
    // or every index in turn.
    void burst() {
        const int32_t first = in_.integer();
        const float value = in_.number();
        const uint8_t shape = in_.byte();
        const int count = 64 * (shape & 31);
        const int32_t params = fx_.numParams();
        for (int i = 0; i < count; ++i) {
            const int32_t index = (shape & 32) != 0 && params > 0 ? i % params : first;
            fx_.setParameter(index, (shape & 64) != 0 ? value + static_cast<float>(i) * 1e-4f : value);
        }
        // The stepped values stay below value + 0.21.
        if (count > 0 && !(value >= 0.0f && value <= 0.75f)) plainValues_ = false;
    }

    // The block sits at the end of each channel, so a write past it is out
    // of bounds for the address sanitizer; the samples before it must keep
    // the host's fill.
    void process() {
        const int32_t frames = static_cast<int32_t>(in_.byte() % (kMaxFrames + 11)) - 10;
        const uint8_t mode = in_.byte();
        const float level = static_cast<float>(static_cast<int>(in_.byte()) - 128) / 128.0f;
        const size_t offset = kMaxFrames - static_cast<size_t>(frames > 0 ? frames : 0);
        std::vector<float*> in, out;
        for (auto& channel : inputs_) {
            for (size_t i = 0; i < kMaxFrames; ++i)
                channel[i] = level * static_cast<float>((i % 7) + 1) / 7.0f;
            in.push_back(channel.data() + offset);
        }
        for (auto& channel : outputs_) {
            std::fill(channel.begin(), channel.end(), kOutputFill);
            out.push_back(channel.data() + offset);
        }
        const bool inPlace = (mode & 3) == 1 && inputs_.size() >= outputs_.size();
        if (inPlace) {
            for (size_t k = 0; k < out.size(); ++k) out[k] = in[k];
        }
        // A host that leaves one channel out: the block must not run.
        const uint8_t missing = (mode & 24) != 0 ? in_.byte() : 0;
        bool channelMissing = false;
        if ((mode & 8) != 0 && !in.empty()) {
            in[missing % in.size()] = nullptr;
            channelMissing = true;
        }
        if ((mode & 16) != 0 && !out.empty()) {
            out[missing % out.size()] = nullptr;
            channelMissing = true;
        }
        float** inPointers = (mode & 3) == 2 ? nullptr : in.empty() ? nullptr : in.data();
        float** outPointers = (mode & 3) == 3 ? nullptr : out.empty() ? nullptr : out.data();
        if (mode & 4) {
            // Not announced by the record; must leave everything alone.
            fx_.processDouble(nullptr, nullptr, frames);
        } else {
            fx_.process(inPointers, outPointers, frames);
        }
        if (inPlace) return;
        const bool runs = (mode & 4) == 0 && frames > 0 && outPointers != nullptr &&
                          (inPointers != nullptr || inputs_.empty()) && !channelMissing;

        for (size_t k = 0; k < outputs_.size(); ++k) {
            const std::vector<float>& channel = outputs_[k];
            for (size_t i = 0; i < offset; ++i) {
                K_FUZZ_CHECK(sameBits(channel[i], kOutputFill),
                             "output %zu: sample %zu before a block of %d written", k, i, frames);
            }
            if (!runs) {
                for (size_t i = offset; i < kMaxFrames; ++i) {
                    K_FUZZ_CHECK(sameBits(channel[i], kOutputFill),
                                 "output %zu: sample %zu written without a block", k, i);
                }
            } else if (plainValues_) {
                for (size_t i = offset; i < kMaxFrames; ++i) {
                    K_FUZZ_CHECK(std::isfinite(channel[i]), "output %zu: sample %zu is %g", k, i,
                                 channel[i]);
                }
            }
        }
    }

    kvsthost::Effect& fx_;
    Input& in_;
    bool plainValues_ = true;  // every value the host set lay in [0, 1]
    std::vector<std::vector<float>> inputs_, outputs_;
};

intptr_t hostVersion(uint8_t pick) {
    switch (pick % 8) {
    case 0: return 0;  // the plug-in must refuse to start
    case 1: return 1;
    case 2: return -1;
    case 3: return intptr_t{1} << 32;
    default: return 2400;
    }
}

const char* productString(uint8_t pick) {
    static const std::string kLong(300, 'x');
    switch (pick % 8) {
    case 0: return "REAPER";
    case 1: return "Carla";
    case 2: return "";
    case 3: return kLong.c_str();
    case 4: return "REAPER ";
    default: return "vsthost";
    }
}

Setup* gSetup = nullptr;

}  // namespace

// Before the fuzzing starts, so that libFuzzer counts the plug-in's coverage
// from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Setup setup;
    gSetup = &setup;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& setup = *gSetup;
    Input in(data, size);
    const size_t choice = in.byte() % kChoiceCount;
    if (!setup.select(choice)) return -1;  // not installed here: not worth keeping

    kvsthost::Host host;
    host.setRecording(false);
    const uint8_t answers = in.byte();
    const intptr_t version = hostVersion(answers);
    host.setVersion(version);
    host.setProductString(productString(answers >> 3));
    const intptr_t canDo = static_cast<intptr_t>(answers >> 6) - 1;  // -1, 0, 1, 2
    host.setCanDo([canDo](const std::string&) { return canDo; });

    std::unique_ptr<kvsthost::Effect> effect = kvsthost::Effect::create(setup.library(), host);
    K_FUZZ_CHECK((effect == nullptr) == (version == 0), "host version %ld: effect %p",
                 static_cast<long>(version), static_cast<void*>(effect.get()));
    if (effect == nullptr) return 0;
    K_FUZZ_CHECK(effect->magic() == kvsthost::kMagic, "magic %08x", effect->magic());

    Session session(*effect, in);
    if (session.run()) effect->close();
    return 0;
}
