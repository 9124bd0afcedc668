// Reaches the call log of a test LADSPA library that the bridge loads inside
// the test process.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_log.h"

namespace kbridgetest {

// Loads the fixture itself and attaches a log owned here, so the log
// survives the bridge unloading the library. Keep the recorder alive longer
// than every wrapper that loads the fixture (declare it first).
class FixtureRecorder {
public:
    explicit FixtureRecorder(std::string path)
        : path_(std::move(path)), log_(std::make_unique<FixtureLog>()) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        attach(handle_, log_.get());
    }
    ~FixtureRecorder() {
        // A wrapper may still hold the library: it must stop writing here.
        if (void* held = dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            attach(held, nullptr);
            dlclose(held);
        }
        release();
    }
    FixtureRecorder(const FixtureRecorder&) = delete;
    FixtureRecorder& operator=(const FixtureRecorder&) = delete;

    // Whether the fixture loaded and exports fixture_attach_log.
    bool attached() const { return attached_; }
    const std::string& path() const { return path_; }

    // Drops the test's own reference: afterwards the library stays loaded
    // only while someone else (the bridge) holds it.
    void release() {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
    }
    // Whether anyone holds the library now.
    bool isLoaded() const {
        void* held = dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (held == nullptr)
            return false;
        dlclose(held);
        return true;
    }

    const FixtureLog& log() const { return *log_; }
    void clear() { log_->count = 0; log_->dropped = 0; }
    std::vector<FixtureCall> calls() const {
        return std::vector<FixtureCall>(log_->calls, log_->calls + log_->count);
    }
    std::vector<FixtureCall> calls(int kind) const {
        std::vector<FixtureCall> out;
        for (unsigned i = 0; i < log_->count; ++i)
            if (log_->calls[i].kind == kind)
                out.push_back(log_->calls[i]);
        return out;
    }
    // The call kinds in order, connects left out: the lifecycle alone.
    std::vector<int> lifecycle() const {
        std::vector<int> out;
        for (unsigned i = 0; i < log_->count; ++i)
            if (log_->calls[i].kind != kFixtureConnect)
                out.push_back(log_->calls[i].kind);
        return out;
    }

private:
    void attach(void* handle, FixtureLog* log) {
        if (handle == nullptr)
            return;
        auto proc = reinterpret_cast<FixtureAttachLogProc>(dlsym(handle, "fixture_attach_log"));
        if (proc != nullptr)
            proc(log);
        attached_ = proc != nullptr && log != nullptr;
    }

    std::string path_;
    std::unique_ptr<FixtureLog> log_;
    void* handle_ = nullptr;
    bool attached_ = false;
};

}  // namespace kbridgetest
