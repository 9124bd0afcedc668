/*
 * Gives plug-ins a single C callback and routes each call to the Host that answers for the effect.
 * routeCall() looks the effect up in a process-wide registry, falls back on the host that a Scope
 * set for the calling thread, and otherwise stores the call as stray and answers 0. The Scope
 * serves calls made before attach() has registered the effect. Host::handle() then forms the
 * answer and records the call. One mutex guards the registry, another in each Host guards its
 * settings and records.
 */
#include "host_callback.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace kvsthost {
namespace {

// The callback has no context argument, so the record pointer is the key.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const AEffect*, Host*> hosts;
    std::vector<HostCall> stray;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: effects may outlive statics
    return *instance;
}

// One per thread, so a Scope on one thread does not catch calls that arrive on another.
thread_local Host* tScopeHost = nullptr;

// A plug-in passes terminated capability texts; a bound keeps a faulty one
// from sending the host across unrelated memory.
constexpr size_t kMaxQueryText = 4096;

intptr_t routeCall(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                   float opt) {
    Host* host = nullptr;
    if (effect != nullptr) {
        Registry& r = registry();
        // Held for the lookup only, so that handle() may lead to attach() or detach() without a
        // deadlock. Nothing keeps the Host alive after that: it must outlive the calls of its
        // effects.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.hosts.find(effect);
        if (it != r.hosts.end()) host = it->second;
    }
    if (host == nullptr) host = tScopeHost;
    if (host != nullptr) return host->handle(effect, opcode, index, value, ptr, opt);

    HostCall call;
    call.effect = effect;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.option = opt;
    call.pointerNull = ptr == nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stray.push_back(call);
    return 0;
}

}  // namespace

Host::Host() = default;

Host::~Host() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Searches by value because one Host may serve several effects. Calls from an effect removed
    // here go to the thread's Scope host or become stray.
    for (auto it = r.hosts.begin(); it != r.hosts.end();) {
        if (it->second == this) {
            it = r.hosts.erase(it);
        } else {
            ++it;
        }
    }
}

void Host::setVersion(intptr_t answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = answer;
}

void Host::setProductString(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    product_ = text;
}

void Host::setVendorVersion(intptr_t answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    vendorVersion_ = answer;
}

void Host::setCanDo(std::function<intptr_t(const std::string&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    canDo_ = std::move(answer);
}

void Host::setAnswer(int32_t opcode, intptr_t answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps one entry per opcode, the latest answer winning. handle() consults this list only for
    // opcodes without a case of their own, so an answer stored here for kVersion is not used.
    for (auto& entry : answers_) {
        if (entry.first == opcode) {
            entry.second = answer;
            return;
        }
    }
    answers_.emplace_back(opcode, answer);
}

void Host::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

std::vector<HostCall> Host::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<HostCall> Host::calls(int32_t opcode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostCall> out;
    for (const HostCall& call : calls_) {
        if (call.opcode == opcode) out.push_back(call);
    }
    return out;
}

size_t Host::callCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void Host::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

HostCallbackProc Host::callback() { return &routeCall; }

std::vector<HostCall> Host::strayCalls() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.stray;
}

void Host::clearStrayCalls() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stray.clear();
}

void Host::attach(const AEffect* effect) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Attaching an effect that is already registered moves it to this Host.
    r.hosts[effect] = this;
}

void Host::detach(const AEffect* effect) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.hosts.find(effect);
    // Another Host may have attached the effect since; its entry must stay.
    if (it != r.hosts.end() && it->second == this) r.hosts.erase(it);
}

// Scopes nest by restoring the host they found, so they have to end in reverse order and on the
// thread that made them.
Host::Scope::Scope(Host* host) : previous_(tScopeHost) { tScopeHost = host; }

Host::Scope::~Scope() { tScopeHost = previous_; }

intptr_t Host::handle(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt) {
    HostCall call;
    call.effect = effect;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.option = opt;
    call.pointerNull = ptr == nullptr;

    std::function<intptr_t(const std::string&)> canDo;
    intptr_t answer = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (opcode) {
        case master::kVersion:
            answer = version_;
            break;
        case master::kGetProductString:
            if (ptr != nullptr) {
                // The plug-in's buffer holds 256 bytes.
                size_t n = std::min<size_t>(product_.size(), 255);
                // One byte is left for the terminator: a product text of 300 characters is cut to
                // 255, with the zero at index 255. The record keeps the cut text, as the plug-in
                // received it.
                std::memcpy(ptr, product_.data(), n);
                static_cast<char*>(ptr)[n] = '\0';
                call.text = product_.substr(0, n);
                answer = 1;
            }
            break;
        case master::kGetVendorVersion:
            answer = vendorVersion_;
            break;
        case master::kCanDo:
            if (ptr != nullptr) {
                const char* text = static_cast<const char*>(ptr);
                call.text.assign(text, strnlen(text, kMaxQueryText));
                canDo = canDo_;
            }
            break;
        default:
            // An opcode without an entry keeps the answer 0.
            for (const auto& entry : answers_) {
                if (entry.first == opcode) answer = entry.second;
            }
            break;
        }
    }
    // Outside the lock, so that the answer function may use the Host.
    if (canDo) answer = canDo(call.text);
    call.answer = answer;

    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded only once the answer is known, so calls that the answer function itself causes on
    // this Host stand before this one in the list.
    if (recording_) calls_.push_back(std::move(call));
    return answer;
}

}  // namespace kvsthost
