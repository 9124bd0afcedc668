// What a wrapper shows after creation: names, channel counts, parameters and
// its unique id; failed set-ups; descriptors beyond any fixed table; null
// texts; configuration files on long and UTF-8 paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "recorded_wrapper.h"

namespace {

using kbridgetest::kR;
using kbridgetest::RecordedWrapper;
using kbridgetest::WrapperDir;
using kbridgetest::wrapperConfig;

// Reported when set-up fails, so no descriptor that loads may end up with it.
constexpr int32_t kDefaultId = 0x4B5F0000;

// One descriptor and what the host must read from it. `name` is the bare name: the test appends
// "_64" for the effect name and compares the product string without it.
struct Identity {
    const char* what;
    const char* fixture;
    long index;
    const char* name;
    const char* vendor;
    int32_t inputs, outputs, params;
    uint32_t id;  // FNV-1a 32 of "<UniqueID>:<Label>"
};

TEST(WrapperSetup, NamesCountsAndUniqueIds) {
    const Identity cases[] = {
        {"mixed ports", K_FIXTURE_RECORDING, 0, "Recording Fixture", "K Tests", 2, 2, 4, 0x2887e447u},
        {"every hint", K_FIXTURE_HINTS, 0, "Hints Fixture", "K Tests", 1, 1, 58, 0x287961ccu},
        {"second descriptor", K_FIXTURE_HINTS, 1, "Hints Fixture B", "K Tests", 2, 2, 4, 0xd311fda6u},
        {"no ports", K_FIXTURE_HINTS, 2, "Portless Fixture", "K Tests", 0, 0, 0, 0x66333fb2u},
        {"null instance", K_FIXTURE_NULL_INSTANCE, 0, "Null Instance Fixture", "K Tests", 2, 2, 4,
         0x0f4e4aafu},
        {"null texts", K_FIXTURE_NULL_TEXTS, 0, "plugin name", "plugin author", 2, 2, 4,
         0x146aeb10u},  // "4904:", the null Label as empty text
    };
    kvsthost::Host host;
    std::set<int32_t> ids;
    for (const Identity& c : cases) {
        SCOPED_TRACE(c.what);
        // Two copies in two directories: the id depends on the descriptor alone.
        WrapperDir first, second;
        auto a = kbridgetest::loadWrapper(first.install("one", wrapperConfig(c.fixture, c.index)), host);
        auto b = kbridgetest::loadWrapper(second.install("two", wrapperConfig(c.fixture, c.index)), host);
        ASSERT_TRUE(a) << a.error;
        ASSERT_TRUE(b) << b.error;
        EXPECT_EQ(a->getEffectName().text, std::string(c.name) + "_64");
        EXPECT_EQ(a->getVendorString().text, c.vendor);
        // The null texts case falls back to a different default for each text, so its product
        // string cannot be compared with `name` like the others.
        EXPECT_EQ(a->getProductString().text,
                  std::string(c.name) == "plugin name" ? "plugin description" : c.name);
        EXPECT_EQ(a->numInputs(), c.inputs);
        EXPECT_EQ(a->numOutputs(), c.outputs);
        EXPECT_EQ(a->numParams(), c.params);
        // Compared unsigned because some hashes, such as 0xd311fda6, lie above the int32_t range
        // and read as negative ids.
        EXPECT_EQ(static_cast<uint32_t>(a->uniqueId()), c.id);
        EXPECT_EQ(b->uniqueId(), a->uniqueId());
        EXPECT_EQ(a->version(), 0);
        ids.insert(a->uniqueId());
    }
    // A smaller set means two descriptors ended on one id. Three of the cases come from the same
    // library, so the id has to tell descriptors apart, not just files.
    EXPECT_EQ(ids.size(), std::size(cases));
    EXPECT_EQ(ids.count(kDefaultId), 0u);
}

// Each shows the default names, no channels, no parameters and the default
// id, and takes a whole host session without calling into LADSPA. A FIFO in
// place of a file must not block the load (the test would hang).
TEST(WrapperSetup, FailedSetUps) {
    const std::string missing = "/nonexistent/fixture.so";
    const std::string hints = K_FIXTURE_HINTS;
    // What is put on disk before the load: the case's own text, no configuration, or a FIFO or
    // directory where a regular file belongs.
    enum class Put { Config, NoConfig, FifoConfig, DirectoryConfig, FifoLibrary };
    // `config` is used by `Put::Config` alone. The index 4294967297 is in the table because cut to
    // 32 bits it becomes 1, a descriptor that exists, and the wrapper would then show "Hints
    // Fixture B" instead of the defaults.
    const struct {
        const char* what;
        Put put;
        std::string config;
    } cases[] = {
        {"no configuration file", Put::NoConfig, ""},
        {"an empty configuration", Put::Config, ""},
        {"a missing library", Put::Config, wrapperConfig(missing, 0)},
        {"an empty library path", Put::Config, "filename \"\" index 0"},
        {"a library without ladspa_descriptor", Put::Config, wrapperConfig(K_FIXTURE_NO_ENTRY, 0)},
        {"an index one past the last", Put::Config, wrapperConfig(hints, 6)},
        {"index -1", Put::Config, wrapperConfig(hints, -1)},
        {"index 2^32 + 1 is no index, not 1", Put::Config, wrapperConfig(hints, 4294967297L)},
        {"index -2^31 - 1", Put::Config, wrapperConfig(hints, -2147483649L)},
        {"a port count no table holds", Put::Config, wrapperConfig(hints, 3)},
        {"a directory as the library", Put::Config, wrapperConfig("/tmp", 0)},
        {"a FIFO as the configuration", Put::FifoConfig, ""},
        {"a directory as the configuration", Put::DirectoryConfig, ""},
        {"a FIFO as the library", Put::FifoLibrary, ""},
        {"a control port without direction", Put::Config, wrapperConfig(K_FIXTURE_ODD, 1)},
        {"an audio port without direction", Put::Config, wrapperConfig(K_FIXTURE_ODD, 2)},
        {"a port without type", Put::Config, wrapperConfig(K_FIXTURE_ODD, 3)},
        {"an audio port with both directions", Put::Config, wrapperConfig(K_FIXTURE_ODD, 4)},
        {"a port both audio and control", Put::Config, wrapperConfig(K_FIXTURE_ODD, 5)},
    };
    kvsthost::Host host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory per case, so that a FIFO or configuration left by one case is not found
        // by the next under the same name "failed".
        WrapperDir dir;
        std::string so;
        switch (c.put) {
        case Put::Config: so = dir.install("failed", c.config); break;
        case Put::NoConfig: so = dir.installWithoutConfig("failed"); break;
        case Put::FifoConfig:
            so = dir.installWithoutConfig("failed");
            // Opening a FIFO for reading normally waits for a writer, and none comes here. Mode
            // 0600 lets the owner open it, so permissions do not end the attempt early.
            ASSERT_EQ(mkfifo(WrapperDir::configPathOf(so).c_str(), 0600), 0);
            break;
        case Put::DirectoryConfig:
            so = dir.installWithoutConfig("failed");
            std::filesystem::create_directory(WrapperDir::configPathOf(so));
            break;
        case Put::FifoLibrary: {
            const std::string fifo = (dir.path() / "fifo.so").string();
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            so = dir.install("failed", wrapperConfig(fifo, 0));
            break;
        }
        }
        auto fx = kbridgetest::loadWrapper(so, host);
        // A failed set-up still yields an effect: the load itself must succeed, and the failure
        // shows through the default texts, zero counts and default id below.
        ASSERT_TRUE(fx) << fx.error;
        EXPECT_EQ(fx->getEffectName().text, "plugin name_64");
        EXPECT_EQ(fx->getVendorString().text, "plugin author");
        EXPECT_EQ(fx->getProductString().text, "plugin description");
        EXPECT_EQ(fx->numInputs(), 0);
        EXPECT_EQ(fx->numOutputs(), 0);
        EXPECT_EQ(fx->numParams(), 0);
        EXPECT_EQ(fx->uniqueId(), kDefaultId);
        fx->open();
        fx->setSampleRate(48000.0f);
        fx->mainsOn();
        // Null buffer lists are passed with 64 frames because there are no channels; the wrapper
        // must not look into them.
        fx->process(nullptr, nullptr, 64);
        EXPECT_EQ(fx->inputProperties(0).label, "input 0");
        fx->mainsOff();
        fx->close();
    }
}

