// The shell's parameter and audio callbacks through the record's function
// pointers, on plug-ins with 8 and 1000 parameters and trivial hooks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vst_host.h"

namespace {

struct Loaded {
    kvsthost::Host host;
    std::unique_ptr<kvsthost::Effect> effect;
    kvsthost::AEffect* record = nullptr;
    int32_t parameters = 0;
    float input[64] = {};
    float output[64] = {};
    float* inputs[1] = {input};
    float* outputs[1] = {output};

    explicit Loaded(const char* path) {
        std::string error;
        auto library = kvsthost::Library::load(path, error);
        if (library) effect = kvsthost::Effect::create(library, host);
        if (!effect) {
            std::fprintf(stderr, "cannot create %s: %s\n", path, error.c_str());
            std::exit(1);
        }
        effect->open();
        effect->setSampleRate(48000.0f);
        effect->setBlockSize(64);
        effect->mainsOn();
        record = effect->record();
        parameters = record->numParams;
        block();  // the first block delivers everything
    }
    void block() { record->processReplacing(record, inputs, outputs, 64); }
    void set(int32_t index, float value) { record->setParameter(record, index, value); }
};

Loaded& plugin(int64_t parameters) {
    static Loaded small(KSHELL_BENCH8);
    static Loaded large(KSHELL_BENCH1000);
    return parameters == 8 ? small : large;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point begin, Clock::time_point end) {
    return std::chrono::duration<double>(end - begin).count();
}

// Batches of 256 sets; the block that delivers them between batches is not
// timed. Time per iteration is 256 sets.
void BM_SetParameter256(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    float value = 0.0f;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        for (int k = 0; k < 256; ++k) {
            value = value < 0.5f ? 0.75f : 0.25f;
            p.set(k % p.parameters, value);
        }
        state.SetIterationTime(seconds(begin, Clock::now()));
        p.block();
    }
}

// A set of a parameter whose change is already pending.
void BM_SetParameterPending(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    p.set(1, 0.5f);
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 0.5f ? 0.75f : 0.25f;
        p.set(1, value);
    }
    p.block();
}

void BM_BlockNoChange(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    for (auto _ : state) p.block();
}

// One set and the block that delivers it.
void BM_SetOneAndBlock(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 0.5f ? 0.75f : 0.25f;
        p.set(3, value);
        p.block();
    }
}

// Every parameter set, untimed, then the block that delivers them all.
void BM_BlockAllChanged(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 0.5f ? 0.75f : 0.25f;
        for (int32_t i = 0; i < p.parameters; ++i) p.set(i, value);
        const Clock::time_point begin = Clock::now();
        p.block();
        state.SetIterationTime(seconds(begin, Clock::now()));
    }
}

// What the manual timing itself costs: subtract it from the timed blocks.
void BM_TimingOverhead(benchmark::State& state) {
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        state.SetIterationTime(seconds(begin, Clock::now()));
    }
}

// A preset recall and its block, all timed.
void BM_SetAllAndBlock(benchmark::State& state) {
    Loaded& p = plugin(state.range(0));
    float value = 0.0f;
    for (auto _ : state) {
        value = value < 0.5f ? 0.75f : 0.25f;
        for (int32_t i = 0; i < p.parameters; ++i) p.set(i, value);
        p.block();
    }
}

BENCHMARK(BM_SetParameter256)->Arg(8)->Arg(1000)->UseManualTime();
BENCHMARK(BM_SetParameterPending)->Arg(8)->Arg(1000);
BENCHMARK(BM_BlockNoChange)->Arg(8)->Arg(1000);
BENCHMARK(BM_SetOneAndBlock)->Arg(8)->Arg(1000);
BENCHMARK(BM_BlockAllChanged)->Arg(8)->Arg(1000)->UseManualTime();
BENCHMARK(BM_TimingOverhead)->UseManualTime();
BENCHMARK(BM_SetAllAndBlock)->Arg(8)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
