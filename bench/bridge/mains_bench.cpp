// What a mains-on at a new rate costs through bridgeplug against the same
// descriptor driven directly (clean up, instantiate, connect, activate), for
// a plug-in whose instantiate takes 20 ms: the bridge should cost one
// instantiate per rate, as the direct host does, not two.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "direct_effect.h"
#include "expected_view.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

constexpr long kSlowIndex = 2;  // picky_slow
constexpr float kRates[] = {44100.0f, 48000.0f};

void BridgeMainsOnAtNewRate(benchmark::State& state) {
    kbridgetest::WrapperDir dir;
    kvsthost::Host host;
    kbridgetest::Wrapper fx = kbridgetest::loadWrapper(
        dir.install("slow", kbridgetest::wrapperConfig(K_FIXTURE_PICKY, kSlowIndex)), host);
    if (!fx) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    fx->open();
    size_t round = 0;
    for (auto _ : state) {
        fx->mainsOff();
        fx->setSampleRate(kRates[round++ % 2]);
        fx->mainsOn();
    }
    fx->close();
}
BENCHMARK(BridgeMainsOnAtNewRate)->Unit(benchmark::kMillisecond)->Iterations(20);

void DirectMainsOnAtNewRate(benchmark::State& state) {
    void* library = dlopen(K_FIXTURE_PICKY, RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        library != nullptr
            ? reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"))
            : nullptr;
    const LADSPA_Descriptor* d = entry != nullptr ? entry(kSlowIndex) : nullptr;
    if (d == nullptr) {
        state.SkipWithError("no fixture");
        return;
    }
    const kbridgecheck::ExpectedView view = kbridgecheck::expectedView(*d);
    size_t round = 0;
    for (auto _ : state) {
        // A LADSPA host takes a new rate only with a new instance.
        kbridgecheck::DirectEffect fx(*d, view);
        fx.mainsOn(static_cast<uint32_t>(kRates[round++ % 2]));
    }
    dlclose(library);
}
BENCHMARK(DirectMainsOnAtNewRate)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
