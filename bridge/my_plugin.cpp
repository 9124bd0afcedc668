#include "my_plugin.h"

#include <new>

KVstPlugin* KCreatePlugin() { return new (std::nothrow) myPlugin; }
