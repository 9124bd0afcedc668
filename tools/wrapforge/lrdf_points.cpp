#include "lrdf_points.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <lrdf_types.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>

#include "child_process.h"
#include "directory_paths.h"
#include "effect_names.h"
#include "fd_io.h"
#include "float_text.h"
#include "wrapper_files.h"

namespace wrapforge {
namespace {

// The child's records, each a tag and NUL-terminated fields: 'T' file
// number, predicate code, subject, object (a statement of a scale); 'W'
// path (a file that does not parse); 'O' path (a file that took too long);
// 'X' text (liblrdf cannot be loaded); 'E' and no field, last: the records
// are complete.
constexpr char kStatement = 'T';
constexpr char kUnparsable = 'W';
constexpr char kTooSlow = 'O';
constexpr char kNoLibrary = 'X';
constexpr char kEnd = 'E';

constexpr const char* kLadspaBase = "http://ladspa.org/ontology#";

// The statements a scale point is made of: port hasScale scale, scale
// hasPoint point, point rdf:value and point hasLabel.
struct Predicate {
    char code;
    const char* uri;
};
constexpr char kScaleOf = 'S';
constexpr char kPointOf = 'P';
constexpr char kValueOf = 'V';
constexpr char kLabelOf = 'L';
constexpr Predicate kPredicates[] = {
    {kScaleOf, "http://ladspa.org/ontology#hasScale"},
    {kPointOf, "http://ladspa.org/ontology#hasPoint"},
    {kValueOf, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"},
    {kLabelOf, "http://ladspa.org/ontology#hasLabel"},
};

// The parser takes most of the time, file by file: so many files are parsed
// at once, each in a process of its own forked once liblrdf is loaded.
constexpr std::size_t kFilesAtOnce = 8;
// Beyond a file's own time limit, what wrapforge gives the child to say
// anything at all (loading liblrdf, a file's records on their way).
constexpr double kQuietSlack = 5.0;

// liblrdf's own functions, as lrdf.h declares them.
struct Lrdf {
    void (*init)();
    int (*readFile)(const char*);
    lrdf_statement* (*matches)(lrdf_statement*);
    void (*freeStatements)(lrdf_statement*);
};

template <class F>
bool resolve(void* library, const char* symbol, F& function) {
    function = reinterpret_cast<F>(dlsym(library, symbol));
    return function != nullptr;
}

void addFields(std::string& out, char tag, std::initializer_list<const char*> fields) {
    out += tag;
    for (const char* field : fields) {
        out += field != nullptr ? field : "";
        out += '\0';
    }
}

// A file URI: every byte but the unreserved ones and "/" percent-encoded.
std::string fileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 15];
        }
    }
    return uri;
}

double seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// RDF/XML spells the two out as element or attribute names: a file that
// mentions neither holds no scale, and is not parsed. The largest of
// Debian's files (swh-plugins.rdf) is such a one, and would take most of
// the time.
bool mayHoldScales(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text.find("hasScale") != std::string::npos || text.find("hasPoint") != std::string::npos;
}

// One file, in a process of its own: its records into `out`.
[[noreturn]] void parseFile(const Lrdf& lrdf, const std::string& file, std::size_t number, int out) {
    std::string records;
    if (!mayHoldScales(file)) {
    } else if (lrdf.readFile(fileUri(file).c_str()) != 0) {
        addFields(records, kUnparsable, {file.c_str()});
    } else {
        const std::string fileNumber = std::to_string(number);
        for (const Predicate& predicate : kPredicates) {
            lrdf_statement pattern{};
            pattern.predicate = const_cast<char*>(predicate.uri);
            lrdf_statement* found = lrdf.matches(&pattern);
            const char code[2] = {predicate.code, '\0'};
            for (lrdf_statement* s = found; s != nullptr; s = s->next)
                addFields(records, kStatement, {fileNumber.c_str(), code, s->subject, s->object});
            lrdf.freeStatements(found);
        }
    }
    writeAll(out, records.data(), records.size());
    _exit(0);
}

// Parses an empty document, so that the parsers forked after find the
// parser's functions bound and its set-up done, rather than each doing it
// again.
void warmUp(const Lrdf& lrdf) {
    static const char kEmpty[] = "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>";
    const int fd = memfd_create("rdf", MFD_CLOEXEC);
    if (fd < 0) return;
    if (writeAll(fd, kEmpty, sizeof kEmpty - 1))
        lrdf.readFile(("file:///proc/self/fd/" + std::to_string(fd)).c_str());
    close(fd);
}

// One file's parser, as the child sees it.
struct Parser {
    pid_t pid = -1;
    int fd = -1;
    double deadline = 0;
    std::string records;
    bool done = false;
};

