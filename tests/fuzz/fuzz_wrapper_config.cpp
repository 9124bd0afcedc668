// Arbitrary bytes as the content of a wrapper configuration file, read by
// KWrapperConfig from a real file. The result is compared with a plain model
// of the format built on std::string, and the reader's pointers are checked
// to stay inside its own buffer. The named values made of it for the first
// ports hold only finite values with names, each of which shows its name.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "named_values.h"
#include "number_text.h"
#include "parameter.h"
#include "wrapper_config.h"

namespace {

// The result expected of a read, held in strings of its own so that the comparison does not lean
// on the reader's buffer. Empty input leaves every member at its default.
struct Model {
    bool hasText = false;  // the reader keeps a copy of the content
    std::string content;   // up to the first zero byte
    std::vector<std::string> tokens;
    // Told apart from path, because a path read from the text must point into that text, while
    // without the key it must be an empty string.
    bool hasPath = false;
    std::string path;
    int32_t index = 0;
    std::string effectName;
    std::vector<std::string> pointFields;  // port, value, name of each point
};

// Works in three passes: cut the bytes to the content, split the content into tokens, then walk
// the tokens for keys. Its rules must change together with the reader's, or checkAgainst reports a
// difference.
Model modelOf(const uint8_t* data, size_t size) {
    Model m;
    m.hasText = size > 0;
    if (!m.hasText)
        return m;
    // Past the limit, the lines that end within it.
    std::string kept(reinterpret_cast<const char*>(data), size < kMaxConfigBytes ? size : kMaxConfigBytes);
    if (size > kMaxConfigBytes) {
        // The last newline is kept and everything after it dropped. If the first kMaxConfigBytes
        // hold no newline, the content becomes empty although hasText stays true.
        const size_t end = kept.rfind('\n');
        kept.erase(end == std::string::npos ? 0 : end + 1);
    }
    // This comes after the cut, so the search for the last newline also looks past zero bytes.
    m.content.assign(kept.c_str(), strnlen(kept.c_str(), kept.size()));

    std::string token;
    bool quoted = false;
    // Ends the current run of characters. An empty run adds nothing, so several separators in a
    // row make no tokens; an empty token can only come from a pair of quotes.
    auto end = [&] {
        if (!token.empty())
            m.tokens.push_back(token);
        token.clear();
    };
    for (size_t i = 0; i < m.content.size(); ++i) {
        const char c = m.content[i];
        // A byte below 32 ends a token even between quotes and leaves the quoted state on, while a
        // space does so only outside them. The cast keeps bytes from 128 up from turning negative
        // and passing as separators.
        if (static_cast<unsigned char>(c) < 32 || (c == ' ' && !quoted)) {
            end();
        } else if (c == '"') {
            // A quote also ends the run before it, so ab"c d" gives the two tokens ab and c d.
            end();
            // Two quotes side by side outside a quoted run make one empty token, and the second is
            // skipped here. In "a""b" the middle two are a closing and an opening quote, so the
            // tokens are a and b.
            if (!quoted && i + 1 < m.content.size() && m.content[i + 1] == '"') {
                m.tokens.emplace_back();
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            token += c;
        }
    }
    // The content may end without a separator, or inside an open quote; the last run still counts.
    end();

    // Index of the first token from j on that is not empty, or the token count if there is none.
    auto word = [&](size_t j) {
        while (j < m.tokens.size() && m.tokens[j].empty())
            ++j;
        return j;
    };
    // A key needs a token after it, so the last token is not looked at as a key. Values are
    // stepped over: in "filename index 3" the path is "index" and no index is set. A repeated key
    // replaces the earlier value.
    for (size_t j = 0; j + 1 < m.tokens.size();) {
        if (m.tokens[j] == "filename" || m.tokens[j] == "index") {
            const size_t v = word(j + 1);
            // Only empty tokens are left, so no further key can follow and stopping loses nothing.
            if (v == m.tokens.size())
                break;
            if (m.tokens[j] == "filename") {
                m.hasPath = true;
                m.path = m.tokens[v];
            } else {
                m.index = KStringToInt(m.tokens[v].c_str());
            }
            j = v + 1;
        } else if (m.tokens[j] == "effectname") {
            // Unlike filename and index, this takes the very next token even if it is empty, so a
            // later pair of quotes clears an earlier name.
            m.effectName = m.tokens[j + 1];
            j += 2;
        } else if (m.tokens[j] == "point" && j + 3 < m.tokens.size()) {
            // Points add up instead of replacing each other. A "point" with fewer than three
            // tokens after it falls through to the single step below.
            m.pointFields.insert(m.pointFields.end(), m.tokens.begin() + static_cast<long>(j) + 1,
                                 m.tokens.begin() + static_cast<long>(j) + 4);
            j += 4;
        } else {
            j += 1;
        }
    }
    return m;
}

// The terminator at configText[configLength] counts as outside.
bool inside(const KWrapperConfig& config, const char* p) {
    return config.configText != nullptr && p >= config.configText &&
           p < config.configText + config.configLength;
}

void checkAgainst(const KWrapperConfig& config, const Model& m) {
    K_FUZZ_CHECK((config.configText != nullptr) == m.hasText, "text kept: %d",
                 config.configText != nullptr);
    K_FUZZ_CHECK(config.configLength == m.content.size(), "length %u, expected %zu",
                 config.configLength, m.content.size());
    if (config.configText != nullptr)
        K_FUZZ_CHECK(config.configText[config.configLength] == '\0', "text not terminated");

    // The counts are compared before the loop below uses the reader's count to index the model's
    // tokens.
    K_FUZZ_CHECK(config.configTokens.count == m.tokens.size(), "%u tokens, expected %zu",
                 config.configTokens.count, m.tokens.size());
    const char* const* tokens = reinterpret_cast<const char* const*>(config.configTokens.items);
    for (uint32_t i = 0; i < config.configTokens.count; ++i) {
        const char* token = tokens[i];
        K_FUZZ_CHECK(inside(config, token), "token %u outside the text", i);
        const size_t offset = static_cast<size_t>(token - config.configText);
        // A token lies at the start of the text or behind a zero byte. An empty one may directly
        // follow other characters, as in a"", where it sits on the first quote.
        K_FUZZ_CHECK(offset == 0 || token[-1] == '\0' || token[0] == '\0', "token %u starts mid-run", i);
        // The search is bounded by what remains of the text, so a token without terminator is
        // found instead of read past the end.
        const size_t length = strnlen(token, config.configLength - offset);
        K_FUZZ_CHECK(offset + length < config.configLength + 1 && token[length] == '\0',
                     "token %u runs past the text", i);
        for (size_t k = 0; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(token[k]);
            K_FUZZ_CHECK(c >= 32 && c != '"', "token %u holds byte %u", i, c);
        }
        K_FUZZ_CHECK(m.tokens[i] == std::string(token, length), "token %u differs", i);
        if (i > 0)
            K_FUZZ_CHECK(token > tokens[i - 1], "tokens out of text order at %u", i);
        // Both bytes of the pair must be zero and lie within the text.
        if (length == 0)
            K_FUZZ_CHECK(offset + 1 < config.configLength && token[1] == '\0', "empty token %u is no pair of quotes", i);
    }

    K_FUZZ_CHECK(config.libraryPath != nullptr, "null library path");
    if (m.hasPath) {
        K_FUZZ_CHECK(inside(config, config.libraryPath), "library path outside the text");
        K_FUZZ_CHECK(m.path == config.libraryPath, "library path \"%s\", expected \"%s\"",
                     config.libraryPath, m.path.c_str());
    } else {
        K_FUZZ_CHECK(config.libraryPath[0] == '\0', "library path \"%s\" without a key",
                     config.libraryPath);
    }
    K_FUZZ_CHECK(config.descriptorIndex == m.index, "index %d, expected %d", config.descriptorIndex,
                 m.index);
    K_FUZZ_CHECK(m.effectName == config.effectName, "effect name \"%s\", expected \"%s\"",
                 config.effectName, m.effectName.c_str());
    // An empty name may point elsewhere, as it does not have to come from the text.
    K_FUZZ_CHECK(m.effectName.empty() || inside(config, config.effectName), "effect name outside the text");
    K_FUZZ_CHECK(config.pointTokens.count == m.pointFields.size(), "%u point fields, expected %zu",
                 config.pointTokens.count, m.pointFields.size());
    const char* const* fields = reinterpret_cast<const char* const*>(config.pointTokens.items);
    for (uint32_t i = 0; i < config.pointTokens.count; ++i) {
        K_FUZZ_CHECK(inside(config, fields[i]), "point field %u outside the text", i);
        K_FUZZ_CHECK(m.pointFields[i] == fields[i], "point field %u differs", i);
    }
    K_FUZZ_CHECK(config.configFd == -1, "configuration file left open");
}

// Every name taken is of a finite value and not empty, and shows at its
// value; nothing shows at infinity or NaN.
void checkNamedValues(const KWrapperConfig& config) {
    for (uint32_t port = 0; port < 4; ++port) {
        for (const bool whole : {false, true}) {
            KParameter* plain = new KParamFloat("p", -3.0e38f, 3.0e38f, 0.0f);
            KParameter* made = KWithNamedValues(plain, config, port, whole);
            K_FUZZ_CHECK(made != nullptr, "no parameter for port %u", port);
            // The same pointer back means that no name was taken for this port. Otherwise only the
            // returned object is deleted below, which must then take care of the plain one.
            if (made == plain) {
                delete plain;
                continue;
            }
            const auto* named = static_cast<KNamedParameter*>(made);
            // Each point has three fields, so a third of the field count bounds the names.
            K_FUZZ_CHECK(named->nameCount > 0 && named->nameCount <= config.pointTokens.count / 3,
                         "%u names of %u points", named->nameCount, config.pointTokens.count / 3);
            for (uint32_t i = 0; i < named->nameCount; ++i) {
                const float v = named->names[i].value;
                // Infinity minus infinity and NaN minus NaN are both NaN, which does not equal 0.
                K_FUZZ_CHECK(v - v == 0.0f, "name %u of port %u at a value that is not finite", i, port);
                K_FUZZ_CHECK(named->names[i].name[0] != '\0', "name %u of port %u is empty", i, port);
                // Points may share a value, so this asks only that some name shows there.
                K_FUZZ_CHECK(named->nameOf(v) != nullptr, "name %u of port %u does not show", i, port);
            }
            K_FUZZ_CHECK(named->nameOf(__builtin_inff()) == nullptr && named->nameOf(-__builtin_inff()) == nullptr &&
                             named->nameOf(__builtin_nanf("")) == nullptr,
                         "a name shows at a value that is not finite");
            delete made;
        }
    }
}

// The content as a module path: cut at its last ".", then ".cfg".
void checkConfigPath(const std::string& moduleFile) {
    char* path = KNewConfigPath(moduleFile.c_str());
    K_FUZZ_CHECK(path != nullptr, "no configuration path");
    const size_t dot = moduleFile.rfind('.');
    // Without a dot, substr takes the whole string. The last dot counts even in a directory:
    // "a.b/c" becomes "a.cfg".
    const std::string expected = moduleFile.substr(0, dot) + ".cfg";
    K_FUZZ_CHECK(expected == path, "configuration path \"%s\", expected \"%s\"", path,
                 expected.c_str());
    std::free(path);
}

// One scratch file per fuzzing process, removed at exit.
class ScratchFile {
public:
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/kfuzz-cfg-XXXXXX";
        // mkstemp replaces the X characters in place, so path_ holds the real name afterwards.
        // Only the name is needed, as write opens the file anew.
        const int fd = mkstemp(path_.data());
        K_FUZZ_CHECK(fd >= 0, "cannot create %s", path_.c_str());
        close(fd);
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* write(const uint8_t* data, size_t size) {
        // Opening with "wb" empties the file, so nothing of a longer earlier input remains.
        FILE* file = std::fopen(path_.c_str(), "wb");
        K_FUZZ_CHECK(file != nullptr, "cannot write %s", path_.c_str());
        K_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "short write");
        // Closing flushes the bytes, which must happen before the reader opens the path.
        std::fclose(file);
        return path_.c_str();
    }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile scratch;
    const char* path = scratch.write(data, size);
    const Model model = modelOf(data, size);

    KWrapperConfig config;
    config.read(path);
    checkAgainst(config, model);
    // The model does not record the cut, so it is checked here; content of exactly kMaxConfigBytes
    // is not cut.
    K_FUZZ_CHECK(config.cut == (size > kMaxConfigBytes), "cut %d for %zu bytes", config.cut, size);
    checkNamedValues(config);
    // A second read into the same object replaces the first whole.
    config.read(path);
    checkAgainst(config, model);

    // The model's content has no zero byte, so the C string handed over is all of it.
    checkConfigPath(model.content);
    return 0;
}
