// For every fast approximation: the largest absolute and relative error over
// its range of use against the double-precision math library, and the time per
// call against the math library's own function. Prints a Markdown table.
//
// Relative errors count only points where the reference is at least 0.001 in
// magnitude, so that the zeros of a function do not swamp the figure.
#include "fast_math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Gives 1,048,576 points for each one-argument function.
constexpr int kErrorSamples = 1 << 20;
// Sets the calls in one timed iteration, so reported times are divided by it. The odd index
// multipliers in main visit each sample once because this is a power of two.
constexpr int kBatch = 1024;
constexpr double kMinTime = 0.03;
constexpr double kRelativeFloor = 1e-3;
constexpr double kPi = 3.14159265358979323846;

// Zero is handled apart because the quotient would be 0/0; 1 is the limit there.
float libSinc(float x) {
    if (x == 0.0f) return 1.0f;
    const float a = x * 3.14159265f;
    return std::sin(a) / a;
}
double refSinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }
float libInverse(float x) { return 1.0f / x; }
double refInverse(double x) { return 1.0 / x; }
float libInvSqrt(float x) { return 1.0f / std::sqrt(x); }
double refInvSqrt(double x) { return 1.0 / std::sqrt(x); }

using Batch = std::vector<float>;
using Timed = void (*)(benchmark::State&, const Batch&);

// The timed loops call the function directly, as per-sample code would; the
// error loops may go through a pointer.
// Results go to a block, as in per-sample processing; a running sum would
// chain every call to the one before through memory.
template <typename Fn>
void runBatch(benchmark::State& state, const Batch& in, Fn fn) {
    // Allocated before the timed loop, so its cost stays out of the figure.
    Batch out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = fn(in[i]);
        // The results are never read, so these two calls keep the compiler from dropping the
        // stores.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// One table row. The plain pointers serve single calls, the Timed ones whole batches with the
// function named inside the loop.
struct Approx {
    const char* name;
    float (*fast)(float);
    Timed fastTimed;
    double (*ref)(double);
    const char* libName;
    float (*lib)(float);
    Timed libTimed;
    float lo, hi;
    bool geometric;  // samples spread evenly on a log scale (lo > 0)
    // Also ends the benchmark keys, which is what tells the two KTanF rows apart. It is written by
    // hand and has to agree with lo and hi.
    const char* range;
};

// The argument is an expression in x, which binds to the inner lambda's parameter. Each use makes
// its own lambda type, so runBatch is instantiated per function and the call can be inlined.
// Neither lambda captures, so the outer one converts to a Timed pointer.
#define TIMED(call) [](benchmark::State& s, const Batch& in) { runBatch(s, in, [](float x) { return call; }); }
// Fills three fields in order: name, fast and fastTimed. The order of the fields in Approx must
// therefore stay as it is.
#define FAST(fn) #fn, [](float x) { return fn(x); }, TIMED(fn(x))
#define REF(fn) [](double x) { return std::fn(x); }
// Joins the literals, so sin becomes "sinf"; the float argument selects the float overload of
// std::sin.
#define LIB(fn) #fn "f", [](float x) { return std::fn(x); }, TIMED(std::fn(x))
// For references that are no single library function, with the printed name given separately.
#define LIBFN(name, fn) name, fn, TIMED(fn(x))

// The static vector is built once and lives until exit, so main's benchmark lambdas can hold
// references to its elements.
const std::vector<Approx>& approximations() {
    const float halfPi = float(kPi / 2);
    const float pi = float(kPi);
    static const std::vector<Approx> all = {
        {FAST(KSinF), REF(sin), LIB(sin), -pi, pi, false, "[-π, π]"},
        {FAST(KSinF2), REF(sin), LIB(sin), -pi, pi, false, "[-π, π]"},
        {FAST(KCosF4), REF(cos), LIB(cos), -100.0f, 100.0f, false, "[-100, 100]"},
        {FAST(KSinF4), REF(sin), LIB(sin), -100.0f, 100.0f, false, "[-100, 100]"},
        {FAST(KCosF), REF(cos), LIB(cos), -halfPi, halfPi, false, "[-π/2, π/2]"},
        {FAST(KTanF), REF(tan), LIB(tan), -1.5f, 1.5f, false, "[-1.5, 1.5]"},
        {FAST(KTanF), REF(tan), LIB(tan), -1.5707f, 1.5707f, false, "[-1.5707, 1.5707]"},
        {FAST(KAtanF), REF(atan), LIB(atan), -1.0f, 1.0f, false, "[-1, 1]"},
        {FAST(KAsinF), REF(asin), LIB(asin), -1.0f, 1.0f, false, "[-1, 1]"},
        {FAST(KAcosF), REF(acos), LIB(acos), -1.0f, 1.0f, false, "[-1, 1]"},
        {FAST(KSinc), refSinc, LIBFN("sinf(πx)/(πx)", libSinc), -8.0f, 8.0f, false, "[-8, 8]"},
        {FAST(KSinhF), REF(sinh), LIB(sinh), -3.0f, 3.0f, false, "[-3, 3]"},
        {FAST(KCoshF), REF(cosh), LIB(cosh), -3.0f, 3.0f, false, "[-3, 3]"},
        {FAST(KCoshF2), REF(cosh), LIB(cosh), -3.0f, 3.0f, false, "[-3, 3]"},
        {FAST(KTanhF), REF(tanh), LIB(tanh), -3.0f, 3.0f, false, "[-3, 3]"},
        {FAST(KExpF), REF(exp), LIB(exp), -87.0f, 88.0f, false, "[-87, 88]"},
        {FAST(KLog2F), REF(log2), LIB(log2), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KLog10F), REF(log10), LIB(log10), 0.5f, 2.0f, true, "[0.5, 2]"},
        {FAST(KLogF), REF(log), LIB(log), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KInverseF), refInverse, LIBFN("1/x", libInverse), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KInverse2), refInverse, LIBFN("1/x", libInverse), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KInvSqrtF), refInvSqrt, LIBFN("1/sqrtf", libInvSqrt), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KInvSqrtF3), refInvSqrt, LIBFN("1/sqrtf", libInvSqrt), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KInvSqrtF2), refInvSqrt, LIBFN("1/sqrtf", libInvSqrt), 1e-3f, 1e3f, true, "[0.001, 1000]"},
        {FAST(KSqrtF), REF(sqrt), LIB(sqrt), 1e-3f, 1e3f, true, "[0.001, 1000]"},
    };
    return all;
}

