// A shared library that is not a VST plug-in: it lacks VSTPluginMain.
extern "C" __attribute__((visibility("default"))) int not_a_plugin() { return 1; }
