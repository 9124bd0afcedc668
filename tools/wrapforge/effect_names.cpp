#include "effect_names.h"

#include <cstdint>
#include <map>

namespace wrapforge {
namespace {

constexpr const char* kEllipsis = "...";
constexpr std::size_t kEllipsisBytes = 3;
constexpr std::size_t kTailBytes = 11;
constexpr std::size_t kTagLetters = 3;
// Crockford's: no i, l, o or u to misread.
constexpr const char* kTagAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `bytes` from the start, ending on a character boundary.
std::string head(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && isContinuation(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

// At most `bytes` from the end, starting on a character boundary.
std::string tail(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t from = text.size() - bytes;
    while (from < text.size() && isContinuation(text[from])) ++from;
    return text.substr(from);
}

// The last words that fit in `bytes`; the end of the last word where it
// alone is longer.
std::string lastWords(const std::string& text, std::size_t bytes) {
    std::string end = tail(text, bytes);
    if (end.size() == text.size()) return end;
    const std::size_t space = end.find(' ');
    return space != std::string::npos && space + 1 < end.size() ? end.substr(space + 1) : end;
}

// FNV-1a, 32 bits, over the Name, a zero byte and the Label.
uint32_t hashOf(const std::string& name, const std::string& label) {
    uint32_t hash = 2166136261u;
    const std::string both = name + '\0' + label;
    for (const char c : both) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

}  // namespace

std::string quotableText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '"') c = '\'';
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    return out;
}

std::string shortEffectName(const std::string& name, const std::string& label) {
    const std::string shown = quotableText(name);
    if (shown.size() <= kEffectNameCut) return {};
    std::string tag = "~";
    for (uint32_t hash = hashOf(name, label), i = 0; i < kTagLetters; ++i, hash >>= 5) tag += kTagAlphabet[hash & 31];
    const std::string end = trimmed(lastWords(shown, kTailBytes));
    const std::string start = trimmed(head(shown, kEffectNameCut - tag.size() - kEllipsisBytes - end.size()));
    return start + kEllipsis + end + tag;
}

std::vector<std::string> sharedEffectNames(const std::vector<ShownName>& wrappers) {
    std::map<std::string, std::vector<std::string>> byName;
    for (const ShownName& w : wrappers) byName[w.shown].push_back(w.wrapper);
    std::vector<std::string> lines;
    for (const auto& [shown, names] : byName) {
        if (names.size() < 2) continue;
        std::string line = "warning: " + std::to_string(names.size()) + " wrappers show the effect name '" +
                           quotableText(shown) + "':";
        for (std::size_t i = 0; i < names.size() && i < 4; ++i) line += " " + names[i];
        if (names.size() > 4) line += " ...";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace wrapforge
