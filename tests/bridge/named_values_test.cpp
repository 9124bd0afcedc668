// Named values as the bridge reads them from a .cfg: only points of the
// port's own index, with a finite value and a name; a whole number names
// exactly itself on an integer port, and a value as wrapforge writes it (its
// shortest digits) names the float it came from.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "float_text.h"
#include "named_values.h"
#include "test_files.h"
#include "wrapper_config.h"

namespace {

constexpr uint32_t kPort = 3;

// The named parameter for port kPort from `points` (lines of a .cfg), or
// null where none of them was taken.
std::unique_ptr<KNamedParameter> Named(const std::string& points, bool whole) {
    kbridgetest::TempDir dir;
    const std::string file = (dir.path() / "plugin.cfg").string();
    kbridgetest::writeFile(file, "filename /x.so\nindex 0\n" + points);
    KWrapperConfig config;
    config.read(file.c_str());
    KParameter* plain = new KParamFloat("p", -FLT_MAX, FLT_MAX, 0.0f);
    KParameter* made = KWithNamedValues(plain, config, kPort, whole);
    if (made == plain) {
        delete plain;
        return nullptr;
    }
    return std::unique_ptr<KNamedParameter>(static_cast<KNamedParameter*>(made));
}

std::string NameOf(const KNamedParameter* p, float plain) {
    const char* name = p != nullptr ? p->nameOf(plain) : nullptr;
    return name != nullptr ? name : "";
}

TEST(NamedValues, WhichValuesAPointNames) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::string points;
        bool whole;
        std::vector<std::pair<float, std::string>> shown;  // plain value, name ("" none)
    } cases[] = {
        {"integer port: a whole number only itself", "point 3 1000000 \"M\"\n", true,
         {{1000000.0f, "M"}, {1000001.0f, ""}, {1000002.0f, ""}, {999999.0f, ""}}},
        {"integer port: zero and minus zero", "point 3 0 \"Off\"\n", true, {{0.0f, "Off"}, {-0.0f, "Off"}, {1e-45f, ""}}},
        {"largest float names no other", "point 3 3.40282347e38 \"Max\"\n", false,
         {{FLT_MAX, "Max"}, {1e32f, ""}, {3e38f, ""}, {inf, ""}}},
        {"beyond every float: not taken", "point 3 1e39 \"Inf\"\n", false, {{inf, ""}, {1e38f, ""}, {FLT_MAX, ""}}},
        {"infinity spelt out: not taken", "point 3 inf \"Inf\"\npoint 3 -1e40 \"-Inf\"\n", false, {{-inf, ""}, {inf, ""}}},
        {"an index that wraps onto the port: not taken", "point 4294967299 5 \"Wrapped\"\n", false, {{5.0f, ""}}},
        {"an index far past any port", "point 99999999999999999999 5 \"Far\"\n", false, {{5.0f, ""}}},
        {"other ports' points", "point 2 5 \"Two\"\npoint 03 5 \"Three\"\n", false, {{5.0f, "Three"}}},
        {"no name: not taken", "point 3 5 \"\"\npoint 3 6 \"Six\"\n", false, {{5.0f, ""}, {6.0f, "Six"}}},
        {"no number: not taken", "point 3 5x \"Bad\"\npoint 3 - \"Dash\"\npoint 3 1e \"E\"\npoint 3 . \"Dot\"\n", false,
         {{5.0f, ""}, {0.0f, ""}, {1.0f, ""}}},
        {"continuous port: one float either side", "point 3 0.1 \"Tenth\"\n", false,
         {{0.1f, "Tenth"}, {std::nextafter(0.1f, 1.0f), "Tenth"}, {std::nextafter(0.1f, 0.0f), "Tenth"},
          {std::nextafter(std::nextafter(0.1f, 1.0f), 1.0f), ""}, {0.1000001f, ""}}},
        {"integer port: no float beside", "point 3 5 \"Five\"\n", true, {{5.0f, "Five"}, {std::nextafter(5.0f, 6.0f), ""}}},
        {"not a number names nothing", "point 3 0 \"Zero\"\n", false, {{nan, ""}}},
        {"signs and exponents", "point 3 -2.5e-3 \"Small\"\npoint 3 +4E+2 \"Four hundred\"\n", false,
         {{-0.0025f, "Small"}, {400.0f, "Four hundred"}}},
        {"below the smallest float", "point 3 1e-50 \"Nothing\"\n", false, {{0.0f, "Nothing"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<KNamedParameter> p = Named(c.points, c.whole);
        for (const auto& [plain, name] : c.shown) EXPECT_EQ(NameOf(p.get(), plain), name) << plain;
    }
}

// Floats of every size, as wrapforge writes them, read back to themselves.
TEST(NamedValues, ShortestDigitsReadBackToTheirFloat) {
    std::mt19937 random(25);
    std::uniform_int_distribution<uint32_t> bits;
    std::string points;
    std::vector<float> values;
    while (values.size() < 3000) {
        const uint32_t b = bits(random);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (!std::isfinite(f)) continue;
        values.push_back(f);
    }
    int exact = 0;
    for (const float f : values) {
        const std::unique_ptr<KNamedParameter> p = Named("point 3 " + wrapforge::floatText(f) + " \"v\"\n", true);
        exact += NameOf(p.get(), f) == "v";
    }
    EXPECT_EQ(exact, static_cast<int>(values.size()));
}

}  // namespace
