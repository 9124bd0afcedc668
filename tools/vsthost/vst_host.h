// kvsthost: a small headless VST 2.x host for tests and tools.
//
//   Host host;                                   // scripted host callback
//   std::string error;
//   auto lib = Library::load("plug.so", error);  // dlopen + VSTPluginMain
//   auto fx = Effect::create(lib, host);         // null if the plug-in refuses
//   fx->open(); fx->setSampleRate(48000); fx->setBlockSize(256); fx->mainsOn();
//   auto name = fx->getEffectName();             // text + bytes written
//   auto out = render(*fx, in, frames, 256);     // blocks through process()
//   fx->close();                                 // or let the destructor do it
//
// The host never includes the plug-in side's headers: record layouts are its
// own (host_record.h), so a layout fault in a plug-in is visible.
#pragma once

#include "host_audio.h"
#include "host_callback.h"
#include "host_effect.h"
#include "host_library.h"
#include "host_record.h"
