// Instances of one wrapper driven from their own threads at once, as a host
// with a thread per track does: what the instances share is only read, so
// the thread sanitizer finds nothing, and each shows its own values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recorded_wrapper.h"

namespace {

using kbridgetest::RecordedWrapper;

TEST(WrapperThreads, InstancesOfOneWrapperOnTheirOwnThreads) {
    RecordedWrapper w(K_FIXTURE_RECORDING);
    ASSERT_TRUE(w.fx);
    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<kvsthost::Effect>> fx;
    fx.push_back(std::move(w.fx.effect));
    for (int k = 1; k < kInstances; ++k) {
        fx.push_back(kvsthost::Effect::create(w.fx.library, w.host));
        ASSERT_TRUE(fx.back());
    }
    for (auto& e : fx) {
        e->open();
        e->setSampleRate(48000.0f);
        e->mainsOn();
    }
    // Amount (0..10) to k + 1 on instance k; every parameter shown over and over.
    std::vector<std::string> shown(kInstances);
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k)
        threads.emplace_back([&, k] {
            kvsthost::Effect& e = *fx[size_t(k)];
            for (int round = 0; round < 200; ++round) {
                e.setParameter(2, float(k + 1) / 10.0f);
                for (int p = 0; p < e.numParams(); ++p)
                    (void)e.getParameterDisplay(p);
                (void)e.getParameterName(round % e.numParams());
            }
            shown[size_t(k)] = e.getParameterDisplay(2).text;
        });
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < kInstances; ++k)
        EXPECT_EQ(shown[size_t(k)], std::to_string(k + 1) + ".000") << k;
}

}  // namespace
