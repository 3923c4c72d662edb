// The part every engine inherits: the defaults, when settings are recomputed, and the
// transform frame around an engine's processing routine.
#include "framework/engine_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/wave_format.h"

namespace {

constexpr float kDefaults[] = {0.25f, 0.5f, 0.75f};

// Records what the base asks of an engine; its processing routine halves every sample.
class RecordingEngine : public TEngineBase {
 public:
  RecordingEngine() : TEngineBase(kDefaults) {}

  void UpdateAll() override { events.push_back("all"); }
  void ProcessBuffer(tSmartBuffer& block) override {
    blocks.emplace_back(block.Length, block.Stereo);
    for (std::int32_t i = 0; i < block.Length; ++i) {
      block.Left[i] *= 0.5f;
      if (block.Stereo) block.Right[i] *= 0.5f;
    }
  }

  std::vector<std::string> events;
  std::vector<std::pair<std::int32_t, bool>> blocks;  // length and stereo of each block
  bool ready = true;

 protected:
  void FormatChanged() override { events.push_back("format " + std::to_string(SampleRate)); }
  void ParameterChanged(std::int32_t index, float previous) override {
    events.push_back("parameter " + std::to_string(index) + " was " + std::to_string(previous) +
                     " is " + std::to_string(ParamValue(index)));
  }
  bool ReadyForBlocks() const override { return ready; }
};

void Open(TEngineBase& e, std::uint16_t channels) {
  const WaveFormatEx f = MakeWaveFormat(kWaveFormatIeeeFloat, channels, 44100, 32);
  e.SetInputFormat(&f);
}

TEST(TEngineBaseTest, StoresTheDefaultsAndFallsBackToThemForNaN) {
  RecordingEngine e;
  EXPECT_EQ(e.GetParamsDirty(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.GetParameter(i), kDefaults[i]) << i;
  EXPECT_EQ(e.GetParameter(3), 0.0f);
  EXPECT_EQ(e.GetAllowedChannels(), SetBit(1) | SetBit(2));
  e.SetParameter(1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(e.SettingValue(1), 0.5f);
  EXPECT_TRUE(std::isnan(e.GetParameter(1)));  // the store keeps what the host sent
}

// The format is recorded before the engine recomputes; a parameter is stored before, and the
// engine learns the value it replaced, for any index the host sends.
TEST(TEngineBaseTest, RecomputesAfterTheFormatAndEveryParameterWithThePreviousValue) {
  RecordingEngine e;
  Open(e, 2);
  e.SetParameter(2, 0.5f);
  e.SetParameter(2, 1.0f);
  e.SetParameter(40, 1.0f);
  EXPECT_EQ(e.events,
            (std::vector<std::string>{"format 44100", "parameter 2 was 0.750000 is 0.500000",
                                      "parameter 2 was 0.500000 is 1.000000",
                                      "parameter 40 was 0.000000 is 0.000000"}));
}

// A block is loaded (mono or stereo like the stream), processed and stored back; one that the
// engine cannot serve yet, or in a refused format, passes untouched, bad samples included.
TEST(TEngineBaseTest, TheTransformFrameLoadsProcessesAndStores) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RecordingEngine e;
  std::vector<float> block = {1.0f, 2.0f, nan, 4.0f};
  EXPECT_EQ(e.TransformInPlace(block.data(), 2), 0);  // no format yet
  EXPECT_TRUE(e.blocks.empty());

  Open(e, 2);
  e.ready = false;
  e.TransformInPlace(block.data(), 2);
  EXPECT_TRUE(e.blocks.empty());
  EXPECT_TRUE(std::isnan(block[2]));

  e.ready = true;
  e.TransformInPlace(block.data(), 2);
  EXPECT_EQ(block, (std::vector<float>{0.5f, 1.0f, 0.0f, 2.0f}));  // the NaN came in as 0
  e.TransformInPlace(block.data(), -5);                            // no frames at all
  EXPECT_EQ(block, (std::vector<float>{0.5f, 1.0f, 0.0f, 2.0f}));

  Open(e, 1);
  e.TransformInPlace(block.data(), 3);
  EXPECT_EQ(block, (std::vector<float>{0.25f, 0.5f, 0.0f, 2.0f}));
  EXPECT_EQ(e.blocks,
            (std::vector<std::pair<std::int32_t, bool>>{{2, true}, {0, true}, {3, false}}));
}

// A group's update runs for a change of any of its parameters, and only then.
struct TGroupedEngine {
  void UpdateLow() { runs += "L"; }
  void UpdateHigh() { runs += "H"; }
  std::string runs;
};

TEST(TEngineBaseTest, AParameterChangeRunsTheUpdatesOfItsGroups) {
  const TParameterGroup<TGroupedEngine> groups[] = {
      {GroupOf(0, 2), &TGroupedEngine::UpdateLow},
      {GroupOf(1, 2, 31), &TGroupedEngine::UpdateHigh},
  };
  TGroupedEngine e;
  for (std::int32_t index : {0, 1, 2, 3, 31, -1, 32}) UpdateGroupsOf(e, groups, index);
  EXPECT_EQ(e.runs, "LHLHH");
}

}  // namespace
