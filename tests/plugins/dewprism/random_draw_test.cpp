/*
 * Checks the draw sequence value by value and then its range and mean, resetting the shared seed
 * first so neither test depends on earlier draws.
 */
#include "dsp/random_draw.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr double kTwoTo32 = 4294967296.0;

TEST(RandomDrawTest, SequenceStartsFromSeedZero) {
  ResetRandomSeed();
  // seed := seed·134775813 + 1 (mod 2^32), draw = seed / 2^32.
  const std::uint32_t seeds[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u, 2884733762u};
  // Exact comparison works because dividing a 32-bit integer by a power of two loses nothing in a
  // double.
  for (std::uint32_t s : seeds) EXPECT_EQ(RandomDraw(), s / kTwoTo32) << s;
  ResetRandomSeed();
  EXPECT_EQ(RandomDraw(), 1.0 / kTwoTo32);
}

TEST(RandomDrawTest, DrawsStayBelowOne) {
  ResetRandomSeed();
  double lowest = 1.0, highest = 0.0, sum = 0.0;
  constexpr int kCount = 1 << 20;
  for (int i = 0; i < kCount; ++i) {
    const double r = RandomDraw();
    lowest = r < lowest ? r : lowest;
    highest = r > highest ? r : highest;
    sum += r;
  }
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  EXPECT_GT(highest, 0.999);
  // For uniform draws the mean's standard error is about 0.289 / 1024, or 0.0003, well inside this
  // tolerance.
  EXPECT_NEAR(sum / kCount, 0.5, 0.005);
}

}  // namespace
