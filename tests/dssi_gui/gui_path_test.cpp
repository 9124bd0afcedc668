// Where a DSSI GUI is found beside its library: a table of directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dssi_gui_path.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* what;
    const char* library;  // file name of the library in the directory
    const char* label;
    std::vector<std::string> programs;  // executable files, relative
    std::vector<std::string> others;    // files that are not executable, or directories (end in /)
    const char* found;                  // relative, or null for none
};

TEST(DssiGuiPath, FindsTheGuiAsDssiHostsDo) {
    const std::vector<Row> rows = {
        {"by label", "hexter.so", "hexter", {"hexter/hexter_gtk"}, {}, "hexter/hexter_gtk"},
        {"label differs from the library", "fluidsynth-dssi.so", "FluidSynth-DSSI",
         {"fluidsynth-dssi/FluidSynth-DSSI_gtk"}, {}, "fluidsynth-dssi/FluidSynth-DSSI_gtk"},
        {"by the library's name", "amsynth_dssi.so", "amsynth", {"amsynth_dssi/amsynth_dssi_gtk"}, {},
         "amsynth_dssi/amsynth_dssi_gtk"},
        {"the label before the library's name", "lib.so", "synth",
         {"lib/lib_gtk", "lib/synth_qt"}, {}, "lib/synth_qt"},
        {"the first of several by name", "lib.so", "synth", {"lib/synth_qt", "lib/synth_gtk"}, {},
         "lib/synth_gtk"},
        {"no _ after the label", "lib.so", "synth", {"lib/synthgui", "lib/synth"}, {}, nullptr},
        {"another label's GUI", "lib.so", "syn", {"lib/synth_gtk"}, {}, nullptr},
        {"not executable", "lib.so", "synth", {}, {"lib/synth_gtk"}, nullptr},
        {"a directory", "lib.so", "synth", {}, {"lib/synth_gtk/"}, nullptr},
        {"an executable beside a plain file", "lib.so", "synth", {"lib/synth_qt"}, {"lib/synth_gtk"},
         "lib/synth_qt"},
        {"no directory", "lib.so", "synth", {"synth_gtk"}, {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ktest::TempDir dir("dssi-gui-path");
        std::ofstream(dir.path() / row.library) << "";
        for (const std::string& program : row.programs) {
            fs::create_directories((dir.path() / program).parent_path());
            std::ofstream(dir.path() / program) << "#!/bin/sh\n";
            fs::permissions(dir.path() / program, fs::perms::owner_all);
        }
        for (const std::string& other : row.others) {
            if (other.back() == '/') {
                fs::create_directories(dir.path() / other);
                continue;
            }
            fs::create_directories((dir.path() / other).parent_path());
            std::ofstream(dir.path() / other) << "";
        }
        char found[4096] = {};
        const std::string library = (dir.path() / row.library).string();
        const bool has = KFindDssiGui(library.c_str(), row.label, found, sizeof found);
        ASSERT_EQ(row.found != nullptr, has) << found;
        if (row.found != nullptr) {
            EXPECT_EQ((dir.path() / row.found).string(), found);
        }
    }
}

TEST(DssiGuiPath, APathTooLongForTheCallersBufferIsNone) {
    ktest::TempDir dir("dssi-gui-path");
    fs::create_directories(dir.path() / "lib");
    std::ofstream(dir.path() / "lib" / "l_gtk") << "";
    fs::permissions(dir.path() / "lib" / "l_gtk", fs::perms::owner_all);
    const std::string library = (dir.path() / "lib.so").string();
    char small[8];
    EXPECT_FALSE(KFindDssiGui(library.c_str(), "l", small, sizeof small));
    char enough[4096];
    EXPECT_TRUE(KFindDssiGui(library.c_str(), "l", enough, sizeof enough));
}

}  // namespace
