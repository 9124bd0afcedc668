// The GUI link against the scripted GUI, a real process speaking OSC
// through liblo: what the GUI is started with, what /update brings, the
// echo rules, show and hide, a GUI that dies, and closing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dssi_gui_link.h"
#include "gui_log.h"
#include "temp_dir.h"

namespace {

// A plug-in's side: two configure pairs, program (0, 5) and controls on
// ports 1 and 3; records what the GUI did. Called on the link's thread.
class FakePeer final : public KDssiGuiPeer {
public:
    virtual ~FakePeer() = default;
    int32_t guiSampleRate() override { return 48000; }
    void describeState(KDssiGuiSink& sink) override {
        std::lock_guard<std::mutex> guard(lock);
        sink.configure("load", "/tmp/a.wav");
        sink.configure("DSSI:PROJECT_DIRECTORY", "/tmp");
        sink.program(0, 5);
        sink.control(1, 0.5f);
        sink.control(3, 0.25f);
        pending.clear();
    }
    void describeChanges(KDssiGuiSink& sink) override {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& change : pending)
            sink.control(change.first, change.second);
        pending.clear();
    }
    void guiControl(uint32_t port, float value) override {
        record("control " + std::to_string(port) + " " + number(value));
    }
    void guiProgram(uint32_t bank, uint32_t program) override {
        record("program " + std::to_string(bank) + " " + std::to_string(program));
    }
    void guiConfigure(const char* key, const char* value) override {
        record(std::string("configure ") + key + " " + value);
    }
    // Test thread: a change the host made.
    void hostChange(uint32_t port, float value) {
        std::lock_guard<std::mutex> guard(lock);
        pending.emplace_back(port, value);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(lock);
        return applied;
    }
    static std::string number(float value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock);
        applied.push_back(call);
    }
    std::mutex lock;
    std::vector<std::string> applied;
    std::vector<std::pair<uint32_t, float>> pending;
};

using guitest::countOf;
using guitest::eventually;
using guitest::gone;
using guitest::guiPids;
using guitest::lines;

class GuiLink : public ::testing::Test {
protected:
    void startLink(const std::string& script) {
        setenv("K_GUI_LOG", logPath.c_str(), 1);
        setenv("K_GUI_SCRIPT", script.c_str(), 1);
        link = std::make_unique<KDssiGuiLink>(peer);
        ASSERT_TRUE(link->begin(K_SCRIPTED_GUI, "fixture.so", "Fixture Label", "fixture 1"));
    }
    bool logHas(const std::string& line, size_t times = 1) {
        return guitest::logHas(logPath, line, times);
    }
    ktest::TempDir dir{"dssi-gui-link"};
    std::string logPath = (dir.path() / "gui.log").string();
    FakePeer peer;
    std::unique_ptr<KDssiGuiLink> link;
};

TEST_F(GuiLink, UpdateBringsTheStateThenShowOnce) {
    startLink("update;wait show;update;wait program;sleep 100;other update");
    link->open();
    ASSERT_TRUE(logHas("recv program 0 5", 2));
    const std::vector<std::string> state = {
        "recv sample-rate 48000",
        "recv configure load /tmp/a.wav",
        "recv configure DSSI:PROJECT_DIRECTORY /tmp",
        "recv program 0 5",
        "recv control 1 0.5",
        "recv control 3 0.25",
    };
    std::vector<std::string> expected = {std::string("start ") +
                                         std::to_string(guiPids(lines(logPath)).at(0)) + " " +
                                         link->hostUrl() + " fixture.so Fixture Label fixture 1"};
    expected.insert(expected.end(), state.begin(), state.end());
    expected.push_back("recv show");
    expected.insert(expected.end(), state.begin(), state.end());
    // The label's space is no character of an OSC address.
    EXPECT_NE(std::string::npos, std::string(link->hostUrl()).find("/dssi/Fixture_Label"));
    EXPECT_EQ(0u, std::string(link->hostUrl()).find("osc.udp://127.0.0.1:"));
    // The update from another socket of the GUI moves the target there,
    // but brings no show either.
    ASSERT_TRUE(logHas("recv control 3 0.25", 3));
    std::vector<std::string> all = lines(logPath);
    all.resize(expected.size());
    EXPECT_EQ(expected, all);
    EXPECT_EQ(1u, countOf(lines(logPath), "recv show"));
}

