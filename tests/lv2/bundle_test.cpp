// The generated bundles as the standard tools read them: they validate against the
// installed LV2 vocabularies, and lv2info finds in every plug-in the controls of the effect's
// editor (as the editor presents itself to a host), with its entries in order, its defaults and,
// for the spectral gate, a latency port.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lv2/lv2_test_support.h"
#include "support/elf_segments.h"

namespace fs = std::filesystem;
using namespace lv2test;

namespace {

class Lv2Bundle : public ::testing::TestWithParam<Bundle> {};

TEST_P(Lv2Bundle, ValidatesWithoutErrorOrWarning) {
  const Bundle& b = GetParam();
  std::string files;
  for (const char* f : {"manifest.ttl", "presets.ttl"})
    files += " " + Quote(BundleDir(b) + "/" + f);
  files += " " + Quote(BundleDir(b) + "/" + b.deliverable + ".ttl");
  const CommandResult r = RunCommand("lv2_validate" + files);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Found 0 errors"), std::string::npos) << r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Skipping file /usr/", 0) == 0 || line.rfind("Found 0 errors", 0) == 0) continue;
    ADD_FAILURE() << "validator says: " << line;
  }
}

TEST_P(Lv2Bundle, InstallsTheSharedObjectAndItsDescriptions) {
  const Bundle& b = GetParam();
  for (const std::string& f :
       std::vector<std::string>{"manifest.ttl", "presets.ttl", std::string(b.deliverable) + ".ttl",
                                std::string(b.deliverable) + ".so"})
    EXPECT_TRUE(fs::is_regular_file(BundleDir(b) + "/" + f)) << f;
  // The shared object shows a host its LV2 entry point and nothing else.
  const CommandResult nm =
      RunCommand("nm -D --defined-only " + Quote(BundleDir(b) + "/" + b.deliverable + ".so"));
  ASSERT_EQ(nm.status, 0) << nm.output;
  std::istringstream lines(nm.output);
  std::vector<std::string> symbols;
  for (std::string line; std::getline(lines, line);)
    symbols.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(symbols, std::vector<std::string>{"lv2_descriptor"}) << nm.output;
}

// No thread_local: the loader would back it with a block per thread, whose bounds a leak checker
// in the host has to guess (see platform/thread_slot.h).
TEST_P(Lv2Bundle, TheSharedObjectAsksTheLoaderForNoPerThreadStorage) {
  const Bundle& b = GetParam();
  const std::vector<std::uint32_t> types =
      ddxtest::ProgramHeaderTypes(BundleDir(b) + "/" + b.deliverable + ".so");
  ASSERT_FALSE(types.empty()) << "not a 64-bit ELF file";
  EXPECT_EQ(std::count(types.begin(), types.end(), PT_TLS), 0);
}

// Every URI against the editor of the same effect: one control port per editor control in tab
// order, named as the editor announces it, with the entries as scale points 0 … n − 1 in the
// editor's order, the entry the editor shows on a new effect as the default, two-state
// controls as toggles; then the latency port, then the audio ports. The options a host may
// state its block lengths in are optional features.
TEST_P(Lv2Bundle, Lv2InfoListsTheEditorsControls) {
  const Bundle& b = GetParam();
  const std::vector<EditorControl> editor = ReadEditor(b);
  ASSERT_FALSE(editor.empty());
  std::vector<std::string> symbolsOfStereo;
  for (const char* variant : {":stereo", ":mono"}) {
    SCOPED_TRACE(variant);
    const CommandResult r = RunCommand("lv2info " + Quote(std::string(b.uriStem) + variant));
    ASSERT_EQ(r.status, 0) << r.output;
    const PluginInfo info = ParseLv2Info(r.output);
    const std::size_t channels = std::string(variant) == ":stereo" ? 2 : 1;
    ASSERT_EQ(info.ports.size(), editor.size() + (b.latency ? 1 : 0) + 2 * channels);
    std::set<std::string> symbols;
    std::vector<std::string> controlSymbols;
    for (std::size_t i = 0; i < editor.size(); ++i) {
      const EditorControl& e = editor[i];
      const InfoPort& p = info.ports[i];
      SCOPED_TRACE(e.label);
      EXPECT_TRUE(Has(p.types, "#ControlPort") && Has(p.types, "#InputPort"));
      EXPECT_EQ(p.name, e.label);
      EXPECT_TRUE(std::regex_match(p.symbol, std::regex("[_a-zA-Z][_a-zA-Z0-9]*"))) << p.symbol;
      EXPECT_TRUE(symbols.insert(p.symbol).second) << "symbol used twice: " << p.symbol;
      controlSymbols.push_back(p.symbol);
      EXPECT_TRUE(Has(p.properties, "#integer"));
      EXPECT_EQ(p.minimum, 0.0);
      const bool twoState = e.kind == ddxKindCheckBox || e.items.size() == 2;
      EXPECT_EQ(Has(p.properties, "#toggled"), twoState);
      EXPECT_EQ(Has(p.properties, "#enumeration"), !twoState);
      EXPECT_EQ(p.defaultValue, e.selection);
      if (e.kind == ddxKindCheckBox) {
        EXPECT_EQ(p.maximum, 1.0);
        EXPECT_TRUE(p.scalePoints.empty());
        continue;
      }
      EXPECT_EQ(p.maximum, static_cast<double>(e.items.size() - 1));
      std::vector<std::string> labels;
      double expectedValue = 0;
      for (const auto& [value, label] : p.scalePoints) {
        EXPECT_EQ(value, expectedValue++);
        labels.push_back(label);
      }
      EXPECT_EQ(labels, e.items);
    }
    std::size_t next = editor.size();
    if (b.latency) {
      const InfoPort& l = info.ports[next++];
      EXPECT_TRUE(Has(l.types, "#ControlPort") && Has(l.types, "#OutputPort"));
      EXPECT_EQ(l.designation, "http://lv2plug.in/ns/lv2core#latency");
      EXPECT_TRUE(Has(l.properties, "#reportsLatency"));
      EXPECT_EQ(info.latencyLine, "yes, reported by port " + std::to_string(editor.size()));
    } else {
      EXPECT_EQ(info.latencyLine, "no");
    }
    for (const char* direction : {"#InputPort", "#OutputPort"})
      for (std::size_t c = 0; c < channels; ++c) {
        const InfoPort& a = info.ports[next++];
        EXPECT_TRUE(Has(a.types, "#AudioPort") && Has(a.types, direction)) << a.symbol;
      }
    // Both plug-ins name their controls alike, so a preset or a session moves between them.
    if (symbolsOfStereo.empty())
      symbolsOfStereo = controlSymbols;
    else
      EXPECT_EQ(controlSymbols, symbolsOfStereo);
    // A host may state its block lengths, and one that cannot still loads the plug-in.
    EXPECT_TRUE(Has(info.optionalFeatures, "ext/options#options"));
    EXPECT_TRUE(Has(info.optionalFeatures, "ext/urid#map"));
    EXPECT_TRUE(info.requiredFeatures.empty());
    // The defaults as a preset of their own, and named settings besides.
    EXPECT_TRUE(Has(info.presets, "Default"));
    EXPECT_GE(info.presets.size(), 4u);
  }
}

