// wrapforge over the hints fixture (UniqueID 4906) with metadata built to
// break it: more named values than a .cfg can hold, an RDF file that takes
// the parser minutes, RDF directories given relative to the working
// directory, and RDF files that cannot be read. Each costs its own names
// only, with a warning; the wrapper presents the plug-in; and no process of
// wrapforge's outlives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "presented_view.h"
#include "program_run.h"
#include "test_files.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using wrapforge_e2e::warningLines;

constexpr const char* kHead =
    "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:ladspa=\"http://ladspa.org/ontology#\">\n";

// The points of one port of the fixture, values and names.
std::string portRdf(int port, const std::vector<std::pair<std::string, std::string>>& points) {
    std::string rdf = std::string(kHead) + "<ladspa:Plugin rdf:about=\"http://ladspa.org/ontology#4906\">"
                      "<ladspa:hasPort><ladspa:InputControlPort rdf:about=\"http://ladspa.org/ontology#4906." +
                      std::to_string(port) + "\"><ladspa:hasScale><ladspa:Scale>\n";
    for (const auto& [value, name] : points)
        rdf += "<ladspa:hasPoint><ladspa:Point rdf:value=\"" + value + "\" ladspa:hasLabel=\"" + name +
               "\"/></ladspa:hasPoint>\n";
    return rdf + "</ladspa:Scale></ladspa:hasScale></ladspa:InputControlPort></ladspa:hasPort></ladspa:Plugin></rdf:RDF>\n";
}

// Port 57, continuous: "Centre" at 0.
std::string centreRdf() { return portRdf(57, {{"0", "Centre"}}); }

// Well-formed, and more than the parser gets through in minutes.
std::string slowRdf() {
    const int depth = 200000;
    std::string rdf = std::string(kHead) + "<ladspa:hasScale>";
    for (int i = 0; i < depth; ++i) rdf += "<ladspa:x>";
    for (int i = 0; i < depth; ++i) rdf += "</ladspa:x>";
    return rdf + "</ladspa:hasScale></rdf:RDF>\n";
}

struct Sandbox {
    kbridgetest::TempDir root;
    fs::path ladspa = root.path() / "ladspa";
    fs::path rdf = root.path() / "rdf";
    fs::path vst = root.path() / "vst";
    Sandbox() {
        for (const fs::path& d : {ladspa, rdf, vst}) fs::create_directories(d);
        fs::copy_file(K_FIXTURE_HINTS, ladspa / "fixture_hints.so");
    }
    // wrapforge with LADSPA_RDF_PATH set to `rdfPath`, in the sandbox.
    ktest::ProgramRun run(const std::string& rdfPath, std::vector<std::string> options = {}) const {
        std::vector<std::string> words{K_WRAPFORGE_PATH};
        words.insert(words.end(), options.begin(), options.end());
        for (const fs::path& p : {ladspa, vst}) words.push_back(p.string() + "/");
        words.push_back(K_BRIDGEPLUG_PATH);
        setenv("LADSPA_RDF_PATH", rdfPath.c_str(), 1);
        ktest::RunOptions where;
        where.cwd = root.path();
        ktest::ProgramRun result = ktest::runProgram(words, root.path(), "wrapforge", where);
        unsetenv("LADSPA_RDF_PATH");
        return result;
    }
    std::string config() const { return ktest::fileText(vst / "hints.cfg"); }
};

// What a host sees of the wrapper: the plug-in itself, and the name at
// port 57's 0 (its middle).
void expectPresented(const Sandbox& box, bool centreNamed) {
    kvsthost::Host host;
    kbridgetest::Wrapper fx = kbridgetest::loadWrapper((box.vst / "hints.so").string(), host);
    ASSERT_TRUE(fx) << fx.error;
    fx->open();
    EXPECT_EQ(fx->getEffectName().text, "Hints Fixture_64");
    ASSERT_GT(fx->numParams(), 57);
    fx->setParameter(57, 0.5f);
    EXPECT_EQ(fx->getParameterDisplay(57).text == "Centre", centreNamed);
    fx->close();
}

