// A wrapper of one test fixture descriptor and the fixture's call log, set up
// once per fuzzing process; the plug-in copy stays loaded so its coverage
// counters outlive every input.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

#include "fixture_log.h"
#include "fuzz_check.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

class FixtureWrapper {
public:
    FixtureWrapper(const char* fixture, long index, const char* name)
        : dir_(K_BRIDGEPLUG_PATH), log_(new FixtureLog()) {
        const std::string so = dir_.install(name, kbridgetest::wrapperConfig(fixture, index));
        std::string error;
        library_ = new std::shared_ptr<kvsthost::Library>(kvsthost::Library::load(so, error));
        K_FUZZ_CHECK(*library_ != nullptr, "cannot load %s: %s", so.c_str(), error.c_str());
        void* loaded = dlopen(fixture, RTLD_NOW | RTLD_LOCAL);
        K_FUZZ_CHECK(loaded != nullptr, "cannot load %s", fixture);
        auto attach = reinterpret_cast<FixtureAttachLogProc>(dlsym(loaded, "fixture_attach_log"));
        K_FUZZ_CHECK(attach != nullptr, "no fixture_attach_log");
        attach(log_);
    }
    std::shared_ptr<kvsthost::Library> library() const { return *library_; }
    FixtureLog& log() const { return *log_; }

private:
    kbridgetest::WrapperDir dir_;                   // removed at exit
    std::shared_ptr<kvsthost::Library>* library_;  // never released
    FixtureLog* log_;                               // the fixture writes here for good
};
