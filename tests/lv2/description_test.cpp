// The pieces of the description that hosts rely on beyond what the tools check: how a port
// value becomes an entry, the symbols made from the controls' names, and presets that name a
// control or an entry the editor lacks stopping the generation.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "lv2/effect_model.h"
#include "lv2/effect_notes.h"
#include "lv2/ttl_writer.h"

namespace {

TLv2Control List(int entries) {
  TLv2Control c;
  for (int i = 0; i < entries; ++i) {
    c.entries.push_back("e" + std::to_string(i));
    c.values.push_back(static_cast<float>(i) / static_cast<float>(entries - 1));
  }
  return c;
}

// Hosts may send any float to an integer port: the nearest entry (halves to even) within the
// list, NaN as the first entry; a toggle is on for anything above 0.
TEST(Lv2PortValue, NearestEntryWithinTheList) {
  const TLv2Control list = List(9);
  TLv2Control toggle = List(2);
  toggle.toggle = true;
  struct Case {
    const TLv2Control* control;
    float value;
    int entry;
  };
  const Case cases[] = {
      {&list, 0.0f, 0},   {&list, 3.0f, 3},   {&list, 2.4f, 2},   {&list, 2.5f, 2},
      {&list, 3.5f, 4},   {&list, 8.0f, 8},   {&list, 8.6f, 8},   {&list, 1e9f, 8},
      {&list, -0.4f, 0},  {&list, -3.0f, 0},  {&list, NAN, 0},    {&list, INFINITY, 8},
      {&toggle, 0.0f, 0}, {&toggle, 1.0f, 1}, {&toggle, 0.2f, 1}, {&toggle, -1.0f, 0},
      {&toggle, NAN, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.control->EntryFor(c.value), c.entry)
        << (c.control->toggle ? "toggle " : "list ") << c.value;
}

// A symbol says what the control is, as its announced name does, and is always valid.
TEST(Lv2PortSymbol, MadeFromTheAnnouncedName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Pre EQ, Treble", "pre_eq_treble"},
      {"Mids Centre Freq", "mids_centre_freq"},
      {"Rail Dec. Time", "rail_dec_time"},
      {"Mode", "mode"},
      {"  Gain  (dB) ", "gain_db"},
      {"3rd Band", "_3rd_band"},
      {"A-B", "a_b"},
      {"Größe", "gr_e"},
      {"", "_"},
      {"--", "_"},
  };
  for (const auto& [name, symbol] : cases) EXPECT_EQ(SymbolFor(name), symbol) << name;
}

TEST(Lv2Presets, NamingWhatTheEditorLacksStopsTheGeneration) {
  TLv2EffectModel model;
  model.name = "Test Effect";
  TLv2Control drive = List(3);
  drive.name = "Drive";
  drive.symbol = "drive";
  drive.entries = {"Off", "Low", "High"};
  model.controls.push_back(drive);
  const TLv2EffectNote good = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"drive", "HIGH"}}}}};
  const TLv2BundleFiles files = DescribeBundle(model, good, "x.so", "x.ttl", false);
  EXPECT_NE(files.presets.find("<urn:ddx-effects:test-effect:preset:hot>"), std::string::npos);
  EXPECT_NE(files.presets.find("lv2:symbol \"drive\" ; pset:value 2.0"), std::string::npos);

  const TLv2EffectNote noControl = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"Gain", "High"}}}}};
  EXPECT_THROW(DescribeBundle(model, noControl, "x.so", "x.ttl", false), std::runtime_error);
  const TLv2EffectNote noEntry = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"Drive", "Max"}}}}};
  EXPECT_THROW(DescribeBundle(model, noEntry, "x.so", "x.ttl", false), std::runtime_error);
}

}  // namespace
