/*
 * Checks the per-sample behaviour of a peak envelope, a compressor, a sagging supply-rail gain and
 * a slew limiter against figures worked out from their formulas. The units nest: the compressor
 * owns an envelope, and the rail limiter owns a compressor and a 20 Hz low-pass, so a change in
 * the envelope also moves the figures of the later tests. The tests feed constant, silent or sine
 * input for a counted number of samples and then read the objects' public state. They compare
 * within a tolerance where float steps add up, and exactly where a value is clamped, passed
 * through or reset. Sample rate 0 is covered as a state in which the rate-dependent values are not
 * worked out.
 */
#include "dsp/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// As an amplitude this is -96 dB; the release time is the time a full-scale peak takes to fall
// this far, not to fall to zero.
constexpr float kEnvelopeFloor = 1.5849e-5f;  // 10^-4.8
// As an amplitude this is -36 dB, the lowest value the rail gain sags to.
constexpr float kRailFloor = 0.0158489f;      // 10^-1.8

// ---------------------------------------------------------------------------------------------
// tEnvelopeExtractor

TEST(tEnvelopeExtractorTest, ExponentialReleaseReachesTheFloorThenZero) {
  // 500 ms at 44100 Hz is 22050 samples. The exponential factor is the 22050th root of the floor,
  // about 0.9995, while the linear step is 1/22050. Both are worked out whichever release is
  // chosen.
  tEnvelopeExtractor env(44100, 500.0f, false, 15.0f);
  EXPECT_NEAR(env.floorLevel, kEnvelopeFloor, 1e-9);
  EXPECT_NEAR(env.releaseStep, 1.0 / 22050, 1e-12);
  EXPECT_NEAR(env.releaseFactor, std::exp(std::log(1.5849e-5) / 22050), 1e-7);

  env.Process(1.0f);
  EXPECT_EQ(env.peak, 1.0f);
  for (int n = 0; n < 22050; ++n) env.Process(0.0f);
  EXPECT_NEAR(env.peak, kEnvelopeFloor, kEnvelopeFloor * 1e-3);

  // Below 1e-6 after about 22050 · ln(1e-6)/ln(10^-4.8) = 27563 decay steps in all.
  int steps = 22050;
  // The bound of 40000 ends the loop if the peak stops falling, so a broken decay fails the count
  // below instead of hanging.
  while (env.peak >= 1e-6f && steps < 40000) {
    env.Process(0.0f);
    ++steps;
  }
  EXPECT_NEAR(steps, 27563, 3);
  // The sample that takes the peak below 1e-6 still leaves it positive; the cut to exactly zero
  // comes on the following call.
  EXPECT_GT(env.peak, 0.0f);
  env.Process(0.0f);
  EXPECT_EQ(env.peak, 0.0f);
}

// Each silent sample takes 1/22050 off the peak: 11025 of them leave 0.5, and 22000 leave
// 50/22050, about 0.0023. The last 100 would carry it below zero, so the exact 0 at the end shows
// the clamp.
TEST(tEnvelopeExtractorTest, LinearReleaseFallsByAStepPerSample) {
  tEnvelopeExtractor env(44100, 500.0f, true, 15.0f);
  env.Process(1.0f);
  for (int n = 0; n < 11025; ++n) env.Process(0.0f);
  EXPECT_NEAR(env.peak, 0.5f, 1e-4);
  for (int n = 11025; n < 22000; ++n) env.Process(0.0f);
  EXPECT_NEAR(env.peak, 50.0f / 22050, 3e-4);  // float rounding drifts a little per step
  for (int n = 22000; n < 22100; ++n) env.Process(0.0f);
  EXPECT_EQ(env.peak, 0.0f);
}