// Takes the middle of the i-th of n equal steps, so the ends are not aimed at. Over [-1, 1] with n
// = 4, i = 0 gives t = 0.125 and x = -0.75.
float sampleAt(const Approx& a, int i, int n) {
    const double t = (i + 0.5) / n;
    // Equal steps of t multiply x by equal factors: from 0.001 to 1000, t = 0.5 gives 0.001 *
    // 1000000^0.5 = 1.
    if (a.geometric) return float(a.lo * std::pow(double(a.hi) / a.lo, t));
    return float(a.lo + (double(a.hi) - a.lo) * t);
}

struct Errors {
    double absolute = 0.0;
    double relative = 0.0;
    // Keeps the two maxima independently. Want 0.002 and got 0.0021 gives 0.0001 absolute and 0.05
    // relative; with want 0.0005 only the absolute figure can change.
    void add(double got, double want) {
        const double e = std::fabs(got - want);
        if (e > absolute) absolute = e;
        if (std::fabs(want) >= kRelativeFloor && e / std::fabs(want) > relative)
            relative = e / std::fabs(want);
    }
};

Errors measure(const Approx& a) {
    Errors e;
    for (int i = 0; i < kErrorSamples; ++i) {
        const float x = sampleAt(a, i, kErrorSamples);
        // The reference gets the same rounded float, widened to double, so rounding of the sample
        // point does not count as error.
        e.add(a.fast(x), a.ref(x));
    }
    return e;
}

// Bases [0.1, 10] on a log scale times exponents [-4, 4].
Errors measurePowF2() {
    Errors e;
    // Squared, this gives 1,048,576 pairs, as many points as kErrorSamples.
    const int side = 1024;
    for (int i = 0; i < side; ++i) {
        const double base = 0.1 * std::pow(100.0, (i + 0.5) / side);
        for (int j = 0; j < side; ++j) {
            const double exponent = -4.0 + 8.0 * (j + 0.5) / side;
            e.add(KPowF2(base, exponent), std::pow(base, exponent));
        }
    }
    return e;
}

// Bases [-2, 2] times exponents 0..15.
Errors measurePowF() {
    Errors e;
    for (int i = 0; i < 65536; ++i) {
        const float x = float(-2.0 + 4.0 * (i + 0.5) / 65536);
        // Half-step offsets keep the base off zero, so 0 to the power 0 does not arise.
        for (unsigned long n = 0; n <= 15; ++n) e.add(KPowF(x, n), std::pow(double(x), double(n)));
    }
    return e;
}

// Keeps the time per iteration of every run, by name.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning false would stop the run before any benchmark.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        // function_name is the name as registered, without the minimum-time suffix of the full run
        // name, so it matches the keys in main. Rows with the same library function and range
        // share a key, and the last run's time stands for them all.
        for (const Run& r : runs) nsPerBatch[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> nsPerBatch;
};

