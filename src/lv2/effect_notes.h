// What an LV2 host needs to know about each effect beyond its editor: the plug-in class that
// files it in a host's menu, and a few named settings offered as presets. Settings name
// controls and entries by the texts the editor shows, so they are checked against the real
// form when the descriptions are generated, and a wrong text stops the build.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TLv2PresetNote {
  const char* label;                                         // preset name shown by hosts
  std::vector<std::pair<const char*, const char*>> choices;  // control label, entry text
};

struct TLv2EffectNote {
  const char* name;                     // display name of the registration, "Gildwood Preamp"
  const char* lv2Class;                 // LV2 plug-in class, "lv2:DistortionPlugin"
  std::vector<TLv2PresetNote> presets;  // besides the defaults
};

// The note of the effect with this display name, or nullptr.
const TLv2EffectNote* EffectNote(const std::string& name);

// The stable URI stem of an effect: "urn:ddx-effects:" and the display name in lower case
// with blanks as hyphens ("urn:ddx-effects:gildwood-preamp"). The plug-ins are the stem with
// ":stereo" and ":mono" appended.
std::string UriStem(const std::string& effectName);
