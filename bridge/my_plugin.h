// Placeholder until the LADSPA bridge lands: the plain plug-in class.
#pragma once

#include "vst_plugin.h"

class myPlugin : public KVstPlugin {};
