// What a plug-in format's wrapper gets from the effect adapter, on a registered effect that
// marks what reaches it: the streams it refuses, host blocks run in pieces with each channel
// keeping its samples, a control's entry sent once per change as the value the editor stores,
// a restart that makes a new engine only after use, and the latency for the expected block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/blind_editor.h"
#include "framework/effect_adapter.h"
#include "framework/engine_base.h"
#include "framework/registration.h"

namespace {

const TBlindFormLayout kLayout = {
    .formName = "AdapterForm",
    .caption = "Adapter Test",
    .title = "Adapter Test V1.0 (edition for the blind)",
    .clientWidth = 200,
    .clientHeight = 80,
    .titleWidth = 180,
    .controls =
        {
            {"cbLevel", 0, 60, 10, "Label1", "Level", 10, {"0", "1", "2", "3", "4"}},
            {"cbMode", 1, 60, 40, "Label2", "Mode", 10, {"A", "B"}, TBlindKind::FlagList},
        },
};
const float kDefaults[] = {0.5f, 0.0f};

class AdapterForm : public TBlindEditForm {
 public:
  AdapterForm() : TBlindEditForm(kLayout) {}
};

// What reached the engines, in order.
struct Seen {
  int engines = 0;
  std::vector<std::int32_t> pieces;
  std::vector<std::pair<std::int32_t, float>> parameters;
} seen;

// Doubles the first channel and triples the second, so that a sample found in the wrong
// channel or frame shows; its delay is half the block length.
class MarkingEngine : public TEngineBase {
 public:
  MarkingEngine() : TEngineBase(kDefaults) { ++seen.engines; }
  std::int32_t TransformInPlace(void* data, std::int32_t frames) override {
    seen.pieces.push_back(frames);
    auto* samples = static_cast<float*>(data);
    for (std::int32_t i = 0; i < frames * Channels; ++i) samples[i] *= (i % Channels) ? 3.0f : 2.0f;
    return 0;
  }
  std::int32_t SetParameter(std::int32_t index, float value) override {
    seen.parameters.emplace_back(index, value);
    return TEngineBase::SetParameter(index, value);
  }
  std::int32_t LatencyForBlocks(std::int32_t blockFrames) const override { return blockFrames / 2; }
  void ProcessBuffer(tSmartBuffer&) override {}
  void UpdateAll() override {}
};

const bool kRegistered = [] {
  RegisterEffect(
      "Adapter Test", "a test of the adapter", "AdapterTest.htm", "AdapterTest_Settings",
      "{01020304-0506-0708-090A-0B0C0D0E0F10}", "{A1A2A3A4-B1B2-C1C2-D1D2-E1E2E3E4E5E6}",
      +[]() -> TDelphiDirectXPluginBase* { return new MarkingEngine(); },
      &CreateBlindForm<AdapterForm>);
  return true;
}();

TEST(EffectAdapterTest, StreamsTheEngineCannotTakeAreRefused) {
  ASSERT_TRUE(kRegistered);
  struct Case {
    std::uint32_t channels;
    double rate;
    bool made;
  };
  const Case cases[] = {
      {2, 44100, true},  {1, 4000000, true}, {2, 44100.5, false}, {2, 0, false},
      {2, NAN, false},   {2, -44100, false}, {2, 5e9, false},     {2, 999, false},
      {0, 44100, false}, {3, 44100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TEffectAdapter::Create(c.channels, c.rate, {}) != nullptr, c.made)
        << c.channels << " channels at " << c.rate << " Hz";
}

TEST(EffectAdapterTest, HostBlocksRunInPiecesAndEachChannelKeepsItsSamples) {
  struct Case {
    std::uint32_t channels;
    std::uint32_t stated;  // the host's maximum block; 0 for none
    std::uint32_t frames;
    std::vector<std::int32_t> pieces;
  };
  const Case cases[] = {
      {2, 0, 20000, {8192, 8192, 3616}},
      {2, 1000, 2500, {1000, 1000, 500}},
      {2, 4096, 4096, {4096}},
      {1, 0, 9000, {8192, 808}},
      {2, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames");
    auto effect = TEffectAdapter::Create(c.channels, 44100, {c.stated, 0});
    ASSERT_NE(effect, nullptr);
    std::vector<std::vector<float>> in(c.channels), out(c.channels);
    const float* ins[2] = {};
    float* outs[2] = {};
    for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
      for (std::uint32_t i = 0; i < c.frames; ++i)
        in[ch].push_back(static_cast<float>(i) + 0.25f * static_cast<float>(ch));
      out[ch].assign(c.frames, 0.0f);
      ins[ch] = in[ch].data();
      outs[ch] = out[ch].data();
    }
    seen.pieces.clear();
    effect->Process(ins, outs, c.frames);
    EXPECT_EQ(seen.pieces, c.pieces);
    for (std::uint32_t ch = 0; ch < c.channels; ++ch)
      for (std::uint32_t i = 0; i < c.frames; ++i)
        ASSERT_EQ(out[ch][i], in[ch][i] * (ch ? 3.0f : 2.0f))
            << "channel " << ch << ", frame " << i;
  }
  // A mono block may be run in place.
  auto mono = TEffectAdapter::Create(1, 44100, {});
  std::vector<float> block = {1.0f, -2.0f, 0.5f};
  const float* in[] = {block.data()};
  float* out[] = {block.data()};
  mono->Process(in, out, 3);
  EXPECT_EQ(block, (std::vector<float>{2.0f, -4.0f, 1.0f}));
  // However much a host states, no more than 2^20 frames are made room for.
  EXPECT_EQ(TEffectAdapter::Create(2, 44100, {std::uint32_t{1} << 24, 0})->PieceFrames(),
            std::uint32_t{1} << 20);
}

TEST(EffectAdapterTest, AnEntryIsSentOncePerChangeAsTheValueTheEditorStores) {
  auto effect = TEffectAdapter::Create(2, 44100, {});
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->Model().controls.size(), 2u);
  float level = 3.0f, mode = 0.0f;
  const float* ports[] = {&level, &mode};
  seen.parameters.clear();
  effect->SetControls(ports);  // the first time every control is sent
  EXPECT_EQ(seen.parameters, (std::vector<std::pair<std::int32_t, float>>{{0, 0.75f}, {1, 0.0f}}));
  seen.parameters.clear();
  level = 3.4f;  // still entry 3
  effect->SetControls(ports);
  EXPECT_TRUE(seen.parameters.empty());
  level = 7.0f;  // beyond the list: its last entry
  mode = 0.25f;  // a toggle is on above 0
  effect->SetControls(ports);
  EXPECT_EQ(seen.parameters, (std::vector<std::pair<std::int32_t, float>>{{0, 1.0f}, {1, 1.0f}}));
  seen.parameters.clear();
  const float* unconnected[] = {nullptr, &mode};
  level = 0.0f;
  effect->SetControls(unconnected);
  EXPECT_TRUE(seen.parameters.empty());
}

TEST(EffectAdapterTest, ARestartMakesANewEngineOnlyOnceTheOldOneWasUsed) {
  auto effect = TEffectAdapter::Create(1, 44100, {});
  ASSERT_NE(effect, nullptr);
  const int made = seen.engines;
  effect->Restart();
  EXPECT_EQ(seen.engines, made);  // still as new
  float level = 1.0f, mode = 1.0f;
  const float* ports[] = {&level, &mode};
  effect->SetControls(ports);
  effect->Stop();
  effect->Restart();
  EXPECT_EQ(seen.engines, made + 1);
  seen.parameters.clear();
  effect->SetControls(ports);  // the new engine is sent every entry again
  EXPECT_EQ(seen.parameters, (std::vector<std::pair<std::int32_t, float>>{{0, 0.25f}, {1, 1.0f}}));
}

TEST(EffectAdapterTest, TheLatencyIsThatOfTheExpectedBlock) {
  struct Case {
    TBlockLengths stated;
    std::int32_t beforeAnyBlock;
  };
  const Case cases[] = {
      {{0, 0}, 256},      // 512 frames assumed
      {{0, 300}, 150},    // the nominal length
      {{2000, 0}, 1000},  // the maximum
      {{100, 300}, 50},   // no longer than the longest piece
      {{4096, 1024}, 512},
  };
  for (const Case& c : cases) {
    auto effect = TEffectAdapter::Create(1, 44100, c.stated);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->Latency(), c.beforeAnyBlock);
    std::vector<float> block(90, 0.0f);
    const float* in[] = {block.data()};
    float* out[] = {block.data()};
    effect->Process(in, out, 90);
    EXPECT_EQ(effect->Latency(), 45);  // the last block's length from now on
  }
}

}  // namespace
