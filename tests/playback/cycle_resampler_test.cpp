#include "playback/cycle_resampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/instruction_set.h"

namespace {

// A ring of ringLength samples (sentinel 7 everywhere) whose cycle [start, end) holds
// value(j) at its j-th sample.
template <typename F>
std::vector<float> RingWithCycle(std::int32_t ringLength, std::int32_t start, std::int32_t end,
                                 F value) {
  std::vector<float> ring(std::size_t(ringLength), 7.0f);
  const std::int32_t length = end - start <= 0 ? end - start + ringLength : end - start;
  for (std::int32_t j = 0; j < length; ++j) ring[std::size_t((start + j) % ringLength)] = value(j);
  return ring;
}

float Ramp(std::int32_t j) {
  return float(j);
}

struct CountCase {
  std::int32_t ringLength;
  std::int32_t start;
  std::int32_t end;
  std::int32_t count;
};

class tCycleResamplerCountTest : public testing::TestWithParam<CountCase> {};

// count is the smallest power of two of at least the cycle and 32; a fresh resampler
// allocates two spare floats.
TEST_P(tCycleResamplerCountTest, StretchedLength) {
  const CountCase& c = GetParam();
  const std::vector<float> ring = RingWithCycle(c.ringLength, c.start, c.end, Ramp);
  tCycleResampler resampler;
  resampler.ResampleIn(ring.data(), c.ringLength, c.start, c.end);
  EXPECT_EQ(resampler.count, c.count);
  EXPECT_EQ(resampler.capacity, c.count + 2);
}

INSTANTIATE_TEST_SUITE_P(Examples, tCycleResamplerCountTest,
                         testing::Values(CountCase{32768, 10, 11, 32},       // 1 sample
                                         CountCase{32768, 10, 26, 32},       // 16
                                         CountCase{32768, 10, 42, 32},       // 32
                                         CountCase{32768, 10, 43, 64},       // 33
                                         CountCase{32768, 10, 74, 64},       // 64
                                         CountCase{32768, 10, 75, 128},      // 65
                                         CountCase{32768, 10, 110, 128},     // 100
                                         CountCase{32768, 32700, 50, 128},   // 118, wrapped
                                         CountCase{32768, 32767, 0, 32},     // 1, ends at the wrap
                                         CountCase{4096, 500, 500, 4096}));  // whole ring

TEST(tCycleResamplerTest, CapacityOnlyGrows) {
  const std::vector<float> ring = RingWithCycle(32768, 0, 300, Ramp);
  tCycleResampler resampler;
  EXPECT_EQ(resampler.capacity, 0);
  resampler.ResampleIn(ring.data(), 32768, 0, 100);
  EXPECT_EQ(resampler.capacity, 130);
  const float* work = resampler.work.get();
  resampler.ResampleIn(ring.data(), 32768, 0, 10);
  EXPECT_EQ(resampler.count, 32);
  EXPECT_EQ(resampler.capacity, 130);
  EXPECT_EQ(resampler.work.get(), work);
  resampler.ResampleIn(ring.data(), 32768, 0, 300);
  EXPECT_EQ(resampler.count, 512);
  EXPECT_EQ(resampler.capacity, 514);
}

TEST(tCycleResamplerTest, EnsureCapacityAndRelease) {
  tCycleResampler resampler;
  resampler.EnsureCapacity(0);
  resampler.EnsureCapacity(-5);
  EXPECT_EQ(resampler.capacity, 0);
  EXPECT_EQ(resampler.work, nullptr);
  resampler.EnsureCapacity(40);
  ASSERT_EQ(resampler.capacity, 40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(resampler.work[i], 0.0f);
    EXPECT_EQ(resampler.raw[i], 0.0f);
  }
  resampler.work[3] = 1.0f;
  resampler.EnsureCapacity(40);  // not above the capacity: nothing happens
  EXPECT_EQ(resampler.work[3], 1.0f);
  resampler.EnsureCapacity(80);  // grows; the new arrays are zero
  EXPECT_EQ(resampler.capacity, 80);
  EXPECT_EQ(resampler.work[3], 0.0f);
  resampler.Release();
  EXPECT_EQ(resampler.capacity, 0);
  EXPECT_EQ(resampler.work, nullptr);
  EXPECT_EQ(resampler.raw, nullptr);
}

struct StretchCase {
  const char* name;
  std::int32_t start;
  std::int32_t end;
  std::vector<std::pair<std::int32_t, float>> work;  // (index, value) after ResampleIn
};

class tCycleResamplerStretchTest : public testing::TestWithParam<StretchCase> {};

// A ramp 0, 1, 2, … stretched to count samples: work[i] = L·i/count, exact here, with both
// ends pinned to the cycle's first and last samples.
TEST_P(tCycleResamplerStretchTest, Ramp) {
  const StretchCase& c = GetParam();
  const std::vector<float> ring = RingWithCycle(32768, c.start, c.end, Ramp);
  tCycleResampler resampler;
  resampler.ResampleIn(ring.data(), 32768, c.start, c.end);
  for (const auto& [i, value] : c.work) EXPECT_EQ(resampler.work[i], value) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tCycleResamplerStretchTest,
    testing::Values(
        // L = 100, count 128. The last sample is 99, not the 99.22 the ramp would give.
        StretchCase{"Hundred",
                    1000,
                    1100,
                    {{0, 0.0f}, {1, 0.78125f}, {64, 50.0f}, {126, 98.4375f}, {127, 99.0f}}},
        // L = 118 across the wrap, gathered in order.
        StretchCase{"Wrapped",
                    32700,
                    50,
                    {{0, 0.0f}, {1, 0.921875f}, {64, 59.0f}, {100, 92.1875f}, {127, 117.0f}}},
        // L = 32 = count: an exact copy.
        StretchCase{"PowerOfTwo", 5, 37, {{0, 0.0f}, {1, 1.0f}, {17, 17.0f}, {31, 31.0f}}},
        // L = 10: from p = 9 on the interpolation reaches past the cycle, where the last
        // sample is repeated, so the tail stays flat at 9.
        StretchCase{"ShortCycleTail",
                    200,
                    210,
                    {{16, 5.0f}, {28, 8.75f}, {29, 9.0f}, {30, 9.0f}, {31, 9.0f}}}),
    [](const testing::TestParamInfo<StretchCase>& info) { return info.param.name; });

// The element past a short cycle is not left over from an earlier, longer cycle.
TEST(tCycleResamplerTest, ShortCycleAfterALongOneIgnoresOldContent) {
  tCycleResampler resampler;
  const std::vector<float> loud = RingWithCycle(1024, 0, 100, [](std::int32_t) { return 1000.0f; });
  resampler.ResampleIn(loud.data(), 1024, 0, 100);
  const std::vector<float> ring = RingWithCycle(1024, 0, 10, Ramp);
  resampler.ResampleIn(ring.data(), 1024, 0, 10);
  for (std::int32_t i = 0; i < resampler.count; ++i) {
    EXPECT_LE(resampler.work[i], 9.0f) << "index " << i;
  }
}

TEST(tCycleResamplerTest, CopyToAndCopyFrom) {
  const std::vector<float> ring = RingWithCycle(1024, 0, 40, Ramp);
  tCycleResampler resampler;
  resampler.ResampleIn(ring.data(), 1024, 0, 40);
  ASSERT_EQ(resampler.count, 64);
  std::vector<float> spectrum(66, -1.0f);
  resampler.CopyTo(spectrum.data());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(spectrum[i], resampler.work[i]);
  EXPECT_EQ(spectrum[64], -1.0f);  // exactly count floats
  std::vector<float> source(32, 0.5f);
  resampler.CopyFrom(source.data(), 32);
  EXPECT_EQ(resampler.count, 32);
  EXPECT_EQ(resampler.work[31], 0.5f);
  EXPECT_EQ(resampler.work[32], spectrum[32]);  // beyond n untouched
}

struct RoundTripCase {
  const char* name;
  std::int32_t ringLength;
  std::int32_t start;
  std::int32_t end;
  bool sine;         // one sine period instead of a ramp
  double tolerance;  // interior samples; 0 means bit-exact
};

class tCycleResamplerRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// In, out through a caller's array (as the spectral processing does), and back over the
// cycle: first and last samples exact, the interior re-interpolated twice, every sample
// outside the cycle untouched.
TEST_P(tCycleResamplerRoundTripTest, StretchAndBack) {
  const RoundTripCase& c = GetParam();
  const std::int32_t length =
      c.end - c.start <= 0 ? c.end - c.start + c.ringLength : c.end - c.start;
  const auto value = [&](std::int32_t j) {
    return c.sine ? static_cast<float>(std::sin(2.0 * std::numbers::pi * j / length) + 0.1)
                  : float(j) * 0.25f;
  };
  const std::vector<float> original = RingWithCycle(c.ringLength, c.start, c.end, value);
  std::vector<float> ring = original;
  tCycleResampler resampler;
  resampler.ResampleIn(ring.data(), c.ringLength, c.start, c.end);
  const std::int32_t n = resampler.count;
  std::vector<float> scratch(std::size_t(n + 2));
  resampler.CopyTo(scratch.data());
  resampler.CopyFrom(scratch.data(), n);
  resampler.ResampleOut(ring.data(), c.ringLength, c.start, c.end);

  const auto at = [&](std::int32_t j) { return std::size_t((c.start + j) % c.ringLength); };
  EXPECT_EQ(ring[at(0)], original[at(0)]);
  EXPECT_EQ(ring[at(length - 1)], original[at(length - 1)]);
  for (std::int32_t j = 1; j < length - 1; ++j) {
    if (c.tolerance == 0.0) {
      ASSERT_EQ(ring[at(j)], original[at(j)]) << "sample " << j;
    } else {
      ASSERT_NEAR(ring[at(j)], original[at(j)], c.tolerance) << "sample " << j;
    }
  }
  for (std::int32_t j = length; j < c.ringLength; ++j) {
    ASSERT_EQ(ring[at(j)], 7.0f) << "outside sample " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tCycleResamplerRoundTripTest,
    testing::Values(RoundTripCase{"HundredRamp", 1024, 100, 200, false, 1e-4},
                    RoundTripCase{"HundredSine", 1024, 100, 200, true, 2e-3},
                    RoundTripCase{"WrappedSine", 32768, 32700, 50, true, 2e-3},
                    RoundTripCase{"ShortRamp", 256, 250, 7, false, 1e-5},
                    RoundTripCase{"OddSine", 4096, 10, 451, true, 1e-4},
                    RoundTripCase{"ExactAtPowerOfTwo", 1024, 1000, 40, true, 0.0},
                    RoundTripCase{"ExactAtOneThousandTwentyFour", 4096, 3000, 4024, true, 0.0},
                    RoundTripCase{"SingleSample", 1024, 5, 6, false, 0.0},
                    RoundTripCase{"TwoSamples", 1024, 1023, 1, true, 0.0}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Whatever the caller puts back is what lands in the ring: a constant interpolates to
// itself over the wrapped cycle [32700, 50) and nowhere else.
TEST(tCycleResamplerTest, ResampleOutWritesOnlyTheCycle) {
  std::vector<float> ring = RingWithCycle(32768, 32700, 50, Ramp);
  tCycleResampler resampler;
  resampler.ResampleIn(ring.data(), 32768, 32700, 50);
  std::vector<float> processed(std::size_t(resampler.count), 0.25f);
  resampler.CopyFrom(processed.data(), resampler.count);
  resampler.ResampleOut(ring.data(), 32768, 32700, 50);
  for (std::int32_t p = 32700; p < 32768; ++p) ASSERT_EQ(ring[p], 0.25f) << p;
  for (std::int32_t p = 0; p < 50; ++p) ASSERT_EQ(ring[p], 0.25f) << p;
  EXPECT_EQ(ring[50], 7.0f);
  EXPECT_EQ(ring[32699], 7.0f);
}

// Both interpolations run a vector of samples at a time, as wide as the processor allows, and
// what is left over at narrower widths: every cycle length from 1 to 300, wrapped round the
// ring's end, comes back in and out with the same bits on the AVX2 path as on the portable
// one, which split the samples differently.
TEST(tCycleResamplerTest, EveryLengthGivesTheSameBitsOnBothPaths) {
  instruction_set::AllowAvx2(true);
  if (!instruction_set::UseAvx2()) GTEST_SKIP() << "the AVX2 path is not in use";
  constexpr std::int32_t kRing = 1024, kStart = 1000;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> ring(kRing), processed(kRing + 2);
  for (float& x : ring) x = uniform(rng);
  for (float& x : processed) x = uniform(rng);
  for (std::int32_t length = 1; length <= 300; ++length) {
    const std::int32_t end = (kStart + length) % kRing;
    std::vector<std::uint32_t> bits[2];
    for (int wide = 0; wide < 2; ++wide) {
      instruction_set::AllowAvx2(wide == 1);
      tCycleResampler resampler;
      resampler.ResampleIn(ring.data(), kRing, kStart, end);
      for (std::int32_t i = 0; i < resampler.count; ++i)
        bits[wide].push_back(std::bit_cast<std::uint32_t>(resampler.work[std::size_t(i)]));
      std::vector<float> out = ring;
      resampler.CopyFrom(processed.data(), resampler.count);
      resampler.ResampleOut(out.data(), kRing, kStart, end);
      for (const float x : out) bits[wide].push_back(std::bit_cast<std::uint32_t>(x));
    }
    instruction_set::AllowAvx2(true);
    ASSERT_EQ(bits[0], bits[1]) << "cycle of " << length;
  }
}

}  // namespace
