// The octaver: sizes derived from the rate, the silence gate, and the pitch of both heads.
#include "playback/octaver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "playback/voice_signal.h"
#include "support/same_bits.h"

namespace {

// Frequency of a signal from its upward zero crossings, with a little hysteresis so that
// ripple around zero is not counted twice: crossings per second between the first and the
// last crossing.
double CrossingFrequency(const std::vector<float>& x, int rate) {
  const float threshold = 0.02f;
  bool below = false;
  long first = -1, last = -1, crossings = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] < -threshold) below = true;
    if (below && x[i] > threshold) {
      below = false;
      if (first < 0)
        first = long(i);
      else
        ++crossings;
      last = long(i);
    }
  }
  if (crossings == 0) return 0.0;
  return double(crossings) * rate / double(last - first);
}

// ---------------------------------------------------------------------------------------------
// Sizes

struct RateCase {
  int rate;
  int ringLength, maxFade, silenceWindow, releaseLength, forcedSpacing;
};

class OctaverSizes : public ::testing::TestWithParam<RateCase> {};

TEST_P(OctaverSizes, DerivedFromTheRate) {
  const RateCase c = GetParam();
  auto o = std::make_unique<tOctaver>(c.rate, true, true);
  EXPECT_EQ(o->sampleRate, c.rate);
  EXPECT_EQ(o->ringLength, c.ringLength);
  EXPECT_EQ(o->mask, c.ringLength - 1);
  EXPECT_EQ(o->halfHead.maxFade, c.maxFade);
  EXPECT_EQ(o->doubleHead.maxFade, c.maxFade);
  EXPECT_EQ(o->silenceWindow, c.silenceWindow);
  EXPECT_EQ(o->silence.window, c.silenceWindow);
  EXPECT_EQ(o->releaseLength, c.releaseLength);
  EXPECT_EQ(o->forcedSpacing, c.forcedSpacing);
  EXPECT_TRUE(o->halfHead.fadeEnabled);
  EXPECT_EQ(o->halfHead.ring, o->halfRing.get());
  EXPECT_EQ(o->doubleHead.ring, o->doubleRing.get());
  // Every index wraps at the ring length.
  for (int i = 0; i < c.ringLength + 10; ++i) o->Process(0.0f);
  EXPECT_EQ(o->writeIndex, 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, OctaverSizes,
                         ::testing::Values(RateCase{44100, 32768, 55, 128, 441, 1176},
                                           RateCase{48000, 32768, 60, 128, 480, 1280},
                                           RateCase{96000, 65536, 120, 256, 960, 2560},
                                           RateCase{192000, 131072, 240, 512, 1920, 5120}));

TEST(OctaverLifecycle, RateZeroAllocatesNothingUntilARealRate) {
  tOctaver o(0, true, true);
  EXPECT_FALSE(o.Ready());
  EXPECT_EQ(o.halfRing, nullptr);
  EXPECT_EQ(o.doubleRing, nullptr);
  o.SetSampleRate(44100);
  EXPECT_TRUE(o.Ready());
  EXPECT_NE(o.halfRing, nullptr);
}

TEST(OctaverLifecycle, SameRateOnlyClearsThePeriodEstimate) {
  tOctaver o(44100, true, false);
  for (int i = 0; i < 4410; ++i) o.Process(0.5f * std::sin(2.0 * std::numbers::pi * i / 441.0));
  ASSERT_GT(o.period, 0);
  const std::int32_t written = o.writeIndex;
  o.SetSampleRate(44100);
  EXPECT_EQ(o.period, 0);
  EXPECT_EQ(o.countdown, -1);
  EXPECT_EQ(o.writeIndex, written);  // no reset
  EXPECT_TRUE(o.points.ready);
}

TEST(OctaverLifecycle, NoHeadsStillAnalysesAndOutputsZero) {
  tOctaver o(44100, false, false);
  for (int i = 0; i < 4410; ++i) {
    o.Process(0.5f * std::sin(2.0 * std::numbers::pi * i / 441.0));
    ASSERT_EQ(o.halfOut, 0.0f);
    ASSERT_EQ(o.doubleOut, 0.0f);
  }
  EXPECT_EQ(o.period, 441);
}

// ---------------------------------------------------------------------------------------------
// Silence gate

TEST(OctaverGate, FallsLinearlyOverTheReleaseAndReturnsAtOnce) {
  tOctaver o(44100, true, true);
  for (int i = 0; i < 8820; ++i) o.Process(0.5f * std::sin(2.0 * std::numbers::pi * i / 441.0));
  ASSERT_EQ(o.gateGain, 1.0f);
  // Silence: the detector's window empties, then the gate falls to 0 within 441 samples.
  int onsetAt = -1;
  std::vector<float> gains;
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t w = o.writeIndex;
    o.Process(0.0f);
    if (o.silence.silenceOnset) {
      ASSERT_EQ(onsetAt, -1) << "one onset only";
      onsetAt = i;
      // The onset sample is a cycle point.
      EXPECT_EQ(o.points.Last(), w);
    }
    if (onsetAt >= 0) gains.push_back(o.gateGain);
  }
  ASSERT_GT(onsetAt, 0);
  EXPECT_LE(onsetAt, 128);  // the window is 128 samples
  ASSERT_GT(gains.size(), 450u);
  for (std::size_t k = 0; k < gains.size(); ++k) {
    const double expected = std::max(0.0, 1.0 - double(k + 1) / 441.0);
    ASSERT_NEAR(gains[k], expected, 1e-4) << "sample " << k << " after the onset";
  }
  EXPECT_EQ(gains[442], 0.0f);
  // The gated output is silent.
  EXPECT_NEAR(o.halfOut, 0.0f, 1e-12);
  EXPECT_NEAR(o.doubleOut, 0.0f, 1e-12);
  // One loud sample opens the gate at once.
  o.Process(1.0f);
  EXPECT_FALSE(o.silence.silent);
  EXPECT_EQ(o.gateGain, 1.0f);
}

