// A DSSI wrapper's editor, driven as a host and a user would: the wrapper
// loaded in the test host, its GUI the scripted GUI placed where DSSI hosts
// look for it, and a fixture instrument whose output says what its control,
// program and configure data are.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_log.h"
#include "wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using guitest::eventually;
using guitest::lines;

using kvsthost::kFlagHasEditor;
namespace eff = kvsthost::eff;
namespace master = kvsthost::master;

class DssiEditor : public ::testing::Test {
protected:
    void SetUp() override {
        library = dir.place(K_DSSI_FIXTURE, "fixture_dssi.so");
        setenv("FIXTURE_DSSI_LOG", pluginLog.c_str(), 1);
        setenv("K_GUI_LOG", guiLog.c_str(), 1);
    }
    void TearDown() override { unsetenv("K_GUI_SCRIPT"); }
    void placeGui() {
        fs::create_directories(dir.path() / "fixture_dssi");
        fs::create_symlink(K_SCRIPTED_GUI, dir.path() / "fixture_dssi" / "fixture_synth_scripted");
    }
    kbridgetest::Wrapper load(kvsthost::Host& host) {
        const std::string so =
            dir.install("FixtureSynth", kbridgetest::dssiWrapperConfig(library, 0));
        kbridgetest::Wrapper w = kbridgetest::loadWrapper(so, host);
        if (w) {
            w->open();
            w->setSampleRate(48000.0f);
            w->setBlockSize(64);
        }
        return w;
    }
    // One block; the constant the fixture writes.
    static float render(kvsthost::Effect& effect) {
        std::vector<float> out(16, -1.0f);
        float* outputs[] = {out.data()};
        effect.process(nullptr, outputs, 16);
        return out[15];
    }
    // What the plug-in's last instance was given.
    std::vector<std::string> pluginCalls() {
        std::vector<std::string> calls;
        for (const std::string& l : lines(pluginLog)) {
            if (l == "instantiate")
                calls.clear();
            else
                calls.push_back(l);
        }
        return calls;
    }

    kbridgetest::WrapperDir dir;
    std::string library;
    std::string pluginLog = (dir.path() / "plugin.log").string();
    std::string guiLog = (dir.path() / "gui.log").string();
};

