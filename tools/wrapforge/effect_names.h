// Distinct effect names. A host shows a wrapper's effect name (opcode 45):
// the descriptor's Name cut to kEffectNameCut bytes, then "_64". Where the
// cut gives two wrappers of one run the same name, each gets a short name of
// its own, written into its configuration.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wrapforge {

// What the bridge keeps of a Name before "_64", within its 32 bytes.
constexpr std::size_t kEffectNameCut = 28;

struct NamedWrapper {
    std::string name;   // the descriptor's Name, or the bridge's "plugin name"
    std::string label;  // the descriptor's Label
};

// For each wrapper, in order (Name and Label quotable, see quotableText):
// empty where its cut Name is already no other
// wrapper's, else a short name (at most kEffectNameCut bytes, cut at UTF-8
// boundaries) that no other wrapper shows: the start of the Name, "..." and
// as much of its end as tells it from the others, or the Label where the
// ends are alike, or a number as the last resort.
std::vector<std::string> distinctEffectNames(const std::vector<NamedWrapper>& wrappers);

// `text` as the quoted token of a configuration line holds it: a double
// quote becomes "'", a control character a blank.
std::string quotableText(const std::string& text);

}  // namespace wrapforge
