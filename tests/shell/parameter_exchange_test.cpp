// Values from the host's set-parameter callback to the plug-in's hook, as
// the audio callback delivers them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "probe_session.h"

namespace {

using shelltest::ProbeSession;
using Delivery = std::pair<int32_t, float>;  // index, plain value
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool same(const std::vector<Delivery>& a, const std::vector<Delivery>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first) return false;
        const float x = a[i].second, y = b[i].second;
        if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
        if (x == 0.0f && std::signbit(x) != std::signbit(y)) return false;
    }
    return true;
}

std::string show(const std::vector<Delivery>& d) {
    std::string out;
    for (const auto& e : d) out += "(" + std::to_string(e.first) + ", " + std::to_string(e.second) + ") ";
    return out;
}

struct Op {
    enum Kind { Set, Block } kind;
    int32_t index;  // Set
    float value;    // Set
    int32_t frames;  // Block
    std::vector<Delivery> expect;  // Block
};
Op set(int32_t index, float value) { return {Op::Set, index, value, 0, {}}; }
Op block(std::vector<Delivery> expect, int32_t frames = 32) {
    return {Op::Block, 0, 0.0f, frames, std::move(expect)};
}

// The probe's eight parameters at their defaults: float 0..10, int 0..4, text.
const std::vector<Delivery> kDefaults = {{0, 2.5f}, {1, 1.0f}, {2, 1.0f}, {3, 2.5f},
                                         {4, 1.0f}, {5, 1.0f}, {6, 2.5f}, {7, 1.0f}};

TEST(ParameterExchange, DeliveryScenarios) {
    struct Scenario {
        const char* what;
        std::vector<Op> ops;
    };
    std::vector<Delivery> queuedBeforeFirst = kDefaults;
    queuedBeforeFirst[4].second = 4.0f;  // 0.9 of 0..4 in five steps
    queuedBeforeFirst[6].second = 1.0f;  // 0.1 of 0..10
    const Scenario scenarios[] = {
        {"first block delivers every parameter in index order", {block(kDefaults)}},
        {"several sets deliver the newest once",
         {block(kDefaults), set(3, 0.2f), set(3, 0.7f), set(3, 0.5f), block({{3, 5.0f}}),
          block({})}},
        {"a value equal to the one delivered is skipped",
         {block(kDefaults), set(0, 0.25f), block({}), set(0, 0.6f), set(0, 0.25f), block({})}},
        {"entries queued before the first block wait for the second",
         {set(4, 0.9f), set(6, 0.1f), block(queuedBeforeFirst), block({}), set(6, 0.3f),
          block({{6, 3.0f}})}},
        {"NaN is delivered each time, mapped to the minimum",
         {block(kDefaults), set(0, kNaN), block({{0, 0.0f}}), set(0, kNaN), block({{0, 0.0f}}),
          block({})}},
        {"-0.0 after 0.0 is not delivered",
         {block(kDefaults), set(0, 0.0f), block({{0, 0.0f}}), set(0, -0.0f), block({})}},
        {"deliveries follow the order of the queue",
         {block(kDefaults), set(7, 0.0f), set(1, 1.0f), set(7, 0.5f), block({{7, 2.0f}, {1, 4.0f}})}},
        {"0 and negative frame counts deliver",
         {block(kDefaults, 0), set(3, 0.5f), block({{3, 5.0f}}, 0), set(3, 0.8f),
          block({{3, 8.0f}}, -1), block({}, 16)}},
        {"an index outside the list touches nothing",
         {block(kDefaults), set(8, 0.3f), set(-1, 0.3f), set(INT_MAX, 0.3f), set(INT_MIN, 0.3f),
          block({})}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        ProbeSession s;
        ASSERT_TRUE(s.effect);
        float input[4] = {}, output[4] = {};
        float* inputs[1] = {input};
        float* outputs[1] = {output};
        int step = 0;
        for (const Op& op : sc.ops) {
            SCOPED_TRACE(step++);
            if (op.kind == Op::Set) {
                s.effect->setParameter(op.index, op.value);
                continue;
            }
            s.recorder.clear();
            s.effect->process(inputs, outputs, op.frames);
            EXPECT_TRUE(same(op.expect, s.recorder.deliveries()))
                << "expected " << show(op.expect) << "got " << show(s.recorder.deliveries());
            // Deliveries come first; the block only with at least one frame.
            const auto blocks = s.recorder.of(probe::kProcessBlock);
            ASSERT_EQ(op.frames > 0 ? 1u : 0u, blocks.size());
            if (!blocks.empty()) {
                EXPECT_EQ(probe::kProcessBlock, s.recorder.calls.back().hook);
                EXPECT_EQ(uint32_t(op.frames), blocks[0].extra);
                EXPECT_EQ(inputs, blocks[0].inputs);
                EXPECT_EQ(outputs, blocks[0].outputs);
            }
        }
    }
}

// The host reads back what it set at once, delivered or not.
TEST(ParameterExchange, GetAndDisplayShowTheValueSet) {
    ProbeSession s;
    ASSERT_TRUE(s.effect);
    s.effect->setParameter(2, 0.0f);
    s.effect->setParameter(0, 0.75f);
    EXPECT_EQ(0.0f, s.effect->getParameter(2));
    EXPECT_EQ("off", s.effect->getParameterDisplay(2).text);
    EXPECT_EQ(0.75f, s.effect->getParameter(0));
    s.effect->setParameter(2, 1.0f);
    EXPECT_EQ("on", s.effect->getParameterDisplay(2).text);
    for (int32_t index : {8, -1, INT_MAX, INT_MIN}) EXPECT_EQ(0.0f, s.effect->getParameter(index));
    EXPECT_TRUE(s.recorder.of(probe::kParameterChange).empty());
}

// Fills the queue with `pending` entries over every parameter but the last,
// then sets the last one and parameter 0. Capacity is 512 up to 255
// parameters and grows above twice the count, so 8 parameters hold 511
// pending entries and 1000 hold 2047.
TEST(ParameterExchange, FullQueueLosesOnlyTheNotice) {
    struct Case {
        int32_t parameters, pending;
        bool lastQueued;
    };
    const Case cases[] = {{8, 510, true}, {8, 511, false}, {1000, 2046, true}, {1000, 2047, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parameters) + " parameters, " + std::to_string(c.pending) +
                     " pending");
        probe::Config config;
        config.parameterCount = c.parameters;
        config.unitRange = true;  // plain value = normalised value
        ProbeSession s(config);
        ASSERT_TRUE(s.effect);
        s.block();

        const int32_t last = c.parameters - 1;
        std::vector<float> newest(size_t(c.parameters), -1.0f);
        std::vector<int32_t> firstQueued;
        for (int32_t n = 0; n < c.pending; ++n) {
            const int32_t index = n % last;
            const float value = float(n + 1) / 4096.0f;
            if (newest[index] < 0.0f) firstQueued.push_back(index);
            newest[index] = value;
            s.effect->setParameter(index, value);
        }
        s.effect->setParameter(last, 0.9f);
        s.effect->setParameter(0, 0.125f);  // its notice may be lost, an earlier entry delivers it
        newest[0] = 0.125f;
        EXPECT_EQ(0.9f, s.effect->getParameter(last));

        std::vector<Delivery> expected;
        for (int32_t index : firstQueued) expected.emplace_back(index, newest[index]);
        if (c.lastQueued) expected.emplace_back(last, 0.9f);
        s.recorder.clear();
        s.block();
        EXPECT_TRUE(same(expected, s.recorder.deliveries()));

        // Without a pending entry the value waits for the next set.
        s.recorder.clear();
        s.block();
        EXPECT_TRUE(s.recorder.deliveries().empty());
        s.effect->setParameter(last, 0.9f);
        s.block();
        EXPECT_TRUE(same(c.lastQueued ? std::vector<Delivery>{} : std::vector<Delivery>{{last, 0.9f}},
                         s.recorder.deliveries()));
    }
}

