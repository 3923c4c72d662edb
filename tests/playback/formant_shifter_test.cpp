// The formant shifter: sizes, cycle points, the envelope move and the phase roughness.
#include "playback/formant_shifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/random_draw.h"
#include "playback/voice_signal.h"
#include "support/same_bits.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A steady voiced tone with a period of exactly period samples: a fundamental and a stronger
// second harmonic.
float Tone(int n, int period, double a1 = 0.3, double a2 = 0.6) {
  const double t = double(n) / period;
  return static_cast<float>(a1 * std::sin(2 * kPi * t) + a2 * std::sin(2 * kPi * 2 * t));
}

// Harmonic h of the L samples of a ring starting at start: its complex amplitude.
std::complex<double> Harmonic(const float* ring, std::int32_t mask, std::int32_t start,
                              std::int32_t L, int h) {
  std::complex<double> sum = 0;
  for (std::int32_t j = 0; j < L; ++j)
    sum += double(ring[(start + j) & mask]) * std::polar(1.0, -2 * kPi * h * j / L);
  return sum * (2.0 / L);
}

// A shifter with only its first head, fed n samples of Tone.
std::unique_ptr<tFormantShifter> Fed(bool fiend, float ratio, float roughness, int n, int period) {
  auto s = std::make_unique<tFormantShifter>(44100, fiend);
  s->headEnabled[1] = s->headEnabled[2] = false;
  s->SetFormantParameters(ratio, 0.8f, 8000.0f, 0.05f, 0.8f);
  s->SetRoughness(roughness);
  for (int i = 0; i < n; ++i) s->Process(Tone(i, period));
  return s;
}

// ---------------------------------------------------------------------------------------------
// Sizes and cycle points

struct RateCase {
  int rate, ringLength, forcedSpacing, minCycleLength;
};

class FormantShifterSizes : public ::testing::TestWithParam<RateCase> {};

