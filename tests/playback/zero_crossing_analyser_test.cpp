#include "playback/zero_crossing_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace {

struct ListCase {
  const char* name;
  std::vector<std::pair<std::int32_t, float>> entries;  // (position, weight), oldest first
  std::int32_t best;
};

class tZCrossingListCaseTest : public testing::TestWithParam<ListCase> {};

TEST_P(tZCrossingListCaseTest, Best) {
  const ListCase& c = GetParam();
  tZCrossingList list;
  for (const auto& [position, weight] : c.entries) list.Add(position, weight);
  EXPECT_EQ(list.Best(), c.best);
}

// Entries 1 … 17 with weight 1 at position 100 + i, except where a case overrides.
std::vector<std::pair<std::int32_t, float>> Seventeen(std::vector<std::pair<int, float>> set) {
  std::vector<std::pair<std::int32_t, float>> entries;
  for (int i = 1; i <= 17; ++i) entries.emplace_back(100 + i, 1.0f);
  for (const auto& [i, w] : set) entries[std::size_t(i - 1)].second = w;
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tZCrossingListCaseTest,
    testing::Values(
        ListCase{"Empty", {}, -1}, ListCase{"Single", {{42, -0.5f}}, 42},
        // Chosen by magnitude, so the deepest negative lobe wins over a smaller positive.
        ListCase{"LargestMagnitude", {{10, 2.0f}, {20, -7.0f}, {30, 5.0f}}, 20},
        // Equal magnitudes go to the lower slot.
        ListCase{"TieNegativeFirst", {{10, -3.0f}, {20, 3.0f}}, 10},
        ListCase{"TiePositiveFirst", {{10, 3.0f}, {20, -3.0f}}, 10},
        // The 17th entry lands in slot 0 over the 1st: the 1st entry's weight is gone.
        ListCase{"SeventeenthOverwritesFirst", Seventeen({{1, 9.0f}}), 117},
        // After wrapping, the lower slot wins even though it holds the newer entry.
        ListCase{"TieAfterWrapGoesToLowerSlot", Seventeen({{2, -2.0f}, {17, 2.0f}}), 117},
        ListCase{"LargerOlderEntryInHigherSlot", Seventeen({{2, 2.0f}, {17, 1.5f}}), 102},
        // A weight of 0 still beats the starting -1.
        ListCase{"ZeroWeight", {{55, 0.0f}}, 55}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(tZCrossingListTest, ClearEmptiesEverySlot) {
  tZCrossingList list;
  for (int i = 0; i < 20; ++i) list.Add(i, float(i));
  EXPECT_EQ(list.last, 3);
  list.Clear();
  EXPECT_EQ(list.last, -1);
  for (int i = 0; i < ZCrossingSlots; ++i) {
    EXPECT_EQ(list.positions[i], -1);
    EXPECT_EQ(list.weights[i], 0.0f);
  }
  EXPECT_EQ(list.Best(), -1);
}

// 1 kHz low-pass as the analyser designs it, for following its output from outside.
tFilter ReferenceLowPass(std::int32_t rate) {
  tFilter f;
  f.Design(rate, ftLowPass, 1000.0f, 0.25f, 0.0f);
  return f;
}

// Sine of a 400-sample period, shifted by half a sample so that no sample is zero; the raw
// upward crossings are at 0, 400, 800, … The negative half of cycle k is scaled by
// lobes[k] (1 beyond the list).
float Wave(std::int32_t n, const std::vector<float>& lobes) {
  const double v = std::sin(2.0 * std::numbers::pi * (n + 0.5) / 400.0);
  const std::size_t cycle = std::size_t(n / 400);
  if (v < 0.0 && cycle < lobes.size()) return static_cast<float>(v * lobes[cycle]);
  return static_cast<float>(v);
}

// Each candidate is the latest raw upward crossing, added when the low-passed signal rises
// through zero some samples later; its weight is the low-passed sum from the falling crossing
// (that sample included) to the sample before the rise. The wave starts positive, so the very
// first sample is both a raw and a filtered rise from the cleared 0: a candidate of weight 0.
TEST(tZeroCrossingAnalyserTest, CandidatesAreRawUpCrossingsWeightedByTheNegativeLobe) {
  tZeroCrossingAnalyser analyser;
  analyser.SetSampleRate(44100);
  tFilter reference = ReferenceLowPass(44100);
  float previousF = 0.0f;
  float lobe = 0.0f;
  std::vector<std::int32_t> addedAt;
  for (std::int32_t n = 0; n < 4000; ++n) {
    const float x = Wave(n, {});
    const std::int32_t lastBefore = analyser.candidates.last;
    analyser.Process(n, x);
    const float f = reference.Tick(x);
    const bool falling = f < 0.0f && previousF >= 0.0f;
    const bool rising = f > 0.0f && previousF <= 0.0f;
    ASSERT_EQ(analyser.candidates.last != lastBefore, rising) << "sample " << n;
    if (rising) {
      addedAt.push_back(n);
      const std::int32_t slot = analyser.candidates.last;
      EXPECT_EQ(analyser.candidates.positions[slot], n / 400 * 400) << "sample " << n;
      EXPECT_EQ(analyser.candidates.weights[slot], lobe) << "sample " << n;
    }
    lobe = falling ? f : static_cast<float>(double(lobe) + f);
    previousF = f;
  }
  ASSERT_EQ(addedAt.size(), 10u);
  EXPECT_EQ(addedAt[0], 0);
  EXPECT_EQ(analyser.candidates.weights[0], 0.0f);
  for (std::size_t k = 1; k < addedAt.size(); ++k) {
    // The 1 kHz low-pass lags the raw crossing by 27 samples at 44100 Hz.
    EXPECT_EQ(addedAt[k], std::int32_t(400 * k + 27));
    EXPECT_NEAR(analyser.candidates.weights[k], -117.72, 0.01);
  }
}

// Best answers the crossing that ends the deepest negative lobe.
TEST(tZeroCrossingAnalyserTest, BestFollowsTheDeepestLobe) {
  tZeroCrossingAnalyser analyser;
  analyser.SetSampleRate(44100);
  const std::vector<float> lobes = {0.3f, 0.5f, 1.0f, 0.4f, 0.6f};
  for (std::int32_t n = 0; n < 5 * 400 + 30; ++n) analyser.Process(n, Wave(n, lobes));
  EXPECT_EQ(analyser.BestCandidate(), 1200);  // the crossing after cycle 2's lobe
  analyser.ClearCandidates(false);
  EXPECT_EQ(analyser.BestCandidate(), -1);
  EXPECT_EQ(analyser.lastRawUp, 2000);  // partial clear keeps the crossings seen
}

// Right after a full clear the previous low-passed value counts as 0, so a still-positive
// filter output looks like a rise; with no raw upward crossing since the clear it adds no
// candidate, and the sample counts into the running area.
TEST(tZeroCrossingAnalyserTest, RiseWithoutRawUpCrossingRecordsNothing) {
  tZeroCrossingAnalyser analyser;
  analyser.SetSampleRate(44100);
  for (std::int32_t n = 0; n < 300; ++n) analyser.Process(n, n < 100 ? -1.0f : 1.0f);
  ASSERT_EQ(analyser.BestCandidate(), 100);
  analyser.ClearCandidates(true);
  EXPECT_EQ(analyser.area, 0.0f);
  EXPECT_EQ(analyser.lastRawUp, -1);
  EXPECT_EQ(analyser.lastRawDown, -1);
  tFilter reference = analyser.lowPass;
  analyser.Process(300, -1.0f);  // raw falls; the filter output is still near +1
  const float f = reference.Tick(-1.0f);
  ASSERT_GT(f, 0.5f);
  EXPECT_EQ(analyser.candidates.last, -1);
  EXPECT_EQ(analyser.BestCandidate(), -1);
  EXPECT_EQ(analyser.area, f);
  EXPECT_EQ(analyser.lastRawDown, 300);
}

TEST(tZeroCrossingAnalyserTest, ResetClearsStateCandidatesAndFilter) {
  tZeroCrossingAnalyser analyser;
  analyser.SetSampleRate(44100);
  for (std::int32_t n = 0; n < 1000; ++n) analyser.Process(n, Wave(n, {}));
  ASSERT_NE(analyser.BestCandidate(), -1);
  analyser.Reset();
  EXPECT_EQ(analyser.BestCandidate(), -1);
  EXPECT_EQ(analyser.area, 0.0f);
  EXPECT_EQ(analyser.previousFiltered, 0.0f);
  EXPECT_EQ(analyser.previousInput, 0.0f);
  EXPECT_EQ(analyser.lastRawUp, -1);
  EXPECT_EQ(analyser.lastRawDown, -1);
  EXPECT_EQ(analyser.lowPass.x1, 0.0f);
  EXPECT_EQ(analyser.lowPass.y1, 0.0f);
  EXPECT_EQ(analyser.lowPass.frequency, 1000.0f);  // the design stays
}

TEST(tZeroCrossingAnalyserTest, UndesignedFilterFindsNothing) {
  tZeroCrossingAnalyser analyser;
  for (std::int32_t n = 0; n < 2000; ++n) analyser.Process(n, Wave(n, {}));
  EXPECT_EQ(analyser.BestCandidate(), -1);
  EXPECT_EQ(analyser.lastRawUp, 1600);  // raw crossings are still seen
}

}  // namespace