// Standard error of this process while `body` runs.
template <class Body>
std::string stderrOf(Body body) {
    kbridgetest::TempDir dir;
    const std::string path = (dir.path() / "stderr").string();
    std::fflush(stderr);
    const int saved = dup(2);
    const int into = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(into, 2);
    close(into);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return ktest::fileText(path);
}

// A wrapper copied without its .cfg says so, naming the file and why, once
// however many instances the host makes of it, and stays the empty plug-in; one
// whose .cfg reads says nothing, whatever else fails.
TEST(WrapperSetup, AConfigurationThatCannotBeReadIsNamedOnce) {
    kvsthost::Host host;
    WrapperDir dir;
    const std::string lost = dir.installWithoutConfig("lost");
    const std::string fine = dir.install("fine", wrapperConfig(K_FIXTURE_RECORDING, 0));
    const std::string noLibrary = dir.install("nolibrary", wrapperConfig("/nonexistent/fixture.so", 0));
    const std::string told = stderrOf([&] {
        // As a host makes instances: the library loaded once, kept while
        // any instance lives.
        std::string error;
        const auto library = kvsthost::Library::load(lost, error);
        ASSERT_TRUE(library) << error;
        for (int i = 0; i < 3; ++i) {
            const auto fx = kvsthost::Effect::create(library, host, &error);
            ASSERT_TRUE(fx) << error;
            EXPECT_EQ(fx->getEffectName().text, "plugin name_64");
            EXPECT_EQ(fx->numParams(), 0);
        }
        for (const std::string& so : {fine, noLibrary}) {
            auto fx = kbridgetest::loadWrapper(so, host);
            ASSERT_TRUE(fx) << fx.error;
        }
    });
    EXPECT_EQ(told, "bridgeplug: cannot read the configuration '" + WrapperDir::configPathOf(lost).string() + "' (" +
                        std::strerror(ENOENT) + "): the plug-in presents nothing\n");
}

