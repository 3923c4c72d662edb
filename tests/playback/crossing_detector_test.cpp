#include "playback/crossing_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "playback/extreme_detector.h"

namespace {

// A ±1 square wave made of the given half periods, the first one negative.
std::vector<float> Square(const std::vector<std::int32_t>& halves) {
  std::vector<float> out;
  float level = -1.0f;
  for (std::int32_t h : halves) {
    out.insert(out.end(), std::size_t(h), level);
    level = -level;
  }
  return out;
}

std::vector<std::int32_t> Halves(std::int32_t halfPeriod, std::size_t count) {
  return std::vector<std::int32_t>(count, halfPeriod);
}

struct SignCase {
  const char* name;
  std::vector<float> inputs;
  std::vector<bool> accepted;
  float frequency;
};

class tCrossingDetectorSignTest : public testing::TestWithParam<SignCase> {};

TEST_P(tCrossingDetectorSignTest, Estimates) {
  const SignCase& c = GetParam();
  tCrossingDetector detector(44100, 0);
  ASSERT_EQ(c.inputs.size(), c.accepted.size());
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    EXPECT_EQ(detector.Process(c.inputs[i]), c.accepted[i]) << "sample " << i;
  }
  EXPECT_EQ(detector.frequency, c.frequency);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, tCrossingDetectorSignTest,
    testing::Values(
        // Measured from the reset: the change at the second sample is 2 samples in.
        SignCase{"UpFromReset", {-1, 1}, {false, true}, 22050.0f},
        // Zero after a positive sample is a downward change; a positive after zero is none.
        SignCase{"ZeroEndsAPositiveRun", {1, 0, 1, 0}, {false, true, false, true}, 22050.0f},
        // Zero after a negative sample is an upward change.
        SignCase{"ZeroEndsANegativeRun", {-1, 0, -1, 0}, {false, true, false, true}, 22050.0f},
        SignCase{"ZerosHaveNoSign", {0, 0, 0, 0}, {false, false, false, false}, 0.0f},
        // Each edge direction counts from its own previous change (here from the reset).
        SignCase{"SeparateCounters",
                 {1, 1, -1, -1, -1, 1},
                 {false, false, true, false, false, true},
                 7350.0f}),
    [](const testing::TestParamInfo<SignCase>& info) { return info.param.name; });

// A period split into two halves of period/2 and the rest, the first one negative.
std::vector<float> PeriodicSquare(std::int32_t period, std::size_t cycles) {
  std::vector<std::int32_t> halves;
  for (std::size_t i = 0; i < cycles; ++i) {
    halves.push_back(period / 2);
    halves.push_back(period - period / 2);
  }
  return Square(halves);
}

struct FloorCase {
  const char* name;
  std::int32_t rate;  // Hz
  std::int32_t medianLength;
  std::int32_t period;  // samples
  bool accepted;        // steady-state edges give estimates
};

class tCrossingDetectorFloorTest : public testing::TestWithParam<FloorCase> {};

