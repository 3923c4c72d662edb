/*
 * Checks, sample by sample, a detector that marks signal peaks and troughs with a state of +1 or
 * -1, and a keeper that band-limits its input before such a detector. The table cases feed short
 * sequences by hand and compare each returned state, then the extremes left behind. Single tests
 * cover the thresholds and the two resets, which differ: the detector's clears its running values,
 * the keeper's leaves them alone. The sine tests recompute peaks and troughs from the keeper's
 * filtered signal and hold the state against them.
 */
#include "playback/extreme_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// One row of the table: inputs and states must have equal length, since they are compared index by
// index.
struct DetectorCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the suite and hold
  // only letters, digits or underscores.
  const char* name;
  bool relative;
  // Factor applied to a threshold at each candidate, before the candidate is compared with it.
  float decay;
  std::vector<float> inputs;
  std::vector<float> states;  // returned by each Process call
  float lastMax;
  float lastMin;
};

class tExtremeDetectorCaseTest : public testing::TestWithParam<DetectorCase> {};

TEST_P(tExtremeDetectorCaseTest, States) {
  const DetectorCase& c = GetParam();
  tExtremeDetector detector(c.relative, c.decay);
  // Has to stop the test on a mismatch, because the loop indexes states by the position in inputs.
  ASSERT_EQ(c.inputs.size(), c.states.size());
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    EXPECT_EQ(detector.Process(c.inputs[i]), c.states[i]) << "sample " << i;
  }
  EXPECT_EQ(detector.lastMax, c.lastMax);
  EXPECT_EQ(detector.lastMin, c.lastMin);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tExtremeDetectorCaseTest,
    testing::Values(
        DetectorCase{"Zeros", false, 0.65f, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0},
        DetectorCase{"Constant", false, 0.65f, {0.7f, 0.7f, 0.7f, 0.7f}, {0, 0, 0, 0}, 0, 0},
        // A plateau is never a candidate, above or below zero.
        DetectorCase{
            "Plateaus", false, 0.65f, {0, 1, 1, 0, -1, -1, 0}, {0, 0, 0, 0, 0, 0, 0}, 0, 0},
        // Peak 1.0 accepted; 0.6 fails the threshold 0.65; 0.5 beats 0.65 · 0.65 = 0.4225.
        DetectorCase{"DecayingThreshold",
                     false,
                     0.65f,
                     {0, 1, 0, 0.6f, 0, 0.5f, 0},
                     {0, 0, 1, 1, 1, 1, 1},
                     0.5f,
                     0},
        // The state follows the polarity of the last accepted extreme, one sample late.
        DetectorCase{
            "Alternating", false, 0.65f, {0, 1, 0, -1, 0, 1, 0}, {0, 0, 1, 1, -1, -1, 1}, 1, -1},
        DetectorCase{
            "RepeatedPeaksKeepPlusOne", false, 0.65f, {0, 1, 0, 1, 0}, {0, 0, 1, 1, 1}, 1, 0},
        // Absolute: the trough -0.5 after an accepted -1 misses the threshold -0.65.
        DetectorCase{"AbsoluteRejectsShallowTrough",
                     false,
                     0.65f,
                     {0, -1, 0, 0.5f, 0, -0.5f, 0},
                     {0, 0, -1, -1, 1, 1, 1},
                     0.5f,
                     -1},
        // Relative: the same trough measures -0.5 - 0.5 = -1 from the last peak and passes.
        DetectorCase{"RelativeMeasuresFromTheOppositeExtreme",
                     true,
                     0.65f,
                     {0, -1, 0, 0.5f, 0, -0.5f, 0},
                     {0, 0, -1, -1, 1, 1, -1},
                     0.5f,
                     -0.5f}),
    [](const testing::TestParamInfo<DetectorCase>& info) { return info.param.name; });

// An accepted peak sets maxThreshold to its own height, here 1.0, and later samples leave it there
// until another candidate peak arrives.
TEST(tExtremeDetectorTest, ThresholdsShrinkOnlyAtCandidates) {
  tExtremeDetector detector(false, 0.65f);
  for (float x : {0.0f, 1.0f, 0.0f}) detector.Process(x);
  EXPECT_EQ(detector.maxThreshold, 1.0f);
  // Rising and falling without a strict local maximum is no candidate.
  for (float x : {0.1f, 0.2f, 0.3f, 0.3f, 0.2f}) detector.Process(x);
  EXPECT_EQ(detector.maxThreshold, 1.0f);
  // The 0.25 becomes a candidate only when the following 0.0 shows that it was a strict local
  // maximum. The threshold then shrinks to 1.0 · 0.65 = 0.65, and 0.25 falls short, so lastMax
  // stays 1.0.
  for (float x : {0.25f, 0.0f}) detector.Process(x);  // candidate 0.25: rejected
  EXPECT_EQ(detector.maxThreshold, 0.65f);
  EXPECT_EQ(detector.lastMax, 1.0f);
}

// The input holds an accepted peak and an accepted trough, so the state and both extremes are
// non-zero before Reset and the zero checks have something to prove.
TEST(tExtremeDetectorTest, ResetKeepsModeAndDecay) {
  tExtremeDetector detector(true, 0.5f);
  for (float x : {0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.3f}) detector.Process(x);
  detector.Reset();
  EXPECT_EQ(detector.x1, 0.0f);
  EXPECT_EQ(detector.x2, 0.0f);
  EXPECT_EQ(detector.state, 0.0f);
  EXPECT_EQ(detector.lastMax, 0.0f);
  EXPECT_EQ(detector.lastMin, 0.0f);
  EXPECT_EQ(detector.maxThreshold, 0.0f);
  EXPECT_EQ(detector.minThreshold, 0.0f);
  EXPECT_TRUE(detector.relative);
  EXPECT_EQ(detector.decay, 0.5f);
}

