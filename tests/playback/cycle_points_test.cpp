#include "playback/cycle_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct AddCase {
  const char* name;
  std::vector<std::int32_t> added;
  bool hasPoints;
  bool ready;
  std::int32_t last;
  std::int32_t secondLast;
};

class tCircBuffCyclePointsAddTest : public testing::TestWithParam<AddCase> {};

TEST_P(tCircBuffCyclePointsAddTest, NewestPoints) {
  const AddCase& c = GetParam();
  tCircBuffCyclePoints points;
  for (std::int32_t p : c.added) points.Add(p);
  EXPECT_EQ(points.HasPoints(), c.hasPoints);
  EXPECT_EQ(points.ready, c.ready);
  EXPECT_EQ(points.Last(), c.last);
  EXPECT_EQ(points.SecondLast(), c.secondLast);
  EXPECT_EQ(points.writeIndex, std::int32_t(c.added.size() % 4));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tCircBuffCyclePointsAddTest,
    testing::Values(AddCase{"Empty", {}, false, false, 0, 0},
                    // One point: HasPoints, not ready; the slot before it still reads 0.
                    AddCase{"OnePoint", {700}, true, false, 700, 0},
                    AddCase{"TwoPointsAreReady", {700, 1141}, true, true, 1141, 700},
                    AddCase{"Four", {1, 2, 3, 4}, true, true, 4, 3},
                    // The fifth point overwrites the first.
                    AddCase{"FiveDropTheFirst", {1, 2, 3, 4, 5}, true, true, 5, 4},
                    AddCase{"SixAcrossTheWrap", {1, 2, 3, 4, 5, 6}, true, true, 6, 5}),
    [](const testing::TestParamInfo<AddCase>& info) { return info.param.name; });

TEST(tCircBuffCyclePointsTest, FifthPointReplacesTheFirstSlot) {
  tCircBuffCyclePoints points;
  for (std::int32_t p : {10, 20, 30, 40, 50}) points.Add(p);
  EXPECT_EQ(points.points[0], 50);
  EXPECT_EQ(points.points[1], 20);
}

TEST(tCircBuffCyclePointsTest, ResetForgetsEverything) {
  tCircBuffCyclePoints points;
  for (std::int32_t p : {10, 20, 30}) points.Add(p);
  points.Reset();
  EXPECT_FALSE(points.HasPoints());
  EXPECT_FALSE(points.ready);
  EXPECT_EQ(points.writeIndex, 0);
  for (std::int32_t p : points.points) EXPECT_EQ(p, 0);
  points.Add(5);
  EXPECT_TRUE(points.HasPoints());
  EXPECT_FALSE(points.ready);
}

struct DistanceCase {
  std::int32_t last;
  std::int32_t position;
  std::int32_t ringLength;
  std::int32_t distance;
};

class tCircBuffCyclePointsDistanceTest : public testing::TestWithParam<DistanceCase> {};

// Owners refuse a point that lies within a few samples of the last one (2 samples in the
// octaver, a millisecond in the formant shifter) by this distance, so it must count forward
// across the wrap of the ring.
TEST_P(tCircBuffCyclePointsDistanceTest, CountsForwardAcrossTheWrap) {
  const DistanceCase& c = GetParam();
  tCircBuffCyclePoints points;
  points.Add(c.last);
  EXPECT_EQ(points.DistanceFromLast(c.position, c.ringLength), c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tCircBuffCyclePointsDistanceTest,
    testing::Values(DistanceCase{32760, 10, 32768, 18}, DistanceCase{100, 100, 32768, 0},
                    DistanceCase{100, 101, 32768, 1}, DistanceCase{100, 102, 32768, 2},
                    DistanceCase{100, 103, 32768, 3}, DistanceCase{32767, 0, 32768, 1},
                    DistanceCase{32767, 1, 32768, 2}, DistanceCase{131071, 1, 131072, 2},
                    // Behind the last point means nearly a whole ring on.
                    DistanceCase{5, 4, 32768, 32767}, DistanceCase{1000, 2176, 32768, 1176}));

}  // namespace
