// Several threads drawing at once share out the one sequence: every step goes to exactly one
// caller, none is lost or repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/random_draw.h"

namespace {

TEST(RandomDrawConcurrencyTest, ConcurrentCallersTakeDistinctStepsOfTheSequence) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 50000;
  ResetRandomSeed();
  std::vector<std::vector<std::uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      auto& mine = seen[static_cast<std::size_t>(t)];
      mine.reserve(kDraws);
      for (int i = 0; i < kDraws; ++i)
        mine.push_back(static_cast<std::uint32_t>(RandomDraw() * 4294967296.0));
    });
  }
  for (auto& th : threads) th.join();

  std::vector<std::uint32_t> all;
  for (const auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::vector<std::uint32_t> expected;
  std::uint32_t seed = 0;
  for (int i = 0; i < kThreads * kDraws; ++i) expected.push_back(seed = seed * 134775813u + 1u);
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  // The next draw continues the sequence after all of them.
  EXPECT_EQ(RandomDraw(), (seed * 134775813u + 1u) / 4294967296.0);
}

}  // namespace