// The control ports' symbols, in port order. Saved sessions and presets name ports by these,
// so they stay as they are.
const std::map<std::string, std::vector<std::string>> kSymbols = {
    {"gildwood",
     {"bass_gain", "mids_centre_freq", "mids_width", "treble_gain", "mids_drive", "mids_gain"}},
    {"sizzlekid",
     {"bass_cutoff", "bass_drive", "bass_mix", "treble_cutoff", "treble_drive", "treble_mix",
      "mode", "gain"}},
    {"grimvalve",
     {"pre_eq_treble", "pre_eq_mid_freq", "pre_eq_mids",      "pre_eq_bass",  "noise",
      "hum",           "rail_dec_time",   "rail_decay",       "pre_slew_lim", "clipping_drive",
      "post_slew_lim", "gain_adjust",     "cabinet_size",     "reso_freq",    "reso_amount",
      "buz",           "post_eq_treble",  "post_eq_mid_freq", "post_eq_mids", "post_eq_bass"}},
    {"dewprism",
     {"noise", "distortion", "mode", "granularity", "depth", "contour", "residuals", "gain"}},
    {"growlfiend", {"balls", "throat", "muffling"}},
};

TEST_P(Lv2Bundle, PortSymbolsStayAsTheyAre) {
  const Bundle& b = GetParam();
  for (const char* variant : {":stereo", ":mono"}) {
    SCOPED_TRACE(variant);
    const CommandResult r = RunCommand("lv2info " + Quote(std::string(b.uriStem) + variant));
    ASSERT_EQ(r.status, 0) << r.output;
    const PluginInfo info = ParseLv2Info(r.output);
    const std::vector<std::string>& expected = ExpectedOf(kSymbols, b.shortName);
    ASSERT_GE(info.ports.size(), expected.size());
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < expected.size(); ++i) symbols.push_back(info.ports[i].symbol);
    EXPECT_EQ(symbols, expected);
    EXPECT_TRUE(Has(info.ports[expected.size()].types, "#ControlPort") == b.latency);
  }
}

// The defaults of a new engine that lie between two entries of the editor's lists, and the
// entry the editor, and so the port's default, shows for each: a plug-in at its defaults sends
// that entry's value. Every other default is exactly an entry.
const std::map<std::string, std::map<std::string, std::string>> kSnappedDefaults = {
    {"gildwood", {{"Mids Width", "3.5 Oct"}}},
    {"sizzlekid", {{"Bass Cutoff", "160 Hz"}, {"Treble Cutoff", "6 KHz"}}},
    {"grimvalve",
     {{"Noise", "-55 db"},
      {"Hum", "-55 db"},
      {"Rail Decay", "-1.6 db"},
      {"Reso Amount", "+5 db"},
      {"Buz", "-50 db"}}},
    {"dewprism", {}},
    {"growlfiend", {}},
};

TEST_P(Lv2Bundle, DefaultsBetweenTwoEntriesAreTheEntryTheEditorShows) {
  const Bundle& b = GetParam();
  std::map<std::string, std::string> snapped;
  for (const EditorControl& e : ReadEditor(b))
    if (e.defaultValue != e.chosenValue)
      snapped[e.label] = e.kind == ddxKindCheckBox ? (e.selection ? "checked" : "not checked")
                                                   : e.items[static_cast<std::size_t>(e.selection)];
  EXPECT_EQ(snapped, ExpectedOf(kSnappedDefaults, b.shortName));
}

INSTANTIATE_TEST_SUITE_P(AllEffects, Lv2Bundle, ::testing::ValuesIn(Bundles()),
                         [](const auto& info) { return std::string(info.param.shortName); });

}  // namespace