// The band runs from 54 to 300 Hz, and both low passes must share one design. Exact float
// comparison works because the settings are stored as given.
TEST(tExtremeKeeperTest, DesignsTheFundamentalBand) {
  tExtremeKeeper keeper(48000);
  EXPECT_EQ(keeper.sampleRate, 48000);
  EXPECT_EQ(keeper.highPass.filterType, ftHighPass);
  EXPECT_EQ(keeper.highPass.frequency, 54.0f);
  EXPECT_EQ(keeper.highPass.q, 0.5f);
  for (const tFilter* lp : {&keeper.lowPass1, &keeper.lowPass2}) {
    EXPECT_EQ(lp->filterType, ftLowPass);
    EXPECT_EQ(lp->frequency, 300.0f);
    EXPECT_EQ(lp->q, 0.5f);
    EXPECT_EQ(lp->gainDb, 0.0f);
    EXPECT_EQ(lp->sampleRate, 48000);
  }
  EXPECT_FALSE(keeper.detector.relative);
  EXPECT_EQ(keeper.detector.decay, 0.65f);
}

struct SineCase {
  std::int32_t rate;
  double frequencyHz;
  std::int32_t period;  // samples, a whole number for these cases
};

class tExtremeKeeperSineTest : public testing::TestWithParam<SineCase> {};

// The state turns +1 one sample after each peak of the band-limited signal and -1 one sample
// after each trough, so it is a square wave with the sine's period.
TEST_P(tExtremeKeeperSineTest, StateIsASquareWaveOfTheFundamental) {
  const SineCase& c = GetParam();
  tExtremeKeeper keeper(c.rate);
  const double w = 2.0 * std::numbers::pi * c.frequencyHz / c.rate;
  // A fifth of a second, 8820 samples at 44100 Hz, lets the filters' start-up transient fade; it
  // also keeps the n - 2 index below in range.
  const std::int32_t settle = c.rate / 5;
  const std::int32_t total = c.rate;
  std::vector<float> filtered;
  std::vector<float> states;
  for (std::int32_t n = 0; n < total; ++n) {
    states.push_back(keeper.Process(static_cast<float>(0.5 * std::sin(w * n))));
    filtered.push_back(keeper.filtered);
  }
  std::vector<std::int32_t> risingEdges;
  for (std::int32_t n = settle; n < total; ++n) {
    // The middle sample b can be judged only once x has arrived, which is why the state is
    // expected at n and not at n - 1.
    const float a = filtered[n - 2], b = filtered[n - 1], x = filtered[n];
    const bool peak = b > a && b > x && b > 0.0f;
    const bool trough = b < a && b < x && b < 0.0f;
    if (peak) {
      EXPECT_EQ(states[n], 1.0f) << "sample " << n;
    }
    if (trough) {
      EXPECT_EQ(states[n], -1.0f) << "sample " << n;
    }
    // The converse check: a state may change only where a matching extreme was found, so a
    // spurious flip between extremes fails too.
    if (states[n] != states[n - 1]) {
      EXPECT_TRUE(states[n] == 1.0f ? peak : trough) << "sample " << n;
      if (states[n] == 1.0f) risingEdges.push_back(n);
    }
  }
  // Keeps the spacing loop from passing on too few edges; the slowest case, 75 Hz over 0.8 s,
  // gives about 60.
  ASSERT_GE(risingEdges.size(), 10u);
  for (std::size_t i = 1; i < risingEdges.size(); ++i) {
    EXPECT_EQ(risingEdges[i] - risingEdges[i - 1], c.period);
  }
}

// Each rate is a whole multiple of its frequency, for example 44100 / 294 = 150, so the edge
// spacing can be compared exactly. The frequencies lie inside the keeper's 54 to 300 Hz band.
INSTANTIATE_TEST_SUITE_P(Band, tExtremeKeeperSineTest,
                         testing::Values(SineCase{44100, 100.0, 441}, SineCase{48000, 75.0, 640},
                                         SineCase{48000, 200.0, 240}, SineCase{44100, 294.0, 150}));

// Reset only redesigns the filters at the stored rate, which changes nothing: the keeper
// carries on exactly as if it had not been reset.
TEST(tExtremeKeeperTest, ResetKeepsFilterHistoryAndState) {
  tExtremeKeeper reset(44100);
  tExtremeKeeper untouched(44100);
  const double w = 2.0 * std::numbers::pi * 130.0 / 44100.0;
  // Shared by both loops, so the sine runs on without a phase jump across the reset.
  std::int32_t n = 0;
  for (; n < 5000; ++n) {
    const float x = static_cast<float>(std::sin(w * n));
    reset.Process(x);
    untouched.Process(x);
  }
  // After nearly 15 periods of 130 Hz the state must have left 0, or keeping it would show
  // nothing.
  ASSERT_NE(reset.detector.state, 0.0f);
  reset.Reset();
  EXPECT_EQ(reset.sampleRate, 44100);
  EXPECT_NE(reset.highPass.y1, 0.0f);
  for (; n < 6000; ++n) {
    const float x = static_cast<float>(std::sin(w * n));
    ASSERT_EQ(reset.Process(x), untouched.Process(x)) << "sample " << n;
    // The state moves only at extremes and could hide a small filter difference, so the filtered
    // samples are compared as well.
    ASSERT_EQ(reset.filtered, untouched.filtered) << "sample " << n;
  }
}

TEST(tExtremeKeeperTest, SilenceNeverChangesTheState) {
  tExtremeKeeper keeper(44100);
  for (int n = 0; n < 44100; ++n) ASSERT_EQ(keeper.Process(0.0f), 0.0f);
}

}  // namespace
