// Arbitrary bytes as the content of a wrapper configuration file, read by
// KWrapperConfig from a real file. The result is compared with a plain model
// of the format built on std::string, and the reader's pointers are checked
// to stay inside its own buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "number_text.h"
#include "wrapper_config.h"

namespace {

struct Model {
    bool hasText = false;  // the reader keeps a copy of the content
    std::string content;   // up to the first zero byte
    std::vector<std::string> tokens;
    bool hasPath = false;
    std::string path;
    int32_t index = 0;
    std::string effectName;
    std::vector<std::string> pointFields;  // port, value, name of each point
};

Model modelOf(const uint8_t* data, size_t size) {
    Model m;
    // Empty and oversized content leave the model at its defaults, which asks the reader for null
    // text, length 0, no tokens, an empty path and index 0.
    m.hasText = size > 0 && size <= kMaxConfigBytes;
    if (!m.hasText)
        return m;
    // The input carries no terminator of its own, so the search for a zero byte is bounded by
    // size. A zero as the first byte gives empty content with hasText still true.
    m.content.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    std::string token;
    bool quoted = false;
    // An empty run is dropped, so an empty pair of quotes yields no token: filename "" index 3
    // becomes filename, index, 3, and the path is then "index".
    auto end = [&] {
        if (!token.empty())
            m.tokens.push_back(token);
        token.clear();
    };
    for (char c : m.content) {
        // Control characters split even inside quotes, a space only outside them. Without the
        // cast, bytes from 128 up would be negative where char is signed and would count as
        // separators.
        if (static_cast<unsigned char>(c) < 32 || (c == ' ' && !quoted)) {
            end();
        } else if (c == '"') {
            // A quote ends the token on either side of it, so ab"c d"e gives three tokens: ab, c d
            // and e.
            end();
            quoted = !quoted;
        } else {
            token += c;
        }
    }
    end();

    // A key needs a token after it, so the last token is never one. A value that has been taken is
    // not tried as a key, and a repeated filename, index or effectname replaces the earlier value.
    for (size_t j = 0; j + 1 < m.tokens.size();) {
        if (m.tokens[j] == "filename") {
            m.hasPath = true;
            m.path = m.tokens[j + 1];
            j += 2;
        } else if (m.tokens[j] == "index") {
            m.index = KStringToInt(m.tokens[j + 1].c_str());
            j += 2;
        } else if (m.tokens[j] == "effectname") {
            m.effectName = m.tokens[j + 1];
            // A point with fewer than three tokens behind it falls through to the single step, so
            // in point index 5 the index is still read as 5.
            j += 2;
        } else if (m.tokens[j] == "point" && j + 3 < m.tokens.size()) {
            m.pointFields.insert(m.pointFields.end(), m.tokens.begin() + static_cast<long>(j) + 1,
                                 m.tokens.begin() + static_cast<long>(j) + 4);
            j += 4;
        } else {
            j += 1;
        }
    }
    return m;
}

// The range is half open: a pointer to the terminator counts as outside, which suits tokens
// because they are never empty.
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

    K_FUZZ_CHECK(config.configTokens.count == m.tokens.size(), "%u tokens, expected %zu",
                 config.configTokens.count, m.tokens.size());
    const char* const* tokens = reinterpret_cast<const char* const*>(config.configTokens.items);
    for (uint32_t i = 0; i < config.configTokens.count; ++i) {
        const char* token = tokens[i];
        K_FUZZ_CHECK(inside(config, token), "token %u outside the text", i);
        const size_t offset = static_cast<size_t>(token - config.configText);
        // A token starts the text or follows a zero, so the separator before it must have been
        // overwritten in the reader's copy. The offset is tested first to avoid reading before the
        // buffer.
        K_FUZZ_CHECK(offset == 0 || token[-1] == '\0', "token %u starts mid-run", i);
        const size_t length = strnlen(token, config.configLength - offset);
        // With 5 bytes of text and a token at offset 2, the length may reach 3; token[3] is then
        // the text's own terminator.
        K_FUZZ_CHECK(offset + length < config.configLength + 1 && token[length] == '\0',
                     "token %u runs past the text", i);
        for (size_t k = 0; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(token[k]);
            K_FUZZ_CHECK(c >= 32 && c != '"', "token %u holds byte %u", i, c);
        }
        K_FUZZ_CHECK(m.tokens[i] == std::string(token, length), "token %u differs", i);
        // Strictly rising addresses rule out a token that is listed twice or out of turn.
        if (i > 0)
            K_FUZZ_CHECK(token > tokens[i - 1], "tokens out of text order at %u", i);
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
    // Only a non-empty name has to point into the text, since without the key there is nothing
    // there to point to.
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

// The content as a module path: cut at its last ".", then ".cfg".
void checkConfigPath(const std::string& moduleFile) {
    char* path = KNewConfigPath(moduleFile.c_str());
    K_FUZZ_CHECK(path != nullptr, "no configuration path");
    // Slashes play no part in the search, so "dir.d/mod" gives "dir.cfg". Without a dot, rfind
    // returns npos and substr keeps the whole name: "mod" gives "mod.cfg".
    const size_t dot = moduleFile.rfind('.');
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
        // mkstemp replaces the X's in place, so path_ holds the real name from here on. The
        // descriptor is not needed, because write opens the file by name.
        const int fd = mkstemp(path_.data());
        K_FUZZ_CHECK(fd >= 0, "cannot create %s", path_.c_str());
        close(fd);
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    // A copy would unlink the same file when destroyed, while the other object still uses it.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* write(const uint8_t* data, size_t size) {
        // Mode "wb" truncates, so a short input does not keep the tail of a longer one before it.
        FILE* file = std::fopen(path_.c_str(), "wb");
        K_FUZZ_CHECK(file != nullptr, "cannot write %s", path_.c_str());
        K_FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size, "short write");
        // Closing flushes the buffered bytes, which must happen before the reader opens the path.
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
    // A second read into the same object replaces the first whole.
    config.read(path);
    checkAgainst(config, model);

    checkConfigPath(model.content);
    return 0;
}
