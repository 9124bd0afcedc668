// Wrappers for tests: a copy of bridgeplug with its .cfg in a temporary
// directory, loaded through the kvsthost test host.
//
//   kbridgetest::WrapperDir dir;                      // removed at the end
//   std::string so = dir.install("delay", kbridgetest::wrapperConfig(lib, 0));
//   kvsthost::Host host;
//   kbridgetest::Wrapper fx = kbridgetest::loadWrapper(so, host);
//   ASSERT_TRUE(fx) << fx.error;
//   fx->open(); fx->setSampleRate(48000); fx->mainsOn(); ...
//
// The bridgeplug path defaults to the macro K_BRIDGEPLUG_PATH, which the
// test's CMake sets to $<TARGET_FILE:bridgeplug>. Every install is a new file,
// so the loader gives every wrapper its own image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_files.h"
#include "vst_host.h"

namespace kbridgetest {

class WrapperDir {
public:
#ifdef K_BRIDGEPLUG_PATH
    WrapperDir() : WrapperDir(K_BRIDGEPLUG_PATH) {}
#endif
    explicit WrapperDir(std::filesystem::path bridgeplug) : bridgeplug_(std::move(bridgeplug)) {}

    const std::filesystem::path& path() const { return dir_.path(); }

    // Copies bridgeplug to <dir>/<name>.so and writes `config` byte for byte
    // to <dir>/<name>.cfg; returns the .so path. `name` may hold "/" to put
    // the wrapper in subdirectories, which are created.
    std::string install(const std::string& name, const std::string& config) {
        const std::filesystem::path so = copy(name);
        writeFile(configPathOf(so), config);
        return so.string();
    }
    // A wrapper with no .cfg beside it.
    std::string installWithoutConfig(const std::string& name) { return copy(name).string(); }
    // Copies any file (a fixture library, say) into the directory.
    std::string place(const std::filesystem::path& source, const std::string& name) {
        const std::filesystem::path target = dir_.path() / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target.string();
    }

    static std::filesystem::path configPathOf(const std::filesystem::path& so) {
        std::filesystem::path cfg = so;
        return cfg.replace_extension(".cfg");
    }

private:
    std::filesystem::path copy(const std::string& name) { return place(bridgeplug_, name + ".so"); }

    std::filesystem::path bridgeplug_;
    TempDir dir_;
};

// One loaded wrapper. Destroying it closes the effect (if still open) and
// then unloads the copy.
struct Wrapper {
    std::shared_ptr<kvsthost::Library> library;
    std::unique_ptr<kvsthost::Effect> effect;
    std::string error;

    explicit operator bool() const { return effect != nullptr; }
    kvsthost::Effect* operator->() const { return effect.get(); }
    kvsthost::Effect& operator*() const { return *effect; }
};

inline Wrapper loadWrapper(const std::string& so, kvsthost::Host& host) {
    Wrapper w;
    w.library = kvsthost::Library::load(so, w.error);
    if (w.library)
        w.effect = kvsthost::Effect::create(w.library, host, &w.error);
    return w;
}

// The state the effect hands out for get chunk, copied (empty if it hands
// none): the effect may reuse its block at the next call.
inline std::vector<unsigned char> saveState(kvsthost::Effect& fx) {
    void* data = nullptr;
    const intptr_t size = fx.dispatch(kvsthost::eff::kGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

// Hands the effect a copy of `bytes` for set chunk (a null pointer if
// empty); returns its answer, 1 for taken.
inline intptr_t loadState(kvsthost::Effect& fx, std::vector<unsigned char> bytes) {
    return fx.dispatch(kvsthost::eff::kSetChunk, 0, static_cast<intptr_t>(bytes.size()),
                       bytes.empty() ? nullptr : bytes.data());
}

}  // namespace kbridgetest
