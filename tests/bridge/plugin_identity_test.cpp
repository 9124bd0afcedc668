// The unique id a wrapper derives from its descriptor. Expected values are
// FNV-1a 32 of "<UniqueID>:<Label>" computed outside this code base.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_identity.h"

namespace {

TEST(PluginIdentity, UniqueIdFromIdAndLabel) {
    const struct {
        unsigned long id;
        const char* label;
        uint32_t expected;
    } cases[] = {
        {1048, "delay_5s", 0xfd68f492u},
        {4901, "recorder", 0x2887e447u},
        {0, "", 0x17ed628fu},
        {0, nullptr, 0x17ed628fu},  // a null Label hashes as the empty text
        {42, nullptr, 0xa42b823bu},
        {4294967295ul, "x", 0x616d7510u},
        {18446744073709551615ul, "max", 0xa46097dcu},
        // The two ids a wrapper must not report move up by one.
        {7, "gwb3aely", 1u},            // hashes to 0
        {7, "54uhad2m", 0x4B5F0001u},   // hashes to 0x4B5F0000
    };
    for (const auto& c : cases) {
        LADSPA_Descriptor d;
        std::memset(&d, 0, sizeof d);
        d.UniqueID = c.id;
        d.Label = c.label;
        EXPECT_EQ(static_cast<uint32_t>(KPluginUniqueId(d)), c.expected)
            << c.id << ":" << (c.label ? c.label : "(null)");
    }
}

TEST(PluginIdentity, OnlyIdAndLabelCount) {
    LADSPA_Descriptor a;
    std::memset(&a, 0, sizeof a);
    a.UniqueID = 1048;
    a.Label = "delay_5s";
    LADSPA_Descriptor b = a;
    b.Name = "Another name";
    b.Maker = "Another maker";
    b.PortCount = 3;
    EXPECT_EQ(KPluginUniqueId(a), KPluginUniqueId(b));
    b.Label = "delay_5s ";
    EXPECT_NE(KPluginUniqueId(a), KPluginUniqueId(b));
    EXPECT_EQ(KFnv1a32(""), kFnvOffsetBasis);
    EXPECT_EQ(KFnv1a32(nullptr, 123u), 123u);
}

// A DSSI wrapper hashes "dssi:<UniqueID>:<Label>": never the id of the
// LADSPA wrapper of the same descriptor, and DSSI plug-ins that share a
// UniqueID (23 twice among Debian's) differ by their labels.
TEST(PluginIdentity, DssiIdFromIdAndLabel) {
    const struct {
        unsigned long id;
        const char* label;
        uint32_t expected;
    } cases[] = {
        {4711, "dssi_fixture", 0xecbe704au},
        {23, "hexter", 0x0fe15a95u},
        {23, "Xsynth", 0x6114e4cfu},
        {0, "x", 0xe14a9ca8u},
        {1048, "delay_5s", 0x7a455717u},
    };
    for (const auto& c : cases) {
        LADSPA_Descriptor d;
        std::memset(&d, 0, sizeof d);
        d.UniqueID = c.id;
        d.Label = c.label;
        EXPECT_EQ(static_cast<uint32_t>(KDssiUniqueId(d)), c.expected) << c.id << ":" << c.label;
        EXPECT_NE(KDssiUniqueId(d), KPluginUniqueId(d)) << c.id << ":" << c.label;
    }
}

}  // namespace
