// The delay Dew Prism reports against the delay an impulse really takes through it, with the
// gate open (depth 0) so that the impulse passes whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dewprism/dew_prism.h"

namespace {

// Runs a mono stream with one impulse through the engine in blocks of the given length and
// returns how many frames late the impulse comes out.
std::int32_t MeasuredDelay(TDewPrism& engine, std::int32_t block, std::int32_t frames) {
  constexpr std::int32_t kImpulse = 20000;
  std::vector<float> x(static_cast<std::size_t>(kImpulse + frames), 0.0f);
  x[kImpulse] = 0.5f;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(x.size()); at += block) {
    const std::int32_t n = std::min(block, static_cast<std::int32_t>(x.size()) - at);
    engine.TransformInPlace(x.data() + at, n);
  }
  std::size_t peak = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[peak])) peak = i;
  EXPECT_GT(std::fabs(x[peak]), 0.4f);
  return static_cast<std::int32_t>(peak) - kImpulse;
}

void Open(TDewPrism& engine, std::uint32_t rate, float granularity) {
  const WaveFormatEx f = MakeWaveFormat(kWaveFormatIeeeFloat, 1, rate, 32);
  engine.SetInputFormat(&f);
  engine.SetParameter(TDewPrism::pDepth, 0.0f);
  engine.SetParameter(TDewPrism::pGranularity, granularity);
}

// N = 128·2^g, doubled above 50 kHz and again above 100 kHz; the frames delay by 5N/16 and
// the accumulator, taken when the first block is no longer than 1.2·N, by 1.2·N rounded.
TEST(TDewPrismLatency, IsTheDelayOfAnImpulse) {
  struct Case {
    std::uint32_t rate;
    float granularity;
    std::int32_t block;
    std::int32_t latency;
  };
  const Case cases[] = {{44100, 1.0f, 8192, 1280},        {44100, 1.0f, 512, 1280 + 4915},
                        {44100, 0.0f, 1, 40 + 154},       {48000, 0.4f, 1024, 160},
                        {96000, 1.0f, 16384, 2560},       {96000, 1.0f, 512, 2560 + 9830},
                        {96000, 0.2f, 300, 160 + 614},    {192000, 1.0f, 20000, 5120},
                        {192000, 0.6f, 4096, 1280 + 4915}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, granularity " << c.granularity << ", blocks of " << c.block);
    TDewPrism engine;
    Open(engine, c.rate, c.granularity);
    EXPECT_EQ(MeasuredDelay(engine, c.block, 3 * 16384), c.latency);
    EXPECT_EQ(engine.LatencyFrames(), c.latency);
  }
}

// Before the first block the engine has not chosen how to take blocks: it reports the frames'
// delay alone. A new granularity counts from the block that applies it, and a stop lets the
// next block choose again.
TEST(TDewPrismLatency, FollowsTheStateTheLastBlockLeft) {
  TDewPrism engine;
  Open(engine, 44100, 1.0f);
  EXPECT_EQ(engine.LatencyFrames(), 1280);
  EXPECT_EQ(MeasuredDelay(engine, 512, 16384), 1280 + 4915);

  engine.SetParameter(TDewPrism::pGranularity, 0.4f);
  EXPECT_EQ(engine.LatencyFrames(), 1280 + 4915);  // not applied yet
  EXPECT_EQ(MeasuredDelay(engine, 4096, 16384), 160);
  EXPECT_EQ(engine.LatencyFrames(), 160);

  engine.StopTransform();
  EXPECT_EQ(engine.LatencyFrames(), 160);
  EXPECT_EQ(MeasuredDelay(engine, 64, 16384), 160 + 614);
  EXPECT_EQ(engine.LatencyFrames(), 160 + 614);
}

}  // namespace
