// The test host against a fake plug-in that calls back and writes known data.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "vst_host.h"

using namespace kvsthost;

namespace {

// Drives the test host in-process against the fake plug-in. A test loads the library, creates an
// Effect for a Host, calls through the Effect, and then checks the results and the calls that the
// Host logged. Shared loads use one copy of the plug-in's counters, so tests take a baseline or
// drain them first. Stray calls are kept for all hosts together, so tests that check them clear
// them at the start.
std::shared_ptr<Library> loadFake(Library::Mode mode = Library::Mode::Shared) {
    std::string error;
    auto library = Library::load(FAKE_PLUGIN, error, mode);
    EXPECT_TRUE(library) << error;
    return library;
}

// The cast is unchecked, so F must match the signature the library exports.
template <class F>
F fakeSymbol(const Library& library, const char* name) {
    return reinterpret_cast<F>(library.symbol(name));
}

TEST(HostLibrary, LoadFailuresSayWhy) {
    using Entry = Library::Entry;
    struct Case {
        std::string path;
        Entry entry;
        std::string expected;
    };
    // The older entry name must be the plug-in's own, never a dependency's.
    const Case cases[] = {
        {"/nonexistent/plug.so", Entry::VSTPluginMain, "/nonexistent/plug.so"},
        {NO_ENTRY_PLUGIN, Entry::VSTPluginMain, "VSTPluginMain"},
        {NO_ENTRY_PLUGIN, Entry::VSTPluginMainOrMain, "VSTPluginMain"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Library::load(c.path, error, Library::Mode::Shared, c.entry)) << c.path;
        // The message has to name what was missing: the path for a file that cannot be loaded, the
        // entry point for a library without one.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(HostEffect, PluginThatRefusesGivesNoEffect) {
    Host host;
    // The fake asks for the version first and returns no record when the answer is 0.
    host.setVersion(0);
    std::string why;
    EXPECT_EQ(Effect::create(loadFake(), host, &why), nullptr);
    EXPECT_FALSE(why.empty());
    auto calls = host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, master::kVersion);
    // The question came before any record existed, so the call carries a null effect and yet must
    // be logged by the host that is creating it.
    EXPECT_EQ(calls[0].effect, nullptr);
    EXPECT_TRUE(calls[0].pointerNull);
}

// Two hosts with different answers share one library, so a call routed to the wrong host shows up
// as a wrong answer or a wrong record.
TEST(HostCallback, CallsReachTheHostOfTheirEffect) {
    Host::clearStrayCalls();
    Host a;
    Host b;
    a.setCanDo([](const std::string& text) { return text == "offline" ? 1 : 0; });
    b.setVendorVersion(77);
    auto library = loadFake();
    auto fa = Effect::create(library, a);
    auto fb = Effect::create(library, b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->magic(), kMagic);
    EXPECT_EQ(fa->uniqueId(), 0x46616B65);
    // Drops the version question asked during creation, so that the five calls counted below are
    // those made by open.
    a.clearCalls();
    b.clearCalls();
    // Opened in the reverse order of creation, so routing to the most recently created host would
    // fail. The fake's open returns the host's answer to its version question.
    EXPECT_EQ(fb->open(), 2400);
    EXPECT_EQ(fa->open(), 2400);

    auto calls = a.calls();
    ASSERT_EQ(calls.size(), 5u);
    for (const HostCall& call : calls) EXPECT_EQ(call.effect, fa->record());
    EXPECT_EQ(calls[0].text, "sendVstEvents");
    EXPECT_EQ(calls[0].answer, 0);
    EXPECT_EQ(calls[1].text, "offline");
    EXPECT_EQ(calls[1].answer, 1);
    EXPECT_EQ(calls[2].opcode, master::kGetProductString);
    EXPECT_EQ(calls[2].text, "vsthost");
    EXPECT_TRUE(calls[3].pointerNull);
    ASSERT_EQ(b.calls(master::kGetVendorVersion).size(), 1u);
    EXPECT_EQ(b.calls(master::kGetVendorVersion)[0].answer, 77);
    EXPECT_EQ(b.calls(master::kGetVendorVersion)[0].effect, fb->record());
    EXPECT_TRUE(Host::strayCalls().empty());
}

// The fake's buffer holds 256 bytes, so at most 255 characters and the terminator may arrive: 300
// characters are cut to 255.
TEST(HostCallback, ProductStringFitsThePluginsBuffer) {
    struct Case {
        std::string product;
        std::string received;
    };
    const Case cases[] = {
        {"REAPER", "REAPER"},
        {"", ""},
        {std::string(255, 'p'), std::string(255, 'p')},
        {std::string(300, 'p'), std::string(255, 'p')},
    };
    auto library = loadFake();
    for (const Case& c : cases) {
        Host host;
        host.setProductString(c.product);
        auto fx = Effect::create(library, host);
        ASSERT_TRUE(fx);
        // The fake fetches the host's product string while opening; getProductString then only
        // echoes it.
        fx->open();
        TextResult echo = fx->getProductString();
        EXPECT_EQ(echo.text, c.received);
        EXPECT_TRUE(echo.terminated);
    }
}

TEST(HostEffect, TextResultsShowWhatWasWritten) {
    Host host;
    auto fx = Effect::create(loadFake(), host);
    ASSERT_TRUE(fx);

    TextResult name = fx->getEffectName();
    EXPECT_EQ(name.text, "fake effect");
    // The terminator counts as written: 11 characters and 1 make 12.
    EXPECT_EQ(name.written, 12u);
    EXPECT_TRUE(name.terminated);

    // The fake writes 40 characters and no terminator, so the text has to end where the writing
    // stopped.
    TextResult vendor = fx->getVendorString();
    EXPECT_EQ(vendor.text, std::string(40, 'x'));
    EXPECT_EQ(vendor.written, 40u);
    EXPECT_FALSE(vendor.terminated);

    // The fake ignores this opcode. A buffer left alone differs from an empty text, which would
    // have one byte written and be terminated.
    TextResult nothing = fx->getParameterName(0);
    EXPECT_EQ(nothing.written, 0u);
    EXPECT_EQ(nothing.text, "");
    EXPECT_FALSE(nothing.terminated);
}

TEST(HostEffect, PinResultsShowStrayWrites) {
    Host host;
    auto fx = Effect::create(loadFake(), host);
    ASSERT_TRUE(fx);

    // The fake gives odd indexes flags 1 and even ones 3. The label "in" takes 3 bytes with its
    // terminator.
    PinResult in1 = fx->inputProperties(1);
    EXPECT_EQ(in1.result, 1);
    EXPECT_EQ(in1.label, "in");
    EXPECT_EQ(in1.labelWritten, 3u);
    EXPECT_TRUE(in1.labelTerminated);
    EXPECT_EQ(in1.flags, 1);
    EXPECT_TRUE(in1.flagsWritten);
    EXPECT_TRUE(in1.restUntouched);

    // For index 5 the fake also stores a zero in the rest of the record, and even a zero must be
    // noticed.
    PinResult out5 = fx->outputProperties(5);
    EXPECT_EQ(out5.label, "out");
    EXPECT_FALSE(out5.restUntouched);
}

TEST(HostEffect, CloseForgetsTheRecordAndDestructorCloses) {
    Host::clearStrayCalls();
    Host host;
    auto library = loadFake();
    auto live = fakeSymbol<int (*)()>(*library, "fake_live");
    ASSERT_NE(live, nullptr);
    const int before = live();
    {
        auto fx = Effect::create(library, host);
        ASSERT_TRUE(fx);
        auto kept = Effect::create(library, host);
        EXPECT_EQ(live(), before + 2);
        // The plug-in deletes its record on close, so the Effect must drop the pointer and refuse
        // later calls instead of passing it on.
        fx->close();
        EXPECT_TRUE(fx->isClosed());
        EXPECT_EQ(fx->record(), nullptr);
        EXPECT_THROW(fx->open(), std::logic_error);
        EXPECT_EQ(live(), before + 1);
    }
    // The destructor closed the effect still open. The one closed by hand was not closed again, or
    // the count would be below the baseline.
    EXPECT_EQ(live(), before);
}

TEST(HostAudio, RenderRunsBlocksOfTheGivenSize) {
    Host host;
    auto library = loadFake();
    auto blocks = fakeSymbol<int (*)(int*, int)>(*library, "fake_blocks");
    ASSERT_NE(blocks, nullptr);
    auto fx = Effect::create(library, host);
    ASSERT_TRUE(fx);
    int sizes[64];
    // Reading the block log also resets it, which clears what earlier tests left.
    blocks(sizes, 64);

    std::vector<std::vector<float>> in(2, std::vector<float>(10));
    for (size_t i = 0; i < 10; ++i) {
        in[0][i] = static_cast<float>(i);
        in[1][i] = -static_cast<float>(i);
    }
    // Ten frames in blocks of 4 run as 4, 4 and 2; the last block is short, not padded.
    auto out = render(*fx, in, 10, 4);
    ASSERT_EQ(blocks(sizes, 64), 3);
    EXPECT_EQ(sizes[0], 4);
    EXPECT_EQ(sizes[1], 4);
    EXPECT_EQ(sizes[2], 2);
    ASSERT_EQ(out.size(), 2u);
    // The fake doubles each sample and adds the channel number, so frame 3 gives 6 on channel 0
    // and -6 + 1 = -5 on channel 1. Swapped channels or a wrong block offset would show.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(out[0][i], 2.0f * static_cast<float>(i));
        EXPECT_EQ(out[1][i], 1.0f - 2.0f * static_cast<float>(i));
    }
    // The plug-in has two inputs, so one channel is refused before it could read past the list.
    EXPECT_THROW(render(*fx, {in[0]}, 10, 4), std::invalid_argument);
}

