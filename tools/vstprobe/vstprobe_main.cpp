// vstprobe: shows what a VST 2.x host sees of a plug-in, and renders sound
// files through it.
#include <exception>
#include <iostream>

#include "probe_info.h"
#include "probe_options.h"
#include "probe_plugin.h"
#include "probe_render.h"

// Parses the command line, then either renders a file or prints what the plug-in reports,
// depending on whether an input file was named. Failures in both paths arrive as exceptions and
// become one line on the error stream with status 1.
int main(int argc, char** argv) {
    vstprobe::Options options;
    std::string error;
    if (!vstprobe::parseOptions(argc, argv, options, error)) {
        std::cerr << "vstprobe: " << error << "\n\n" << vstprobe::usageText();
        return 2;
    }
    if (options.help) {
        std::cout << vstprobe::usageText();
        return 0;
    }
    try {
        if (!options.input.empty()) {
            vstprobe::renderFile(options, std::cout);
        } else {
            auto plugin = vstprobe::startPlugin(options.plugin, options.rate, options.block,
                                                options.settings, options.restore);
            vstprobe::printInfo(std::cout, options.plugin, *plugin->effect, options.rate,
                                options.block);
            vstprobe::stopPlugin(*plugin);
        }
    } catch (const std::exception& e) {
        std::cerr << "vstprobe: " << e.what() << "\n";
        return 1;
    }
    // Flushing before the test brings out a late write error, such as a full disk, in the exit
    // status.
    std::cout.flush();
    return std::cout ? 0 : 1;
}