TEST(SilenceDetector, LevelAndOnset) {
  tRMSSilenceDetector d(4);
  // A constant 0.1 fills the window: rms 0.1.
  for (int i = 0; i < 4; ++i) d.Process(0.1f);
  EXPECT_NEAR(d.Level(), 0.1f, 1e-6);
  EXPECT_FALSE(d.silent);
  int onsets = 0;
  for (int i = 0; i < 8; ++i) {
    d.Process(0.0f);
    onsets += d.silenceOnset;
  }
  EXPECT_TRUE(d.silent);
  EXPECT_EQ(onsets, 1);
  // A silent start is never an onset.
  tRMSSilenceDetector quiet(4);
  for (int i = 0; i < 8; ++i) {
    quiet.Process(0.0f);
    EXPECT_FALSE(quiet.silenceOnset);
    EXPECT_TRUE(quiet.silent);
  }
}

// The silence flag is decided on the running sum, without its root: it must flip exactly
// where the level does, for every window length. Amplitudes a few float steps apart straddle
// the threshold.
TEST(SilenceDetector, SilentExactlyWhereTheLevelIsBelowTheThreshold) {
  for (const std::uint16_t window :
       {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{128}, std::uint16_t{2048}}) {
    SCOPED_TRACE(window);
    int silentCount = 0, loudCount = 0;
    float a = 0.00299995f;
    for (int step = 0; step < 400; ++step, a = std::nextafter(a, 1.0f)) {
      tRMSSilenceDetector d(window);
      for (int i = 0; i < window; ++i) d.Process(a);
      ASSERT_EQ(d.silent, d.Level() < tRMSSilenceDetector::SilenceLevel) << "amplitude " << a;
      (d.silent ? silentCount : loudCount) += 1;
    }
    EXPECT_GT(silentCount, 0);
    EXPECT_GT(loudCount, 0);
  }
}