// Returns a string of its own, so several results can be used in one printf call.
std::string fmt(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    struct Line {
        std::string name, range, libName, fastKey, libKey;
        Errors errors;
    };
    std::vector<Line> lines;
    std::vector<std::vector<float>> inputs;
    // The lambdas below keep references to elements of this vector, so it must not reallocate
    // while the loop adds one batch per row.
    inputs.reserve(approximations().size() + 2);

    for (const Approx& a : approximations()) {
        std::vector<float> in(kBatch);
        // Visits all 1024 samples once in scattered order: 0, 769, 514, 259 and so on. Inputs
        // therefore do not rise steadily through the range.
        for (int i = 0; i < kBatch; ++i) in[i] = sampleAt(a, (i * 769) % kBatch, kBatch);
        inputs.push_back(in);
        const std::vector<float>& batch = inputs.back();
        const std::string fastKey = std::string(a.name) + " " + a.range;
        const std::string libKey = std::string(a.libName) + " " + a.range;
        // Only registered here and run later, so everything captured by reference has to outlive
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark(fastKey.c_str(), [&a, &batch](benchmark::State& s) {
            a.fastTimed(s, batch);
        })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(libKey.c_str(), [&a, &batch](benchmark::State& s) {
            a.libTimed(s, batch);
        })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
        // The errors are measured now, outside any timed loop; the times are looked up later
        // through the two keys.
        lines.push_back({a.name, a.range, a.libName, fastKey, libKey, measure(a)});
    }

    std::vector<double> bases(kBatch), exponents(kBatch);
    std::vector<float> floatBases(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        bases[i] = 0.1 * std::pow(100.0, ((i * 769) % kBatch + 0.5) / kBatch);
        // A different odd multiplier from the bases' pairs values from unrelated places: i = 1
        // takes base step 769, about 3.18, and exponent step 389, about -0.96.
        exponents[i] = -4.0 + 8.0 * ((i * 389) % kBatch + 0.5) / kBatch;
        floatBases[i] = float(-2.0 + 4.0 * ((i * 769) % kBatch + 0.5) / kBatch);
    }
    // Shared by the fast and library runs, which execute one after the other.
    std::vector<double> powOut(kBatch);
    std::vector<float> powFOut(kBatch);
    benchmark::RegisterBenchmark("KPowF2", [&](benchmark::State& s) {
        for (auto _ : s) {
            for (int i = 0; i < kBatch; ++i) powOut[i] = KPowF2(bases[i], exponents[i]);
            benchmark::DoNotOptimize(powOut.data());
            benchmark::ClobberMemory();
        }
    })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("pow", [&](benchmark::State& s) {
        for (auto _ : s) {
            for (int i = 0; i < kBatch; ++i) powOut[i] = std::pow(bases[i], exponents[i]);
            benchmark::DoNotOptimize(powOut.data());
            benchmark::ClobberMemory();
        }
    })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
    lines.push_back({"KPowF2", "base [0.1, 10], exponent [-4, 4]", "pow", "KPowF2", "pow",
                     measurePowF2()});

    benchmark::RegisterBenchmark("KPowF", [&](benchmark::State& s) {
        for (auto _ : s) {
            // Cycles through exponents 0 to 15, 64 times each per batch.
            for (int i = 0; i < kBatch; ++i) powFOut[i] = KPowF(floatBases[i], (unsigned long)(i & 15));
            benchmark::DoNotOptimize(powFOut.data());
            benchmark::ClobberMemory();
        }
    })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("powf", [&](benchmark::State& s) {
        for (auto _ : s) {
            // Same bases and exponents as the KPowF run, with the exponent as float so that the
            // float overload is timed.
            for (int i = 0; i < kBatch; ++i) powFOut[i] = std::pow(floatBases[i], float(i & 15));
            benchmark::DoNotOptimize(powFOut.data());
            benchmark::ClobberMemory();
        }
    })->MinTime(kMinTime)->Unit(benchmark::kNanosecond);
    lines.push_back({"KPowF", "base [-2, 2], exponent 0..15", "powf", "KPowF", "powf",
                     measurePowF()});

    // Takes the place of the default console reporter, so the usual benchmark listing does not mix
    // with the table.
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("| Function | Range | Max abs error | Max rel error | ns/call | Library | "
                "Library ns/call | Speed-up |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Line& l : lines) {
        // A batch time of 2048 ns becomes 2 ns per call.
        const double fastNs = collector.nsPerBatch[l.fastKey] / kBatch;
        const double libNs = collector.nsPerBatch[l.libKey] / kBatch;
        // The last column is library time over fast time, so 8 ns against 2 ns prints 4.0× and a
        // figure below 1 means the library is quicker.
        std::printf("| `%s` | %s | %s | %s | %s | %s | %s | %s |\n", l.name.c_str(),
                    l.range.c_str(), fmt("%.3g", l.errors.absolute).c_str(),
                    fmt("%.3g", l.errors.relative).c_str(), fmt("%.2f", fastNs).c_str(),
                    l.libName.c_str(), fmt("%.2f", libNs).c_str(),
                    fmt("%.1f×", libNs / fastNs).c_str());
    }
    return 0;
}
