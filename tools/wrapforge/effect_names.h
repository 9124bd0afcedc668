// Effect names. A host shows a wrapper's effect name (opcode 45): the
// descriptor's Name when it fits in kEffectNameCut bytes, then "_64"; a
// longer Name gets a short name of its own, written into its configuration.
// A name is the plug-in's identity in some hosts (MusE finds the plug-ins
// of a song by it), so it is made of the descriptor's Name and Label alone:
// what else is installed never changes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wrapforge {

// What the bridge keeps of a Name before "_64", within its 32 bytes.
constexpr std::size_t kEffectNameCut = 28;

// Empty where the Name (as quotableText gives it) fits whole; else the start
// of the Name, "...", its last words (up to 11 bytes), "~" and three
// letters or digits from a hash of the Name and the Label, so that Names
// alike in what shows still get names of their own. At most kEffectNameCut
// bytes, cut at UTF-8 boundaries.
std::string shortEffectName(const std::string& name, const std::string& label);

struct ShownName {
    std::string shown;    // what the host shows before "_64"
    std::string wrapper;  // the wrapper's file name
};

// The names that more than one wrapper shows, each with its wrappers in
// order; a line to warn of for each.
std::vector<std::string> sharedEffectNames(const std::vector<ShownName>& wrappers);

// `text` as the quoted token of a configuration line holds it: a double
// quote becomes "'", a control character a blank.
std::string quotableText(const std::string& text);

}  // namespace wrapforge
