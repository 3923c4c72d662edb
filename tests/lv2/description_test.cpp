// The pieces of the description that hosts rely on beyond what the tools check: the symbols
// made from the controls' names, and presets that name a control or an entry the editor lacks,
// or two controls whose names make one symbol, stopping the generation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/effect_model.h"
#include "lv2/effect_notes.h"
#include "lv2/port_symbols.h"
#include "lv2/ttl_writer.h"

namespace {

TEffectControl List(int entries) {
  TEffectControl c;
  for (int i = 0; i < entries; ++i) {
    c.entries.push_back("e" + std::to_string(i));
    c.values.push_back(static_cast<float>(i) / static_cast<float>(entries - 1));
  }
  return c;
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
  TEffectModel model;
  model.name = "Test Effect";
  TEffectControl drive = List(3);
  drive.name = "Drive";
  drive.entries = {"Off", "Low", "High"};
  model.controls.push_back(drive);
  const TLv2EffectNote good = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"drive", "HIGH"}}}}};
  const TLv2BundleFiles files = DescribeBundle(model, good, "x.so", "x.ttl");
  EXPECT_NE(files.presets.find("<urn:ddx-effects:test-effect:preset:hot>"), std::string::npos);
  EXPECT_NE(files.presets.find("lv2:symbol \"drive\" ; pset:value 2.0"), std::string::npos);

  const TLv2EffectNote noControl = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"Gain", "High"}}}}};
  EXPECT_THROW(DescribeBundle(model, noControl, "x.so", "x.ttl"), std::runtime_error);
  const TLv2EffectNote noEntry = {
      "Test Effect", "lv2:DistortionPlugin", {{"Hot", {{"Drive", "Max"}}}}};
  EXPECT_THROW(DescribeBundle(model, noEntry, "x.so", "x.ttl"), std::runtime_error);
}

// Two ports may not share a symbol: not two controls, nor a control and the latency or an
// audio port.
TEST(Lv2PortSymbol, OneSymbolForTwoPortsStopsTheGeneration) {
  const TLv2EffectNote note = {"Test Effect", "lv2:DistortionPlugin", {}};
  for (const char* second : {"Pre-EQ", "Latency", "Out L"}) {
    TEffectModel model;
    model.name = "Test Effect";
    model.controls = {List(2), List(2)};
    model.controls[0].name = "Pre EQ";
    model.controls[1].name = second;
    model.controls[1].parameter = 1;
    EXPECT_THROW(DescribeBundle(model, note, "x.so", "x.ttl"), std::runtime_error) << second;
  }
  TEffectModel distinct;
  distinct.name = "Test Effect";
  distinct.controls = {List(2), List(2)};
  distinct.controls[0].name = "Pre EQ";
  distinct.controls[1].name = "Post EQ";
  EXPECT_EQ(ControlSymbols(distinct), (std::vector<std::string>{"pre_eq", "post_eq"}));
}

}  // namespace