TEST(tEnvelopeExtractorTest, AttackIsInstantOnTheMagnitude) {
  tEnvelopeExtractor env(44100, 500.0f, false, 15.0f);
  env.Process(-0.7f);
  EXPECT_EQ(env.peak, 0.7f);
  env.Process(0.3f);  // below the held peak: decays, does not drop to 0.3
  // One decay step takes 0.7 to about 0.69965, which is why the window between 0.69 and 0.7 is
  // enough to tell a decay from a drop to the new input.
  EXPECT_LT(env.peak, 0.7f);
  EXPECT_GT(env.peak, 0.69f);
  env.Process(0.9f);
  EXPECT_EQ(env.peak, 0.9f);
}

TEST(tEnvelopeExtractorTest, OutputIsThePeakThroughTheSmoother) {
  tEnvelopeExtractor env(44100, 500.0f, false, 15.0f);
  EXPECT_EQ(env.smoother.sampleRate, 44100);
  EXPECT_EQ(env.smoother.frequency, 15.0f);
  // With cleared history only the current peak contributes, so the first output is b · 0.5. The
  // product is taken in double and rounded once, as the exact comparison needs.
  EXPECT_EQ(env.Process(0.5f), static_cast<float>(double(env.smoother.b) * 0.5));
  // Only a larger magnitude re-takes the peak: under a constant magnitude it decays for one
  // sample and is re-taken on the next, so the settled output lies a little below it.
  float y = 0.0f;
  // The alternating sign shows that only the magnitude counts. The loop's even samples decay the
  // peak and the odd ones take it again, so it ends on a re-take at n = 44099 and the peak is
  // exactly 0.5. The smoother averages the two values, hence the factor (1 + releaseFactor) / 2.
  for (int n = 0; n < 44100; ++n) y = env.Process(n % 2 ? -0.5f : 0.5f);
  ASSERT_EQ(env.peak, 0.5f);
  EXPECT_NEAR(y, 0.5f * (1.0f + env.releaseFactor) / 2.0f, 1e-5);
  env.Process(0.5f);
  EXPECT_EQ(env.peak, static_cast<float>(0.5 * env.releaseFactor));
  env.Process(-0.5f);
  EXPECT_EQ(env.peak, 0.5f);
}

// The settings are stored even at rate 0, so a later SetSampleRate with a real rate can derive the
// factors from them. Going back to rate 0 then keeps both the derived values and the running peak.
TEST(tEnvelopeExtractorTest, RateZeroLeavesTheRateValuesAlone) {
  tEnvelopeExtractor env(0, 500.0f, false, 15.0f);
  EXPECT_EQ(env.sampleRate, 0);
  EXPECT_EQ(env.releaseMs, 500.0f);
  EXPECT_EQ(env.smoothingHz, 15.0f);
  EXPECT_EQ(env.releaseFactor, 0.0f);
  EXPECT_EQ(env.releaseStep, 0.0f);
  EXPECT_EQ(env.floorLevel, 0.0f);

  env.SetSampleRate(44100);
  const float factor = env.releaseFactor;
  EXPECT_NEAR(factor, std::exp(std::log(1.5849e-5) / 22050), 1e-7);
  env.Process(1.0f);
  env.SetSampleRate(0);
  EXPECT_EQ(env.releaseFactor, factor);
  EXPECT_EQ(env.peak, 1.0f);  // no reset either
}

