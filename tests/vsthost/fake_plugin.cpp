// A tiny VST 2.x plug-in that exercises the test host: it calls back during
// creation and open, writes texts and pin records of known shape, and logs
// the blocks it processes. Built from the host's own record layout.
#include <atomic>
#include <cstring>

#include "host_record.h"

using namespace kvsthost;

namespace {

struct FakeState {
    AEffect record;
    HostCallbackProc host;
    char product[256];
};

std::atomic<int> gLive{0};
std::atomic<int> gCreated{0};
int gBlockSizes[64];
std::atomic<int> gBlockCount{0};

FakeState* stateOf(AEffect* effect) { return static_cast<FakeState*>(effect->object); }

void copyText(void* ptr, const char* text) { std::memcpy(ptr, text, std::strlen(text) + 1); }

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
    FakeState* s = stateOf(effect);
    switch (opcode) {
    case eff::kOpen: {
        s->host(effect, master::kCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0.0f);
        s->host(effect, master::kCanDo, 0, 0, const_cast<char*>("offline"), 0.0f);
        std::memset(s->product, 0, sizeof s->product);
        s->host(effect, master::kGetProductString, 0, 0, s->product, 0.0f);
        s->host(effect, master::kGetVendorVersion, 0, 0, nullptr, 0.0f);
        return s->host(effect, master::kVersion, 0, 0, nullptr, 0.0f);
    }
    case eff::kClose:
        delete s;
        gLive.fetch_sub(1);
        return 0;
    case eff::kGetEffectName:
        copyText(ptr, "fake effect");
        return 1;
    case eff::kGetVendorString:
        std::memset(ptr, 'x', 40);  // unterminated on purpose
        return 0;
    case eff::kGetProductString:
        copyText(ptr, s->product);  // echoes what the host wrote on open
        return 0;
    case eff::kGetInputProperties:
    case eff::kGetOutputProperties: {
        auto* pin = static_cast<PinProperties*>(ptr);
        copyText(pin->label, opcode == eff::kGetInputProperties ? "in" : "out");
        pin->flags = index % 2 == 0 ? 3 : 1;
        if (index == 5) pin->rest[10] = 0;  // strays past the two members it may write
        return 1;
    }
    default:
        return 0;
    }
}

void process(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    int n = gBlockCount.fetch_add(1);
    if (n < 64) gBlockSizes[n] = frames;
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i] * 2.0f + static_cast<float>(c);
    }
    // Real plug-ins ask for the time info from the audio thread.
    stateOf(effect)->host(effect, 7, 0, 0, nullptr, 0.0f);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallbackProc host) {
    if (host(nullptr, master::kVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* s = new FakeState{};
    s->host = host;
    s->record.magic = kMagic;
    s->record.dispatcher = &dispatcher;
    s->record.numInputs = 2;
    s->record.numOutputs = 2;
    s->record.flags = kFlagCanReplacing;
    s->record.object = s;
    s->record.uniqueId = 0x46616B65;
    s->record.processReplacing = &process;
    gLive.fetch_add(1);
    gCreated.fetch_add(1);
    return &s->record;
}

__attribute__((visibility("default"))) int fake_live() { return gLive.load(); }
__attribute__((visibility("default"))) int fake_created() { return gCreated.load(); }
__attribute__((visibility("default"))) int fake_blocks(int* sizes, int max) {
    int n = gBlockCount.exchange(0);
    for (int i = 0; i < n && i < max && i < 64; ++i) sizes[i] = gBlockSizes[i];
    return n;
}
}