// Starts file `number`; no process when none could be had. `out` is the
// child's own channel, which the parser must not hold.
Parser startFile(const Lrdf& lrdf, const std::vector<std::string>& files, std::size_t number,
                 double secondsPerFile, int out) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t reader = getpid();
    const double started = seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        // Killed when the child goes, whichever way it goes.
        dieWithParent(reader);
        close(ends[0]);
        close(out);
        parseFile(lrdf, files[number], number, ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return {};
    }
    Parser parser;
    parser.pid = pid;
    parser.fd = ends[0];
    parser.deadline = started + secondsPerFile;
    return parser;
}

// Ends a parser whose channel is closed, or that took too long: its
// records stand only when it ended well, since one that crashed may have
// left half a record.
void endFile(Parser& parser, const std::string& file, bool tooSlow) {
    if (tooSlow) kill(parser.pid, SIGKILL);
    close(parser.fd);
    parser.fd = -1;
    int status = 0;
    while (waitpid(parser.pid, &status, 0) < 0 && errno == EINTR) {
    }
    parser.done = true;
    if (!tooSlow && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::string().swap(parser.records);
    addFields(parser.records, tooSlow ? kTooSlow : kUnparsable, {file.c_str()});
}

// Parsers running, and what wrapforge is to be sent, in file order, as it
// can take it: a parser's time is never spent waiting on wrapforge.
[[noreturn]] void readFiles(const Lrdf& lrdf, const std::vector<std::string>& files, double secondsPerFile,
                            int out) {
    if (fcntl(out, F_SETFL, O_NONBLOCK) != 0) _exit(2);
    std::vector<Parser> parsers(files.size());
    std::size_t started = 0, running = 0, sent = 0;
    std::string pending;
    bool ended = false;
    std::vector<pollfd> waits;
    std::vector<std::size_t> waiting;
    char chunk[1 << 16];
    for (;;) {
        for (; started < files.size() && running < kFilesAtOnce; ++started, ++running) {
            parsers[started] = startFile(lrdf, files, started, secondsPerFile, out);
            if (parsers[started].pid < 0) _exit(2);
        }
        for (; sent < files.size() && parsers[sent].done; ++sent) {
            pending += parsers[sent].records;
            std::string().swap(parsers[sent].records);
        }
        if (sent == files.size() && !ended) {
            pending += kEnd;
            ended = true;
        }
        if (ended && pending.empty()) _exit(0);

        waits.clear();
        waiting.clear();
        double next = -1;
        for (std::size_t i = sent; i < started; ++i) {
            if (parsers[i].done) continue;
            waits.push_back({parsers[i].fd, POLLIN, 0});
            waiting.push_back(i);
            if (next < 0 || parsers[i].deadline < next) next = parsers[i].deadline;
        }
        if (!pending.empty()) waits.push_back({out, POLLOUT, 0});
        const int wait = next < 0 ? -1 : static_cast<int>(std::ceil(std::max(0.0, next - seconds()) * 1000));
        if (poll(waits.data(), waits.size(), wait) < 0 && errno != EINTR) _exit(2);

        for (std::size_t k = 0; k < waiting.size(); ++k) {
            if (waits[k].revents == 0) continue;
            Parser& parser = parsers[waiting[k]];
            const ssize_t got = read(parser.fd, chunk, sizeof chunk);
            if (got > 0) {
                parser.records.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                endFile(parser, files[waiting[k]], false);
                --running;
            }
        }
        if (!pending.empty() && waits.back().revents != 0) {
            const ssize_t put = write(out, pending.data(), pending.size());
            if (put > 0) {
                pending.erase(0, static_cast<std::size_t>(put));
            } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
                _exit(2);
            }
        }
        const double now = seconds();
        for (const std::size_t i : waiting) {
            if (!parsers[i].done && now >= parsers[i].deadline) {
                endFile(parsers[i], files[i], true);
                --running;
            }
        }
    }
}

[[noreturn]] void readInChild(const std::vector<std::string>& files, double secondsPerFile, int out,
                              pid_t parent) {
    dieWithParent(parent);
    // The parser prints its own lines; wrapforge prints one per file.
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    void* library = dlopen("liblrdf.so.0", RTLD_LAZY | RTLD_LOCAL);
    Lrdf lrdf{};
    if (library == nullptr || !resolve(library, "lrdf_init", lrdf.init) ||
        !resolve(library, "lrdf_read_file", lrdf.readFile) || !resolve(library, "lrdf_matches", lrdf.matches) ||
        !resolve(library, "lrdf_free_statements", lrdf.freeStatements)) {
        const char* why = dlerror();
        std::string records;
        addFields(records, kNoLibrary, {why != nullptr ? why : "a function is missing"});
        records += kEnd;
        writeAll(out, records.data(), records.size());
        _exit(0);
    }
    lrdf.init();
    warmUp(lrdf);
    // No destructors, no atexit handlers of the parser's libraries.
    readFiles(lrdf, files, secondsPerFile, out);
}

