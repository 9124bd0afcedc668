// The plug-in's one exported symbol. Loading thread.
#include "vst_plugin.h"
#include "vst_shell.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(KHostCallback audioMaster) {
    if (audioMaster == nullptr) return nullptr;
    if (audioMaster(nullptr, kHostVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;

    KInitializeDebug();
    KVstPlugin* plugin = KCreatePlugin();
    if (plugin == nullptr) return nullptr;
    if (!plugin->isConstructed()) {
        // No hook has run, so there is nothing for on_plugin_destroy to undo.
        delete plugin;
        return nullptr;
    }
    plugin->on_plugin_create();
    if (!KVstPrepareEffect(*plugin, audioMaster)) {
        plugin->on_plugin_destroy();
        delete plugin;
        return nullptr;
    }
    return &plugin->effect;
}
