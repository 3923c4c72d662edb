// The rail model's block routine and the slew limiters' two-lane working copy against their
// per-sample Process, bit for bit: outputs, gains and every piece of state they leave behind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/dynamics.h"

namespace {

// A test signal: a tone with bursts, pauses and spikes, so that the envelope attacks, decays
// to its floor and stops, and the compressor and the rail cross their thresholds both ways.
std::vector<float> Signal(std::int32_t rate, float amplitude, std::int32_t length,
                          std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(length);
  for (std::int32_t i = 0; i < length; ++i) {
    const double t = double(i) / rate;
    const bool burst = (i / (rate / 8 + 1)) % 3 != 2;
    x[i] = burst ? static_cast<float>(amplitude * std::sin(2 * 3.14159265 * 220 * t) +
                                      0.05 * amplitude * u(rng))
                 : 0.0f;
    if (i % 997 == 0) x[i] = amplitude * 4.0f;
  }
  return x;
}

// Block lengths a caller might use, one after another until the signal runs out: single
// samples and runs across the routines' internal pieces.
const std::vector<std::int32_t> kSplits[] = {{1},       {7, 128, 129, 1}, {256},
                                             {1000, 3}, {4096},           {0, 5, 0, 300}};

struct tCase {
  std::int32_t rate;
  float amplitude;
  float decayTime;
  float depth;
};
const tCase kCases[] = {
    {44100, 0.5f, 0.2f, 0.5f}, {8000, 1.0f, 0.0f, 1.0f},   {48000, 0.02f, 0.5f, 0.15f},
    {96000, 3.0f, 1.0f, 0.8f}, {192000, 0.3f, 0.7f, 0.0f}, {22050, 0.0f, 0.5f, 0.5f},
};

template <class Visit>
void ForEachBlock(const std::vector<std::int32_t>& split, std::int32_t length, Visit visit) {
  std::int32_t at = 0;
  for (std::size_t b = 0; at < length; ++b) {
    const std::int32_t n = std::min(split[b % split.size()], length - at);
    visit(at, n);
    at += n;
  }
}

void ExpectSameCompressor(const tCompressor& a, const tCompressor& b) {
  EXPECT_EQ(a.envelopeValue, b.envelopeValue);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.envelope.peak, b.envelope.peak);
  EXPECT_EQ(a.envelope.smoother.x1, b.envelope.smoother.x1);
  EXPECT_EQ(a.envelope.smoother.y1, b.envelope.smoother.y1);
}

TEST(tDecayRailLimiterBlockTest, TrackBlockMatchesProcess) {
  for (const tCase& c : kCases) {
    for (const auto& split : kSplits) {
      SCOPED_TRACE(testing::Message()
                   << c.rate << " Hz, amplitude " << c.amplitude << ", first block " << split[0]);
      const std::vector<float> x = Signal(c.rate, c.amplitude, 6000, c.rate + 1);
      // The designed low-pass, and one of another response, which takes Tick's own path.
      for (int response = 0; response < 2; ++response) {
        tDecayRailLimiter one(c.rate, c.decayTime, c.depth);
        if (response == 1) one.lowPass.Design(c.rate, ftLowShelf, 40.0f, 1.0f, 6.0f);
        tDecayRailLimiter block = one;
        std::vector<float> expected(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
          one.Process(x[i]);
          expected[i] = one.gain;
        }
        // Gains into a separate array for even blocks, over the input for odd ones.
        std::vector<float> got = x;
        std::int32_t index = 0;
        ForEachBlock(split, static_cast<std::int32_t>(x.size()),
                     [&](std::int32_t at, std::int32_t n) {
                       if (index++ % 2) {
                         block.TrackBlock(got.data() + at, got.data() + at, n);
                       } else {
                         std::vector<float> gains(n);
                         block.TrackBlock(x.data() + at, gains.data(), n);
                         std::copy(gains.begin(), gains.end(), got.begin() + at);
                       }
                     });
        for (std::size_t i = 0; i < x.size(); ++i) {
          ASSERT_EQ(got[i], expected[i]) << "response " << response << ", sample " << i;
        }
        EXPECT_EQ(block.gain, one.gain);
        EXPECT_EQ(block.lowPass.x1, one.lowPass.x1);
        EXPECT_EQ(block.lowPass.x2, one.lowPass.x2);
        EXPECT_EQ(block.lowPass.y1, one.lowPass.y1);
        EXPECT_EQ(block.lowPass.y2, one.lowPass.y2);
        ExpectSameCompressor(block.compressor, one.compressor);
      }
    }
  }
}

