// The wrapper configuration reader: file content in, library path and
// descriptor index out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "wrapper_config.h"
#include "test_files.h"

namespace {

// Each content written to the same file and read by a fresh reader, which
// lives until the next read (the reader's strings point into it).
class ReadConfig {
public:
    const KWrapperConfig& operator()(const std::string& content) {
        kbridgetest::writeFile(file_, content);
        // A new reader for each content, so no value left from an earlier case can pass for a
        // result; reading twice into one object is tested apart, in
        // MissingFileAndRereadGiveDefaults.
        config_ = std::make_unique<KWrapperConfig>();
        config_->read(file_.c_str());
        return *config_;
    }

private:
    kbridgetest::TempDir dir_;
    // Built from dir_, so dir_ has to stay declared above it: members are initialised in the order
    // of declaration.
    std::string file_ = (dir_.path() / "plugin.cfg").string();
    std::unique_ptr<KWrapperConfig> config_;
};

struct ReaderCase {
    const char* what;
    // A std::string rather than a C string, since two cases hold a zero byte that must reach the
    // file with the text after it.
    std::string content;
    std::string path;
    int32_t index;
};

std::vector<ReaderCase> ReaderCases() {
    const std::string longPath = "/opt/" + std::string(300, 'p') + ".so";
    // 25 characters of text, then blanks up to exactly kMaxConfigBytes, with no line end. One more
    // blank puts the file past the limit, and as its only line then no longer ends within it,
    // nothing counts.
    const std::string paddedTo64k = [] {
        std::string s = "filename /edge.so index 9";
        return s + std::string(kMaxConfigBytes - s.size(), ' ');
    }();
    using namespace std::string_literals;
    // A known key takes the next token as its value whatever it says, while an unknown word uses
    // up only itself. So "filename index 3" gives the path "index" and leaves 3 as a stray word,
    // and "INDEX filename /p.so" still finds the path. In the case of the cut line, 17 bytes,
    // kMaxConfigBytes - 24 blanks and a line end leave 6 bytes: the limit falls between "index "
    // and its digits.
    return {
        {"the form wrapforge writes", "filename \"/usr/lib/ladspa/delay.so\"\nindex 3\n",
         "/usr/lib/ladspa/delay.so", 3},
        {"CR LF line ends", "filename \"/usr/lib/ladspa/delay.so\"\r\nindex 3\r\n",
         "/usr/lib/ladspa/delay.so", 3},
        {"quoted path with spaces", "filename \"/a b/c d.so\"\nindex 1\n", "/a b/c d.so", 1},
        {"unquoted path cut at the first space", "filename /a b/c.so\nindex 2\n", "/a", 2},
        {"a quote inside a word splits it", "filename /x.so index 4\"2\n", "/x.so", 4},
        {"key and value on other lines, tabs", "\t filename\r\n\t\"/x.so\" \t\n\n index\t\t7",
         "/x.so", 7},
        {"keys in another case are no keys", "Filename \"/x.so\" INDEX 5\n", "", 0},
        {"after a non-key the next token is a key", "INDEX filename /p.so Filename index 6",
         "/p.so", 6},
        {"a key as a value is not a key", "filename index 3", "index", 0},
        {"unclosed quote runs to the end", "filename \"/x.so\nindex 5\n", "/x.so", 0},
        {"empty quotes give no token", "filename \"\"\nindex 3\n", "index", 0},
        {"a control character ends a quoted token", "filename \"/a\x1f b\"", "/a", 0},
        {"repeated keys: the later wins", "filename /a.so\nfilename /b.so\nindex 1\nindex 2\n",
         "/b.so", 2},
        {"a trailing filename key is ignored", "index 3 filename", "", 3},
        {"a trailing index key is ignored", "filename /a.so index", "/a.so", 0},
        {"UTF-8 path, quoted", "filename \"/usr/lib/ladspa/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.so\"\n",
         "/usr/lib/ladspa/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.so", 0},
        {"UTF-8 path, unquoted", "filename /tmp/\xc3\xb1\xff.so index 1", "/tmp/\xc3\xb1\xff.so",
         1},
        {"index -1", "index -1 filename /x.so", "/x.so", -1},
        {"index with trailing letters", "index 12abc", "", 12},
        {"index that is no number", "index abc", "", 0},
        {"empty file", "", "", 0},
        {"blank file", " \n\t\r\n", "", 0},
        {"a zero byte first", "\0filename /x.so index 2"s, "", 0},
        {"a zero byte ends the content", "filename /x.so\0index 4"s, "/x.so", 0},
        {"a file of more than 255 bytes", "filename \"" + longPath + "\"\nindex 12\n", longPath,
         12},
        {"a file of exactly 64 KiB", paddedTo64k, "/edge.so", 9},
        // Past the limit only whole lines within it count.
        {"a line past 64 KiB is no line", paddedTo64k + " ", "", 0},
        {"past 64 KiB, the lines within it", "filename /big.so\nindex 4\n" + paddedTo64k, "/big.so", 4},
        {"past 64 KiB, the line the limit cuts is dropped",
         "filename /big.so\n" + std::string(kMaxConfigBytes - 24, ' ') + "\nindex 12345678\n", "/big.so", 0},
        {"empty quotes after index are no value", "index \"\" 5 filename \"\"\n/x.so", "/x.so", 5},
    };
}

TEST(ConfigReader, TokenRules) {
    ReadConfig readConfig;
    for (const ReaderCase& c : ReaderCases()) {
        const KWrapperConfig& config = readConfig(c.content);
        // The expected side is a std::string, so this compares the texts, not the addresses.
        EXPECT_EQ(config.libraryPath, c.path) << c.what;
        EXPECT_EQ(config.descriptorIndex, c.index) << c.what;
        EXPECT_EQ(config.configFd, -1) << c.what;
    }
}

// An index outside the signed 32-bit range means no descriptor, rather than
// the number modulo 2^32.
TEST(ConfigReader, IndexRange) {
    const struct {
        const char* content;
        // False only for a number that cannot be used. Content without an index key expects true,
        // because the default 0 counts as an index.
        bool hasIndex;
    } cases[] = {
        {"index 2147483647", true},       {"index 2147483648", false},
        {"index -2147483648", true},      {"index -2147483649", false},
        {"index 4294967297", false},      {"index 000000000000000000001", true},
        {"index 99999999999999999999999", false},
        {"index 4294967297 index 1", true},  // the later wins
        {"index 1 index 4294967297", false},
        {"", true},
    };
    ReadConfig readConfig;
    // 4294967297 is 2^32 + 1 and would wrap around to a plausible 1. The last number decides
    // alone: a good one after a bad one restores the index, a bad one after a good one withdraws
    // it.
    for (const auto& c : cases) EXPECT_EQ(readConfig(c.content).hasIndex, c.hasIndex) << c.content;
}

// The values wrapforge writes quoted may be empty, and then are: a key or a
// name that follows is not taken for them.
TEST(ConfigReader, EmptyQuotesAreEmptyNamesAndFields) {
    // The opposite of filename and index, which pass over empty quotes. If effectname did so too,
    // the first key in the second case would take the word "effectname" as its value and "Later"
    // would be a stray word.
    const struct {
        const char* content;
        const char* effectName;
        // One flat list with three entries per point, so an empty name has to keep its place or
        // the fields of the next point would shift.
        std::vector<std::string> pointFields;
    } cases[] = {
        {"effectname \"\"\npoint 1 2 \"two\"\n", "", {"1", "2", "two"}},
        {"effectname \"\" effectname \"Later\"", "Later", {}},
        {"point 1 2 \"\"\npoint 3 4 \"four\"\n", "", {"1", "2", "", "3", "4", "four"}},
        {"point \"\" \"\" \"\" effectname x", "x", {"", "", ""}},
        {"a\"\"b effectname \"\"", "", {}},
        {"effectname \"\"", "", {}},
    };
    ReadConfig readConfig;
    for (const auto& c : cases) {
        const KWrapperConfig& config = readConfig(c.content);
        EXPECT_STREQ(config.effectName, c.effectName) << c.content;
        // Copied into strings so that the comparison below looks at the texts rather than at
        // pointers.
        std::vector<std::string> fields;
        for (uint32_t i = 0; i < config.pointTokens.count; ++i)
            fields.emplace_back(static_cast<const char*>(config.pointTokens.items[i]));
        EXPECT_EQ(fields, c.pointFields) << c.content;
    }
}

// A file past the limit gives what lies within it: the plug-in, its effect
// name and the points whose lines end there; `cut` says so.
TEST(ConfigReader, PastTheLimitTheLinesWithin) {
    kbridgetest::TempDir dir;
    const std::string big = (dir.path() / "big.cfg").string();
    // Each point line has 73 bytes and the three lines before them 48. With a limit of 65536
    // bytes, 897 points end at byte 65529 and the limit falls 7 bytes into the next one, after
    // "point 2".
    std::string points;
    while (points.size() <= kMaxConfigBytes) points += "point 2 1 \"" + std::string(60, 'n') + "\"\n";
    kbridgetest::writeFile(big, "filename \"/lib/big.so\"\nindex 3\neffectname \"Big\"\n" + points);
    KWrapperConfig config;
    config.read(big.c_str());
    EXPECT_STREQ(config.libraryPath, "/lib/big.so");
    EXPECT_EQ(config.descriptorIndex, 3);
    EXPECT_STREQ(config.effectName, "Big");
    EXPECT_TRUE(config.cut);
    // A file read in part still counts as read; only `cut` tells the two apart.
    EXPECT_EQ(config.unreadable, nullptr);
    // Has to stop the test here: with a count of 0 the index count - 1 below would wrap around.
    ASSERT_GT(config.pointTokens.count, 0u);
    // Three tokens per point: a remainder would mean that part of the cut line got in.
    EXPECT_EQ(config.pointTokens.count % 3, 0u);
    EXPECT_EQ(std::string(static_cast<const char*>(config.pointTokens.items[config.pointTokens.count - 1])),
              std::string(60, 'n'));
    // Strictly less, since the incomplete last line is left out of the length as well.
    EXPECT_LT(config.configLength, kMaxConfigBytes);
    // The same object again, to show that a short file resets `cut`.
    kbridgetest::writeFile(big, "filename /lib/small.so\n");
    config.read(big.c_str());
    EXPECT_FALSE(config.cut);
}

TEST(ConfigReader, MissingFileAndRereadGiveDefaults) {
    kbridgetest::TempDir dir;
    const std::string file = (dir.path() / "plugin.cfg").string();
    KWrapperConfig config;
    // Nothing has been written to the new directory yet, so this is the missing file.
    config.read(file.c_str());
    EXPECT_STREQ(config.libraryPath, "");
    EXPECT_EQ(config.descriptorIndex, 0);
    config.read(nullptr);
    EXPECT_STREQ(config.libraryPath, "");

    // A second read replaces the first content and its tokens.
    kbridgetest::writeFile(file, "filename /a.so index 5");
    config.read(file.c_str());
    EXPECT_STREQ(config.libraryPath, "/a.so");
    // Keys and values both count: filename, /a.so, index, 5.
    EXPECT_EQ(config.configTokens.count, 4u);
    kbridgetest::writeFile(file, "index 2");
    config.read(file.c_str());
    // The second file names no library, so a path kept from the first read would show here.
    EXPECT_STREQ(config.libraryPath, "");
    EXPECT_EQ(config.descriptorIndex, 2);
    EXPECT_EQ(config.configTokens.count, 2u);
    // The seven characters of "index 2", without a terminator.
    EXPECT_EQ(config.configLength, 7u);
}

// What the bridge says of a configuration it could not take: the reason,
// and none for one it read.
TEST(ConfigReader, SaysWhyAFileCouldNotBeRead) {
    kbridgetest::TempDir dir;
    const std::string file = (dir.path() / "plugin.cfg").string();
    // One line without an end that runs past the limit, so it yields no values, yet the file must
    // not be reported as unreadable.
    const std::string paddedPast64k = "filename /x.so index 1" + std::string(kMaxConfigBytes, ' ');
    enum class Put { Nothing, Text, Directory, Fifo };
    const struct {
        const char* what;
        Put put;
        std::string content;
        const char* why;  // null: read
    } cases[] = {
        {"missing", Put::Nothing, "", std::strerror(ENOENT)},
        {"a directory", Put::Directory, "", "not a regular file"},
        {"a FIFO", Put::Fifo, "", "not a regular file"},
        {"empty", Put::Text, "", "empty"},
        {"more than 64 KiB: read in part", Put::Text, paddedPast64k, nullptr},
        {"read", Put::Text, "filename /x.so index 1", nullptr},
        {"read, without a library", Put::Text, "index 1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, a directory or a FIFO under this name, and mkfifo
        // fails on a name that exists. Removing nothing is no error.
        std::filesystem::remove_all(file);
        if (c.put == Put::Text)
            kbridgetest::writeFile(file, c.content);
        if (c.put == Put::Directory)
            std::filesystem::create_directory(file);
        if (c.put == Put::Fifo) {
            // Nobody opens the other end. A plain blocking open for reading would wait for a
            // writer, so a reader that treated the FIFO like a file would hang here instead of
            // failing.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        KWrapperConfig config;
        config.read(file.c_str());
        if (c.why == nullptr) {
            EXPECT_EQ(config.unreadable, nullptr);
        } else {
            ASSERT_NE(config.unreadable, nullptr);
            EXPECT_STREQ(config.unreadable, c.why);
        }
    }
    // For a null path only the presence of a reason is required, not its wording.
    KWrapperConfig config;
    config.read(nullptr);
    EXPECT_NE(config.unreadable, nullptr);
}

TEST(ConfigReader, ConfigPathReplacesTheLastExtension) {
    // Longer than a 255-byte name buffer, so the result has to be sized by the path it is given.
    const std::string deep = "/" + std::string(400, 'd') + "/plug.so";
    const struct {
        std::string module;
        std::string config;
    } cases[] = {
        {"/usr/lib/vst/Delay.so", "/usr/lib/vst/Delay.cfg"},
        {"/x/y.tar.so", "/x/y.tar.cfg"},
        {"/home/a.b/plugin", "/home/a.cfg"},  // the directory's dot is taken
        {"plugin", "plugin.cfg"},
        {"", ".cfg"},
        {deep, "/" + std::string(400, 'd') + "/plug.cfg"},
    };
    for (const auto& c : cases) {
        // The caller owns the returned text and releases it with std::free, not delete; here that
        // happens at the end of each pass.
        std::unique_ptr<char, decltype(&std::free)> path(KNewConfigPath(c.module.c_str()), std::free);
        ASSERT_NE(path, nullptr) << c.module;
        EXPECT_EQ(path.get(), c.config) << c.module;
    }
    // A null path gives null, whereas the empty path above gives ".cfg".
    EXPECT_EQ(KNewConfigPath(nullptr), nullptr);
}

}  // namespace
