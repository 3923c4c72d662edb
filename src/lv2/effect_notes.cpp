/*
 * A fixed table pairs an effect's display name with its LV2 class and preset settings, and a
 * lookup by that name reads it. The description writer takes the note and turns its control and
 * entry texts into entry numbers in PresetEntries; UriStem serves both that writer and the
 * plug-in's descriptors.
 */
#include "lv2/effect_notes.h"

#include "framework/effect_model.h"

namespace {

// A preset lists only the controls it moves; the others stay at their default entries. Labels pass
// through Slug into preset URIs, so within one effect they must stay distinct after that, also
// from the Default preset that DescribeBundle adds.
const std::vector<TLv2EffectNote> kNotes = {
    {"Gildwood Preamp",
     "lv2:DistortionPlugin",
     {
         {"Warm mids", {{"Mids Drive", "3"}, {"Mids Gain", "+2db"}, {"Mids Width", "2 Oct"}}},
         {"Bright lift", {{"Treble Gain", "+6db"}, {"Mids Drive", "1"}, {"Bass Gain", "-2db"}}},
         {"Hot drive",
          {{"Mids Drive", "10"}, {"Mids Gain", "-6db"}, {"Mids Centre Freq", "1.28 KHz"}}},
     }},
    {"Sizzle Kid",
     "lv2:DistortionPlugin",
     {
         {"Gentle sparkle", {{"Treble Drive", "2"}, {"Treble Mix", "1"}, {"Bass Mix", "0"}}},
         {"Squiggle fizz",
          {{"Mode", "Squiggle"}, {"Treble Drive", "6"}, {"Treble Mix", "4"}, {"Gain", "-4 db"}}},
         {"Bass grit",
          {{"Bass Cutoff", "200 Hz"}, {"Bass Drive", "6"}, {"Bass Mix", "3"}, {"Treble Mix", "0"}}},
     }},
    {"Grim Valve",
     "lv2:AmplifierPlugin",
     {
         {"Clean valve",
          {{"Clipping Drive", "10 db"},
           {"Noise", "Off"},
           {"Hum", "Off"},
           {"Rail Decay", "Off"},
           {"Buz", "Off"}}},
         {"Crunch",
          {{"Clipping Drive", "50 db"},
           {"Pre EQ, Mids", "+4db"},
           {"Gain Adjust", "-6db"},
           {"Cabinet Size", "7"}}},
         {"Worn-out amp",
          {{"Noise", "-30 db"},
           {"Hum", "-25 db"},
           {"Buz", "-10 db"},
           {"Rail Decay", "-12 db"},
           {"Clipping Drive", "70 db"},
           {"Gain Adjust", "-10db"}}},
     }},
    {"Dew Prism",
     "lv2:SpectralPlugin",
     {
         {"Glass", {{"Granularity", "24 ms"}, {"Depth", "12"}, {"Contour", "7"}}},
         {"Liquid", {{"Mode", "Reduce"}, {"Granularity", "96 ms"}, {"Depth", "14"}}},
         {"Residue", {{"Residuals", "checked"}, {"Depth", "8"}, {"Gain", "+10 db"}}},
     }},
    {"Growl Fiend",
     "lv2:PitchPlugin",
     {
         {"Snarl", {{"Balls", "4"}, {"Throat", "6"}, {"Muffling", "1"}}},
         {"Beast", {{"Balls", "10 - Intimidating"}, {"Throat", "10 - Ragged"}, {"Muffling", "5"}}},
         {"Clear growl", {{"Balls", "5"}, {"Throat", "0 - Clear"}, {"Muffling", "0 - Gritty"}}},
     }},
};

}  // namespace

// The match is exact, case included. The pointer leads into the constant table, so the caller must
// not free it.
const TLv2EffectNote* EffectNote(const std::string& name) {
  for (const TLv2EffectNote& n : kNotes)
    if (name == n.name) return &n;
  return nullptr;
}

// A host matches the URI in the descriptions against the one in the descriptor, so both are built
// here.
std::string UriStem(const std::string& effectName) {
  return "urn:ddx-effects:" + Slug(effectName);
}
