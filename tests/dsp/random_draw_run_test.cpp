// Runs of draws reserved at once give the same values as single draws, in the same order, and
// leave the sequence where the single draws would.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/random_draw.h"

namespace {

// The next count single draws.
std::vector<double> SingleDraws(std::int32_t count) {
  std::vector<double> draws;
  for (std::int32_t i = 0; i < count; ++i) draws.push_back(RandomDraw());
  return draws;
}

// Counts around the powers of two that the jump-ahead squares through, after different
// numbers of earlier steps.
TEST(RandomDrawRunTest, RunEqualsSingleDrawsAndContinuesTheSequence) {
  const std::int32_t counts[] = {
      1, 2, 3, 4, 5, 7, 8, 255, 256, 257, 511, 512, 1000, 65537, (1 << 20) + 1};
  for (const std::int32_t lead : {0, 1, 12345}) {
    for (const std::int32_t count : counts) {
      ResetRandomSeed();
      (void)SingleDraws(lead);
      const std::vector<double> expected = SingleDraws(count);
      const double after = RandomDraw();

      ResetRandomSeed();
      (void)SingleDraws(lead);
      std::vector<double> run(static_cast<std::size_t>(count) + 1, -1.0);
      RandomDrawRun(run.data(), count);
      EXPECT_EQ(run.back(), -1.0) << "wrote past the run of " << count;
      run.pop_back();
      EXPECT_EQ(run, expected) << "run of " << count << " after " << lead;
      EXPECT_EQ(RandomDraw(), after) << "run of " << count << " after " << lead;
    }
  }
}

TEST(RandomDrawRunTest, EmptyOrNegativeRunTakesNoStep) {
  for (const std::int32_t count : {0, -1, -512}) {
    ResetRandomSeed();
    double untouched = -1.0;
    RandomDrawRun(&untouched, count);
    EXPECT_EQ(untouched, -1.0) << count;
    EXPECT_EQ(RandomDraw(), 1.0 / 4294967296.0) << count;
  }
}

// Runs and single draws mixed, against the sequence written out step by step.
TEST(RandomDrawRunTest, MixedRunsAndSingleDrawsFollowTheSequence) {
  ResetRandomSeed();
  std::uint32_t seed = 0;
  auto next = [&seed] {
    seed = seed * 134775813u + 1u;
    return seed / 4294967296.0;
  };
  std::vector<double> run(700);
  for (const std::int32_t count : {700, 1, 333, 2, 64, 699}) {
    RandomDrawRun(run.data(), count);
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(run[i], next()) << count << " " << i;
    EXPECT_EQ(RandomDraw(), next()) << count;
  }
}

}  // namespace