// One sample far louder than the voice around it swamps the float running sum: the voice's
// squares added meanwhile are lost, and once the spike has left the window the sum would stay
// short of the window's content for good and read silence. The level returns a window or two
// later whatever the spike.
TEST(SilenceDetector, RecoversFromASpike) {
  struct Case {
    float voice;  // amplitude of a steady tone, well above the silence level
    float spike;
  };
  for (const Case& c : {Case{0.01f, 300.0f}, Case{0.3f, 1e4f}, Case{0.05f, 1e6f}}) {
    SCOPED_TRACE(testing::Message() << c.voice << " with a spike of " << c.spike);
    constexpr int kWindow = 128;
    tRMSSilenceDetector d(kWindow);
    tRMSSilenceDetector reference(kWindow);  // the same tone without the spike
    auto tone = [&](int n) { return static_cast<float>(c.voice * std::sin(0.07 * n)); };
    for (int n = 0; n < 64 * kWindow; ++n) {
      d.Process(n == 10 * kWindow + 5 ? c.spike : tone(n));
      reference.Process(tone(n));
      if (n < 12 * kWindow) continue;
      ASSERT_FALSE(d.silent) << "sample " << n;
      ASSERT_NEAR(d.Level(), reference.Level(), 1e-3 * reference.Level()) << "sample " << n;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pitch

TEST(OctaverPitch, HundredHertzToneGoesToFiftyAndTwoHundred) {
  const int rate = 44100;
  tOctaver o(rate, true, true);
  std::vector<float> half, dbl;
  const int total = rate * 2;
  for (int i = 0; i < total; ++i) {
    o.Process(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * i / rate)));
    if (i >= rate / 2) {
      half.push_back(o.halfOut);
      dbl.push_back(o.doubleOut);
    }
  }
  EXPECT_NEAR(CrossingFrequency(half, rate), 50.0, 0.5);
  EXPECT_NEAR(CrossingFrequency(dbl, rate), 200.0, 2.0);
  // Both heads carry the tone at about its level, not a residue.
  double peakHalf = 0, peakDouble = 0;
  for (std::size_t i = 0; i < half.size(); ++i) {
    peakHalf = std::max(peakHalf, double(std::fabs(half[i])));
    peakDouble = std::max(peakDouble, double(std::fabs(dbl[i])));
  }
  EXPECT_NEAR(peakHalf, 0.5, 0.1);
  EXPECT_NEAR(peakDouble, 0.5, 0.1);
}

// ---------------------------------------------------------------------------------------------
// Blocks

// ProcessBlock runs the input's filters side by side, a few samples ahead of the cycle logic,
// and a very short block sample by sample: every sample, and the state left behind, must be
// what Process gives, at block lengths on either side of the shortest the lanes take, and many
// times longer; with one head the block runs sample by sample.
TEST(OctaverBlocks, SameBitsAsSampleBySample) {
  struct Case {
    int rate;
    bool halfHead, doubleHead;
  };
  for (const Case c :
       {Case{44100, true, true}, Case{96000, true, true}, Case{44100, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, heads " << c.halfHead << c.doubleHead);
    const std::vector<float> in = test_signal::Voice(c.rate);
    tOctaver reference(c.rate, c.halfHead, c.doubleHead);
    std::vector<float> expected;
    for (const float x : in) {
      reference.Process(x);
      expected.push_back(reference.halfOut);
    }
    for (const std::size_t block : {1, 2, 5, 11, 12, 13, 128, 129, 1000}) {
      SCOPED_TRACE(block);
      tOctaver o(c.rate, c.halfHead, c.doubleHead);
      std::vector<float> out(in.size());
      for (std::size_t start = 0; start < in.size(); start += block) {
        const std::size_t n = std::min(block, in.size() - start);
        o.ProcessBlock(in.data() + start, out.data() + start, static_cast<std::int32_t>(n));
      }
      ASSERT_TRUE(test_support::SameSamples(expected, out));
      EXPECT_TRUE(test_support::SameBits(o.doubleOut, reference.doubleOut));
      EXPECT_EQ(o.period, reference.period);
      EXPECT_TRUE(test_support::SameBits(o.keeper.filtered, reference.keeper.filtered));
      EXPECT_TRUE(test_support::SameBits(o.keeper.lowPass2.y1, reference.keeper.lowPass2.y1));
      EXPECT_TRUE(test_support::SameBits(o.halfFilter->y1, reference.halfFilter->y1));
      EXPECT_TRUE(test_support::SameBits(o.halfFilter->y2, reference.halfFilter->y2));
    }
  }
}

}  // namespace
