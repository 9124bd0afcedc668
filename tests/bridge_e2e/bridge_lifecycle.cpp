// Drives every descriptor of the given LADSPA libraries through a copy of
// bridgeplug over a host's whole lifecycle: create, open, rate, first
// mains-on, blocks, mains-off, mains-on, blocks, close while on. Meant to run
// under valgrind, which judges memory use; the program itself only fails when
// the host cannot set a wrapper up.
//
//   bridge_lifecycle <bridgeplug> <library.so>...
//
// Exit status 0, 1 on a failure, 77 (skipped) when a library is missing.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ladspa_module.h"
#include "test_signal.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

constexpr int kSkipped = 77;
constexpr size_t kMaxBlock = 256;

// Returns the number of non-finite output samples. Testing every sample
// makes valgrind report any output computed from uninitialised memory.
size_t runBlocks(kvsthost::Effect& fx, const std::vector<size_t>& sizes) {
    const auto inputs = static_cast<size_t>(fx.numInputs());
    const auto outputs = static_cast<size_t>(fx.numOutputs());
    const auto signal = kbridgecheck::testSignal(inputs, kMaxBlock);
    std::vector<std::vector<float>> in(signal);
    std::vector<std::vector<float>> out(outputs, std::vector<float>(kMaxBlock, 0.0f));
    std::vector<float*> inPointers(inputs + 1, nullptr);
    std::vector<float*> outPointers(outputs + 1, nullptr);
    size_t nonFinite = 0;
    for (size_t n : sizes) {
        for (size_t c = 0; c < inputs; ++c) {
            in[c] = signal[c];  // plug-ins may write into their inputs
            inPointers[c] = in[c].data();
        }
        for (size_t c = 0; c < outputs; ++c) outPointers[c] = out[c].data();
        fx.process(inPointers.data(), outPointers.data(), static_cast<int32_t>(n));
        for (size_t c = 0; c < outputs; ++c) {
            for (size_t i = 0; i < n; ++i) {
                if (!std::isfinite(out[c][i])) ++nonFinite;
            }
        }
    }
    return nonFinite;
}

bool lifecycle(const std::string& bridgeplug, const std::string& library, size_t index,
               const LADSPA_Descriptor& d) {
    const char* label = d.Label != nullptr ? d.Label : "(no label)";
    kbridgetest::WrapperDir dir(bridgeplug);
    const std::string so =
        dir.install(label, kbridgetest::wrapperConfig(library, static_cast<long>(index)));
    kvsthost::Host host;
    std::string error;
    auto plugin = kvsthost::Library::load(so, error);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", label, error.c_str());
        return false;
    }
    auto fx = kvsthost::Effect::create(plugin, host, &error);
    if (!fx) {
        std::fprintf(stderr, "%s: no effect: %s\n", label, error.c_str());
        return false;
    }
    if (fx->numInputs() + fx->numOutputs() == 0) {
        std::fprintf(stderr, "%s: the wrapper did not load the descriptor\n", label);
        return false;
    }
    fx->open();
    fx->setSampleRate(48000.0f);
    fx->setBlockSize(static_cast<int32_t>(kMaxBlock));
    fx->mainsOn();
    for (int32_t k = 0; k < fx->numParams(); ++k) fx->setParameter(k, k % 2 == 0 ? 0.3f : 0.7f);
    size_t nonFinite = runBlocks(*fx, {kMaxBlock, 1, 64, kMaxBlock});
    fx->mainsOff();
    if (fx->numParams() > 0) fx->setParameter(0, 0.6f);
    fx->mainsOn();
    nonFinite += runBlocks(*fx, {kMaxBlock, 17});
    fx->close();
    std::printf("%s: lifecycle done, %zu non-finite samples\n", label, nonFinite);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <bridgeplug> <library.so>...\n", argv[0]);
        return 1;
    }
    const std::string bridgeplug = argv[1];
    std::vector<std::string> libraries(argv + 2, argv + argc);
    bool ok = true;
    try {
        for (const std::string& path : libraries) {
            kbridgecheck::LadspaModule module(path);
            if (!module.ok()) {
                std::printf("skipped: %s\n", module.error().c_str());
                return kSkipped;
            }
            for (size_t i = 0; i < module.descriptors().size(); ++i)
                ok = lifecycle(bridgeplug, path, i, *module.descriptors()[i]) && ok;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return ok ? 0 : 1;
}
