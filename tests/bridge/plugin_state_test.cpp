// The saved state's block as its reader takes it: versions 1 and 2, the
// sections of version 2, and every block that is not whole refused.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "plugin_state.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr uint32_t kId = 4711, kCount = 2;

// Builds a whole, valid block for the rows to damage. A null `program` gives version 1; a view
// gives version 2, even one that has no program.
Bytes Block(const KStateView* program) {
    Bytes b(KStateBytes(kCount, program));
    // The size and the header must come from the same `program`, since the values start where the
    // header and its sections end.
    unsigned char* values = KWriteStateHeader(b.data(), kId, kCount, program);
    KWriteStateValue(values, 0, 1.5f, true);
    KWriteStateValue(values, 1, -2.0f, false);
    return b;
}

// Overwrites four bytes in place, lowest byte first whatever the machine's own order: 0x7FC00000
// becomes 00 00 C0 7F.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(PluginState, VersionsAndSections) {
    KStateView program;
    program.hasProgram = true;
    // Needs more than 32 bits, so a bank cut to its low half would come back as 2 and fail below.
    program.bank = 0x1'0000'0002ull;
    program.program = 77;
    KStateView none;
    struct Row {
        const char* what;
        Bytes block;
        bool accepted;
        bool hasProgram;
    };
    const Bytes v2 = Block(&program);
    // Where the one section's head and the values lie in `v2`.
    constexpr size_t kSectionBytes = 16, kTag = 20, kLength = 24;
    // Each edit works on its own copy, so `v2` stays whole for the next row.
    const auto edited = [&](const std::function<void(Bytes&)>& edit) {
        Bytes b = v2;
        edit(b);
        return b;
    };
    // Each refused row breaks one rule. The huge lengths also catch sums that wrap: 28 +
    // 0xFFFFFFF0 is 12 in 32 bits, which would seem to fit.
    const Row rows[] = {
        {"version 1", Block(nullptr), true, false},
        {"version 2 with a program", v2, true, true},
        {"version 2 without sections", Block(&none), true, false},
        {"version 3", edited([](Bytes& b) { Put32(b, 4, 3); }), false, false},
        {"another plug-in", edited([](Bytes& b) { Put32(b, 8, kId + 1); }), false, false},
        {"an unknown section", edited([&](Bytes& b) { b[kTag] = 'C'; }), false, false},
        {"a section longer than the block",
         edited([&](Bytes& b) { Put32(b, kLength, 0xFFFFFFF0u); }), false, false},
        {"a program section of another length", edited([&](Bytes& b) { Put32(b, kLength, 8); }), false,
         false},
        {"sections past the block", edited([&](Bytes& b) { Put32(b, kSectionBytes, 0xFFFFFFFFu); }), false,
         false},
        {"sections cut short", edited([&](Bytes& b) { Put32(b, kSectionBytes, 4); }), false, false},
        {"one byte short", edited([](Bytes& b) { b.pop_back(); }), false, false},
        {"one byte more", edited([](Bytes& b) { b.push_back(0); }), false, false},
        {"a value that is no number",
         edited([](Bytes& b) { Put32(b, b.size() - 10, 0x7FC00000u); }), false, false},
        {"two program sections",
         [&] {
             // The section is 24 bytes, an 8-byte head and 16 of content. It is copied out first
             // because inserting may move the vector's storage. The total becomes 48 to match,
             // leaving the repetition as the only fault.
             Bytes b = v2;
             const Bytes section(b.begin() + kTag, b.begin() + kTag + 24);
             b.insert(b.begin() + kTag, section.begin(), section.end());
             Put32(b, kSectionBytes, 48);
             return b;
         }(),
         false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KStateView view;
        ASSERT_EQ(r.accepted, KCheckState(r.block.data(), r.block.size(), kId, kCount, view));
        // A refused block leaves no view worth reading.
        if (!r.accepted) continue;
        EXPECT_EQ(r.hasProgram, view.hasProgram);
        if (r.hasProgram) {
            EXPECT_EQ(program.bank, view.bank);
            EXPECT_EQ(program.program, view.program);
        }
        // The values lie at different offsets in the three accepted layouts, yet must read back
        // the same, each with its own flag.
        float plain;
        bool set;
        KReadStateValue(view, 0, plain, set);
        EXPECT_EQ(1.5f, plain);
        EXPECT_TRUE(set);
        KReadStateValue(view, 1, plain, set);
        EXPECT_EQ(-2.0f, plain);
        EXPECT_FALSE(set);
    }
}

}  // namespace
