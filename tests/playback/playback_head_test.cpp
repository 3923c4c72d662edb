/*
 * Checks a ring-buffer playback head by planting values in its fields and reading them back. Setup
 * attaches the ring and the fade limit, StartCycle takes the last two cycle points and sets up a
 * crossfade, and JumpTo moves the read position and restarts the fade. FadedRead blends the sample
 * it is handed with the ring material after previousEnd. It advances nothing itself, so the owner
 * has to step readPos and fadePos after each read.
 */
#include "playback/playback_head.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(tPlaybackHeadTest, NewHeadHasNoRingAndReadsTheSampleItself) {
  tPlaybackHead head(true);
  EXPECT_TRUE(head.fadeEnabled);
  EXPECT_EQ(head.ring, nullptr);
  EXPECT_EQ(head.ringLength, 0);
  EXPECT_EQ(head.maxFade, 0);
  EXPECT_TRUE(head.label.empty());
  EXPECT_FALSE(head.active);
  EXPECT_EQ(head.fadeLength, 0);
  // A fadeLength of 0 must return the sample before the ring is touched, because ring is still
  // null here.
  EXPECT_EQ(head.FadedRead(0.25f), 0.25f);
}

TEST(tPlaybackHeadTest, SetupStoresAndResets) {
  std::vector<float> ring(1024);
  tCircBuffCyclePoints points;
  points.Add(100);
  points.Add(300);
  tPlaybackHead head(true);
  // Fills the cycle fields before Setup so that their zeros afterwards prove a reset. stepCount
  // has to be set after this call, since StartCycle zeroes it.
  head.StartCycle(points, "Initial primer");
  head.stepCount = 3;
  head.muted = true;
  head.Setup(1024, 20, ring.data(), false, "Halfspeed playback head");
  EXPECT_EQ(head.ringLength, 1024);
  EXPECT_EQ(head.maxFade, 20);
  EXPECT_EQ(head.ring, ring.data());
  EXPECT_FALSE(head.fadeEnabled);
  EXPECT_EQ(head.label, "Halfspeed playback head");
  for (std::int32_t v : {head.cycleStart, head.cycleEnd, head.cycleLength, head.readPos,
                         head.stepCount, head.previousEnd, head.fadePos, head.fadeLength}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_FALSE(head.active);
  EXPECT_FALSE(head.muted);
}

struct StartCase {
  const char* name;
  bool fadeEnabled;
  // Planted in cycleEnd before the call. StartCycle compares it with secondLast to tell a seamless
  // continuation from a jump.
  std::int32_t previousCycleEnd;
  std::int32_t secondLast;
  std::int32_t last;
  std::int32_t cycleLength;
  std::int32_t fadePos;
  std::int32_t fadeLength;
};

class tPlaybackHeadStartTest : public testing::TestWithParam<StartCase> {};

// Ring of 32768, maxFade 55 (1.25 ms at 44100 Hz).
TEST_P(tPlaybackHeadStartTest, StartCycle) {
  const StartCase& c = GetParam();
  std::vector<float> ring(32768);
  tPlaybackHead head(c.fadeEnabled);
  head.Setup(32768, 55, ring.data(), c.fadeEnabled, "head");
  // StartCycle must save this value as previousEnd before it overwrites cycleEnd, or the fade
  // would lose its source position.
  head.cycleEnd = c.previousCycleEnd;
  head.stepCount = 7;
  tCircBuffCyclePoints points;
  points.Add(c.secondLast);
  points.Add(c.last);
  head.StartCycle(points, "Reached end");
  EXPECT_EQ(head.previousEnd, c.previousCycleEnd);
  EXPECT_EQ(head.cycleStart, c.secondLast);
  EXPECT_EQ(head.cycleEnd, c.last);
  EXPECT_EQ(head.cycleLength, c.cycleLength);
  EXPECT_EQ(head.readPos, c.secondLast);
  EXPECT_TRUE(head.active);
  EXPECT_EQ(head.stepCount, 0);
  EXPECT_EQ(head.fadePos, c.fadePos);
  EXPECT_EQ(head.fadeLength, c.fadeLength);
}

// Lengths are taken around the ring: 50 - 32700 + 32768 = 118. fadeLength is the smaller of
// maxFade and the cycle length, so 30 for the cycle from 1000 to 1030. In AdjacentShortCycle
// fadePos 55 is already past that 30, which counts as a finished fade. With fades disabled both
// values are 0, and a fadeLength of 0 means no fade whatever fadePos is.
INSTANTIATE_TEST_SUITE_P(
    Examples, tPlaybackHeadStartTest,
    testing::Values(StartCase{"WrappedCycle", true, 0, 32700, 50, 118, 0, 55},
                    // Continuing where the old cycle ended: fadePos starts at maxFade, so no fade.
                    StartCase{"AdjacentNoFade", true, 1000, 1000, 1441, 441, 55, 55},
                    StartCase{"AdjacentShortCycle", true, 1000, 1000, 1030, 30, 55, 30},
                    // Any other cycle starts a full crossfade, no longer than the cycle.
                    StartCase{"JumpFullFade", true, 900, 1000, 1441, 441, 0, 55},
                    StartCase{"JumpShortCycle", true, 900, 1000, 1030, 30, 0, 30},
                    StartCase{"DisabledAdjacent", false, 1000, 1000, 1441, 441, 0, 0},
                    StartCase{"DisabledJump", false, 900, 1000, 1441, 441, 0, 0},
                    // Equal points make a cycle of the whole ring.
                    StartCase{"WholeRing", true, 0, 500, 500, 32768, 0, 55}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(tPlaybackHeadTest, JumpToReplaysTheCycleWithAFreshFade) {
  std::vector<float> ring(32768);
  tPlaybackHead head(true);
  head.Setup(32768, 55, ring.data(), true, "Doublespeed playback head");
  tCircBuffCyclePoints points;
  points.Add(1000);
  points.Add(1030);
  head.StartCycle(points, "Initial primer");
  // These values tell a jump from a new cycle: stepCount must survive JumpTo, while the half-run
  // fade at 17 must restart from 0.
  head.stepCount = 1;
  head.fadePos = 17;
  head.readPos = 1030;
  head.JumpTo(1000, true);
  EXPECT_EQ(head.cycleStart, 1000);
  EXPECT_EQ(head.cycleEnd, 1030);
  EXPECT_EQ(head.cycleLength, 30);
  EXPECT_EQ(head.stepCount, 1);
  // The fade now starts from the material after 1030, which is both the cycle's end and the read
  // position at the time of the jump.
  EXPECT_EQ(head.previousEnd, 1030);
  EXPECT_EQ(head.fadePos, 0);
  EXPECT_EQ(head.fadeLength, 30);
  EXPECT_EQ(head.readPos, 1000);
  EXPECT_TRUE(head.active);
  EXPECT_TRUE(head.muted);
  // The read position is the argument itself, not cycleStart, and the second argument replaces the
  // muted state in both directions.
  head.JumpTo(1001, false);
  EXPECT_FALSE(head.muted);
  EXPECT_EQ(head.readPos, 1001);
}

TEST(tPlaybackHeadTest, JumpToWithoutFadesHasNoFade) {
  std::vector<float> ring(1024);
  tPlaybackHead head(false);
  head.Setup(1024, 55, ring.data(), false, "Unisonspeed playback head");
  tCircBuffCyclePoints points;
  points.Add(10);
  points.Add(200);
  head.StartCycle(points, "Initial primer");
  head.JumpTo(10, false);
  EXPECT_EQ(head.fadeLength, 0);
  EXPECT_EQ(head.FadedRead(0.5f), 0.5f);
}

// With w = fadePos / fadeLength, the expected value is w·s + (1 - w)·ring[previousEnd + fadePos],
// the index wrapping at the ring's end. Once fadePos reaches fadeLength the result is s alone.
struct FadeCase {
  const char* name;
  std::int32_t previousEnd;
  std::int32_t fadePos;
  std::int32_t fadeLength;
  float s;
  float expected;
};

class tPlaybackHeadFadeTest : public testing::TestWithParam<FadeCase> {};

// A ring of 16 whose material after the old cycle's end is -1, -2, -3, -4 from position 14
// on, wrapping to 0 and 1; from position 2 on it is silent.
TEST_P(tPlaybackHeadFadeTest, FadedRead) {
  const FadeCase& c = GetParam();
  std::array<float, 16> ring{};
  ring[14] = -1.0f;
  ring[15] = -2.0f;
  ring[0] = -3.0f;
  ring[1] = -4.0f;
  tPlaybackHead head(true);
  head.Setup(16, 4, ring.data(), true, "head");
  // Setup zeroes these three fields, so they can only be planted after it.
  head.previousEnd = c.previousEnd;
  head.fadePos = c.fadePos;
  head.fadeLength = c.fadeLength;
  // Exact comparison works because the quarter weights and small whole samples have exact float
  // results. The denormal guard is too small to alter them and shows only when the blend is 0.
  EXPECT_EQ(head.FadedRead(c.s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, tPlaybackHeadFadeTest,
    testing::Values(FadeCase{"Start", 14, 0, 4, 1.0f, -1.0f},
                    FadeCase{"Quarter", 14, 1, 4, 1.0f, -1.25f},          // 0.25 + 0.75·(-2)
                    FadeCase{"HalfWrapsTheRing", 14, 2, 4, 1.0f, -1.0f},  // 0.5 + 0.5·(-3)
                    FadeCase{"ThreeQuarters", 14, 3, 4, 1.0f, -0.25f},    // 0.75 + 0.25·(-4)
                    FadeCase{"Done", 14, 4, 4, 1.0f, 1.0f},
                    FadeCase{"PastTheEnd", 14, 55, 4, 0.3f, 0.3f},
                    FadeCase{"NoFade", 14, 0, 0, 0.3f, 0.3f},
                    // Silence on both sides: only the denormal guard remains.
                    FadeCase{"SilenceGetsTheGuard", 5, 1, 4, 0.0f,
                             static_cast<float>(DenormalGuard)}),
    [](const testing::TestParamInfo<FadeCase>& info) { return info.param.name; });

// An owner that steps by one sample per read. A ramp ring makes each output name its
// sources: over a fade of 4, the jump from the cycle ending at 200 to the one starting at 500
// blends 200, 201, … into 500, 501, …; the adjacent next cycle continues without a fade.
TEST(tPlaybackHeadTest, CrossfadeFromTheMaterialAfterTheOldEnd) {
  std::vector<float> ring(1024);
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = float(i);
  tPlaybackHead head(true);
  head.Setup(1024, 4, ring.data(), true, "Halfspeed playback head");
  tCircBuffCyclePoints points;
  points.Add(100);
  points.Add(200);
  head.StartCycle(points, "Initial primer");
  head.fadePos = head.fadeLength;  // skip the primer's fade out of position 0
  // StartCycle looks at the newest two points only, so the cycle is now 500 to 600. Its start
  // differs from the old end, 200, which makes this a jump with a full fade.
  points.Add(500);
  points.Add(600);
  head.StartCycle(points, "Reached end");
  // The read comes before both increments, so the first output has weight 0 for the new cycle.
  // Masking with ringLength - 1 wraps correctly only because the length is a power of two.
  const auto step = [&head] {
    const float y = head.FadedRead(head.ring[head.readPos]);
    head.readPos = (head.readPos + 1) & (head.ringLength - 1);
    head.fadePos += 1;
    return y;
  };
  // The second value is 0.25·501 + 0.75·201 = 276. From the fifth read on, fadePos is at least 4
  // and the new cycle stands alone.
  for (float expected : {200.0f, 276.0f, 352.0f, 428.0f, 504.0f, 505.0f}) {
    EXPECT_EQ(step(), expected);
  }
  while (head.readPos != head.cycleEnd) step();
  // The newest points are now 600 and 700. The start equals the old end, so fadePos begins at
  // maxFade, 4, and the output runs on from 600.
  points.Add(700);
  head.StartCycle(points, "Reached end");
  EXPECT_EQ(head.fadePos, 4);
  EXPECT_EQ(step(), 600.0f);
  EXPECT_EQ(step(), 601.0f);
}

}  // namespace
