/*
 * Writes a readable report about a loaded plug-in to a stream: identity, flags, pins, then a
 * parameter table. printInfo takes the numbers straight from the effect record and gets texts and
 * pin properties by calling the plug-in, so the effect must still be open. The helpers turn raw
 * integers into text and keep the raw value visible beside any names.
 */
#include "probe_info.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "probe_plugin.h"

namespace vstprobe {

using namespace kvsthost;

namespace {

// The cast makes negative values print as their bit pattern: -1 gives 0xFFFFFFFF. The result takes
// 11 bytes with its terminator, so 16 are enough.
std::string hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Unique ids are four-character codes by convention.
std::string fourCharCode(int32_t value) {
    // Reads the highest byte first, so 0x56737450 gives 'VstP'. The result carries its own leading
    // blank and is empty when a byte is unprintable, so the caller can append it unconditionally.
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 up turn negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7E) return "";
        code += c;
    }
    return " '" + code + "'";
}

// Well-known effect flag bits worth naming for a reader.
std::string effectFlags(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } kNames[] = {{1 << 0, "editor"},
                  {kFlagCanReplacing, "replacing"},
                  {1 << 5, "program chunks"},
                  {1 << 8, "instrument"},
                  {kFlagCanDoubleReplacing, "double replacing"}};
    // The hex value comes first so that bits without a name still show: 0x110 gives "0x00000110
    // (replacing, instrument)".
    std::string text = hex32(flags);
    std::string names;
    for (const auto& entry : kNames) {
        if (flags & entry.bit) names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    if (!names.empty()) text += " (" + names + ")";
    return text;
}

// Flags 3 gives "flags 3 (active, stereo pair)"; with neither bit set, only the number appears.
std::string pinFlags(int32_t flags) {
    std::string text = "flags " + std::to_string(flags);
    std::vector<std::string> names;
    if (flags & kPinIsActive) names.push_back("active");
    if (flags & kPinIsStereo) names.push_back("stereo pair");
    if (!names.empty()) {
        text += " (";
        for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
        text += ")";
    }
    return text;
}

void printPins(std::ostream& out, Effect& effect, const char* title, int32_t count, int32_t opcode) {
    out << title << count << "\n";
    for (int32_t i = 0; i < count; ++i) {
        PinResult pin = effect.pin(opcode, i);
        // With a zero answer the buffer may still hold nothing but canary bytes, so label and
        // flags are not printed.
        if (pin.result == 0) {
            out << "  " << i << "  (no properties)\n";
            continue;
        }
        std::string label = pin.label;
        for (char& c : label) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        }
        out << "  " << i << "  \"" << label << "\"  " << pinFlags(pin.flags) << "\n";
    }
}

}  // namespace

void printInfo(std::ostream& out, const std::string& path, Effect& effect, float rate, int block) {
    out << "plug-in:     " << path << "\n";
    out << "effect:      " << pluginText(effect, eff::kGetEffectName) << "\n";
    out << "vendor:      " << pluginText(effect, eff::kGetVendorString) << "\n";
    out << "product:     " << pluginText(effect, eff::kGetProductString) << "\n";
    out << "unique id:   " << hex32(effect.uniqueId()) << " (" << effect.uniqueId() << ")"
        << fourCharCode(effect.uniqueId()) << "\n";
    out << "version:     " << effect.version() << " (" << hex32(effect.version()) << ")\n";
    out << "flags:       " << effectFlags(effect.flags()) << "\n";
    out << "programs:    " << effect.numPrograms() << "\n";
    out << "latency:     " << effect.initialDelay() << " samples\n";
    // Rate and block size are only printed; this function does not send them to the plug-in.
    out << "host:        " << rate << " Hz, block " << block << "\n";
    printPins(out, effect, "inputs:      ", effect.numInputs(), eff::kGetInputProperties);
    printPins(out, effect, "outputs:     ", effect.numOutputs(), eff::kGetOutputProperties);

    const int32_t count = effect.numParams();
    out << "parameters:  " << count << "\n";
    // The count comes from the plug-in and may be zero or negative; no table heading is printed
    // then.
    if (count <= 0) return;
    struct Row {
        std::string index, name, value, display;
    };
    std::vector<Row> rows;
    // The headings are an ordinary row, so the width calculation below covers them too.
    rows.push_back({"index", "name", "normalised", "display"});
    for (int32_t i = 0; i < count; ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", static_cast<double>(effect.getParameter(i)));
        std::string display = pluginText(effect, eff::kGetParamDisplay, i);
        std::string label = pluginText(effect, eff::kGetParamLabel, i);
        // The unit is joined to the value, as in "-6.0 dB"; without a unit no trailing blank is
        // left.
        if (!label.empty()) display += " " + label;
        rows.push_back({std::to_string(i), pluginText(effect, eff::kGetParamName, i), value, display});
    }
    // Each width is the maximum over all rows, so the unsigned subtractions in the output loop
    // cannot wrap below zero.
    size_t w0 = 0, w1 = 0, w2 = 0;
    for (const Row& r : rows) {
        w0 = std::max(w0, r.index.size());
        w1 = std::max(w1, r.name.size());
        w2 = std::max(w2, r.value.size());
    }
    for (const Row& r : rows) {
        // The index is padded on the left and so right-aligned: "3" under the five-letter heading
        // "index" gets four extra blanks. Display comes last and needs no padding.
        out << "  " << std::string(w0 - r.index.size(), ' ') << r.index << "  " << r.name
            << std::string(w1 - r.name.size(), ' ') << "  " << r.value
            << std::string(w2 - r.value.size(), ' ') << "  " << r.display << "\n";
    }
}

}  // namespace vstprobe
