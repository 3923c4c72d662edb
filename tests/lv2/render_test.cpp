// A file rendered through lv2apply or lv2file equals the same file rendered by ddxhost with the
// same choices made in the effect's editor at the same block length, sample for sample, for
// every effect, mono and stereo. lv2file states its block length as the longest it runs, so
// that even blocks of 65536 frames reach the engine whole; lv2apply states none.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lv2/lv2_test_support.h"

namespace fs = std::filesystem;
using namespace lv2test;

namespace {

struct Setting {
  const char* label;  // as the editor announces the control
  const char* entry;  // entry text; "checked" or "not checked" for a box
};

// Settings besides the defaults: entries away from the start values of several controls,
// including both kinds of two-state control.
const std::map<std::string, std::vector<Setting>> kSettings = {
    {"gildwood", {{"Mids Drive", "7"}, {"Mids Width", "5 Oct"}, {"Treble Gain", "+4db"}}},
    {"sizzlekid", {{"Mode", "Squiggle"}, {"Treble Drive", "5"}, {"Bass Cutoff", "100 Hz"}}},
    {"grimvalve", {{"Clipping Drive", "60 db"}, {"Noise", "-40 db"}, {"Post EQ, Bass", "+6db"}}},
    {"dewprism",
     {{"Granularity", "12 ms"}, {"Mode", "Reduce"}, {"Residuals", "checked"}, {"Noise", "3"}}},
    {"growlfiend", {{"Balls", "9"}, {"Throat", "2"}, {"Muffling", "6"}}},
};

constexpr int kRate = 44100;

// A block length and the length of an input made of whole blocks of it: lv2file pads a last
// short block, ddxhost does not.
struct BlockCase {
  int block;
  int frames;
};
// lv2apply runs the plug-in one frame at a time; lv2file in blocks of the length given.
const BlockCase kBlocks[] = {{1, 5 * 8192}, {512, 5 * 8192}, {8192, 5 * 8192}, {65536, 2 * 65536}};

// A voiced tone with a gliding pitch, a few partials and a noisy onset, so that every effect
// has something to shape; the right channel differs from the left.
void WriteInput(const fs::path& path, int channels, int frames) {
  std::vector<float> data(static_cast<std::size_t>(frames) * channels);
  std::uint32_t seed = 7;
  double phase = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * M_PI * (140.0 + 60.0 * t) / kRate;
    double voice = 0;
    for (int k = 1; k <= 6; ++k) voice += std::sin(k * phase) / k;
    seed = seed * 1664525u + 1013904223u;
    const double noise = (seed / 4294967296.0 - 0.5) * std::exp(-20.0 * t);
    for (int c = 0; c < channels; ++c)
      data[static_cast<std::size_t>(i) * channels + c] =
          static_cast<float>(0.3 * voice * (c ? 0.7 : 1.0) + 0.2 * noise);
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, data.data(), frames);
  sf_close(f);
}

std::vector<float> ReadSamples(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> data(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  return data;
}

class Lv2Render : public ::testing::TestWithParam<Bundle> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lv2_render_" + std::to_string(getpid()) + "_" + GetParam().shortName);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(Lv2Render, EqualsDdxhostWithTheSameChoicesAtTheSameBlockLength) {
  const Bundle& b = GetParam();
  const std::vector<EditorControl> editor = ReadEditor(b);
  ASSERT_FALSE(editor.empty());
  const std::vector<std::vector<Setting>> cases = {{}, ExpectedOf(kSettings, b.shortName)};
  for (const char* variant : {":stereo", ":mono"}) {
    const int channels = std::string(variant) == ":stereo" ? 2 : 1;
    const std::string uri = std::string(b.uriStem) + variant;
    const CommandResult info = RunCommand("lv2info " + Quote(uri));
    ASSERT_EQ(info.status, 0) << info.output;
    const PluginInfo ports = ParseLv2Info(info.output);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(uri + (k ? " with settings" : " at its defaults"));
      // Every control at its default entry, or the entry a setting names.
      std::vector<int> entries;
      for (const EditorControl& e : editor) entries.push_back(e.selection);
      for (const Setting& s : cases[k]) {
        bool found = false;
        for (std::size_t c = 0; c < editor.size(); ++c) {
          if (editor[c].label != s.label) continue;
          found = true;
          if (editor[c].kind == ddxKindCheckBox) {
            entries[c] = std::string(s.entry) == "checked" ? 1 : 0;
            continue;
          }
          int i = 0;
          while (i < static_cast<int>(editor[c].items.size()) && editor[c].items[i] != s.entry) ++i;
          ASSERT_LT(i, static_cast<int>(editor[c].items.size())) << s.label << "=" << s.entry;
          entries[c] = i;
        }
        ASSERT_TRUE(found) << s.label;
      }
      for (const auto [block, frames] : kBlocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        const fs::path in = dir / "in.wav", lv2Out = dir / "lv2.wav", ddxOut = dir / "ddx.wav";
        WriteInput(in, channels, frames);
        std::string lv2 =
            block == 1 ? "lv2apply" : "lv2file --ignore-clipping -b " + std::to_string(block);
        lv2 += " -i " + Quote(in.string()) + " -o " + Quote(lv2Out.string());
        std::string ddx = Quote(DDX_HOST_PATH) + " render " + b.shortName + " " +
                          Quote(in.string()) + " " + Quote(ddxOut.string()) + " --block " +
                          std::to_string(block);
        for (std::size_t c = 0; c < editor.size(); ++c) {
          const std::string& symbol = ports.ports[c].symbol;
          lv2 += block == 1 ? " -c " + symbol + " " + std::to_string(entries[c])
                            : " -p " + symbol + ":" + std::to_string(entries[c]);
          const std::string entry = editor[c].kind == ddxKindCheckBox
                                        ? (entries[c] ? "on" : "off")
                                        : editor[c].items[static_cast<std::size_t>(entries[c])];
          ddx += " --set " + Quote(editor[c].label + "=" + entry);
        }
        const CommandResult r1 = RunCommand(lv2 + " " + Quote(uri));
        ASSERT_EQ(r1.status, 0) << r1.output;
        const CommandResult r2 = RunCommand(ddx);
        ASSERT_EQ(r2.status, 0) << r2.output;
        const std::vector<float> a = ReadSamples(lv2Out);
        const std::vector<float> d = ReadSamples(ddxOut);
        ASSERT_EQ(a.size(), static_cast<std::size_t>(frames) * channels);
        ASSERT_EQ(a.size(), d.size());
        std::size_t differ = 0;
        while (differ < a.size() &&
               (a[differ] == d[differ] || (std::isnan(a[differ]) && std::isnan(d[differ]))))
          ++differ;
        EXPECT_EQ(differ, a.size()) << "first difference at sample " << differ << ": " << a[differ]
                                    << " against " << d[differ];
        // Not a silent pass: the effect produced sound.
        double energy = 0;
        for (float x : a) energy += static_cast<double>(x) * x;
        EXPECT_GT(energy, 0.0);
        fs::remove(lv2Out);
        fs::remove(ddxOut);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, Lv2Render, ::testing::ValuesIn(Bundles()),
                         [](const auto& info) { return std::string(info.param.shortName); });

}  // namespace