// 1200 names of 60 bytes on one port make a .cfg of 90 KB: that port gets
// none, the rest keep theirs, and the .cfg stays within what the bridge reads.
TEST(HostileMetadata, NamedValuesBeyondTheCfgLimitAreLeftOutWithOneWarning) {
    Sandbox box;
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 1200; ++i) many.push_back({std::to_string(i), std::string(54, 'n') + std::to_string(100000 + i)});
    kbridgetest::writeFile(box.rdf / "many.rdf", portRdf(52, many));
    kbridgetest::writeFile(box.rdf / "centre.rdf", centreRdf());
    const ktest::ProgramRun run = box.run(box.rdf.string());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> said = warningLines(run.out);
    ASSERT_EQ(said.size(), 1u) << run.out;
    EXPECT_EQ(said[0],
              "warning: the named values of port 52 of plug-in 4906 are left out: with them the .cfg would be "
              "larger than the 65536 bytes a wrapper reads");
    EXPECT_NE(run.out.find("named values: 1\n"), std::string::npos) << run.out;
    const std::string cfg = box.config();
    EXPECT_LE(cfg.size(), 65536u);
    EXPECT_EQ(cfg.find("point 52 "), std::string::npos);
    EXPECT_NE(cfg.find("point 57 0 \"Centre\"\n"), std::string::npos);
    expectPresented(box, true);
}

// The children of this process, wrapforge's orphans among them once it is
// the subreaper.
std::vector<pid_t> children() {
    std::vector<pid_t> pids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;) pids.push_back(pid);
    }
    return pids;
}

// A file the parser would take minutes over costs its own names, after the
// time limit of one file; the other file's names stay. Nothing wrapforge
// started is left running after it.
TEST(HostileMetadata, ASlowRdfFileCostsOnlyItsOwnNamesAndLeavesNoProcess) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Sandbox box;
    kbridgetest::writeFile(box.rdf / "a_slow.rdf", slowRdf());
    kbridgetest::writeFile(box.rdf / "centre.rdf", centreRdf());
    const ktest::ProgramRun run = box.run(box.rdf.string(), {"--timeout", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(warningLines(run.out),
              std::vector<std::string>{"warning: RDF file '" + (box.rdf / "a_slow.rdf").string() +
                                       "' took longer than 1 seconds to read, skipped"})
        << run.out;
    EXPECT_NE(box.config().find("point 57 0 \"Centre\"\n"), std::string::npos) << box.config();
    // Whatever was still ending when wrapforge ended has gone a moment later.
    std::vector<pid_t> left = children();
    for (int tries = 0; tries < 100 && !left.empty(); ++tries) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        left = children();
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived wrapforge";
    for (const pid_t pid : left) kill(pid, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    expectPresented(box, true);
}

// LADSPA_RDF_PATH entries relative to the working directory are found there.
TEST(HostileMetadata, RelativeRdfDirectories) {
    for (const char* entry : {"rdf", "./rdf/", "rdf/../rdf"}) {
        SCOPED_TRACE(entry);
        Sandbox box;
        kbridgetest::writeFile(box.rdf / "centre.rdf", centreRdf());
        const ktest::ProgramRun run = box.run(entry);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(warningLines(run.out).empty()) << run.out;
        EXPECT_NE(box.config().find("point 57 0 \"Centre\"\n"), std::string::npos) << run.out;
    }
}

// An RDF file that cannot be read is said to be skipped; the others are read.
TEST(HostileMetadata, UnreadableRdfFilesAreWarnedOf) {
    Sandbox box;
    kbridgetest::writeFile(box.rdf / "centre.rdf", centreRdf());
    fs::create_symlink(box.root.path() / "gone", box.rdf / "gone.rdf");
    ASSERT_EQ(mkfifo((box.rdf / "pipe.rdf").c_str(), 0644), 0);
    fs::create_directory(box.rdf / "folder.rdfs");
    const bool privileged = geteuid() == 0;
    if (!privileged) {
        kbridgetest::writeFile(box.rdf / "secret.rdf", centreRdf());
        fs::permissions(box.rdf / "secret.rdf", fs::perms::none);
    }
    const ktest::ProgramRun run = box.run(box.rdf.string() + ":" + (box.root.path() / "not_a_directory.rdf").string());
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> expected = {
        "warning: RDF file '" + (box.rdf / "folder.rdfs").string() + "' is no regular file, skipped",
        "warning: RDF file '" + (box.rdf / "gone.rdf").string() + "' cannot be read (No such file or directory), skipped",
        "warning: RDF file '" + (box.rdf / "pipe.rdf").string() + "' is no regular file, skipped",
    };
    if (!privileged)
        expected.push_back("warning: RDF file '" + (box.rdf / "secret.rdf").string() +
                           "' cannot be read (Permission denied), skipped");
    std::vector<std::string> said = warningLines(run.out);
    std::sort(said.begin(), said.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(said, expected) << run.out;
    EXPECT_NE(box.config().find("point 57 0 \"Centre\"\n"), std::string::npos) << run.out;
}

}  // namespace
