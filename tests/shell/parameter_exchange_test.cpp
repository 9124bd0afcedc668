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
// NaN compares unequal even to itself, which is why same() tests for it separately.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stricter and looser than comparing the vectors with ==: a NaN matches a NaN, but zeros must
// agree in sign, so {0, 0.0f} differs from {0, -0.0f}. Order counts as well, which is how the
// tests check that deliveries come by index.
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

// One step of a scenario. The kind decides which fields the loop reads; set() and block() fill the
// others with zeros or an empty list.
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
    // Kinds repeat every three indices: 4 % 3 is 1, an integer parameter, and 6 % 3 is 0, a float.
    // The other six entries stay at their defaults, because the first block delivers every
    // parameter whether it was set or not.
    std::vector<Delivery> queuedBeforeFirst = kDefaults;
    queuedBeforeFirst[4].second = 4.0f;  // 0.9 of 0..4 in five steps
    queuedBeforeFirst[6].second = 1.0f;  // 0.1 of 0..10
    const Scenario scenarios[] = {
        {"first block delivers every parameter in index order", {block(kDefaults)}},
        {"several sets deliver the newest once",
         {block(kDefaults), set(3, 0.2f), set(3, 0.7f), set(3, 0.5f), block({{3, 5.0f}}),
          block({})}},
        {"the last of several sets is delivered, also when it equals the one before",
         {block(kDefaults), set(0, 0.25f), block({{0, 2.5f}}), set(0, 0.6f), set(0, 0.25f),
          block({{0, 2.5f}}), block({})}},
        {"sets before the first block are delivered by it, once",
         {set(4, 0.9f), set(6, 0.1f), block(queuedBeforeFirst), block({}), set(6, 0.3f),
          block({{6, 3.0f}})}},
        {"deliveries come in index order",
         {block(kDefaults), set(7, 0.0f), set(1, 1.0f), set(7, 0.5f), block({{1, 4.0f}, {7, 2.0f}})}},
        {"0 and negative frame counts deliver",
         {block(kDefaults, 0), set(3, 0.5f), block({{3, 5.0f}}, 0), set(3, 0.8f),
          block({{3, 8.0f}}, -1), block({}, 16)}},
        {"an index outside the list touches nothing",
         {block(kDefaults), set(8, 0.3f), set(-1, 0.3f), set(INT_MAX, 0.3f), set(INT_MIN, 0.3f),
          block({})}},
    };
    // Each scenario gets a new session, so its first block is again the one that delivers all
    // defaults, and nothing set in one scenario reaches the next.
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        ProbeSession s;
        ASSERT_TRUE(s.effect);
        // The probe's block hook only records the pointers it is given and reads no samples, so
        // the arrays need not match the frame count.
        float input[4] = {}, output[4] = {};
        float* inputs[1] = {input};
        float* outputs[1] = {output};
        int step = 0;
        for (const Op& op : sc.ops) {
            SCOPED_TRACE(step++);
            if (op.kind == Op::Set) {
                s.effect->setParameter(op.index, op.value);
                // A set has no expectation of its own; its result shows in the deliveries of the
                // next Block step.
                continue;
            }
            // Drops the calls made during creation and by earlier blocks, so that what is compared
            // below belongs to this block alone.
            s.recorder.clear();
            s.effect->process(inputs, outputs, op.frames);
            EXPECT_TRUE(same(op.expect, s.recorder.deliveries()))
                << "expected " << show(op.expect) << "got " << show(s.recorder.deliveries());
            // Deliveries come first; the block only with at least one frame.
            const auto blocks = s.recorder.of(probe::kProcessBlock);
            // With 0 or -1 frames the deliveries checked above still have to arrive, while the
            // block hook must not be called at all.
            ASSERT_EQ(op.frames > 0 ? 1u : 0u, blocks.size());
            if (!blocks.empty()) {
                // deliveries() filters by hook and so cannot show what came before what; the block
                // being the last recorded call proves that no delivery followed it.
                EXPECT_EQ(probe::kProcessBlock, s.recorder.calls.back().hook);
                EXPECT_EQ(uint32_t(op.frames), blocks[0].extra);
                EXPECT_EQ(inputs, blocks[0].inputs);
                EXPECT_EQ(outputs, blocks[0].outputs);
            }
        }
    }
}

