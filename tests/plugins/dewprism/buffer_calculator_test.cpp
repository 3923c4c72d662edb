#include "plugins/dewprism/buffer_calculator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct PlanCase {
  std::int32_t blockLength, frameSize, overlap;
  std::vector<std::int32_t> frameStart, frameNew, tailStart, tailLength;
};

void ExpectPlan(const tBufferCalculator& calc, const PlanCase& c) {
  ASSERT_EQ(calc.count(), static_cast<std::int32_t>(c.frameStart.size()));
  for (std::int32_t k = 1; k <= calc.count(); ++k) {
    SCOPED_TRACE(k);
    const auto e = static_cast<std::size_t>(k - 1);
    EXPECT_EQ(calc.FrameStart(k), c.frameStart[e]);
    EXPECT_EQ(calc.FrameNew(k), c.frameNew[e]);
    EXPECT_EQ(calc.TailStart(k), c.tailStart[e]);
    EXPECT_EQ(calc.TailLength(k), c.tailLength[e]);
  }
}

const std::vector<PlanCase> kPlans = {
    // The plan a new calculator holds.
    {200, 128, 32, {0, 96, 192}, {96, 96, 8}, {64, 72, 168}, {32, 120, 32}},
    // The default frame set-up: N = 4096, O = 1536, and the accumulator's length.
    {4915, 4096, 1536, {0, 2560}, {2560, 2355}, {819, 3379}, {1741, 1536}},
    // One sample more than two hops: a last frame of one new sample.
    {5121, 4096, 1536, {0, 2560, 5120}, {2560, 2560, 1}, {1024, 1025, 3585}, {1536, 4095, 1536}},
    // A block shorter than a frame: the first tail would start at -28 and is cut to the block.
    {100, 128, 48, {0, 80}, {80, 20}, {0, 52}, {80, 48}},
};

TEST(tBufferCalculatorTest, NewCalculatorHoldsThePlanFor200SamplesOfFrames128Overlap32) {
  tBufferCalculator calc;
  EXPECT_EQ(calc.BlockLength(), 200);
  EXPECT_EQ(calc.FrameSize(), 128);
  EXPECT_EQ(calc.Overlap(), 32);
  EXPECT_EQ(calc.Capacity(), 20);
  ExpectPlan(calc, kPlans[0]);
}

TEST(tBufferCalculatorTest, ExamplePlans) {
  // Each plan is computed after another one, so nothing of the previous plan may linger.
  tBufferCalculator calc;
  for (int pass = 0; pass < 2; ++pass) {
    for (const PlanCase& c : kPlans) {
      SCOPED_TRACE(testing::Message()
                   << "L=" << c.blockLength << " N=" << c.frameSize << " O=" << c.overlap);
      calc.Calculate(c.blockLength, c.frameSize, c.overlap);
      ExpectPlan(calc, c);
    }
  }
}

// Every block sample is a new sample of exactly one frame; every frame covers N samples
// ending at its last new sample (cut at the block's start); each tail is the input just before
// the next frame's new samples, and the last tail is the block's last O samples.
TEST(tBufferCalculatorTest, PlansPartitionTheBlockAndHandOnTheSamplesBeforeEachFrame) {
  tBufferCalculator calc;
  for (std::int32_t n : {128, 256, 4096}) {
    const std::int32_t o = n * 3 / 8;
    for (std::int32_t l :
         {1, 2, o - 1, o, n - o - 1, n - o, n - o + 1, n - 1, n, n + 1, 2 * n, 5 * n + 7, 8192}) {
      SCOPED_TRACE(testing::Message() << "N=" << n << " L=" << l);
      calc.Calculate(l, n, o);
      std::int32_t pos = 0;
      for (std::int32_t k = 1; k <= calc.count(); ++k) {
        EXPECT_EQ(calc.FrameStart(k), pos);
        EXPECT_GT(calc.FrameNew(k), 0);
        if (k < calc.count()) {
          EXPECT_EQ(calc.FrameNew(k), n - o);
        }
        pos += calc.FrameNew(k);
        const std::int32_t next = k < calc.count() ? calc.FrameStart(k + 1) : l;
        const std::int32_t wanted = k < calc.count() ? n - calc.FrameNew(k + 1) : o;
        EXPECT_EQ(calc.TailStart(k) + calc.TailLength(k), next);
        EXPECT_EQ(calc.TailLength(k), wanted < next ? wanted : next);
        EXPECT_GE(calc.TailStart(k), 0);
      }
      EXPECT_EQ(pos, l);
    }
  }
}

TEST(tBufferCalculatorTest, TablesGrowInStepsOf20ForLongBlocksAndReadersCheckTheirRange) {
  tBufferCalculator calc;
  EXPECT_NO_THROW(calc.FrameStart(19));
  EXPECT_THROW(calc.FrameStart(20), std::out_of_range);

  calc.Calculate(100000, 128, 48);  // hops of 80 samples
  EXPECT_EQ(calc.count(), 1250);
  EXPECT_EQ(calc.Capacity() % 20, 0);
  EXPECT_GE(calc.Capacity(), calc.count() + 2);
  EXPECT_EQ(calc.FrameStart(1250), 1249 * 80);
  EXPECT_EQ(calc.FrameNew(1250), 80);
  EXPECT_EQ(calc.TailStart(1250), 100000 - 48);
  EXPECT_THROW(calc.TailLength(calc.Capacity()), std::out_of_range);
  EXPECT_THROW(calc.FrameNew(-1), std::out_of_range);

  // Reserving room changes nothing that can be read.
  const std::int32_t capacity = calc.Capacity();
  calc.Reserve(100000);
  EXPECT_EQ(calc.Capacity(), capacity);
  EXPECT_EQ(calc.FrameStart(1250), 1249 * 80);
}

TEST(tBufferCalculatorTest, AnOverlapOfAWholeFrameAdvancesOneSampleAtATime) {
  tBufferCalculator calc;
  calc.Calculate(5, 4, 4);
  EXPECT_EQ(calc.count(), 5);
  EXPECT_EQ(calc.FrameStart(5), 4);
  EXPECT_EQ(calc.FrameNew(5), 1);
}

}  // namespace
