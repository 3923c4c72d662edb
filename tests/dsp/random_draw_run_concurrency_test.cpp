// Threads reserving runs while others take single draws share out the one sequence: every step
// goes to exactly one caller, and each run is a stretch of consecutive steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/random_draw.h"

namespace {

std::uint32_t SeedOf(double draw) {
  return static_cast<std::uint32_t>(draw * 4294967296.0);
}

TEST(RandomDrawRunConcurrencyTest, RunsAreConsecutiveAndNoStepIsLostOrRepeated) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  // Thread t takes runs of its own length; thread 0 takes single draws instead.
  constexpr std::int32_t kRunLength[kThreads] = {0, 1, 7, 64};
  ResetRandomSeed();
  std::vector<std::vector<std::uint32_t>> seen(kThreads);
  std::vector<int> brokenRuns(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& mine = seen[static_cast<std::size_t>(t)];
      const std::int32_t length = kRunLength[t];
      std::vector<double> run(static_cast<std::size_t>(length));
      for (int r = 0; r < kRounds; ++r) {
        if (length == 0) {
          mine.push_back(SeedOf(RandomDraw()));
          continue;
        }
        RandomDrawRun(run.data(), length);
        for (std::int32_t i = 0; i < length; ++i) {
          const std::uint32_t s = SeedOf(run[static_cast<std::size_t>(i)]);
          if (i > 0 && s != mine.back() * 134775813u + 1u) ++brokenRuns[t];
          mine.push_back(s);
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  std::vector<std::uint32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(brokenRuns[t], 0) << "thread " << t;
    all.insert(all.end(), seen[t].begin(), seen[t].end());
  }
  std::vector<std::uint32_t> expected;
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < all.size(); ++i) expected.push_back(seed = seed * 134775813u + 1u);
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  // The next draw continues the sequence after all of them.
  EXPECT_EQ(RandomDraw(), (seed * 134775813u + 1u) / 4294967296.0);
}

}  // namespace
