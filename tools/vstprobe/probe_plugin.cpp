/*
 * Takes a plug-in from a path to a switched-on effect and back again. startPlugin checks the
 * effect record and the parameter indices before it opens anything, then goes through open, rate,
 * block size and switching on in that order; stopPlugin undoes the last steps in reverse. The
 * caller owns the returned RunningPlugin and passes its effect to pluginText for strings.
 */
#include "probe_plugin.h"

#include <cstdio>
#include <stdexcept>

namespace vstprobe {

using namespace kvsthost;

std::unique_ptr<RunningPlugin> startPlugin(const std::string& path, float rate, int block,
                                           const std::vector<std::pair<int, float>>& settings,
                                           bool restore) {
    auto plugin = std::make_unique<RunningPlugin>();
    // Renders of long files would otherwise keep every time-info request.
    plugin->host.setRecording(false);
    std::string error;
    plugin->library =
        Library::load(path, error, Library::Mode::Shared, Library::Entry::VSTPluginMainOrMain);
    if (!plugin->library) throw std::runtime_error("cannot load " + path + ": " + error);
    plugin->effect = Effect::create(plugin->library, plugin->host, &error);
    if (!plugin->effect) throw std::runtime_error(path + ": " + error);

    Effect& fx = *plugin->effect;
    if (fx.magic() != kMagic) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(fx.magic()));
        // Not a VST record at all: calling into it could do anything.
        fx.abandon();
        throw std::runtime_error(path + ": not a VST 2.x effect record (magic " + hex + ")");
    }
    if (fx.record()->dispatcher == nullptr) {
        fx.abandon();
        throw std::runtime_error(path + ": effect record has no dispatcher");
    }
    // All indices are checked before any is applied: with 4 parameters, index 3 passes and 4
    // throws. Negative ones are not tested here; parseOptions refuses them.
    for (const auto& setting : settings) {
        if (setting.first >= fx.numParams()) {
            throw std::runtime_error("--set " + std::to_string(setting.first) + ": the plug-in has " +
                                     std::to_string(fx.numParams()) + " parameters");
        }
    }

    fx.open();
    fx.setSampleRate(rate);
    fx.setBlockSize(block);
    if (restore) {
        // Settings go in list order, so for a repeated index the last value is set last.
        for (const auto& setting : settings) fx.setParameter(setting.first, setting.second);
    }
    fx.mainsOn();
    if (!restore) {
        for (const auto& setting : settings) fx.setParameter(setting.first, setting.second);
    }
    return plugin;
}

void stopPlugin(RunningPlugin& plugin) {
    // A second call, or one without an effect, does nothing.
    if (!plugin.effect || plugin.effect->isClosed()) return;
    plugin.effect->mainsOff();
    plugin.effect->close();
}

std::string pluginText(Effect& effect, int32_t opcode, int32_t index) {
    TextResult result = effect.text(opcode, index, 4096);
    std::string text = result.text;
    // Works byte by byte, so a two-byte UTF-8 character becomes two question marks.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return text;
}

}  // namespace vstprobe