bool endsWith(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Regular files that can be read only: the parser would block on a FIFO.
// A missing directory is the common case and passes silently; anything
// else that keeps a directory or an RDF file from being read is a warning.
void listRdfFiles(const std::string& directory, std::vector<std::string>& files,
                  std::vector<std::string>& warnings) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        if (errno != ENOENT)
            warnings.push_back("warning: RDF directory '" + directory + "' cannot be read (" +
                               std::strerror(errno) + "), skipped");
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || !(endsWith(name, ".rdf") || endsWith(name, ".rdfs"))) continue;
        const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info;
        std::string why;
        if (fd < 0) {
            why = "cannot be read (";
            why += std::strerror(errno);
            why += ")";
        } else if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            why = "is no regular file";
        }
        if (!why.empty()) {
            std::string line = "warning: RDF file '";
            line += directory;
            line += name;
            line += "' ";
            line += why;
            line += ", skipped";
            warnings.push_back(line);
        } else {
            names.push_back(name);
        }
        if (fd >= 0) close(fd);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(directory + name);
}

// "http://ladspa.org/ontology#1234.5": plug-in 1234, port 5.
bool portOf(const std::string& subject, unsigned long& plugin, unsigned long& port) {
    const std::size_t base = std::strlen(kLadspaBase);
    if (subject.compare(0, base, kLadspaBase) != 0) return false;
    const char* p = subject.c_str() + base;
    char* end = nullptr;
    if (*p < '0' || *p > '9') return false;
    plugin = std::strtoul(p, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9') return false;
    port = std::strtoul(end + 1, &end, 10);
    return *end == '\0';
}

// The statements of all files, joined: port, scale, point, value and label
// may each come from another file. A blank node ("_:...") is its file's
// own.
struct Statements {
    std::vector<std::pair<std::string, std::string>> scales;  // port, scale, in file order
    std::multimap<std::string, std::string> points;           // scale, point
    std::map<std::string, std::string> values;                // point, value
    std::map<std::string, std::string> labels;                // point, label
};

std::string node(const std::string& file, const std::string& id) {
    return id.compare(0, 2, "_:") == 0 ? file + id : id;
}

// False when the records end before their end record.
bool takeRecords(const std::string& records, const std::string& secondsText, LrdfPoints& result) {
    Statements all;
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        if (at >= records.size()) return false;
        const char tag = records[at++];
        if (tag == kEnd) break;
        const std::size_t count = tag == kStatement ? 4 : 1;
        fields.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = records.find('\0', at);
            if (end == std::string::npos) break;
            fields.push_back(records.substr(at, end - at));
            at = end + 1;
        }
        if (fields.size() != count) return false;
        if (tag == kUnparsable) {
            result.warnings.push_back("warning: RDF file '" + fields[0] + "' does not parse, skipped");
        } else if (tag == kTooSlow) {
            result.warnings.push_back("warning: RDF file '" + fields[0] + "' took longer than " +
                                      secondsText + " seconds to read, skipped");
        } else if (tag == kNoLibrary) {
            result.warnings.push_back("warning: liblrdf cannot be loaded (" + fields[0] + "), no named values");
        } else if (tag == kStatement && fields[1].size() == 1) {
            const std::string subject = node(fields[0], fields[2]);
            std::string object = fields[1][0] == kValueOf || fields[1][0] == kLabelOf ? fields[3] : node(fields[0], fields[3]);
            switch (fields[1][0]) {
                case kScaleOf: all.scales.emplace_back(subject, std::move(object)); break;
                case kPointOf: all.points.emplace(subject, std::move(object)); break;
                case kValueOf: all.values.emplace(subject, std::move(object)); break;
                case kLabelOf: all.labels.emplace(subject, std::move(object)); break;
                default: break;
            }
        }
    }
    for (const auto& [port, scale] : all.scales) {
        unsigned long plugin = 0, index = 0;
        if (!portOf(port, plugin, index)) {
            result.warnings.push_back("warning: RDF scale of '" + port + "', which is no LADSPA port, skipped");
            continue;
        }
        const auto [first, last] = all.points.equal_range(scale);
        for (auto point = first; point != last; ++point) {
            const auto value = all.values.find(point->second);
            const auto label = all.labels.find(point->second);
            result.byPlugin[plugin].push_back({index, value != all.values.end() ? value->second : "",
                                               label != all.labels.end() ? label->second : ""});
        }
    }
    return at == records.size();
}

}  // namespace

LrdfReader::~LrdfReader() {
    if (fd_ >= 0) close(fd_);
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
}