// A .cfg past 64 KiB still gives its plug-in, from the lines within the
// limit, and says so once.
TEST(WrapperSetup, AConfigurationPastTheLimitGivesItsPlugIn) {
    kvsthost::Host host;
    WrapperDir dir;
    std::string padding;
    while (padding.size() <= 64 * 1024) padding += "point 0 1 \"" + std::string(60, 'n') + "\"\n";
    const std::string big = dir.install("big", wrapperConfig(K_FIXTURE_RECORDING, 0) + padding);
    const std::string told = stderrOf([&] {
        std::string error;
        const auto library = kvsthost::Library::load(big, error);
        ASSERT_TRUE(library) << error;
        for (int i = 0; i < 2; ++i) {
            const auto fx = kvsthost::Effect::create(library, host, &error);
            ASSERT_TRUE(fx) << error;
            EXPECT_EQ(fx->getEffectName().text, "Recording Fixture_64");
            EXPECT_GT(fx->numParams(), 0);
        }
    });
    EXPECT_EQ(told, "bridgeplug: the configuration '" + WrapperDir::configPathOf(big).string() +
                        "' is larger than 64 KiB: only its lines within them are read\n");
}

// A host that closes a plug-in and opens it again (a scanner that opens each
// file twice, a plug-in removed and added again) loads its library again;
// what that library links must not be loaded a second time, since some
// dependencies cannot be (FluidSynth-DSSI's libinstpatch then hangs).
TEST(WrapperSetup, APlugInOpensAgainAfterItsLastInstanceWent) {
    kvsthost::Host host;
    WrapperDir dir;
    const std::string so = dir.install("dependent", wrapperConfig(K_FIXTURE_DEPENDENT, 0));
    std::string error;
    const auto library = kvsthost::Library::load(so, error);
    ASSERT_TRUE(library) << error;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto fx = kvsthost::Effect::create(library, host, &error);
        ASSERT_TRUE(fx) << error;
        fx->open();
        EXPECT_EQ(fx->getEffectName().text, "Dependent Fixture_64");
        EXPECT_EQ(fx->numInputs(), 1);
        fx->close();
    }
}

TEST(WrapperSetup, NullTextsReadEmpty) {
    RecordedWrapper w(K_FIXTURE_NULL_TEXTS);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    // Parameter 0 has a null name and its neighbour a real one, so the empty text must not shift
    // the next entry.
    EXPECT_EQ(fx.getParameterName(0).text, "");
    EXPECT_EQ(fx.getParameterName(1).text, "Steps");
    EXPECT_EQ(fx.getParameterDisplay(0).text, "On");
    EXPECT_EQ(fx.inputProperties(0).label, "");
    EXPECT_EQ(fx.inputProperties(1).label, "In R");
    fx.mainsOn();
    kvsthost::AudioBuffers in(2, 8), out(2, 8);
    fx.process(in.view(), out.view(), 8);
    EXPECT_EQ(w.log().calls(kR).size(), 1u);
}