// 44100/1102 = 40.018 Hz passes the 40 Hz floor; 44100/1103 = 39.98 Hz and exactly 40 Hz
// are dropped, and the estimate keeps its previous value.
TEST_P(tCrossingDetectorFloorTest, FortyHertzFloor) {
  const FloorCase& c = GetParam();
  tCrossingDetector detector(c.rate, c.medianLength);
  // A wave with a period of 200 first, so that there is a previous estimate to keep.
  for (float x : Square(Halves(100, 12))) detector.Process(x);
  ASSERT_EQ(detector.frequency, static_cast<float>(c.rate / 200.0));
  const std::vector<float> wave = PeriodicSquare(c.period, 8);
  // The first change of each direction in the new wave still measures from inside the old
  // one; what they leave in frequency is the value a dropped estimate must keep.
  std::int32_t changes = 0;
  float kept = 0.0f;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const bool got = detector.Process(wave[i]);
    const bool edge = i > 0 && wave[i] != wave[i - 1];
    if (edge) ++changes;
    if (changes <= 1) {
      kept = detector.frequency;
    } else {
      ASSERT_EQ(got, edge && c.accepted) << "sample " << i;
    }
  }
  if (c.accepted) {
    EXPECT_EQ(detector.frequency, static_cast<float>(double(c.rate) / c.period));
    EXPECT_NEAR(detector.frequency, 40.018, 5e-4);
  } else {
    EXPECT_EQ(detector.frequency, kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Floor, tCrossingDetectorFloorTest,
                         testing::Values(FloorCase{"PassesWithoutMedian", 44100, 0, 1102, true},
                                         FloorCase{"PassesWithMedian", 44100, 5, 1102, true},
                                         FloorCase{"DroppedWithoutMedian", 44100, 0, 1103, false},
                                         FloorCase{"DroppedWithMedian", 44100, 5, 1103, false},
                                         FloorCase{"ExactlyFortyDropped", 44000, 0, 1100, false}),
                         [](const testing::TestParamInfo<FloorCase>& info) {
                           return info.param.name;
                         });

TEST(tCrossingDetectorTest, ZeroRateNeverAccepts) {
  tCrossingDetector detector(0, 5);
  for (float x : Square(Halves(50, 20))) ASSERT_FALSE(detector.Process(x));
  EXPECT_EQ(detector.frequency, 0.0f);
}

// The first change after a reset measures the samples since the reset, whatever the
// signal's period.
TEST(tCrossingDetectorTest, FirstChangeAfterResetMeasuresFromTheReset) {
  tCrossingDetector detector(44100, 0);
  for (float x : Square(Halves(200, 9))) detector.Process(x);  // ends inside a negative half
  detector.Reset();
  EXPECT_EQ(detector.frequency, 0.0f);
  EXPECT_EQ(detector.previous, 0.0f);
  for (int i = 0; i < 30; ++i) ASSERT_FALSE(detector.Process(-1.0f));
  EXPECT_TRUE(detector.Process(1.0f));
  EXPECT_EQ(detector.frequency, static_cast<float>(44100.0 / 31.0));
}

TEST(tCrossingDetectorTest, SetSampleRateKeepsTheMedianHistory) {
  tCrossingDetector detector(44100, 5);
  ASSERT_TRUE(detector.useMedian);
  for (float x : Square(Halves(100, 12))) detector.Process(x);
  const tFastMedian before = *detector.median;
  detector.SetSampleRate(48000);
  EXPECT_EQ(detector.sampleRate, 48000);
  EXPECT_EQ(detector.upCount, 0);
  EXPECT_EQ(detector.downCount, 0);
  EXPECT_EQ(detector.frequency, 0.0f);
  EXPECT_EQ(detector.median->values, before.values);
  EXPECT_EQ(detector.median->stamp, before.stamp);
  EXPECT_EQ(detector.median->filled, before.filled);
}

TEST(tCrossingDetectorTest, NoMedianForLengthZero) {
  tCrossingDetector detector(44100, 0);
  EXPECT_FALSE(detector.useMedian);
  EXPECT_EQ(detector.median, nullptr);
}

struct GlitchCase {
  const char* name;
  std::int32_t medianLength;
  std::vector<float> afterGlitch;  // frequency after each change from the glitch on
};

class tCrossingDetectorGlitchTest : public testing::TestWithParam<GlitchCase> {};

// A 220.5 Hz square wave whose one upward edge comes 20 samples early: the upward counts
// become 180 and 220 while the downward ones stay 200. The median of 5 (filled once the high
// first estimate, measured from the reset, has left it) holds 220.5 Hz through it.
TEST_P(tCrossingDetectorGlitchTest, OneEarlyEdge) {
  const GlitchCase& c = GetParam();
  tCrossingDetector detector(44100, c.medianLength);
  std::vector<std::int32_t> halves = Halves(100, 14);
  halves.insert(halves.end(), {80, 120});  // negative half cut short: early upward edge
  halves.insert(halves.end(), {100, 100, 100, 100});
  const std::vector<float> wave = Square(halves);
  std::vector<float> estimates;
  for (std::size_t i = 0; i < wave.size(); ++i) {
    if (detector.Process(wave[i])) estimates.push_back(detector.frequency);
  }
  if (detector.useMedian) {
    EXPECT_TRUE(detector.median->filled);
  }
  // The first 14 halves give 13 changes (the first at sample 100); the rest start with the
  // downward change into the short half.
  ASSERT_EQ(estimates.size(), 13u + c.afterGlitch.size());
  for (std::size_t i = 0; i < c.afterGlitch.size(); ++i) {
    EXPECT_EQ(estimates[13 + i], c.afterGlitch[i]) << "change " << 13 + i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Smoothing, tCrossingDetectorGlitchTest,
    testing::Values(GlitchCase{"Raw",
                               0,
                               {220.5f, 245.0f, 220.5f, static_cast<float>(44100.0 / 220.0), 220.5f,
                                220.5f}},
                    GlitchCase{"Median", 5, {220.5f, 220.5f, 220.5f, 220.5f, 220.5f, 220.5f}}),
    [](const testing::TestParamInfo<GlitchCase>& info) { return info.param.name; });

// The keeper's square wave of a steady 100 Hz voice at 44100 Hz changes sign every 220 or
// 221 samples; each edge direction repeats every 441, so the estimate settles at exactly
// 100 Hz: a period of round(44100/100) = 441 samples.
TEST(tCrossingDetectorTest, KeeperStateOfASineGivesItsPeriod) {
  tExtremeKeeper keeper(44100);
  tCrossingDetector detector(44100, 5);
  const double w = 2.0 * std::numbers::pi * 100.0 / 44100.0;
  std::int32_t estimates = 0;
  for (std::int32_t n = 0; n < 44100; ++n) {
    const float s = keeper.Process(static_cast<float>(0.3 * std::sin(w * n)));
    if (detector.Process(s)) {
      ++estimates;
      if (n > 22050) {
        ASSERT_EQ(detector.frequency, 100.0f) << "sample " << n;
      }
    }
  }
  EXPECT_NEAR(estimates, 200, 2);  // one per half period
  EXPECT_EQ(std::lrint(44100.0 / detector.frequency), 441);
}

}  // namespace
