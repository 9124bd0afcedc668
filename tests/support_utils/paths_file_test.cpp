// Path functions and KFile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "k_file.h"
#include "paths.h"
#include "test_files.h"

namespace {

// Runs the path functions and KFile against known inputs. The path functions get a writable buffer
// and may cut it in place, so the table compares both the returned text and what the buffer holds
// afterwards. HOME is changed and then put back, and the module location is compared with what the
// system reports for the running program. The KFile tests share a fixture that writes a ten-byte
// file and names a second one that is not created.
enum class PathFn { GetPath, GetFileExt, StripFileExt, StripPath };

struct PathCase {
    PathFn fn;
    const char* input;
    // A part that is not found comes back as the text "NULL", not as a null pointer; an empty
    // part, as in "name.", comes back as "".
    const char* result;  // what the function returns
    const char* after;   // the input buffer afterwards
};

const char* Call(PathFn fn, char* buffer) {
    switch (fn) {
    case PathFn::GetPath: return KGetPath(buffer);
    case PathFn::GetFileExt: return KGetFileExt(buffer);
    case PathFn::StripFileExt: return KStripFileExt(buffer);
    case PathFn::StripPath: return KStripPath(buffer);
    }
    return nullptr;
}

TEST(Paths, CuttingTable) {
    // StripFileExt cuts at the last dot even when it belongs to a directory, so "/home/a.b/plugin"
    // becomes "/home/a". For the separator a slash wins over a backslash: "a/b\\c" splits after
    // "a/", and backslashes count only when there is no slash. GetPath without a separator leaves
    // the text whole.
    const PathCase cases[] = {
        {PathFn::StripFileExt, "/usr/lib/vst/Delay.so", "/usr/lib/vst/Delay", "/usr/lib/vst/Delay"},
        {PathFn::StripFileExt, "/home/a.b/plugin", "/home/a", "/home/a"},
        {PathFn::StripFileExt, "plugin", "NULL", "plugin"},
        {PathFn::StripFileExt, "x.tar.gz", "x.tar", "x.tar"},
        {PathFn::GetFileExt, "x.tar.gz", "gz", "x.tar.gz"},
        {PathFn::GetFileExt, "README", "NULL", "README"},
        {PathFn::GetFileExt, "dir.d/file", "d/file", "dir.d/file"},
        {PathFn::GetFileExt, "name.", "", "name."},
        {PathFn::StripPath, "/a/b/c.so", "c.so", "/a/b/c.so"},
        {PathFn::StripPath, "C:\\x\\y.dll", "y.dll", "C:\\x\\y.dll"},
        {PathFn::StripPath, "c.so", "NULL", "c.so"},
        {PathFn::StripPath, "a\\b/c", "c", "a\\b/c"},
        {PathFn::StripPath, "a/b\\c", "b\\c", "a/b\\c"},
        {PathFn::StripPath, "/a/", "", "/a/"},
        {PathFn::GetPath, "/a/b/c.so", "/a/b/", "/a/b/"},
        {PathFn::GetPath, "a/b\\c", "a/", "a/"},
        {PathFn::GetPath, "C:\\x\\y.dll", "C:\\x\\", "C:\\x\\"},
        {PathFn::GetPath, "c.so", "c.so", "c.so"},
        {PathFn::GetPath, "", "", ""},
    };
    for (const PathCase& c : cases) {
        // A literal must not be written to, so each row works on its own copy, with the terminator
        // included.
        std::vector<char> buffer(c.input, c.input + std::strlen(c.input) + 1);
        const char* result = Call(c.fn, buffer.data());
        ASSERT_NE(result, nullptr) << c.input;
        EXPECT_STREQ(result, c.result) << c.input;
        EXPECT_STREQ(buffer.data(), c.after) << c.input;
    }
}

// KGetPath hands the null back, while the other three answer with the text "NULL".
TEST(Paths, NullArguments) {
    EXPECT_EQ(KGetPath(nullptr), nullptr);
    EXPECT_STREQ(KGetFileExt(nullptr), "NULL");
    EXPECT_STREQ(KStripFileExt(nullptr), "NULL");
    EXPECT_STREQ(KStripPath(nullptr), "NULL");
}

TEST(Paths, HomePath) {
    const char* saved = std::getenv("HOME");
    // Copied at once, because setenv and unsetenv may invalidate the pointer that getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    char buffer[kPathBufferBytes];
    // With the added slash and the terminator this fills the buffer exactly. One more character no
    // longer fits, and the result is then empty rather than cut short.
    const std::string longest(kPathBufferBytes - 2, 'h');
    const std::string tooLong(kPathBufferBytes - 1, 'h');
    // The slash is added without looking for one, so "/home/user/" ends in two. Unset and empty
    // HOME both give "/".
    const struct {
        const char* home;  // null: unset
        std::string expected;
    } cases[] = {{"/home/user", "/home/user/"}, {"/home/user/", "/home/user//"}, {"", "/"},
                 {nullptr, "/"}, {longest.c_str(), longest + "/"}, {tooLong.c_str(), ""}};
    for (const auto& c : cases) {
        if (c.home != nullptr)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(KGetHomePath(buffer), buffer);
        EXPECT_EQ(buffer, c.expected);
    }
    if (saved != nullptr)
        setenv("HOME", restore.c_str(), 1);
    else
        unsetenv("HOME");
}

// Here the code lies in the test program itself, which the loader names by
// the path it was started with.
TEST(Paths, ModuleLocation) {
    char file[4096];
    ASSERT_EQ(KGetBaseFile(file), file);
    ASSERT_GT(std::strlen(file), 0u);
    // readlink writes no terminator, so the array starts zeroed and its last byte is held back.
    char real[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", real, sizeof real - 1), 0);
    // The loader's name may be relative or go through a link, while /proc/self/exe is already
    // resolved, so the two are compared only after realpath. Its result is allocated and has to be
    // freed.
    char* resolvedFile = realpath(file, nullptr);
    ASSERT_NE(resolvedFile, nullptr);
    EXPECT_STREQ(resolvedFile, real);
    std::free(resolvedFile);

    // The length leaves out the terminator: length + 1 bytes are just enough, and length bytes
    // must fail with null and an empty text.
    const size_t length = KGetBaseFileLength();
    EXPECT_EQ(length, std::strlen(file));
    std::vector<char> exact(length + 1, 'x');
    EXPECT_EQ(KGetBaseFile(exact.data(), exact.size()), exact.data());
    EXPECT_STREQ(exact.data(), file);
    std::vector<char> tooSmall(length, 'x');
    EXPECT_EQ(KGetBaseFile(tooSmall.data(), tooSmall.size()), nullptr);
    EXPECT_STREQ(tooSmall.data(), "");
    EXPECT_EQ(KGetBaseFile(nullptr, 10), nullptr);

    char directory[4096];
    ASSERT_EQ(KGetBasePath(directory), directory);
    // The directory keeps its trailing slash, and a name without any slash stands for "./".
    std::string expected = file;
    const size_t slash = expected.rfind('/');
    expected = slash == std::string::npos ? "./" : expected.substr(0, slash + 1);
    EXPECT_EQ(directory, expected);
}

class KFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = (dir.path() / "data.bin").string();
        kbridgetest::writeFile(path, "0123456789");
        missing = (dir.path() / "missing").string();
    }
    kbridgetest::TempDir dir;
    std::string path;
    std::string missing;
};