TEST_P(FormantShifterSizes, DerivedFromTheRate) {
  const RateCase c = GetParam();
  tFormantShifter s(c.rate, true);
  EXPECT_EQ(s.ringLength, c.ringLength);
  EXPECT_EQ(s.mask, c.ringLength - 1);
  EXPECT_EQ(s.forcedSpacing, c.forcedSpacing);
  EXPECT_EQ(s.minCycleLength, c.minCycleLength);
  for (int i = 0; i < tFormantShifter::kHeads; ++i) {
    EXPECT_EQ(s.heads[i].ring, s.rings[i].get());
    EXPECT_FALSE(s.heads[i].fadeEnabled);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FormantShifterSizes,
                         ::testing::Values(RateCase{44100, 32768, 1176, 44},
                                           RateCase{48000, 32768, 1280, 48},
                                           RateCase{96000, 65536, 2560, 96},
                                           RateCase{192000, 131072, 5120, 192}));

TEST(FormantShifterLifecycle, RateZeroAllocatesNothing) {
  tFormantShifter s(0, true);
  EXPECT_FALSE(s.Ready());
  for (const auto& r : s.rings) EXPECT_EQ(r, nullptr);
  s.SetSampleRate(44100);
  EXPECT_TRUE(s.Ready());
}

TEST(FormantShifterCycles, SilenceGivesForcedPointsEveryForcedSpacing) {
  tFormantShifter s(44100, false);
  // Silence alone places nothing: the first point needs a voiced cycle.
  for (int i = 0; i < 3000; ++i) s.Process(0.0f);
  EXPECT_FALSE(s.points.HasPoints());
  for (int i = 0; i < 2000; ++i) s.Process(Tone(i, 200));
  ASSERT_TRUE(s.points.ready);
  // Let the analysers' filters ring out.
  for (int i = 0; i < 3000; ++i) s.Process(0.0f);
  std::vector<std::int32_t> forced;
  std::int32_t lastWrite = s.points.writeIndex;
  for (int i = 0; i < 6000; ++i) {
    const std::int32_t w = s.writeIndex;
    s.Process(0.0f);
    if (s.points.writeIndex != lastWrite) {
      lastWrite = s.points.writeIndex;
      EXPECT_EQ(s.points.Last(), w) << "a forced point lies on the current sample";
      forced.push_back(w);
    }
  }
  ASSERT_GE(forced.size(), 4u);
  for (std::size_t k = 1; k < forced.size(); ++k) EXPECT_EQ(forced[k] - forced[k - 1], 1176);
}

TEST(FormantShifterCycles, PeriodicToneGivesCyclesOfItsPeriod) {
  auto s = Fed(false, 1.0f, 0.0f, 8000, 200);
  ASSERT_TRUE(s->points.ready);
  EXPECT_EQ(s->points.Last() - s->points.SecondLast(), 200);
  EXPECT_EQ(s->spectrumLength, 256);
  EXPECT_EQ(s->halfSpectrumLength, 128);
}

TEST(FormantShifterCycles, BeforeItsFirstCycleAHeadPlaysTheInput) {
  tFormantShifter s(44100, true);
  for (int i = 0; i < 40; ++i) {
    const float x = Tone(i, 200);
    s.Process(x);
    ASSERT_EQ(s.outputs[0], static_cast<float>(double(x) + 1e-18));
  }
}

// ---------------------------------------------------------------------------------------------
// Envelope move

TEST(FormantShifterReshape, RatioOneReturnsTheCycleWithItsEndPoints) {
  auto s = Fed(false, 1.0f, 0.0f, 8000, 200);
  const std::int32_t start = s->points.SecondLast(), end = s->points.Last();
  const float* ring = s->rings[0].get();
  // Only re-interpolated: the end points come back (up to the transform's float rounding),
  // the rest stays close to the smooth input.
  EXPECT_NEAR(ring[start], Tone(start, 200), 1e-6);
  EXPECT_NEAR(ring[end - 1], Tone(end - 1, 200), 1e-6);
  for (std::int32_t j = start; j < end; ++j) ASSERT_NEAR(ring[j], Tone(j, 200), 0.02) << j;
}

TEST(FormantShifterReshape, RatioTwoMovesHarmonicsUpAnOctave) {
  // Cycle of 200 samples at 44100 Hz: f0 = 220.5 Hz, band 176.4 … 8000 Hz.
  auto s = Fed(false, 2.0f, 0.0f, 8000, 200);
  const std::int32_t start = s->points.SecondLast(), end = s->points.Last();
  ASSERT_EQ(end - start, 200);
  const float* ring = s->rings[0].get();
  const std::complex<double> in2 = std::polar(0.6, -kPi / 2);  // 0.6·sin at harmonic 2
  // Harmonic 4 (full weight) takes half of harmonic 2, which had none of its own.
  const std::complex<double> h4 = Harmonic(ring, s->mask, start, 200, 4);
  EXPECT_NEAR(std::abs(h4 - in2 / 2.0), 0.0, 0.02);
  // Harmonic 1 takes half of DC (none), weighted by its fade-in w = 0.1127.
  const std::complex<double> h1 = Harmonic(ring, s->mask, start, 200, 1);
  EXPECT_NEAR(std::abs(h1), 0.3 * (1 - 0.1127), 0.02);
  // The reshaped cycle is written over the input cycle.
  EXPECT_NE(ring[start + 50], Tone(start + 50, 200));
}

// ---------------------------------------------------------------------------------------------
// Phase roughness

TEST(FormantShifterRoughness, ZeroGivesThePlainHeadsResult) {
  auto plain = std::make_unique<tFormantShifter>(44100, false);
  auto fiend = std::make_unique<tFormantShifter>(44100, true);
  for (auto* s : {plain.get(), fiend.get()}) {
    s->headEnabled[1] = s->headEnabled[2] = false;
    s->SetFormantParameters(1.58f, 0.8f, 8000.0f, 0.05f, 0.8f);
    s->SetRoughness(0.0f);
  }
  for (int i = 0; i < 20000; ++i) {
    const float x = Tone(i, 173) + 0.1f * Tone(i, 61);
    plain->Process(x);
    fiend->Process(x);
    ASSERT_EQ(plain->outputs[0], fiend->outputs[0]) << "sample " << i;
  }
}

TEST(FormantShifterRoughness, SetRoughnessReachesOnlyEnabledFiendHeads) {
  tFormantShifter plain(44100, false);
  plain.SetRoughness(0.7f);
  EXPECT_EQ(plain.heads[0].roughness, 0.0f);
  tFormantShifter fiend(44100, true);
  fiend.headEnabled[2] = false;
  fiend.SetRoughness(0.7f);
  EXPECT_EQ(fiend.heads[0].roughness, 0.7f);
  EXPECT_EQ(fiend.heads[1].roughness, 0.7f);
  EXPECT_EQ(fiend.heads[2].roughness, 0.0f);
}

TEST(FormantShifterRoughness, FullRoughnessKeepsMagnitudesAndDrawsOncePerLowerBin) {
  // Cycle of 200 samples, N = 256: bins 1 … 63 are roughened; all of them lie above lo.
  ResetRandomSeed();
  auto s = Fed(true, 1.0f, 1.0f, 8000, 200);
  const std::int32_t start = s->points.SecondLast(), end = s->points.Last();
  const float* ring = s->rings[0].get();
  // At roughness 1 each harmonic keeps its magnitude (the ratio is 1, nothing moves).
  const std::complex<double> h1 = Harmonic(ring, s->mask, start, end - start, 1);
  const std::complex<double> h2 = Harmonic(ring, s->mask, start, end - start, 2);
  EXPECT_NEAR(std::abs(h1), 0.3, 0.02);
  EXPECT_NEAR(std::abs(h2), 0.6, 0.02);
  // Count cycles processed so far and the draws they used: 63 per cycle.
  tFormantShifter counter(44100, false);
  counter.headEnabled[1] = counter.headEnabled[2] = false;
  int cycles = 0;
  std::int32_t lastWrite = counter.points.writeIndex;
  for (int i = 0; i < 8000; ++i) {
    counter.Process(Tone(i, 200));
    if (counter.points.writeIndex != lastWrite) {
      lastWrite = counter.points.writeIndex;
      if (counter.points.ready) ++cycles;
    }
  }
  ASSERT_GT(cycles, 10);
  ResetRandomSeed();
  for (int i = 0; i < 63 * cycles; ++i) RandomDraw();
  const double next = RandomDraw();
  ResetRandomSeed();
  auto again = Fed(true, 1.0f, 1.0f, 8000, 200);
  EXPECT_EQ(RandomDraw(), next);
}

// ---------------------------------------------------------------------------------------------
// Blocks

// ProcessBlock runs the analysis filters side by side, a few samples ahead of the cycle logic,
// and a very short block sample by sample: head 0's every sample, every head's last one and
// the analysis state must be what Process gives, at block lengths on either side of the
// shortest the lanes take, and many times longer.
// The random sequence is restarted for each run, so that roughened cycles draw alike.
TEST(FormantShifterBlocks, SameBitsAsSampleBySample) {
  for (const int rate : {44100, 96000}) {
    SCOPED_TRACE(rate);
    const std::vector<float> in = test_signal::Voice(rate);
    auto setUp = [](tFormantShifter& s) {
      s.headEnabled[1] = false;
      s.SetFormantParameters(1.58f, 0.8f, 8000.0f, 0.05f, 0.8f);
      s.SetRoughness(0.5f);
    };
    ResetRandomSeed();
    auto reference = std::make_unique<tFormantShifter>(rate, true);
    setUp(*reference);
    std::vector<float> expected;
    for (const float x : in) {
      reference->Process(x);
      expected.push_back(reference->outputs[0]);
    }
    for (const std::size_t block : {1, 2, 5, 11, 12, 13, 128, 129, 1000}) {
      SCOPED_TRACE(block);
      ResetRandomSeed();
      auto s = std::make_unique<tFormantShifter>(rate, true);
      setUp(*s);
      std::vector<float> out(in.size());
      for (std::size_t start = 0; start < in.size(); start += block) {
        const std::size_t n = std::min(block, in.size() - start);
        s->ProcessBlock(in.data() + start, out.data() + start, static_cast<std::int32_t>(n));
      }
      ASSERT_TRUE(test_support::SameSamples(expected, out));
      for (int h = 0; h < tFormantShifter::kHeads; ++h)
        EXPECT_TRUE(test_support::SameBits(s->outputs[h], reference->outputs[h])) << h;
      EXPECT_EQ(s->points.Last(), reference->points.Last());
      EXPECT_TRUE(test_support::SameBits(s->analyser.area, reference->analyser.area));
    }
  }
}

}  // namespace