TEST(HostLibrary, IsolatedLoadsHaveTheirOwnData) {
    std::string error;
    auto first = Library::load(FAKE_PLUGIN, error, Library::Mode::Isolated);
    auto second = first ? Library::load(FAKE_PLUGIN, error, Library::Mode::Isolated) : nullptr;
    if (!first || !second) GTEST_SKIP() << "no separate namespace: " << error;
    Host host;
    auto fx = Effect::create(first, host);
    ASSERT_TRUE(fx);
    // Only the first copy created an effect. With shared data the second would report 1 as well.
    EXPECT_EQ(fakeSymbol<int (*)()>(*first, "fake_created")(), 1);
    EXPECT_EQ(fakeSymbol<int (*)()>(*second, "fake_created")(), 0);
}

// The audio thread calls back into the host while a request thread reads the
// log and another effect is created: routing and logging must not race.
TEST(HostCallback, ConcurrentAudioCallbacksAreRouted) {
    Host::clearStrayCalls();
    Host host;
    auto library = loadFake();
    auto fx = Effect::create(library, host);
    ASSERT_TRUE(fx);
    // Removes the version question from creation, which would make the total 801.
    host.clearCalls();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.5f));
        // Each render of 64 frames in blocks of 16 makes 4 callbacks, so 200 renders make 800.
        for (int i = 0; i < 200; ++i) render(*fx, in, 64, 16);
        done = true;
    });
    while (!done) {
        Host other;
        auto extra = Effect::create(library, other);
        ASSERT_TRUE(extra);
        // Calls made while creating the extra effect belong to the other host, so this count can
        // never pass the audio thread's 800.
        EXPECT_LE(host.callCount(), 800u);
    }
    audio.join();
    // The fake sends opcode 7 once for each block. The exact count is only settled after the join.
    EXPECT_EQ(host.calls(7).size(), 800u);
    EXPECT_EQ(host.callCount(), 800u);
    EXPECT_TRUE(Host::strayCalls().empty());
}

}  // namespace
