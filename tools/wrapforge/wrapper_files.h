// Placing the two files of one wrapper in the VST directory.
//
// A file is never rewritten in place: a host may have it mapped, and a
// process killed half-way must leave the old file or the new one. Each file
// is written under a temporary name in the same directory and renamed over
// its target; a target that already holds the right bytes is left alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace wrapforge {

// The file copied for every wrapper, read once.
class WrapperBinary {
public:
    WrapperBinary() = default;
    ~WrapperBinary();
    WrapperBinary(const WrapperBinary&) = delete;
    WrapperBinary& operator=(const WrapperBinary&) = delete;

    // False when `path` cannot be opened or read as a regular file;
    // error() then says why.
    bool load(const std::string& path);
    const std::string& error() const { return error_; }
    const std::string& bytes() const { return bytes_; }
    int fd() const { return fd_; }
    mode_t mode() const { return mode_; }

private:
    int fd_ = -1;
    mode_t mode_ = 0;
    std::string bytes_;
    std::string error_;
};

// What stands at a destination name now, symbolic links not followed.
struct Existing {
    bool present = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
};

enum class Placed { Unchanged, Written, Failed };

// The directory the wrappers go to, opened once.
class VstDirectory {
public:
    explicit VstDirectory(const std::string& path);
    ~VstDirectory();
    VstDirectory(const VstDirectory&) = delete;
    VstDirectory& operator=(const VstDirectory&) = delete;

    Existing existing(const std::string& name) const;

    // `name` holding a copy of `binary`: a new file takes the binary's
    // permission bits less the umask, a replaced one keeps its own.
    Placed placeCopy(const std::string& name, const WrapperBinary& binary, const Existing& now);
    // `name` holding `text`: a new file is read-write for everyone less the
    // umask, a replaced one keeps its bits.
    Placed placeText(const std::string& name, const std::string& text, const Existing& now);
    // Why the last placement failed.
    const char* error() const;

private:
    bool holds(const std::string& name, const std::string& bytes, const Existing& now);
    // Writes through `fill` into a fresh file and renames it to `name`.
    template <class Fill>
    bool replace(const std::string& name, mode_t newMode, const Existing& now, Fill fill);

    int fd_ = -1;
    int openError_ = 0;
    int error_ = 0;
    unsigned serial_ = 0;
};

// Creates `path` with every missing parent, as mkdir -p does; 0, or the
// errno of the step that failed.
int makeDirectories(const std::string& path);

// The configuration text that points a wrapper at descriptor `index` of
// `libraryPath`: two lines, the path quoted as given.
std::string configText(const std::string& libraryPath, int index);

// The most of a configuration the bridge reads: what wrapforge writes must
// fit, or the wrapper would lose what lies beyond.
constexpr std::size_t kMaxConfigBytes = std::size_t{64} * 1024;

}  // namespace wrapforge
