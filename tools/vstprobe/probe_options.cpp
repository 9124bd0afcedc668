/*
 * Turns the argument vector into an Options record or a message for the user. parseOptions walks
 * the arguments once, storing option values as it meets them and collecting everything else as
 * positionals. Checks that need the whole line, such as the number of files or a rate given for a
 * render, wait until that loop is done. The two number parsers hand over a value only when the
 * entire text is a number in range, so a failed parse leaves their target as it was.
 */
#include "probe_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vstprobe {
namespace {

// Empty text needs its own test, since strtol would stop at the terminating zero and yield 0,
// which looks like a complete parse. errno is cleared first because strtol sets it on overflow but
// does not reset it on success.
bool parseInt(const std::string& text, long low, long high, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

bool parseFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    float value = std::strtof(text.c_str(), &end);
    // strtof also accepts nan and inf. Refusing them here matters to the callers' range tests: a
    // NaN compares false with both 0 and 1 and would slip through.
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

const char* usageText() {
    return "usage: vstprobe [options] PLUGIN [INPUT.wav OUTPUT.wav]\n"
           "\n"
           "Loads a VST 2.x plug-in as a host does and prints what the host sees:\n"
           "names, unique id, version, audio inputs and outputs with their labels,\n"
           "and every parameter with its value and display text. The plug-in is\n"
           "opened, given the sample rate and block size, and switched on first.\n"
           "\n"
           "With INPUT.wav and OUTPUT.wav it renders the input file through the\n"
           "plug-in instead and writes a 32-bit float WAV file with one channel per\n"
           "plug-in output, at the input's sample rate. Plug-in input k reads file\n"
           "channel k modulo the file's channel count.\n"
           "\n"
           "options:\n"
           "  --set INDEX=VALUE  set parameter INDEX to the normalised VALUE (0 to 1)\n"
           "                     after switching on; may be repeated\n"
           "  --restore          apply the --set values before switching on, as a\n"
           "                     host restoring a saved session does\n"
           "  --block N          block size in frames (default 512)\n"
           "  --rate HZ          sample rate when printing (default 48000); a render\n"
           "                     always runs at the input file's rate\n"
           "  -h, --help         show this text\n"
           "\n"
           "exit status: 0 on success, 1 when the plug-in or a file fails, 2 for a\n"
           "wrong command line.\n";
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        size_t eq = arg.find('=');
        // Only the first = splits, and only in a double-dash argument: --set=3=0.5 gives the name
        // --set and the value 3=0.5, while a file called a=b.wav stays whole.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Taking the next argument advances the loop's own i, captured by reference, so the value
        // is not read again as an option or a file.
        auto takeValue = [&]() {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };

        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (name == "--set") {
            if (!takeValue()) return false;
            size_t split = value.find('=');
            long index = 0;
            float normalised = 0.0f;
            // The limit of 1048576 keeps the index within an int; startPlugin later compares it
            // with the plug-in's own parameter count.
            if (split == std::string::npos || !parseInt(value.substr(0, split), 0, 1 << 20, index) ||
                !parseFloat(value.substr(split + 1), normalised)) {
                error = "--set wants INDEX=VALUE, got '" + value + "'";
                return false;
            }
            if (normalised < 0.0f || normalised > 1.0f) {
                error = "--set value must lie between 0 and 1, got '" + value + "'";
                return false;
            }
            options.settings.emplace_back(static_cast<int>(index), normalised);
        } else if (arg == "--restore") {
            // Matched against the whole argument, so --restore=1 ends as an unknown option.
            options.restore = true;
        } else if (name == "--block") {
            if (!takeValue()) return false;
            long frames = 0;
            if (!parseInt(value, 1, 1 << 20, frames)) {
                error = "--block wants a frame count from 1 to 1048576, got '" + value + "'";
                return false;
            }
            options.block = static_cast<int>(frames);
        } else if (name == "--rate") {
            if (!takeValue()) return false;
            if (!parseFloat(value, options.rate) || options.rate <= 0.0f) {
                error = "--rate wants a positive sample rate, got '" + value + "'";
                return false;
            }
            // The value alone could not tell an explicit 48000 from the default.
            options.rateGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // A lone - lands here too, as the branch above wants more than one character.
            positional.push_back(arg);
        }
    }
    // Help needs no plug-in, but a bad option anywhere on the line has already returned an error.
    if (options.help) return true;
    if (positional.size() != 1 && positional.size() != 3) {
        error = positional.empty() ? "no plug-in given"
                                   : "give a plug-in, optionally followed by input and output files";
        return false;
    }
    options.plugin = positional[0];
    if (positional.size() == 3) {
        options.input = positional[1];
        options.output = positional[2];
        if (options.rateGiven) {
            error = "--rate does not apply to a render: the input file's rate is used";
            return false;
        }
    }
    return true;
}

}  // namespace vstprobe
