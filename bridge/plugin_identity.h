// The unique id a wrapper reports: derived from the descriptor alone, so that
// every copy for one LADSPA plug-in reports the same id on every machine and
// different plug-ins report different ones.
#pragma once

#include <cstdint>

#include <ladspa.h>

constexpr uint32_t kFnvOffsetBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// FNV-1a, 32 bits, over the bytes of `text`, continuing from `hash`.
uint32_t KFnv1a32(const char* text, uint32_t hash = kFnvOffsetBasis);

// FNV-1a of "<UniqueID in decimal>:<Label>", a null Label counting as the
// empty text. The two values a host cannot take, 0 (no id) and 0x4B5F0000
// (the id of a wrapper that failed to set up), are moved up by one.
int32_t KPluginUniqueId(const LADSPA_Descriptor& descriptor);

// The same over "dssi:<UniqueID in decimal>:<Label>", for the DSSI descriptor
// that holds `descriptor`: a host that sees the LADSPA and the DSSI wrapper
// of one plug-in sees two plug-ins.
int32_t KDssiUniqueId(const LADSPA_Descriptor& descriptor);
