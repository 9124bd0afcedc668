// One thread sets parameters as fast as it can while another runs audio
// blocks and a third reads values and display texts back. Every value the
// plug-in receives must be one the producer wrote for that index, newer than
// the one before, and at the end each parameter's last value has arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "probe_session.h"

namespace {

constexpr int32_t kParameters = 16;
constexpr uint32_t kMinSteps = 200000;
constexpr uint32_t kMaxSteps = 1000000;  // every value code stays below 2^24
constexpr uint32_t kOverlapBlocks = 100;  // audio blocks that run while the producer sets
constexpr float kScale = 1.0f / 16777216.0f;

// Step s sets index k to a value that names both exactly.
float valueOf(uint32_t s, int32_t k) { return float(s * kParameters + uint32_t(k) + 1u) * kScale; }

// The step of a value, -1 for the default 0, or -2 for a value that no step
// wrote for `index`.
int64_t stepOfValue(int32_t index, float value) {
    if (value == 0.0f) return -1;
    const float code = value / kScale;
    if (!(code >= 1.0f) || code != std::floor(code)) return -2;
    const uint32_t c = uint32_t(code) - 1u;
    if (int32_t(c % kParameters) != index || c / kParameters > kMaxSteps + kParameters) return -2;
    return c / kParameters;
}

// Audio thread only, until it has been joined.
struct Consumer {
    std::atomic<uint32_t> blocks{0};
    std::vector<int64_t> lastStep = std::vector<int64_t>(kParameters, -2);
    uint64_t deliveries = 0;
    uint64_t foreign = 0;  // not written for that index
    uint64_t stale = 0;    // not newer than the value before

    static void onCall(void* context, const probe::Call& call) {
        auto& self = *static_cast<Consumer*>(context);
        if (call.hook == probe::kProcessBlock) {
            self.blocks.fetch_add(1, std::memory_order_release);
        } else if (call.hook == probe::kParameterChange) {
            ++self.deliveries;
            const int64_t s = stepOfValue(call.index, call.value);
            if (s == -2) {
                ++self.foreign;
            } else if (s <= self.lastStep[size_t(call.index)]) {
                ++self.stale;
            } else {
                self.lastStep[size_t(call.index)] = s;
            }
        }
    }
};

void waitForBlocks(const Consumer& consumer, uint32_t count) {
    const uint32_t target = consumer.blocks.load(std::memory_order_acquire) + count;
    while (consumer.blocks.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

TEST(ParameterStress, ConcurrentSetAndDeliver) {
    Consumer consumer;
    probe::Config config;
    config.parameterCount = kParameters;
    config.unitRange = true;
    config.onCall = &Consumer::onCall;
    config.context = &consumer;
    kshell_probe = config;

    kvsthost::Host host;
    auto effect = kvsthost::Effect::create(shelltest::probeLibrary(), host);
    ASSERT_TRUE(effect);
    effect->open();
    effect->setSampleRate(48000.0f);
    effect->mainsOn();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        uint32_t n = 0;
        while (!stop.load(std::memory_order_acquire)) {
            effect->process(nullptr, nullptr, 64);
            // Pauses now and then let the queue fill up to its limit.
            if (++n % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::atomic<uint64_t> badReads{0};
    std::thread reader([&] {
        for (uint32_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
            const int32_t index = int32_t(n % kParameters);
            if (stepOfValue(index, effect->getParameter(index)) == -2) badReads.fetch_add(1);
            if (n % 64 == 0) effect->getParameterDisplay(index);
        }
    });

    waitForBlocks(consumer, 2);
    const uint32_t firstBlock = consumer.blocks.load(std::memory_order_acquire);
    uint32_t s = 0;
    for (; s < kMaxSteps; ++s) {
        if (s >= kMinSteps &&
            consumer.blocks.load(std::memory_order_relaxed) >= firstBlock + kOverlapBlocks) {
            break;
        }
        const int32_t index = int32_t((s * 5u + (s >> 4)) % kParameters);
        effect->setParameter(index, valueOf(s, index));
    }
    // Once the queue has drained, a last value for each index; every one of
    // them finds room.
    const uint32_t lastSweep = s;
    waitForBlocks(consumer, 2);
    for (int32_t k = 0; k < kParameters; ++k) {
        effect->setParameter(k, valueOf(lastSweep + uint32_t(k), k));
    }
    waitForBlocks(consumer, 2);
    stop.store(true, std::memory_order_release);
    audio.join();
    reader.join();

    EXPECT_EQ(0u, consumer.foreign);
    EXPECT_EQ(0u, consumer.stale);
    EXPECT_EQ(0u, badReads.load());
    EXPECT_GT(consumer.deliveries, uint64_t(2 * kParameters));
    for (int32_t i = 0; i < kParameters; ++i) {
        EXPECT_EQ(int64_t(lastSweep) + i, consumer.lastStep[size_t(i)]) << i;
    }
    effect->close();
    kshell_probe = probe::Config{};
}

}  // namespace
