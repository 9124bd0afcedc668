#include "effect_names.h"

#include <map>
#include <set>

namespace wrapforge {
namespace {

constexpr const char* kEllipsis = "...";
constexpr std::size_t kEllipsisBytes = 3;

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

// The last `bytes` of `text` and the rest of the word they begin in.
std::string wordEnd(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    const std::size_t space = text.rfind(' ', text.size() - bytes);
    return space == std::string::npos ? text : text.substr(space + 1);
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The start of the Name and `end` around the ellipsis, within the cut;
// empty when some other wrapper's Name has that start and that end too, so
// that the short name would not say which of them it is.
std::string identifying(const std::vector<NamedWrapper>& wrappers, std::size_t self, const std::string& end) {
    const std::size_t room = kEffectNameCut - kEllipsisBytes;
    const std::string last = tail(end, room - 1);
    const std::string start = head(wrappers[self].name, room - last.size());
    for (std::size_t j = 0; j < wrappers.size(); ++j)
        if (j != self && startsWith(wrappers[j].name, start) && endsWith(wrappers[j].name, last)) return {};
    std::string trimmed = start;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    return trimmed + kEllipsis + last;
}

// The shortest end that tells the Name from all others, taken back to the
// start of its word where that still does, so that as much of the start as
// fits stays; else the Label; else a number.
std::string shortName(const std::vector<NamedWrapper>& wrappers, std::size_t self, const std::set<std::string>& taken) {
    const std::string& name = wrappers[self].name;
    for (std::size_t end = 1; end < kEffectNameCut - kEllipsisBytes; ++end) {
        for (const std::string& last : {wordEnd(name, end), tail(name, end)}) {
            std::string candidate = identifying(wrappers, self, last);
            if (!candidate.empty() && taken.count(candidate) == 0) return candidate;
        }
    }
    std::string candidate = identifying(wrappers, self, " " + wrappers[self].label);
    for (std::size_t k = 2; candidate.empty() || taken.count(candidate) != 0; ++k)
        candidate = head(name, kEffectNameCut - 1 - std::to_string(k).size()) + "~" + std::to_string(k);
    return candidate;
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

std::vector<std::string> distinctEffectNames(const std::vector<NamedWrapper>& wrappers) {
    std::map<std::string, std::vector<std::size_t>> byCut;
    for (std::size_t i = 0; i < wrappers.size(); ++i)
        byCut[wrappers[i].name.substr(0, kEffectNameCut)].push_back(i);
    std::set<std::string> taken;
    for (const auto& [cut, members] : byCut)
        if (members.size() == 1) taken.insert(cut);

    std::vector<std::string> result(wrappers.size());
    for (const auto& [cut, members] : byCut) {
        if (members.size() == 1) continue;
        for (const std::size_t i : members) {
            result[i] = shortName(wrappers, i, taken);
            taken.insert(result[i]);
        }
    }
    return result;
}

}  // namespace wrapforge
