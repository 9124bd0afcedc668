// A scriptable host callback that records every call a plug-in makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host_record.h"

namespace kvsthost {

// One call of the host callback, as the plug-in made it.
struct HostCall {
    const AEffect* effect = nullptr;  // record pointer the plug-in passed (may be null)
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float option = 0.0f;
    bool pointerNull = true;
    std::string text;  // opcode 37: the capability text; opcode 33: what the host wrote
    intptr_t answer = 0;
};

// The host side of one or more effects. The plug-in reaches it through the
// context-free function `callback()`, which routes each call:
//   1. a record pointer of a live Effect: to the Host that created it;
//   2. otherwise (null or unknown pointer) during VSTPluginMain or
//      Effect::dispatch on this thread: to the Host of that call;
//   3. otherwise: to `strayCalls()`, answered 0.
//
// Threads: every member may be called from any thread; answers and the call
// log are guarded by one mutex, so the callback may come from the audio
// thread while a test reads the log. Answers may be changed at any time, e.g.
// between creating and opening an effect. A Host must outlive its effects.
class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Opcode 1: the host's VST version (default 2400).
    void setVersion(intptr_t answer);
    // Opcode 33: written into the plug-in's 256-byte buffer, cut to 255
    // characters plus terminator (default "vsthost"); answer 1.
    void setProductString(const std::string& text);
    // Opcode 34: the host's vendor version (default 1000).
    void setVendorVersion(intptr_t answer);
    // Opcode 37: answer for a capability text (default: 0 for every text).
    // Not called for a null pointer, which answers 0.
    void setCanDo(std::function<intptr_t(const std::string&)> answer);
    // Any other opcode: a fixed answer instead of 0.
    void setAnswer(int32_t opcode, intptr_t answer);

    // Off: calls are answered but not logged (long renders).
    void setRecording(bool on);

    std::vector<HostCall> calls() const;               // in call order
    std::vector<HostCall> calls(int32_t opcode) const;  // only that opcode
    size_t callCount() const;
    void clearCalls();

    // The plain function pointer to pass to VSTPluginMain.
    static HostCallbackProc callback();

    // Calls that could not be routed to any Host (unknown record pointer
    // outside creation and dispatch). Process-wide.
    static std::vector<HostCall> strayCalls();
    static void clearStrayCalls();

    // Routing, used by Effect; tests need not call these.
    void attach(const AEffect* effect);  // after VSTPluginMain returned it
    void detach(const AEffect* effect);  // when the record goes away (close)

    // Makes `host` the target of calls with an unknown record on this thread
    // for the lifetime of the guard (creation, dispatch).
    class Scope {
    public:
        explicit Scope(Host* host);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Host* previous_;
    };

    // Answers and records one call; what callback() forwards to.
    intptr_t handle(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt);

private:
    mutable std::mutex mutex_;
    intptr_t version_ = 2400;
    std::string product_ = "vsthost";
    intptr_t vendorVersion_ = 1000;
    std::function<intptr_t(const std::string&)> canDo_;
    std::vector<std::pair<int32_t, intptr_t>> answers_;
    bool recording_ = true;
    std::vector<HostCall> calls_;
    std::vector<const AEffect*> attached_;
};

}  // namespace kvsthost