std::vector<std::string> rdfDirectories() {
    std::vector<std::string> directories = {"/usr/share/ladspa/rdf/", "/usr/local/share/ladspa/rdf/"};
    const char* path = std::getenv("LADSPA_RDF_PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string directory = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (directory.empty()) continue;
        directory = absolute(withSlash(directory));
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    return directories;
}

void LrdfReader::start(double secondsPerFile) {
    secondsPerFile_ = secondsPerFile;
    for (const std::string& directory : rdfDirectories()) listRdfFiles(directory, files_, warnings_);
    if (files_.empty()) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    child_ = fork();
    if (child_ == 0) {
        close(ends[0]);
        readInChild(files_, secondsPerFile, ends[1], parent);
    }
    close(ends[1]);
    if (child_ < 0) {
        close(ends[0]);
        return;
    }
    fd_ = ends[0];
}

LrdfPoints LrdfReader::finish() {
    LrdfPoints result;
    result.warnings = warnings_;
    if (files_.empty()) return result;
    if (fd_ < 0) {
        result.warnings.push_back("warning: no process could be started to read the RDF files, no named values");
        return result;
    }
    std::string records;
    // Every file ends within its limit, so the child is never silent for
    // longer than one file may take.
    const double quiet = secondsPerFile_ + kQuietSlack;
    double deadline = seconds() + quiet;
    bool complete = false;
    for (;;) {
        const double left = deadline - seconds();
        if (left <= 0) break;
        pollfd wait{fd_, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[1 << 16];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        records.append(chunk, static_cast<std::size_t>(got));
        deadline = seconds() + quiet;
    }
    close(fd_);
    fd_ = -1;
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%g", secondsPerFile_);
    // Complete records are all it had to give: it is not waited for, since
    // unmapping its libraries takes a while. It goes when wrapforge does.
    if (complete && takeRecords(records, secondsText, result)) {
        child_ = -1;
        return result;
    }
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    result = LrdfPoints{};
    result.warnings = warnings_;
    result.warnings.push_back("warning: reading the RDF files failed or took too long, no named values");
    return result;
}

std::string pointLines(const std::vector<ScalePoint>& points, unsigned long uniqueId, unsigned long portCount,
                       const std::string& portKinds, std::size_t budget, std::vector<std::string>& warnings,
                       std::size_t& written) {
    struct Kept {
        unsigned long port;
        float value;
        std::string label;
    };
    std::vector<Kept> kept;
    std::set<std::pair<unsigned long, float>> seen;
    for (const ScalePoint& point : points) {
        const std::string where = "warning: named value '" + quotableText(point.label) + "' of port " +
                                  std::to_string(point.port) + " of plug-in " + std::to_string(uniqueId);
        if (point.port >= portCount) {
            warnings.push_back(where + ": the plug-in has " + std::to_string(portCount) + " ports, skipped");
            continue;
        }
        if (point.port < portKinds.size() && portKinds[point.port] != 'c') continue;
        const char* text = point.value.c_str();
        char* end = nullptr;
        const double number = std::strtod(text, &end);
        while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
        const auto value = static_cast<float>(number);
        if (end == text || *end != '\0' || !std::isfinite(value)) {
            warnings.push_back(where + ": value '" + quotableText(point.value) + "' is no number, skipped");
            continue;
        }
        if (point.label.empty() || point.label.size() > kMaxPointNameBytes) {
            warnings.push_back(where + ": the name is empty or longer than " + std::to_string(kMaxPointNameBytes) +
                               " bytes, skipped");
            continue;
        }
        if (!seen.insert({point.port, value}).second) {
            warnings.push_back(where + ": its value has a name already, skipped");
            continue;
        }
        kept.push_back({point.port, value, quotableText(point.label)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.port != b.port ? a.port < b.port : a.value < b.value;
    });
    std::string lines;
    std::string left;  // the ports left out
    std::size_t leftCount = 0;
    for (std::size_t first = 0; first < kept.size();) {
        std::size_t last = first;
        std::string port;
        for (; last < kept.size() && kept[last].port == kept[first].port; ++last)
            port += "point " + std::to_string(kept[last].port) + " " + floatText(kept[last].value) + " \"" +
                    kept[last].label + "\"\n";
        if (lines.size() + port.size() <= budget) {
            lines += port;
            written += last - first;
        } else {
            left += (left.empty() ? "" : ", ") + std::to_string(kept[first].port);
            ++leftCount;
        }
        first = last;
    }
    if (!left.empty())
        warnings.push_back("warning: the named values of port" + std::string(leftCount > 1 ? "s " : " ") + left +
                           " of plug-in " + std::to_string(uniqueId) +
                           " are left out: with them the .cfg would be larger than the " +
                           std::to_string(kMaxConfigBytes) + " bytes a wrapper reads");
    return lines;
}

}  // namespace wrapforge