// Numbers from the host: a value off [0, 1] is held to the nearest end, a
// NaN changes nothing, and the host never reads back anything off [0, 1].
TEST(ParameterExchange, HostNumbersAreHeldToTheRange) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t index;  // 0: float 0..10, 1: integer 0..4, 2: text of three steps
        float before, value;
        float read;                     // what the host reads back
        std::vector<Delivery> expect;  // at the next block
        const char* display;
    };
    // The value 1e-45f rounds to the smallest positive float. It must be read back and delivered
    // as a nonzero number, though its display text rounds to 0.000. The NaN rows expect no
    // delivery, and the value set before stays readable.
    const Case cases[] = {
        {0, 0.3f, kNaN, 0.3f, {}, "3.000"},
        {0, 0.3f, -kNaN, 0.3f, {}, "3.000"},
        {0, 0.3f, kInf, 1.0f, {{0, 10.0f}}, "10.00"},
        {0, 0.3f, -kInf, 0.0f, {{0, 0.0f}}, "0.000"},
        {0, 0.3f, -1.0f, 0.0f, {{0, 0.0f}}, "0.000"},
        {0, 0.3f, 2.0f, 1.0f, {{0, 10.0f}}, "10.00"},
        {0, 0.3f, 1e-45f, 1e-45f, {{0, 1e-45f * 10.0f}}, "0.000"},
        {0, 0.3f, 1.0f, 1.0f, {{0, 10.0f}}, "10.00"},
        {1, 0.5f, kNaN, 0.5f, {}, "2"},
        {1, 0.5f, 2.0f, 1.0f, {{1, 4.0f}}, "4"},
        {1, 0.5f, -3e38f, 0.0f, {{1, 0.0f}}, "0"},
        {2, 1.0f, -2.0f, 0.0f, {{2, 0.0f}}, "off"},
        {2, 0.0f, kInf, 1.0f, {{2, 2.0f}}, "on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " set to " + std::to_string(c.value));
        ProbeSession s;
        ASSERT_TRUE(s.effect);
        s.effect->setParameter(c.index, c.before);
        // Delivers the defaults together with the starting value; the clear that follows removes
        // them. Otherwise every row would have to list all eight parameters, and a NaN that
        // wrongly caused a delivery would be harder to tell apart.
        s.block();
        s.recorder.clear();
        s.effect->setParameter(c.index, c.value);
        // Reading and display are checked before the next block runs, so they cannot depend on the
        // value having been delivered.
        EXPECT_EQ(c.read, s.effect->getParameter(c.index));
        EXPECT_EQ(c.display, s.effect->getParameterDisplay(c.index).text);
        s.block();
        EXPECT_TRUE(same(c.expect, s.recorder.deliveries()))
            << "expected " << show(c.expect) << "got " << show(s.recorder.deliveries());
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
    // No block has run in this session, so not even the defaults may have reached the hook.
    EXPECT_TRUE(s.recorder.of(probe::kParameterChange).empty());
}

// A preset recall sets every parameter between two blocks, twice here, with
// nothing lost.
TEST(ParameterExchange, ThousandParametersAllDelivered) {
    probe::Config config;
    config.parameterCount = 1000;
    // With the range 0 to 1 the plain value equals the one set, so the expected deliveries need no
    // conversion.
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
            // Dividing an integer this small by a power of two is exact in float, so the
            // comparisons can be exact too. The largest value used is 1001/2048, well inside [0,
            // 1], so no clamping interferes.
            s.effect->setParameter(i, float(i + 1) / 2048.0f);
            expected.emplace_back(i, float(i + 1 + pass) / 2048.0f);
        }
        // The second pass sets each parameter twice before the block. Parameter 999 first gets
        // 1000/2048 again, the value left by pass 0, then 1001/2048, and only the latter may be
        // delivered.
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
    // Input and output start with different values, so copying the input, clearing the output or
    // processing it would each show up as something other than 7.0.
    std::vector<double> in(16, 1.0), out(16, 7.0);
    double* inputs[1] = {in.data()};
    double* outputs[1] = {out.data()};
    s.recorder.clear();
    s.effect->processDouble(inputs, outputs, 16);
    EXPECT_EQ(std::vector<double>(16, 7.0), out);
    // The set above is still pending at this point, so an empty record also shows that this
    // callback delivers no parameter changes.
    EXPECT_TRUE(s.recorder.calls.empty());
}

}  // namespace
