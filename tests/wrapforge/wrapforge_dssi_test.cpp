// wrapforge and the main job over DSSI libraries: a wrapper for every DSSI
// descriptor, whether the library also exports ladspa_descriptor or not,
// each .cfg saying so and naming it apart from a LADSPA build; the GUI folders of a DSSI directory are no error of
// the main job's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(WrapforgeDssi, AWrapperPerDssiDescriptor) {
    struct Row {
        const char* what;
        const char* fixture;
    };
    const Row rows[] = {
        {"ladspa_descriptor too", K_DSSI_FIXTURE_SYNTH},
        {"dssi_descriptor alone", K_DSSI_FIXTURE_MULTIPLE},
        {"an effect", K_DSSI_FIXTURE_EFFECT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ktest::TempDir box;
        for (const char* sub : {"dssi", "vst", "io"}) fs::create_directory(box.path() / sub);
        fs::copy_file(r.fixture, box.path() / "dssi/fixture.so");
        const ktest::ProgramRun run = ktest::runProgram(
            {WRAPFORGE_PATH, (box.path() / "dssi").string(), (box.path() / "vst").string(), K_BRIDGEPLUG_PATH},
            box.path() / "io", "wrapforge");
        ASSERT_EQ(0, run.status) << run.out << run.err;
        // The mark keeps the name apart from the LADSPA build's, "DSSI Fixture".
        EXPECT_EQ("filename \"" + (box.path() / "dssi/fixture.so").string() +
                      "\"\nindex 0\nformat dssi\neffectname \"DSSI Fixture (DSSI)\"\n",
                  ktest::fileText(box.path() / "vst/dssi_fixture.cfg"));
        EXPECT_TRUE(fs::exists(box.path() / "vst/dssi_fixture.so"));
    }
}

TEST(WrapJobDssi, WrapsDssiDirectoriesIntoTheirOwnVstDirectory) {
    ktest::TempDir box;
    for (const char* sub : {"dssi", "dssi/dssi_multiple", "io"}) fs::create_directory(box.path() / sub);
    fs::copy_file(K_DSSI_FIXTURE_MULTIPLE, box.path() / "dssi/dssi_multiple.so");
    setenv("BUILD_DIR", K_BUILD_ROOT, 1);
    const std::string out = (box.path() / "dssi-wrappers").string();
    const ktest::ProgramRun run = ktest::runProgram(
        {"sh", K_WRAP_SCRIPT, "--no-build", "--dssi-out", out, "--dssi", (box.path() / "dssi").string()},
        box.path() / "io", "wrap");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(run.out.find("wrap: 1 wrappers in " + out + "/ (1 written"), std::string::npos) << run.out;
    // The folder of GUIs is neither a library nor an error.
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out + "/dssi_fixture.so"));
    EXPECT_TRUE(fs::exists(out + "/.wrapforge-manifest"));
}

// Naming only DSSI directories that do not exist wraps nothing: a failure,
// not a success that made no wrapper.
TEST(WrapJobDssi, FailsWhenNoNamedDssiDirectoryExists) {
    ktest::TempDir box;
    fs::create_directory(box.path() / "io");
    setenv("BUILD_DIR", K_BUILD_ROOT, 1);
    const std::string out = (box.path() / "dssi-wrappers").string();
    const ktest::ProgramRun run = ktest::runProgram(
        {"sh", K_WRAP_SCRIPT, "--no-build", "--dssi-out", out, "--dssi", (box.path() / "missing").string()},
        box.path() / "io", "wrap");
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_NE(run.err.find("wrap: no LADSPA or DSSI directory found"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