TEST_F(GuiLink, WhatTheGuiSendsIsAppliedAndOnlyOthersAreSentBack) {
    startLink("update;wait show;control 1 0.75;program 1 2;configure load /tmp/b.wav;"
              "other control 3 0.125;other program 0 7;other configure GLOBAL:x y;"
              "wait configure");
    link->open();
    ASSERT_TRUE(logHas("recv configure GLOBAL:x y")) << ::testing::PrintToString(lines(logPath));
    EXPECT_TRUE(eventually([&] { return peer.calls().size() == 6; }));
    const std::vector<std::string> applied = {
        "control 1 0.75",     "program 1 2",    "configure load /tmp/b.wav",
        "control 3 0.125",    "program 0 7",    "configure GLOBAL:x y",
    };
    EXPECT_EQ(applied, peer.calls());
    const std::vector<std::string> all = lines(logPath);
    EXPECT_EQ(1u, countOf(all, "recv control 3 0.125"));
    EXPECT_EQ(1u, countOf(all, "recv program 0 7"));
    EXPECT_EQ(0u, countOf(all, "recv control 1 0.75"));
    EXPECT_EQ(0u, countOf(all, "recv program 1 2"));
    EXPECT_EQ(0u, countOf(all, "recv configure load /tmp/b.wav"));
}

TEST_F(GuiLink, TheHostsChangesReachTheGui) {
    startLink("update;wait show");
    link->open();
    ASSERT_TRUE(logHas("recv show"));
    peer.hostChange(3, 0.875f);
    EXPECT_TRUE(logHas("recv control 3 0.875"));
}

TEST_F(GuiLink, HideAndShowTheOneGuiThatRuns) {
    startLink("update;wait show;wait hide;wait show");
    link->open();
    ASSERT_TRUE(logHas("recv show"));
    link->hide();
    ASSERT_TRUE(logHas("recv hide"));
    link->open();
    ASSERT_TRUE(logHas("recv show", 2));
    EXPECT_EQ(1u, guiPids(lines(logPath)).size());
}

TEST_F(GuiLink, AGuiThatWentIsStartedAgainWithTheState) {
    for (const char* end : {"die", "exiting"}) {
        SCOPED_TRACE(end);
        std::ofstream(logPath, std::ios::trunc).close();
        startLink(std::string("update;wait show;") + end);
        link->open();
        ASSERT_TRUE(logHas(std::string("exit ") + end));
        const pid_t first = guiPids(lines(logPath)).at(0);
        ASSERT_TRUE(eventually([&] { return gone(first); }));
        setenv("K_GUI_SCRIPT", "update;wait show", 1);
        link->open();
        ASSERT_TRUE(logHas("recv show", 2));
        EXPECT_EQ(2u, countOf(lines(logPath), "recv control 3 0.25"));
        EXPECT_EQ(2u, guiPids(lines(logPath)).size());
        link.reset();
    }
}

TEST_F(GuiLink, ClosingLeavesNoGuiBehind) {
    struct Row {
        const char* what;
        const char* script;
        const char* last;  // what the GUI logs last, null when it is killed
        bool hostIgnoresChildren;  // SIGCHLD ignored: the system reaps them
    };
    const Row rows[] = {
        {"a GUI that quits", "update;wait show", "exit quit", false},
        {"a GUI that never said where it is", "sleep 20000", nullptr, false},
        {"a GUI that ignores quit and SIGTERM", "update;wait show;stubborn", nullptr, false},
        {"a host that leaves its children to the system", "update;wait show", "exit quit", true},
        {"a stubborn GUI of such a host", "update;wait show;stubborn", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct sigaction ignore {}, before {};
        ignore.sa_handler = row.hostIgnoresChildren ? SIG_IGN : SIG_DFL;
        sigaction(SIGCHLD, &ignore, &before);
        std::ofstream(logPath, std::ios::trunc).close();
        startLink(row.script);
        link->open();
        ASSERT_TRUE(eventually([&] { return !guiPids(lines(logPath)).empty(); }));
        if (row.last != nullptr || std::string(row.script).find("stubborn") != std::string::npos) {
            ASSERT_TRUE(logHas("recv show"));
        }
        const pid_t pid = guiPids(lines(logPath)).at(0);
        link->hide();
        link.reset();
        // Reaped by the link: not even a zombie is left.
        EXPECT_TRUE(gone(pid));
        if (row.last != nullptr) {
            EXPECT_EQ(row.last, lines(logPath).back());
        }
        sigaction(SIGCHLD, &before, nullptr);
    }
}

TEST_F(GuiLink, NoGuiProgramIsNoProcess) {
    setenv("K_GUI_LOG", logPath.c_str(), 1);
    link = std::make_unique<KDssiGuiLink>(peer);
    ASSERT_TRUE(link->begin((dir.path() / "missing_gui").c_str(), "fixture.so", "l", "n"));
    link->open();
    link->open();
    link->hide();
    link.reset();
    EXPECT_TRUE(lines(logPath).empty());
}

}  // namespace
