// Writes the descriptions of a bundle (manifest, plug-ins, presets) from the effect model.
#pragma once

#include <string>

#include "framework/effect_model.h"
#include "lv2/effect_notes.h"

struct TLv2BundleFiles {
  std::string manifest;  // manifest.ttl
  std::string plugins;   // the two plug-ins' description
  std::string presets;   // presets.ttl
};

// The three files of a bundle whose shared object is binaryName and whose plug-in
// description is named pluginsName (both relative to the bundle); an effect that delays its
// signal gets a latency port. Throws std::runtime_error when a preset names a control or an
// entry the editor does not have, or two ports would share a symbol.
TLv2BundleFiles DescribeBundle(const TEffectModel& model, const TLv2EffectNote& note,
                               const std::string& binaryName, const std::string& pluginsName);
