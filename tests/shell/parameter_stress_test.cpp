// Several threads set parameters at once, on the same and on different
// indices, while another runs audio blocks and one more reads values and
// display texts back. Every value the plug-in receives must be one a setter
// wrote for that index; once the setters are done, the next block delivers
// each parameter's last value, the one the host reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "probe_session.h"

namespace {

constexpr uint32_t kSetters = 4;
constexpr uint32_t kRounds = 40;
constexpr float kScale = 1.0f / 16777216.0f;  // every value code stays below 2^24

struct Layout {
    int32_t parameters;
    uint32_t steps;  // per setter and round
};

// Setter t's step s on index k writes a value that names all three.
float valueOf(const Layout& l, uint32_t t, uint32_t s, int32_t k) {
    return float((s * kSetters + t) * uint32_t(l.parameters) + uint32_t(k) + 1u) * kScale;
}

// Whether a value was written for `index` (or is the default 0).
bool writtenFor(const Layout& l, int32_t index, float value) {
    if (value == 0.0f) return true;
    const float code = value / kScale;
    if (!(code >= 1.0f) || code != std::floor(code)) return false;
    const uint32_t c = uint32_t(code) - 1u;
    return int32_t(c % uint32_t(l.parameters)) == index &&
           c / uint32_t(l.parameters) < l.steps * kRounds * kSetters;
}

// Audio thread only, until it has been joined.
struct Consumer {
    const Layout* layout = nullptr;
    std::atomic<uint32_t> blocks{0};
    // Last value delivered per index; written by the audio thread, read by
    // the test thread while no set is running.
    std::vector<std::atomic<float>> last;
    float seen(int32_t k) const { return last[size_t(k)].load(std::memory_order_acquire); }
    uint64_t deliveries = 0;
    uint64_t foreign = 0;  // not written for that index

    static void onCall(void* context, const probe::Call& call) {
        auto& self = *static_cast<Consumer*>(context);
        if (call.hook == probe::kProcessBlock) {
            self.blocks.fetch_add(1, std::memory_order_release);
        } else if (call.hook == probe::kParameterChange) {
            ++self.deliveries;
            if (!writtenFor(*self.layout, call.index, call.value)) ++self.foreign;
            self.last[size_t(call.index)].store(call.value, std::memory_order_release);
        }
    }
};

// Returns once a block has started and ended after the call.
void waitForBlocks(const Consumer& consumer, uint32_t count) {
    const uint32_t target = consumer.blocks.load(std::memory_order_acquire) + count;
    while (consumer.blocks.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

TEST(ParameterStress, SeveralSettersAndTheAudioThread) {
    // One word of change bits; several; more words than summary bits.
    const Layout layouts[] = {{16, 5000}, {200, 500}, {5000, 20}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.parameters);
        Consumer consumer;
        consumer.layout = &layout;
        consumer.last = std::vector<std::atomic<float>>(size_t(layout.parameters));
        probe::Config config;
        config.parameterCount = layout.parameters;
        config.unitRange = true;  // the plain value is the normalised one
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
            for (uint32_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
                effect->process(nullptr, nullptr, 64);
                // Mostly back to back, where a setter and the audio thread
                // meet most often; pauses now and then let changes pile up.
                if (n % 256 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        std::atomic<uint64_t> badReads{0};
        std::thread reader([&] {
            for (uint32_t n = 0; !stop.load(std::memory_order_acquire); ++n) {
                const int32_t index = int32_t(n % uint32_t(layout.parameters));
                const float v = effect->getParameter(index);
                if (!writtenFor(layout, index, v) || v < 0.0f || v > 1.0f) badReads.fetch_add(1);
                if (n % 64 == 0) effect->getParameterDisplay(index);
            }
        });
        waitForBlocks(consumer, 2);

        // Each round ends with every set returned; the next whole block
        // must deliver each parameter's last value.
        uint32_t wrong = 0;
        for (uint32_t round = 0; round < kRounds; ++round) {
            std::vector<std::thread> setters;
            for (uint32_t t = 0; t < kSetters; ++t) {
                setters.emplace_back([&, t, round] {
                    const uint32_t n = uint32_t(layout.parameters);
                    for (uint32_t s = round * layout.steps; s < (round + 1) * layout.steps; ++s) {
                        // Even setters share indices, odd ones stride apart.
                        const uint32_t k =
                            t % 2 == 0 ? (s * 7u + t) % n : (s * 13u + t * n / 4u) % n;
                        effect->setParameter(int32_t(k), valueOf(layout, t, s, int32_t(k)));
                    }
                });
            }
            for (std::thread& setter : setters) setter.join();
            std::vector<float> held(size_t(layout.parameters));
            for (int32_t k = 0; k < layout.parameters; ++k) held[size_t(k)] = effect->getParameter(k);
            waitForBlocks(consumer, 2);
            for (int32_t k = 0; k < layout.parameters; ++k) {
                const float seen = consumer.seen(k);
                if (seen != held[size_t(k)] && ++wrong <= 5) {
                    ADD_FAILURE() << "round " << round << ", parameter " << k << ": host holds "
                                  << held[size_t(k)] << ", plug-in runs with " << seen;
                }
            }
        }
        stop.store(true, std::memory_order_release);
        audio.join();
        reader.join();

        EXPECT_EQ(0u, consumer.foreign);
        EXPECT_EQ(0u, badReads.load());
        EXPECT_GT(consumer.deliveries, uint64_t(layout.parameters));
        EXPECT_EQ(0u, wrong);
        effect->close();
        kshell_probe = probe::Config{};
    }
}

}  // namespace