// The rail gain must actually move in the cases above, or the comparison proves little.
TEST(tDecayRailLimiterBlockTest, TheTestSignalSagsTheRail) {
  tDecayRailLimiter rail(44100, 1.0f, 1.0f);
  const std::vector<float> x = Signal(44100, 0.5f, 20000, 1);
  std::vector<float> gains(x.size());
  rail.TrackBlock(x.data(), gains.data(), static_cast<std::int32_t>(x.size()));
  const auto [lo, hi] = std::minmax_element(gains.begin(), gains.end());
  EXPECT_LT(*lo, 0.9f);
  EXPECT_EQ(*hi, 1.0f);
}

// The slew limiters' working copy, two limiters in the lanes of one register (each lane its
// own step), against each limiter's Process, bit for bit: jumps both ways that it limits, changes
// that pass, inputs a rounding away from the limit on either side, silence, and non-finite
// values, which it must pass and recover from.
TEST(tSlewRunTest, TwoLanesMatchTheirLimiters) {
  struct tSlewCase {
    std::int32_t rate;
    float amount[2];  // of the left and the right limiter
    float range;      // the inputs' amplitude
  };
  const tSlewCase kSlewCases[] = {
      {44100, {0.1f, 0.5f}, 1.0f},  {48000, {1.0f, 0.0f}, 0.05f}, {8000, {0.3f, 0.3f}, 4.0f},
      {192000, {0.0f, 1.0f}, 0.5f}, {0, {0.5f, 0.5f}, 1.0f},
  };
  const float kOdd[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 0.0f, 1e-30f, -1e-30f};
  for (const tSlewCase& c : kSlewCases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, amounts " << c.amount[0] << ", " << c.amount[1]);
    tSlewLimiter one[2] = {{c.rate, 3000.0f, 100.0f, c.amount[0]},
                           {c.rate, 3000.0f, 100.0f, c.amount[1]}};
    tSlewLimiter lanes[2] = {one[0], one[1]};
    tSlewRun<lanes::v2d> run(lanes);
    std::mt19937 rng(static_cast<std::uint32_t>(c.rate + 3));
    std::uniform_real_distribution<float> u(-c.range, c.range);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int i = 0; i < 4000; ++i) {
      float x[2];
      for (int ch = 0; ch < 2; ++ch) {
        const float last = one[ch].last, step = one[ch].step;
        switch (kind(rng)) {
          case 0:  // a rounding either side of the limit
            x[ch] = (i % 2 ? last + step : last - step) + (i % 3 - 1) * 1e-7f;
            break;
          case 1:  // within the limit
            x[ch] = last + 0.5f * step * (ch ? -1.0f : 1.0f);
            break;
          case 2:
            x[ch] = i % 50 == 0 ? kOdd[(i / 50) % 8] : last;
            break;
          default:
            x[ch] = u(rng);
        }
      }
      const lanes::v2d got = run.Tick(lanes::v2d{x[0], x[1]});
      for (int ch = 0; ch < 2; ++ch) {
        const float expected = one[ch].Process(x[ch]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(got[ch])),
                  std::bit_cast<std::uint32_t>(expected))
            << "sample " << i << ", channel " << ch << ", input " << x[ch];
      }
    }
    run.StoreHistory(lanes);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(lanes[ch].last),
                std::bit_cast<std::uint32_t>(one[ch].last));
    }
  }
}

}  // namespace