// 1080 ports: 1005 control inputs, 39 control outputs, 16 audio inputs and
// 20 audio outputs, interleaved.
TEST(WrapperSetup, LargeDescriptorIsPresentedWhole) {
    RecordedWrapper w(K_FIXTURE_LARGE);
    ASSERT_TRUE(w.fx);
    kvsthost::Effect& fx = *w.fx;
    ASSERT_EQ(fx.numParams(), 1005);
    ASSERT_EQ(fx.numInputs(), 16);
    ASSERT_EQ(fx.numOutputs(), 20);
    EXPECT_EQ(fx.getParameterName(0).text, "ci 0");
    EXPECT_FLOAT_EQ(fx.getParameter(1004), 0.5f);

    fx.setSampleRate(48000.0f);
    fx.mainsOn();
    const auto created = w.log().calls(kFixtureConnect);
    // Switching on connects the control ports, 1005 + 39 = 1044 calls; the audio ports follow with
    // the blocks. The count is asserted because `created[1004]` is read below.
    ASSERT_EQ(created.size(), 1005u + 39u);
    std::set<const void*> controlAddresses;
    for (const FixtureCall& c : created)
        controlAddresses.insert(c.address);
    EXPECT_EQ(controlAddresses.size(), created.size());  // control outputs have entries of their own
    // Control input 1004, the last: its port p has bounds 0 and p + 1.
    const float lastUpper = static_cast<float>(created[1004].arg + 1);

    constexpr int kFrames = 16;
    // Outputs start at -7, a value the expected signal cannot take since 2 * in + c is never
    // negative here, so a channel left unwritten fails the comparison.
    kvsthost::AudioBuffers in(16, kFrames), out(20, kFrames, -7.0f);
    for (int i = 0; i < kFrames; ++i)
        in[0][i] = static_cast<float>(i);
    fx.process(in.view(), out.view(), kFrames);
    fx.setParameter(1004, 1.0f);
    fx.process(in.view(), out.view(), kFrames);

    // A set, because a port may be connected again for a later block. 1080 distinct numbers with
    // 1079 as the largest can only be 0 to 1079, so no port was left out.
    std::set<unsigned long> connected;
    for (const FixtureCall& c : w.log().calls(kFixtureConnect))
        connected.insert(c.arg);
    EXPECT_EQ(connected.size(), 1080u);
    EXPECT_EQ(*connected.rbegin(), 1079u);
    const auto runs = w.log().calls(kR);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].unconnected, 0u);
    // The first block runs before the host sets anything: the default 0.5 of the range 0 to p + 1
    // gives half the upper bound. Setting 1.0 then gives the bound itself.
    EXPECT_FLOAT_EQ(runs[0].lastControl, lastUpper / 2);
    EXPECT_FLOAT_EQ(runs[1].lastControl, lastUpper);
    for (int c = 0; c < 20; ++c)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(out[c][i], 2.0f * in[0][i] + static_cast<float>(c)) << c << "," << i;
    EXPECT_EQ(w.log().log().dropped, 0u);
}

// The configuration is found beside the copy however long or unusual its
// path, and names libraries of any length.
TEST(WrapperSetup, ConfigurationOnLongAndUtf8Paths) {
    // Length comes from several directories because Linux file systems commonly limit one name to
    // 255 bytes. This part is 246 bytes and the library's name adds 72, so its path passes 300
    // whatever directory it is placed in.
    const std::string deep = std::string(120, 'a') + "/" + std::string(120, 'b') + "/r\xc3\xa9p";
    WrapperDir dir;
    const std::string library =
        dir.place(K_FIXTURE_RECORDING, deep + "/lib \xe2\x82\xac " + std::string(60, 'c') + ".so");
    ASSERT_GT(library.size(), 300u);
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"short wrapper path", "short"},
        {"wrapper path over 255 bytes", deep + "/" + std::string(100, 'w')},
        {"UTF-8 wrapper name", "\xc3\xbc\xc3\xb1\xc3\xaf"},
    };
    kvsthost::Host host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string so = dir.install(c.name, wrapperConfig(library, 0));
        auto fx = kbridgetest::loadWrapper(so, host);
        ASSERT_TRUE(fx) << fx.error;
        // The name is what proves the configuration was read: a wrapper that did not find it would
        // load as well, but show "plugin name_64".
        EXPECT_EQ(fx->getEffectName().text, "Recording Fixture_64");
        EXPECT_EQ(fx->numParams(), 4);
    }
}

}  // namespace