// Without a stream, close does nothing harmful, and length, read and write give 0.
TEST_F(KFileTest, FreshObject) {
    KFile file;
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_STREQ(file.path, "");
    EXPECT_STREQ(file.mode, "");
    EXPECT_EQ(file.length(), 0u);
    file.close();
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4, 1), 0u);
    EXPECT_EQ(file.write(buffer, 4, 1), 0u);
}

TEST_F(KFileTest, LengthOpenAndClosed) {
    KFile file;
    ASSERT_TRUE(file.open(path.c_str(), "rb"));
    // This compares pointers, not texts: KFile keeps the caller's string, which must stay alive as
    // long as the object may use it.
    EXPECT_EQ(file.path, path.c_str());
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 3, 1), 3u);
    EXPECT_EQ(file.length(), 10u);
    EXPECT_EQ(file.read(buffer, 1, 1), 1u);
    EXPECT_EQ(buffer[0], '3');  // the position stayed where it was
    file.close();
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(file.length(), 10u);  // through the stored path
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_FALSE(file.open(missing.c_str(), "rb"));
    EXPECT_EQ(file.stream, nullptr);
    // The failed open also ends the use of the earlier path, or this would still be 10.
    EXPECT_EQ(file.length(), 0u);
}

// The count comes before the item size, and a partly read item is not counted: 4 items of 3 bytes
// ask for 12 of the 10 bytes and give 3.
TEST_F(KFileTest, ReadCountsWholeItems) {
    const struct {
        uint32_t count, size, items;
    } cases[] = {{10, 1, 10}, {1, 10, 1}, {5, 2, 5}, {4, 3, 3}, {1, 11, 0}, {20, 1, 10}};
    for (const auto& c : cases) {
        KFile file;
        ASSERT_TRUE(file.open(path.c_str(), "rb"));
        char buffer[64];
        EXPECT_EQ(file.read(buffer, c.count, c.size), c.items) << c.count << "x" << c.size;
    }
}

TEST_F(KFileTest, WriteThenReadBack) {
    const std::string out = (dir.path() / "out.bin").string();
    KFile file;
    ASSERT_TRUE(file.open(out.c_str(), "wb"));
    char data[] = "abcdef";
    EXPECT_EQ(file.write(data, 3, 2), 3u);
    // Closing flushes the data, so the length found through the path is the full 3 * 2 = 6 bytes.
    file.close();
    EXPECT_EQ(file.length(), 6u);
}

TEST_F(KFileTest, ExistsLeavesNoStream) {
    KFile file;
    EXPECT_TRUE(file.exists(path.c_str()));
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_FALSE(file.exists(missing.c_str()));
    EXPECT_FALSE(file.exists(nullptr));
    ASSERT_TRUE(file.open(path.c_str(), "rb"));
    EXPECT_TRUE(file.exists(missing.c_str()));  // an open stream answers for any name
}

// The leak checker sees a stream lost by a second open.
TEST_F(KFileTest, SecondOpenClosesTheFirstStream) {
    KFile file;
    ASSERT_TRUE(file.open(path.c_str(), "rb"));
    ASSERT_TRUE(file.open(path.c_str(), "rb"));
    // A failed open does not leave the previous stream in place either.
    EXPECT_FALSE(file.open(missing.c_str(), "rb"));
    EXPECT_EQ(file.stream, nullptr);
}

}  // namespace
