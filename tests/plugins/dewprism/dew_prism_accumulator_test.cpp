// The accumulating mode's work and output: a full accumulator is processed as it is played out,
// spread over the blocks that play it, and sounds exactly as if it had been processed whole
// with the settings of the block that filled it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/random_draw.h"
#include "framework/engine_probe.h"
#include "plugins/dewprism/dew_prism.h"

namespace {

void Open(TDewPrism& e, int channels, std::uint32_t rate) {
  const WaveFormatEx f =
      MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels), rate, 32);
  e.SetInputFormat(&f);
}

// Two tones with a little noise, a different pair in each channel, interleaved stereo.
std::vector<float> Stereo(long frames, int rate) {
  std::vector<float> v(static_cast<std::size_t>(2 * frames));
  std::uint32_t s = 99;
  for (long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate, w = 2.0 * std::numbers::pi;
    s = s * 1664525u + 1013904223u;
    const double noise = 0.05 * (s / 4294967296.0 - 0.5);
    v[static_cast<std::size_t>(2 * i)] =
        static_cast<float>(0.4 * std::sin(w * 330.0 * t) + 0.2 * std::sin(w * 2900.0 * t) + noise);
    v[static_cast<std::size_t>(2 * i + 1)] =
        static_cast<float>(0.3 * std::sin(w * 510.0 * t) + 0.2 * std::sin(w * 97.0 * t) - noise);
  }
  return v;
}

// The settings of block b: every one but the granularity moves from block to block.
void SetBlockSettings(TDewPrism& e, int b) {
  const float phase = static_cast<float>(b);
  e.SetParameter(TDewPrism::pNoise, 0.05f + 0.04f * std::sin(phase));
  e.SetParameter(TDewPrism::pDistortion, 0.1f + 0.1f * std::cos(0.7f * phase));
  e.SetParameter(TDewPrism::pMode, b % 3 == 0 ? 1.0f : 0.0f);
  e.SetParameter(TDewPrism::pDepth, 0.3f + 0.2f * std::sin(1.3f * phase));
  e.SetParameter(TDewPrism::pContour, 0.5f + 0.4f * std::cos(0.3f * phase));
  e.SetParameter(TDewPrism::pResiduals, b % 4 == 1 ? 1.0f : 0.0f);
  e.SetParameter(TDewPrism::pGain, 0.4f + 0.2f * std::sin(0.9f * phase));
}

TEST(DewPrismAccumulator, NoBlockTransformsMoreThanOneFrameOfAFullAccumulator) {
  // 192 kHz at the coarsest granularity: frames of 16384 samples, an accumulator of 19661
  // (two frames), filled every 4.8 blocks of 4096. Processed whole, the block that fills it
  // would transform both frames in both channels.
  TDewPrism e;
  Open(e, 2, 192000);
  e.SetParameter(TDewPrism::pNoise, 0.1f);
  const int frames = 4096;
  const std::vector<float> in = Stereo(40L * frames, 192000);
  std::vector<float> block(2 * frames);
  const auto& state = TEngineProbe::State(e);
  std::int64_t before = state.framesTransformed, most = 0;
  for (int b = 0; b < 40; ++b) {
    std::copy_n(in.begin() + 2L * frames * b, block.size(), block.begin());
    e.TransformInPlace(block.data(), frames);
    most = std::max(most, state.framesTransformed - before);
    before = state.framesTransformed;
  }
  ASSERT_EQ(state.blockMode, TDewPrism::bmAccumulating);
  ASSERT_EQ(state.accumulatorLength, 19661);
  EXPECT_EQ(most, 2) << "frames transformed in one block, counting each channel";
  // All the work is still done: two frames in two channels for each of the 8 accumulators
  // filled by the 40 blocks, whose last one is played out by now but the 8th.
  EXPECT_GE(state.framesTransformed, 4 * 7);
}

TEST(DewPrismAccumulator, PlaysEachAccumulatorAsProcessedWholeWithTheSettingsOfItsFill) {
  // 96 kHz, frames of 8192, an accumulator of 9830 filled every 4.8 blocks of 2048, with every
  // setting moved at every block: the deferred frames must still read the settings (and the
  // noise) of the block that filled the accumulator.
  const int rate = 96000, frames = 2048, blocks = 60, m = 9830;
  const std::vector<float> in = Stereo(static_cast<long>(blocks) * frames, rate);

  ResetRandomSeed();
  TDewPrism engine;
  Open(engine, 2, rate);
  std::vector<float> actual = in;
  for (int b = 0; b < blocks; ++b) {
    SetBlockSettings(engine, b);
    engine.TransformInPlace(actual.data() + 2L * frames * b, frames);
  }
  ASSERT_EQ(TEngineProbe::State(engine).accumulatorLength, m);

  // The same stream, collected by hand and processed a whole accumulator at a time.
  ResetRandomSeed();
  TDewPrism reference;
  Open(reference, 2, rate);
  tSmartBuffer accumulator(true, m), store(true, m);
  accumulator.SetLength(0);
  store.SetLength(m);
  store.Clear();
  std::vector<float> expected = in;
  for (int b = 0; b < blocks; ++b) {
    SetBlockSettings(reference, b);
    for (long i = 2L * frames * b; i < 2L * frames * (b + 1); i += 2) {
      const std::int32_t at = accumulator.Length;
      accumulator.SetLength(at + 1);
      accumulator.Left[at] = in[static_cast<std::size_t>(i)];
      accumulator.Right[at] = in[static_cast<std::size_t>(i + 1)];
      expected[static_cast<std::size_t>(i)] = store.Left[at];
      expected[static_cast<std::size_t>(i + 1)] = store.Right[at];
      if (accumulator.Length == m) {
        reference.ProcessBuffer(accumulator);
        store.LoadFrom(accumulator, 0, m, 0, false);
        accumulator.SetLength(0);
      }
    }
  }
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(actual[i], expected[i]) << "interleaved sample " << i;
}

TEST(DewPrismAccumulator, ARateChangeInMidStreamNeverLetsTheInputThrough) {
  // 44.1 kHz fills accumulators of 4915; at 96 kHz they hold 9830. Every output sample after
  // the change is processed, delayed input; none is the input of its own instant.
  TDewPrism e;
  Open(e, 2, 44100);
  const int frames = 512, blocks = 120;
  const std::vector<float> in = Stereo(static_cast<long>(blocks) * frames, 44100);
  std::vector<float> out = in;
  long same = 0;
  for (int b = 0; b < blocks; ++b) {
    if (b == 30) Open(e, 2, 96000);
    float* at = out.data() + 2L * frames * b;
    e.TransformInPlace(at, frames);
    if (b < 30) continue;
    for (int i = 0; i < 2 * frames; ++i)
      same += at[i] != 0.0f && at[i] == in[static_cast<std::size_t>(2L * frames * b + i)];
  }
  ASSERT_EQ(TEngineProbe::State(e).accumulatorLength, 9830);
  EXPECT_EQ(same, 0) << "output samples that are their own input";
}

}  // namespace