TEST(tEnvelopeExtractorTest, SetSampleRateAndResetClearTheState) {
  tEnvelopeExtractor env(44100, 500.0f, false, 15.0f);
  for (int n = 0; n < 100; ++n) env.Process(0.8f);
  env.Reset();
  EXPECT_EQ(env.peak, 0.0f);
  EXPECT_EQ(env.smoother.y1, 0.0f);
  // A zero output for a zero input shows that no earlier signal is left in the smoother, which
  // checking the peak alone would miss.
  EXPECT_EQ(env.Process(0.0f), 0.0f);

  for (int n = 0; n < 100; ++n) env.Process(0.8f);
  env.SetSampleRate(48000);
  EXPECT_EQ(env.peak, 0.0f);
  EXPECT_EQ(env.smoother.sampleRate, 48000);
  EXPECT_EQ(env.Process(0.0f), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// tCompressor

// The settings the rail model uses.
tCompressor RailCompressor() {
  return tCompressor(44100, -9.0f, 5.0f, 1.0f, 10.0f, 6.0f);
}

// The decibel settings are stored as linear amplitudes: 10^(-9/20) = 0.354813 and 10^(6/20) =
// 1.995262. The slope is 1 - 1/5 = 0.8, and the times come in as milliseconds but are kept in
// seconds. The gain starts at 0, not 1, until Process works it out.
TEST(tCompressorTest, RailSettings) {
  const tCompressor c = RailCompressor();
  EXPECT_NEAR(c.threshold, 0.354813, 5e-7);
  EXPECT_NEAR(c.slope, 0.8, 1e-7);
  EXPECT_NEAR(c.makeup, 1.995262, 5e-7);
  EXPECT_EQ(c.thresholdDb, -9.0f);
  EXPECT_EQ(c.ratio, 5.0f);
  EXPECT_EQ(c.attackSec, 0.001f);
  EXPECT_EQ(c.releaseSec, 0.01f);
  EXPECT_EQ(c.gain, 0.0f);
  EXPECT_EQ(c.level, 0.0f);
  EXPECT_EQ(c.envelope.releaseMs, 500.0f);
  EXPECT_FALSE(c.envelope.linearRelease);
  EXPECT_EQ(c.envelope.smoothingHz, 15.0f);
}

struct CoefCase {
  float attackMs;
  float releaseMs;
  double attackCoef;
  double releaseCoef;
};

// A coefficient is exp(-1 / (rate · seconds)): 1 ms is 44.1 samples, giving exp(-1/44.1) =
// 0.977579. For 2 µs the result is about 1.2e-5, small but still more than ten times the tolerance
// of 1e-6, so these cases do tell it from an instant 0.
TEST(tCompressorTest, TimeCoefficients) {
  const std::vector<CoefCase> cases = {
      {1.0f, 10.0f, 0.977579, 0.997735},
      {0.0f, 0.0f, 0.0, 0.0},
      // Under a microsecond is instant; 2 µs is not.
      {0.0009f, 0.002f, 0.0, std::exp(-1.0 / (44100 * 2e-6))},
      {0.002f, 0.0009f, std::exp(-1.0 / (44100 * 2e-6)), 0.0},
      {5.0f, 1000.0f, std::exp(-1.0 / 220.5), std::exp(-1.0 / 44100)},
  };
  for (const CoefCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.attackMs << " ms / " << k.releaseMs << " ms");
    tCompressor c(44100, -9.0f, 5.0f, k.attackMs, k.releaseMs, 6.0f);
    EXPECT_NEAR(c.attackCoef, k.attackCoef, 1e-6);
    EXPECT_NEAR(c.releaseCoef, k.releaseCoef, 1e-6);
  }
}

struct SettledCase {
  float input;
  double gain;
};

// A constant input settles the envelope and the level on |input| (a hair below: the held
// peak decays on every other sample); the gain reduction is then
// threshold / ((level - threshold) · slope + threshold) above the threshold, else 1.
TEST(tCompressorTest, SettledGainReduction) {
  const std::vector<SettledCase> cases = {
      {0.1f, 1.0},
      {0.3f, 1.0},
      {-0.1f, 1.0},
      {0.5f, 0.753379},
      {1.0f, 0.354813 / (0.645187 * 0.8 + 0.354813)},
      {-1.0f, 0.407381},
      {2.0f, 0.212341},
  };
  for (const SettledCase& k : cases) {
    SCOPED_TRACE(k.input);
    tCompressor c = RailCompressor();
    float y = 0.0f;
    for (int n = 0; n < 2 * 44100; ++n) y = c.Process(k.input);
    // The release factor of about 0.9995 puts the settled level roughly 2.5e-4 below the magnitude
    // in relative terms, so the relative tolerance of 5e-4 leaves room for it.
    EXPECT_NEAR(c.level, std::fabs(k.input), std::fabs(k.input) * 5e-4);
    EXPECT_NEAR(c.gain, k.gain, k.gain * 5e-4);
    EXPECT_NEAR(y, k.input * k.gain * 1.995262, std::fabs(k.input) * 5e-4);
    if (k.gain == 1.0) {
      // Below the threshold the gain is exactly 1: the output is makeup · input.
      EXPECT_EQ(c.gain, 1.0f);
      EXPECT_EQ(y, static_cast<float>(double(k.input) * c.makeup));
    }
  }
}

// An attack of 0 ms gives coefficient 0, so the level equals the envelope bit for bit while it
// rises.
TEST(tCompressorTest, AttackCoefficientWhileRisingReleaseWhileFalling) {
  // An instant attack follows a rising envelope exactly; the release lags a falling one.
  tCompressor c(44100, -20.0f, 4.0f, 0.0f, 200.0f, 0.0f);
  for (int n = 0; n < 2000; ++n) {
    c.Process(1.0f);
    ASSERT_EQ(c.level, c.envelopeValue) << n;
  }
  for (int n = 0; n < 44100; ++n) c.Process(1.0f);
  // The 200 ms release is slower than the envelope's own fall, whose peak drops to 1/e in about 45
  // ms, so the level stays strictly above it throughout these samples.
  for (int n = 0; n < 2000; ++n) {
    c.Process(0.0f);
    ASSERT_LT(c.envelopeValue, c.level) << n;
  }

  // A 1 ms attack lags a rising envelope.
  tCompressor slow(44100, -20.0f, 4.0f, 1.0f, 200.0f, 0.0f);
  // 200 samples are about 4.5 ms, short enough that the 15 Hz smoother is still rising; once it
  // settles, the strict inequality would no longer hold.
  for (int n = 0; n < 200; ++n) {
    slow.Process(1.0f);
    ASSERT_LT(slow.level, slow.envelopeValue) << n;
  }
}

// Setup with rate 0 stores the rate and leaves the rest of the earlier setup in force. The
// contained envelope keeps its old rate, so afterwards the two sample rates differ.
TEST(tCompressorTest, SetupAtRateZeroChangesOnlyTheRate) {
  tCompressor c = RailCompressor();
  c.Setup(0, -20.0f, 2.0f, 5.0f, 50.0f, 0.0f);
  EXPECT_EQ(c.sampleRate, 0);
  EXPECT_EQ(c.thresholdDb, -9.0f);
  EXPECT_NEAR(c.threshold, 0.354813, 5e-7);
  EXPECT_EQ(c.ratio, 5.0f);
  EXPECT_EQ(c.attackSec, 0.001f);
  EXPECT_NEAR(c.makeup, 1.995262, 5e-7);
  EXPECT_EQ(c.envelope.sampleRate, 44100);

  // A new compressor at rate 0 holds zeros.
  const tCompressor fresh(0, -9.0f, 5.0f, 1.0f, 10.0f, 6.0f);
  EXPECT_EQ(fresh.threshold, 0.0f);
  EXPECT_EQ(fresh.makeup, 0.0f);
  EXPECT_EQ(fresh.attackCoef, 0.0f);
}

TEST(tCompressorTest, ResetClearsGainAndLevel) {
  tCompressor c = RailCompressor();
  for (int n = 0; n < 1000; ++n) c.Process(1.0f);
  c.Reset();
  EXPECT_EQ(c.gain, 0.0f);
  EXPECT_EQ(c.level, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// tDecayRailLimiter

TEST(tDecayRailLimiterTest, ConstructionSetsTheRailModel) {
  const tDecayRailLimiter rail(44100, 0.5f, 0.7f);
  EXPECT_EQ(rail.sampleRate, 44100);
  EXPECT_EQ(rail.depth, 0.7f);
  EXPECT_EQ(rail.gain, 1.0f);
  EXPECT_NEAR(rail.floorLevel, kRailFloor, 1e-7);
  EXPECT_EQ(rail.lowPass.filterType, ftLowPass);
  EXPECT_EQ(rail.lowPass.frequency, 20.0f);
  EXPECT_EQ(rail.lowPass.q, 1.0f);
  EXPECT_EQ(rail.lowPass.sampleRate, 44100);
  EXPECT_NEAR(rail.compressor.threshold, 0.354813, 5e-7);
  EXPECT_NEAR(rail.compressor.slope, 0.8, 1e-7);
  EXPECT_NEAR(rail.compressor.makeup, 1.995262, 5e-7);
  EXPECT_LT(rail.fallFactor, 1.0f);
  EXPECT_GT(rail.riseFactor, 1.0f);
}

// The factor applied is gain · depth + 1 - depth, which is exactly 1 at depth 0, so the output can
// be compared bit for bit even though the gain itself has sagged.
TEST(tDecayRailLimiterTest, DepthZeroIsTransparent) {
  tDecayRailLimiter rail(44100, 1.0f, 0.0f);
  for (int n = 0; n < 44100; ++n) {
    const float x = static_cast<float>(0.9 * std::sin(0.03 * n));
    ASSERT_EQ(rail.Process(x), x) << n;
  }
  EXPECT_LT(rail.gain, 0.5f);  // the sag was tracked all the same
}

// The table's times fit 10^(1 - t) seconds for the fall and 0.7 - 0.35 · t for the rise. For t =
// 0.5 that is 3.1622 s and 0.525 s, so a larger t makes both faster.
struct DecayCase {
  float t;
  double fallSeconds;
  double riseSeconds;
};

// Full-scale input drives the rail gain to the floor over the fall time; silence brings it
// back to 1 over the rise time (plus the few milliseconds the 20 Hz low-pass needs to let go).
TEST(tDecayRailLimiterTest, FallsToTheFloorAndRisesBack) {
  const std::vector<DecayCase> cases = {
      {0.0f, 10.0, 0.7},
      {0.5f, 3.1622, 0.525},
      {1.0f, 1.0, 0.35},
  };
  for (const DecayCase& k : cases) {
    SCOPED_TRACE(k.t);
    tDecayRailLimiter rail(44100, k.t, 1.0f);
    const double fallCount = 44100 * k.fallSeconds;
    const double riseCount = 44100 * k.riseSeconds;
    // Each factor is the root that spans the whole range from 1 to the floor in its count of
    // samples. For t = 1 the fall takes 44100 samples, giving exp(-4.1447 / 44100), about
    // 0.999906.
    EXPECT_NEAR(rail.fallFactor, std::exp(std::log(0.0158489) / fallCount), 2e-7);
    EXPECT_NEAR(rail.riseFactor, 1.0 / std::exp(std::log(0.0158489) / riseCount), 2e-7);

    int n = 0;
    // The limit of 20 seconds is twice the longest fall in the table and only stops a rail that
    // fails to reach the floor.
    while (rail.gain > rail.floorLevel && n < 20 * 44100) {
      rail.Process(1.0f);
      ++n;
    }
    EXPECT_NEAR(n, fallCount, 0.01 * fallCount + 100);
    // It stays on the floor, and the output is the input scaled by it.
    float y = 0.0f;
    for (int i = 0; i < 22050; ++i) y = rail.Process(1.0f);
    // Repeated multiplication would hardly land on the floor by itself; the exact equality shows
    // that the gain is clamped there, as it is at 1 after the rise.
    EXPECT_EQ(rail.gain, rail.floorLevel);
    EXPECT_NEAR(rail.gain, kRailFloor, 1e-7);
    EXPECT_NEAR(y, kRailFloor, 1e-6);

    n = 0;
    while (rail.gain < 1.0f && n < 20 * 44100) {
      rail.Process(0.0f);
      ++n;
    }
    EXPECT_GE(n, riseCount - 0.01 * riseCount);
    // The extra 2000 samples, about 45 ms, allow for the delay before the gain starts to rise.
    EXPECT_LE(n, riseCount + 0.01 * riseCount + 2000);
    EXPECT_EQ(rail.gain, 1.0f);
  }
}

struct ApplyCase {
  float amount;
  float x;
};

// Amount scales the depth, so the factor is amount · depth · gain + 1 - amount · depth. With
// amount 0.5, depth 0.8 and the gain on its floor, that is 0.4 · 0.0158489 + 0.6 = 0.60634, and
// 0.6 becomes about 0.3638.
TEST(tDecayRailLimiterTest, ApplyScalesTheSagWithoutTracking) {
  tDecayRailLimiter rail(44100, 1.0f, 0.8f);
  for (int n = 0; n < 2 * 44100; ++n) rail.Process(1.0f);
  ASSERT_EQ(rail.gain, rail.floorLevel);
  const std::vector<ApplyCase> cases = {{0.0f, 0.6f}, {0.0f, -1.0f}, {0.5f, 0.6f}, {1.0f, -0.6f}};
  for (const ApplyCase& k : cases) {
    SCOPED_TRACE(k.amount);
    const double factor = k.amount * 0.8 * kRailFloor + 1.0 - k.amount * 0.8;
    const float y = rail.Apply(k.x, k.amount);
    EXPECT_NEAR(y, k.x * factor, 1e-6);
    if (k.amount == 0.0f) {
      EXPECT_EQ(y, k.x);
    }
    EXPECT_EQ(rail.gain, rail.floorLevel);
  }
  // Amount 1 gives what Process applies.
  tDecayRailLimiter copy = rail;
  EXPECT_EQ(rail.Apply(0.5f, 1.0f), copy.Process(0.5f));
}

TEST(tDecayRailLimiterTest, ResetRestoresFullRail) {
  tDecayRailLimiter rail(44100, 1.0f, 1.0f);
  for (int n = 0; n < 44100; ++n) rail.Process(1.0f);
  rail.Reset();
  EXPECT_EQ(rail.gain, 1.0f);
  EXPECT_EQ(rail.lowPass.y1, 0.0f);
  EXPECT_EQ(rail.compressor.level, 0.0f);
  EXPECT_EQ(rail.compressor.gain, 0.0f);
}

TEST(tDecayRailLimiterTest, RateZeroThenRealRate) {
  tDecayRailLimiter rail(0, 0.5f, 1.0f);
  EXPECT_EQ(rail.fallFactor, 0.0f);
  EXPECT_EQ(rail.riseFactor, 0.0f);
  EXPECT_EQ(rail.floorLevel, 0.0f);
  EXPECT_EQ(rail.gain, 1.0f);

  rail.SetSampleRate(44100);
  // The fall and rise factors depend on the rate, so the decay time is set after it. The two calls
  // bring an object built at rate 0 to the same coefficients as one built at 44100 Hz, and the
  // outputs then agree bit for bit.
  rail.SetDecayTime(0.5f);
  tDecayRailLimiter reference(44100, 0.5f, 1.0f);
  EXPECT_EQ(rail.fallFactor, reference.fallFactor);
  EXPECT_EQ(rail.riseFactor, reference.riseFactor);
  EXPECT_EQ(rail.floorLevel, reference.floorLevel);
  EXPECT_EQ(rail.lowPass.b0, reference.lowPass.b0);
  EXPECT_EQ(rail.compressor.threshold, reference.compressor.threshold);
  for (int n = 0; n < 1000; ++n) {
    const float x = static_cast<float>(std::sin(0.01 * n));
    ASSERT_EQ(rail.Process(x), reference.Process(x)) << n;
  }
}

// ---------------------------------------------------------------------------------------------
// tSlewLimiter

struct RateCase {
  float rateAtZero;
  float rateAtOne;
  float amount;
  double maxRate;  // full scale per second
};

class tSlewLimiterRateTest : public testing::TestWithParam<RateCase> {};

// At a rate of 1 Hz the step per sample is the rate per second.
TEST_P(tSlewLimiterRateTest, InterpolatesGeometricallyInTheDecimalLog) {
  const RateCase& k = GetParam();
  const tSlewLimiter slew(1, k.rateAtZero, k.rateAtOne, k.amount);
  // The constant 0.05 covers the table's rounding to one decimal; the relative part covers float
  // precision at high rates.
  EXPECT_NEAR(slew.step, k.maxRate, 0.05 + k.maxRate * 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Rates, tSlewLimiterRateTest,
                         testing::Values(RateCase{3000.0f, 100.0f, 0.0f, 3000.0},
                                         RateCase{3000.0f, 100.0f, 0.1f, 1950.0},
                                         RateCase{3000.0f, 100.0f, 0.5f, 433.6},
                                         RateCase{3000.0f, 100.0f, 1.0f, 100.0},
                                         RateCase{50000.0f, 500.0f, 0.0f, 50000.0},
                                         RateCase{50000.0f, 500.0f, 0.1f, 27894.4},
                                         RateCase{50000.0f, 500.0f, 0.5f, 3641.1},
                                         RateCase{50000.0f, 500.0f, 1.0f, 500.0}));

TEST(tSlewLimiterTest, StepRisesByTheLimitPerSample) {
  tSlewLimiter slew(44100, 3000.0f, 100.0f, 1.0f);
  EXPECT_EQ(slew.step, static_cast<float>(100.0 / 44100));
  // A step is 100/44100, about 0.00227, so 440 of them reach 0.99773 and the 441st call arrives at
  // 1.
  for (int n = 1; n <= 440; ++n) {
    ASSERT_NEAR(slew.Process(1.0f), n * 100.0 / 44100, 1e-5) << n;
  }
  // Within one step of the target the input passes exactly.
  EXPECT_EQ(slew.Process(1.0f), 1.0f);
  EXPECT_EQ(slew.Process(1.0f), 1.0f);
  // Falling is limited alike.
  EXPECT_EQ(slew.Process(0.0f), static_cast<float>(1.0 - double(slew.step)));
}

TEST(tSlewLimiterTest, SmallChangesPassUnchanged) {
  tSlewLimiter slew(44100, 3000.0f, 100.0f, 0.0f);  // 3000/44100 ≈ 0.068 per sample
  for (int n = 0; n < 1000; ++n) {
    const float x = static_cast<float>(0.5 * std::sin(0.1 * n));  // at most 0.05 per sample
    // Exact equality requires the input itself to come out, since the last output plus the
    // difference could round to another float.
    ASSERT_EQ(slew.Process(x), x) << n;
  }
}

TEST(tSlewLimiterTest, OnlyAChangedStepRestartsFromZero) {
  tSlewLimiter slew(44100, 3000.0f, 100.0f, 0.5f);
  // At this amount a step is about 0.0098, so 0.5 is reached in some 51 samples and the rest only
  // hold it.
  for (int n = 0; n < 1000; ++n) slew.Process(0.5f);
  ASSERT_EQ(slew.last, 0.5f);
  slew.SetAmount(0.5f);
  EXPECT_EQ(slew.last, 0.5f);
  EXPECT_EQ(slew.Process(0.5f), 0.5f);

  const float oldStep = slew.step;
  // A larger amount moves towards the slower rate, so the step shrinks. The changed step clears
  // the last output, and the next sample climbs from 0 by one new step instead of staying at 0.5.
  slew.SetAmount(0.6f);
  EXPECT_LT(slew.step, oldStep);
  EXPECT_EQ(slew.last, 0.0f);
  EXPECT_EQ(slew.Process(0.5f), slew.step);
}

// With a step of 0 the output cannot leave its starting value of 0, whatever the input and its
// sign.
TEST(tSlewLimiterTest, RateZeroPassesOnlyZero) {
  tSlewLimiter slew(0, 3000.0f, 100.0f, 0.5f);
  EXPECT_EQ(slew.step, 0.0f);
  for (float x : {0.5f, -1.0f, 0.0f, 1e-3f}) EXPECT_EQ(slew.Process(x), 0.0f) << x;

  // SetSampleRate only stores the rate; SetAmount then works the step out.
  slew.SetSampleRate(44100);
  EXPECT_EQ(slew.step, 0.0f);
  slew.SetAmount(1.0f);
  EXPECT_EQ(slew.step, static_cast<float>(100.0 / 44100));
}

}  // namespace
