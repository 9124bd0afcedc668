// The configuration the probe plug-in looks up when it is created.
#include "shell_probe.h"

__attribute__((visibility("default"))) probe::Config kshell_probe{};