// A preset recall sets every parameter between two blocks, twice here, with
// nothing lost.
TEST(ParameterExchange, ThousandParametersAllDelivered) {
    probe::Config config;
    config.parameterCount = 1000;
    config.unitRange = true;
    ProbeSession s(config);
    ASSERT_TRUE(s.effect);
    EXPECT_EQ(1000, s.effect->numParams());
    EXPECT_EQ("p999", s.effect->getParameterName(999).text);

    s.block();
    ASSERT_EQ(1000u, s.recorder.deliveries().size());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<Delivery> expected;
        for (int32_t i = 0; i < 1000; ++i) {
            s.effect->setParameter(i, float(i + 1) / 2048.0f);
            expected.emplace_back(i, float(i + 1 + pass) / 2048.0f);
        }
        if (pass == 1) {
            for (int32_t i = 0; i < 1000; ++i) s.effect->setParameter(i, float(i + 2) / 2048.0f);
        }
        s.recorder.clear();
        s.block();
        EXPECT_TRUE(same(expected, s.recorder.deliveries()));
        EXPECT_EQ(float(1000 + pass) / 2048.0f, s.effect->getParameter(999));
    }
}

TEST(ParameterExchange, DoublePrecisionCallbackLeavesBuffersAlone) {
    ProbeSession s;
    ASSERT_TRUE(s.effect);
    s.effect->setParameter(0, 0.5f);
    std::vector<double> in(16, 1.0), out(16, 7.0);
    double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    s.recorder.clear();
    s.effect->processDouble(inputs, outputs, 16);
    EXPECT_EQ(std::vector<double>(16, 7.0), out);
    EXPECT_TRUE(s.recorder.calls.empty());
}

}  // namespace
