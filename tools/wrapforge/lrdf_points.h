// The scale points (named values) of LADSPA ports, from the LRDF metadata
// LADSPA hosts read: every ".rdf" and ".rdfs" file in /usr/share/ladspa/rdf/,
// /usr/local/share/ladspa/rdf/ and the directories of LADSPA_RDF_PATH.
//
// liblrdf is loaded (dlopen) in a child process that reads the files while
// the libraries are scanned: wrapforge itself starts no slower, and a file
// that breaks the parser costs its own names only. Each file is parsed in a
// process of its own with a time limit; every one of these processes dies
// with its parent, so none outlives wrapforge.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wrapforge {

// As the metadata gives it, before any check.
struct ScalePoint {
    unsigned long port = 0;
    std::string value;
    std::string label;
};

// Plug-in UniqueID and its points, in file order; lines of the problems met.
struct LrdfPoints {
    std::map<unsigned long, std::vector<ScalePoint>> byPlugin;
    std::vector<std::string> warnings;
};

class LrdfReader {
public:
    LrdfReader() = default;
    ~LrdfReader();
    LrdfReader(const LrdfReader&) = delete;
    LrdfReader& operator=(const LrdfReader&) = delete;

    // Lists the files and starts the child, which gives each file at most
    // `secondsPerFile`. Call with standard output flushed.
    void start(double secondsPerFile);
    // What the child read; given up when it says nothing for longer than a
    // file may take, and a little more.
    LrdfPoints finish();

private:
    std::vector<std::string> files_;
    std::vector<std::string> warnings_;  // of the listing
    double secondsPerFile_ = 0;
    pid_t child_ = -1;
    int fd_ = -1;
};

// The directories searched, in order; a relative one of LADSPA_RDF_PATH
// against the working directory.
std::vector<std::string> rdfDirectories();

// The configuration lines for the points of one descriptor: "point PORT
// VALUE "NAME"", sorted by port and value, `written` counting them. A point
// on a port beyond `portCount`, with a value that is no finite number, or
// with a name that is empty or longer than kMaxPointNameBytes is left out,
// with a line in `warnings`; so is a second name for one value. Points on
// ports that are not control inputs (`portKinds`, as the scan gives it) are
// left out silently: no parameter shows them. The lines take at most
// `budget` bytes: a port whose names do not all fit gets none (one line in
// `warnings` for all such ports): a port shows all its names or none.
std::string pointLines(const std::vector<ScalePoint>& points, unsigned long uniqueId,
                       unsigned long portCount, const std::string& portKinds, std::size_t budget,
                       std::vector<std::string>& warnings, std::size_t& written);

// Far more than any name in Debian's metadata (the longest has 26 bytes).
constexpr std::size_t kMaxPointNameBytes = 63;

}  // namespace wrapforge
