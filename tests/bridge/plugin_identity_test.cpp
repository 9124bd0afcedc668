// The unique id a wrapper derives from its descriptor. Expected values are
// FNV-1a 32 of "<UniqueID>:<Label>" computed outside this code base.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_identity.h"

namespace {

// A DSSI wrapper (`dssi`) hashes "dssi:<UniqueID>:<Label>": never the id of
// the LADSPA wrapper of the same descriptor, and DSSI plug-ins that share a
// UniqueID (23 twice among Debian's) differ by their labels.
TEST(PluginIdentity, UniqueIdFromIdAndLabel) {
    const struct {
        unsigned long id;
        const char* label;
        uint32_t expected;
        bool dssi = false;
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
        {4711, "dssi_fixture", 0xecbe704au, true},
        {23, "hexter", 0x0fe15a95u, true},
        {23, "Xsynth", 0x6114e4cfu, true},
        {0, "x", 0xe14a9ca8u, true},
        {1048, "delay_5s", 0x7a455717u, true},
    };
    for (const auto& c : cases) {
        LADSPA_Descriptor d;
        std::memset(&d, 0, sizeof d);
        d.UniqueID = c.id;
        d.Label = c.label;
        const int32_t ladspa = KPluginUniqueId(d), dssi = KDssiUniqueId(d);
        EXPECT_EQ(static_cast<uint32_t>(c.dssi ? dssi : ladspa), c.expected)
            << c.id << ":" << (c.label ? c.label : "(null)");
        EXPECT_NE(ladspa, dssi);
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

}  // namespace
