#include "plugins/dewprism/bin_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/same_bits.h"

namespace {

using test_support::NanPayload;
using test_support::SameSamples;

// A spectrum of bins (re, im) pairs whose magnitudes scatter around level, with every kind of
// value the transform can hand over mixed in at fixed places: silent and almost silent bins
// (powers on both sides of the energy floor), signed zeros, NaN, infinities, subnormals and
// parts whose power overflows float.
std::vector<float> MixedSpectrum(std::int32_t bins, float level, std::uint32_t seed) {
  std::vector<float> x(2 * static_cast<std::size_t>(bins));
  const float floorPart = std::sqrt(bin_gate::kEnergyFloor);
  const float special[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::denorm_min(),
                           1e-30f,
                           floorPart,
                           std::nextafter(floorPart, 1.0f),
                           std::nextafter(floorPart, 0.0f),
                           3e19f,
                           level};
  for (std::size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double u = seed / 4294967296.0;
    if (seed % 11 == 0)
      x[i] = special[(seed >> 8) % std::size(special)];
    else
      x[i] = static_cast<float>(level * 1.6 * (u - 0.5));
  }
  return x;
}

// Four bins at a time in vector lanes give the bits of one bin at a time, in both modes, for
// lengths that leave each possible remainder, and for rising, falling, flat and NaN thresholds.
TEST(BinGateTest, FourBinsAtATimeMatchOneAtATime) {
  struct Case {
    std::int32_t bins;
    float lo, step;
  };
  const std::vector<Case> cases = {
      {2049, 0.9f, 0.0005f},
      {2049, 1.8f, -0.0008f},
      {65, 0.5f, 0.0f},
      {4, 0.7f, 0.01f},
      {7, 0.2f, 0.1f},
      {1026, 1e-10f, 0.0f},
      {130, 0.4f, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message()
                   << c.bins << " bins, lo " << c.lo << ", step " << c.step << ", seed " << seed);
      tGateThresholds table;
      const float* thresholds = table.For(c.lo, c.step, c.bins);
      const std::vector<float> spectrum = MixedSpectrum(c.bins, 1.0f, seed);

      std::vector<float> one = spectrum, four = spectrum;
      bin_gate::GateBins<false, false>(one.data(), c.bins, thresholds);
      bin_gate::GateBins<false, true>(four.data(), c.bins, thresholds);
      EXPECT_TRUE(SameSamples(one, four)) << "Cut";

      one = spectrum;
      four = spectrum;
      bin_gate::GateBins<true, false>(one.data(), c.bins, thresholds);
      bin_gate::GateBins<true, true>(four.data(), c.bins, thresholds);
      // Which NaN a product of two NaNs keeps is the processor's choice.
      EXPECT_TRUE(SameSamples(one, four, NanPayload::kAny)) << "Reduce";
    }
  }
}

// The table holds the running float sum, and a change of any of its three inputs brings a new
// one.
TEST(BinGateTest, ThresholdsAreTheRunningSumOfTheLatestSetting) {
  struct Setting {
    float lo, step;
    std::int32_t bins;
  };
  const std::vector<Setting> settings = {
      {1.0f, 0.1f, 9},  {1.0f, 0.1f, 9}, {2.0f, 0.1f, 9},  {2.0f, 0.3f, 9},
      {2.0f, 0.3f, 40}, {2.0f, 0.3f, 3}, {-0.0f, 0.5f, 3}, {0.0f, 0.5f, 3},
  };
  tGateThresholds table;
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "lo " << s.lo << ", step " << s.step << ", bins " << s.bins);
    const float* t = table.For(s.lo, s.step, s.bins);
    float sum = s.lo;
    for (std::int32_t j = 0; j <= s.bins; ++j) {
      ASSERT_TRUE(test_support::SameBits(t[j], sum)) << "entry " << j;
      sum = sum + s.step;
    }
  }
}

// The energy test runs on float powers against the float floor; it must split them exactly
// where a comparison with 1e-10 in double does.
TEST(BinGateTest, EnergyFloorIsTheLastFloatNotAboveTheLimit) {
  const float floor = bin_gate::kEnergyFloor;
  EXPECT_LE(static_cast<double>(floor), 1e-10);
  EXPECT_GT(static_cast<double>(std::nextafter(floor, 1.0f)), 1e-10);
}

}  // namespace