TEST_F(DssiEditor, AWrapperClaimsAnEditorOnlyWhereTheGuiIs) {
    struct Row {
        const char* what;
        bool placeGui, executable;
        int32_t flag;
        intptr_t opens;
    };
    const Row rows[] = {
        {"a GUI beside the library", true, true, kFlagHasEditor, 1},
        {"a GUI file that is no program", true, false, 0, 0},
        {"no GUI", false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ignored;
        fs::remove_all(dir.path() / "fixture_dssi", ignored);
        if (r.placeGui) {
            fs::create_directories(dir.path() / "fixture_dssi");
            const fs::path gui = dir.path() / "fixture_dssi" / "fixture_synth_gui";
            kbridgetest::writeFile(gui, "#!/bin/sh\n");
            fs::permissions(gui, r.executable ? fs::perms::owner_all : fs::perms::owner_read);
        }
        setenv("K_GUI_SCRIPT", "update", 1);
        kvsthost::Host host;
        kbridgetest::Wrapper w = load(host);
        ASSERT_TRUE(w) << w.error;
        EXPECT_EQ(r.flag, w->flags() & kFlagHasEditor);
        EXPECT_EQ(r.opens, w->dispatch(eff::kEditOpen));
        w->dispatch(eff::kEditClose);
    }
}

TEST_F(DssiEditor, TheGuiDrivesThePluginAndTheHostFollows) {
    placeGui();
    // The GUI sets a control and a configure pair, waits for the host's
    // change of the control, then picks a program and sets the control again.
    setenv("K_GUI_SCRIPT",
           "update;wait show;control 1 0.75;configure gain 0.5;wait control;program 0 1;"
           "wait control;control 1 0.3",
           1);
    kvsthost::Host host;
    kbridgetest::Wrapper w = load(host);
    ASSERT_TRUE(w) << w.error;
    w->mainsOn();
    ASSERT_EQ(1, w->dispatch(eff::kEditOpen));
    ASSERT_TRUE(guitest::logHas(guiLog, "recv show"));
    // What /update brought: the rate, the program, every control by port
    // (the level the program at mains-on wrote).
    const std::vector<std::string> update = {"recv sample-rate 48000", "recv program 0 0",
                                             "recv control 1 0.2", "recv control 2 0", "recv show"};
    const std::vector<std::string> all = lines(guiLog);
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(update, std::vector<std::string>(all.begin() + 1, all.begin() + 6));

    // The control reaches the plug-in as a host change would, the host is
    // told, and the configure pair is given to the plug-in.
    ASSERT_TRUE(eventually([&] { return !host.calls(master::kAutomate).empty(); }));
    EXPECT_EQ(0, host.calls(master::kAutomate).at(0).index);
    EXPECT_FLOAT_EQ(0.75f, host.calls(master::kAutomate).at(0).option);
    EXPECT_FLOAT_EQ(0.75f, w->getParameter(0));
    ASSERT_TRUE(eventually([&] { return pluginCalls().size() >= 2; }));
    EXPECT_FLOAT_EQ(0.75f * 0.5f, render(*w));

    // The host's change goes to the GUI; then the GUI's program: the
    // host's program follows at once, the plug-in's at the next block, and
    // the values the program wrote go to the GUI and the host.
    w->setParameter(0, 0.25f);
    ASSERT_TRUE(guitest::logHas(guiLog, "recv control 1 0.25"));
    ASSERT_TRUE(eventually([&] { return w->dispatch(eff::kGetProgram) == 1; }));
    EXPECT_FLOAT_EQ(0.9f * 0.5f, render(*w));
    EXPECT_FLOAT_EQ(0.9f, w->getParameter(0));
    w->dispatch(eff::kEditIdle);
    EXPECT_FALSE(host.calls(master::kUpdateDisplay).empty());
    ASSERT_TRUE(guitest::logHas(guiLog, "recv control 1 0.9"));
    ASSERT_TRUE(eventually([&] { return host.calls(master::kAutomate).size() == 2; }));
    EXPECT_FLOAT_EQ(0.3f * 0.5f, render(*w));
    // What the GUI itself sent is not sent back to it.
    EXPECT_EQ(0u, guitest::countOf(lines(guiLog), "recv control 1 0.75"));
    EXPECT_EQ(0u, guitest::countOf(lines(guiLog), "recv control 1 0.3"));
    EXPECT_EQ(0u, guitest::countOf(lines(guiLog), "recv program 0 1"));

    // The host's program change goes to the GUI too.
    w->dispatch(eff::kSetProgram, 0, 2);
    EXPECT_TRUE(guitest::logHas(guiLog, "recv program 1 0"));
    render(*w);

    // Closing the plug-in ends the GUI: it was told to quit, and is gone.
    const pid_t pid = guitest::guiPids(lines(guiLog)).at(0);
    w->dispatch(eff::kEditClose);
    EXPECT_TRUE(guitest::logHas(guiLog, "recv hide"));
    w->close();
    EXPECT_TRUE(guitest::gone(pid));
    EXPECT_EQ("exit quit", lines(guiLog).back());
}

// The state: configure pairs, then the program, then the values, each
// restored in that order with no GUI, before or after the mains-on.
TEST_F(DssiEditor, TheStateRestoresConfigureThenProgramThenValues) {
    placeGui();
    setenv("K_GUI_SCRIPT", "update;wait show;configure gain 0.5;configure fail x;program 0 1;"
                           "wait control;control 1 0.3", 1);
    std::vector<unsigned char> saved;
    float heard = 0.0f;
    {
        kvsthost::Host host;
        kbridgetest::Wrapper w = load(host);
        ASSERT_TRUE(w) << w.error;
        w->mainsOn();
        w->dispatch(eff::kEditOpen);
        ASSERT_TRUE(eventually([&] {
            render(*w);
            return host.calls(master::kAutomate).size() == 1;
        }));
        heard = render(*w);
        EXPECT_FLOAT_EQ(0.3f * 0.5f, heard);
        saved = kbridgetest::saveState(*w);
        ASSERT_FALSE(saved.empty());
        // The GUI's own pair was not sent back to it; a restore while it
        // runs sends it the restored pairs.
        EXPECT_EQ(0u, guitest::countOf(lines(guiLog), "recv configure gain 0.5"));
        EXPECT_EQ(1, kbridgetest::loadState(*w, saved));
        EXPECT_TRUE(guitest::logHas(guiLog, "recv configure gain 0.5"));
    }
    // The pair the plug-in refused was not kept.
    EXPECT_EQ(std::string::npos,
              std::string(saved.begin(), saved.end()).find("fail"));
    fs::remove_all(dir.path() / "fixture_dssi");
    for (const bool beforeMainsOn : {true, false}) {
        SCOPED_TRACE(beforeMainsOn ? "before the mains-on" : "after the mains-on");
        std::filesystem::remove(pluginLog);
        kvsthost::Host host;
        kbridgetest::Wrapper w = load(host);
        ASSERT_TRUE(w) << w.error;
        EXPECT_EQ(0, w->flags() & kFlagHasEditor);
        if (!beforeMainsOn)
            w->mainsOn();
        EXPECT_EQ(1, kbridgetest::loadState(*w, saved));
        if (beforeMainsOn)
            w->mainsOn();
        EXPECT_FLOAT_EQ(heard, render(*w));
        // After the mains-on, the program it selects comes before the state.
        std::vector<std::string> order = {"configure gain 0.5", "select 0 1"};
        if (!beforeMainsOn)
            order.insert(order.begin(), "select 0 0");
        EXPECT_EQ(order, pluginCalls());
        EXPECT_EQ(1, w->dispatch(eff::kGetProgram));
        EXPECT_FLOAT_EQ(0.3f, w->getParameter(0));
    }
}

// dssi.h's instance group: the instances of one wrapper in the host's
// process. A GUI's "GLOBAL:" pair reaches every one of them and is kept by
// each; another pair only its own.
TEST_F(DssiEditor, AGlobalPairReachesTheInstanceGroup) {
    placeGui();
    setenv("K_GUI_SCRIPT", "update;wait show;configure GLOBAL:tuning 432;configure gain 0.5", 1);
    kvsthost::Host host;
    kbridgetest::Wrapper a = load(host);
    ASSERT_TRUE(a) << a.error;
    auto b = kvsthost::Effect::create(a.library, host);
    ASSERT_TRUE(b);
    b->open();
    b->setSampleRate(48000.0f);
    b->mainsOn();
    a->mainsOn();
    a->dispatch(eff::kEditOpen);
    ASSERT_TRUE(guitest::logHas(pluginLog, "configure gain 0.5"));
    EXPECT_EQ(2u, guitest::countOf(lines(pluginLog), "configure GLOBAL:tuning 432"));
    EXPECT_EQ(1u, guitest::countOf(lines(pluginLog), "configure gain 0.5"));
    const std::vector<unsigned char> state = kbridgetest::saveState(*b);
    ASSERT_FALSE(state.empty());
    const std::string saved(state.begin(), state.end());
    EXPECT_NE(std::string::npos, saved.find("GLOBAL:tuning"));
    EXPECT_EQ(std::string::npos, saved.find("gain"));
    b->close();
    a->dispatch(eff::kEditClose);
}

// A block as the wrapper saved it before it kept configure data: version 2
// with the program and the values only.
TEST_F(DssiEditor, AStateWithoutConfigureDataStillLoads) {
    const auto put32 = [](std::vector<unsigned char>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto values = [&](std::vector<unsigned char>& b) {
        float level = 0.4f, mode = 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &level, 4);
        put32(b, bits);
        b.push_back(1);
        std::memcpy(&bits, &mode, 4);
        put32(b, bits);
        b.push_back(0);
    };
    std::vector<unsigned char> v2 = {'K', 'L', 'S', '1'};
    put32(v2, 2);
    put32(v2, 4242);
    put32(v2, 2);
    put32(v2, 24);
    v2.insert(v2.end(), {'P', 'R', 'O', 'G'});
    put32(v2, 16);
    for (uint32_t word : {1u, 0u, 0u, 0u}) put32(v2, word);  // bank 1, program 0
    values(v2);
    kvsthost::Host host;
    kbridgetest::Wrapper w = load(host);
    ASSERT_TRUE(w) << w.error;
    EXPECT_EQ(1, kbridgetest::loadState(*w, v2));
    w->mainsOn();
    EXPECT_FLOAT_EQ(0.4f, render(*w));
    EXPECT_EQ(2, w->dispatch(eff::kGetProgram));
    EXPECT_EQ(std::vector<std::string>{"select 1 0"}, pluginCalls());
}

// A pair from the GUI that changes the plug-in's programs (a soundfont
// loaded in FluidSynth-DSSI's GUI): the host is told from the link's thread,
// with no request of its own, and finds the new list and the current
// program where it was.
TEST_F(DssiEditor, AGuiPairThatChangesTheProgramsTellsTheHost) {
    placeGui();
    setenv("K_GUI_SCRIPT", "update;wait show;wait control;configure bank2 on", 1);
    kvsthost::Host host;
    kbridgetest::Wrapper w = load(host);
    ASSERT_TRUE(w) << w.error;
    EXPECT_EQ(3, w->numPrograms());
    w->mainsOn();
    w->dispatch(eff::kSetProgram, 0, 1);
    render(*w);
    ASSERT_EQ(1, w->dispatch(eff::kEditOpen));
    ASSERT_TRUE(guitest::logHas(guiLog, "recv show"));
    host.clearCalls();
    w->setParameter(0, 0.25f);
    ASSERT_TRUE(eventually([&] { return !host.calls(master::kUpdateDisplay).empty(); }));
    EXPECT_EQ(4, w->numPrograms());
    EXPECT_EQ("Added", w->text(eff::kGetProgramNameIndexed, 3, 24).text);
    EXPECT_EQ(1, w->dispatch(eff::kGetProgram));
    w->dispatch(eff::kSetProgram, 0, 3);
    EXPECT_FLOAT_EQ(0.4f, render(*w));
    w->close();
}

}  // namespace
