#include "dsp/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct StreamCase {
  const char* name;
  std::int32_t n;
  std::vector<float> inputs;
  std::vector<float> outputs;
  bool filledAfter;
};

class tFastMedianStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(tFastMedianStreamTest, Outputs) {
  const StreamCase& c = GetParam();
  tFastMedian median(c.n);
  EXPECT_EQ(median.middle, c.n / 2);
  EXPECT_FALSE(median.filled);
  ASSERT_EQ(c.inputs.size(), c.outputs.size());
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    EXPECT_EQ(median.Tick(c.inputs[i]), c.outputs[i]) << "call " << i + 1;
  }
  EXPECT_EQ(median.filled, c.filledAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tFastMedianStreamTest,
    testing::Values(
        // Every value departs from position 0 = n - 1: filled at once, output = input.
        StreamCase{"WindowOfOne", 1, {3, -1, 7, 7, -2}, {3, -1, 7, 7, -2}, true},
        // The zeros leave from the bottom; the departing value is never on top.
        StreamCase{"RisingNeverFills",
                   5,
                   {100, 200, 300, 400, 500, 600},
                   {100, 200, 300, 400, 500, 600},
                   false},
        // The fifth call removes the last zero from the top and fills after its result.
        StreamCase{"FallingFillsOnTheFifthCall",
                   5,
                   {-1, -2, -3, -4, -5, -6},
                   {-1, -2, -3, -4, -5, -4},
                   true},
        // An even window gives the upper middle value: {1, 2, 3, 4} gives 3.
        StreamCase{"EvenWindowTakesTheUpperMiddle",
                   4,
                   {-1, -2, -3, -4, -5, 1, 2, 3, 4},
                   {-1, -2, -3, -4, -3, -3, 1, 2, 3},
                   true}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(tFastMedianTest, NewWindowHoldsZerosWithConsecutiveStamps) {
  tFastMedian median(5);
  EXPECT_EQ(median.windowSize, 5);
  EXPECT_EQ(median.stampModulus, 128);
  EXPECT_EQ(median.stampMask, 127);
  EXPECT_EQ(median.stamp, 5);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(median.values[j], 0.0f);
    EXPECT_EQ(median.stamps[j], j);
  }
}

TEST(tFastMedianTest, EqualValueGoesAfterTheOnesHeld) {
  tFastMedian median(3);
  median.Tick(2.0f);  // window 0, 0, 2
  median.Tick(2.0f);  // window 0, 2, 2: the new 2 after the old one
  EXPECT_EQ(median.values[0], 0.0f);
  EXPECT_EQ(median.values[1], 2.0f);
  EXPECT_EQ(median.values[2], 2.0f);
  EXPECT_EQ(median.stamps[0], 2);
  EXPECT_EQ(median.stamps[1], 3);
  EXPECT_EQ(median.stamps[2], 4);
}

TEST(tFastMedianTest, ResetRefillsZerosAndKeepsFilled) {
  tFastMedian median(3);
  for (float x : {-1.0f, -2.0f, -3.0f}) median.Tick(x);
  ASSERT_TRUE(median.filled);
  EXPECT_EQ(median.Tick(-4.0f), -3.0f);  // median of -2, -3, -4

  tFilterBase& base = median;
  base.Reset();
  EXPECT_TRUE(median.filled);
  EXPECT_EQ(median.stamp, 3);
  // The zeros still take part: {0, 0, 5}, then {0, 5, 6}, then {5, 6, 7}.
  EXPECT_EQ(base.Process(5.0f), 0.0f);
  EXPECT_EQ(base.Process(6.0f), 5.0f);
  EXPECT_EQ(base.Process(7.0f), 6.0f);
}

TEST(tFastMedianTest, WindowBelowOneRaisesOnTick) {
  for (std::int32_t n : {0, -3}) {
    SCOPED_TRACE(n);
    tFastMedian median(n);
    try {
      median.Tick(1.0f);
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "");
    }
  }
}

TEST(tFastMedianTest, WindowAbove127IsRefused) {
  EXPECT_THROW(tFastMedian(128), std::length_error);
  EXPECT_NO_THROW(tFastMedian(127));
}

// A plain model of the same contract: the window in arrival order, sorted by value with ties
// by age; the output is the middle of the sorted window once filled, which happens after the
// first call whose departing value was the largest (latest among equals) of its window.
class MedianModel {
 public:
  explicit MedianModel(int n) : n(n) { Reset(); }
  void Reset() {
    window.clear();
    next = 0;
    for (int j = 0; j < n; ++j) window.push_back({0.0f, next++});
  }
  float Tick(float x) {
    const Entry departing = window.front();
    const std::vector<Entry> before = Sorted();
    const bool departsFromTop = before.back().arrival == departing.arrival;
    window.pop_front();
    window.push_back({x, next++});
    const float result = filled ? Sorted()[n / 2].value : x;
    if (departsFromTop) filled = true;
    return result;
  }
  struct Entry {
    float value;
    long arrival;
  };
  std::vector<Entry> Sorted() const {
    std::vector<Entry> s(window.begin(), window.end());
    std::stable_sort(s.begin(), s.end(),
                     [](const Entry& a, const Entry& b) { return a.value < b.value; });
    return s;
  }
  bool filled = false;

 private:
  int n;
  long next = 0;
  std::deque<Entry> window;
};

// Long random streams with many ties, through several stamp wrap-arounds and a reset: the
// outputs, the filled flag and the whole sorted window with its stamps match the model.
TEST(tFastMedianTest, MatchesAPlainModel) {
  for (int n : {1, 2, 4, 5, 7, 64, 127}) {
    SCOPED_TRACE(n);
    tFastMedian median(n);
    MedianModel model(n);
    std::uint32_t seed = 12345u + std::uint32_t(n);
    for (int i = 0; i < 2000; ++i) {
      if (i == 1000) {
        median.Reset();
        model.Reset();
      }
      seed = seed * 1664525u + 1013904223u;
      // Mostly small integers (ties), some falling and rising runs, some fractions.
      float x;
      switch ((seed >> 28) & 3u) {
        case 0:
          x = float(int((seed >> 8) % 7u) - 3);
          break;
        case 1:
          x = float(-i);
          break;
        case 2:
          x = float(i);
          break;
        default:
          x = float((seed >> 8) % 10000u) / 997.0f - 5.0f;
          break;
      }
      ASSERT_EQ(median.Tick(x), model.Tick(x)) << "call " << i;
      ASSERT_EQ(median.filled, model.filled) << "call " << i;
      const std::vector<MedianModel::Entry> sorted = model.Sorted();
      for (int j = 0; j < n; ++j) {
        ASSERT_EQ(median.values[j], sorted[j].value) << "call " << i << " position " << j;
        ASSERT_EQ(median.stamps[j], int(sorted[j].arrival & 127)) << "call " << i << " " << j;
      }
    }
  }
}

}  // namespace
