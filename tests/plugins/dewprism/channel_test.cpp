/*
 * Runs blocks through a channel that cuts them into overlapping frames and joins the frames again
 * in place. For each frame of the calculator's plan, LoadFrame builds the frame from kept history
 * and new block samples and fades its edges, Scale undoes the transform's gain, and StoreFrame
 * first crossfades with the previous frame's tail (mode 0), then writes the result into the block
 * (mode 1). History lives in the channel across blocks, so frames must be processed in order.
 * Without a transform the result must be the input delayed by overlap minus fade.
 */
#include "plugins/dewprism/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace {

// Every test also checks that no internal-consistency message was shown.
class TChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // The view is copied into a string, so a message outlives the call that reported it.
    SetMessageSink([this](std::string_view text) { messages.emplace_back(text); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    SetMessageSink({});
    EXPECT_TRUE(messages.empty()) << messages.front();
  }

  std::vector<std::string> messages;
};

// A test signal that never repeats, different in each channel.
double Input(int channel, long n) {
  // The channel number shifts the sine's phase by one radian, so swapped or mixed channels show up
  // as well as a wrong delay.
  return std::sin(0.013 * n + channel) * 0.5 + 1e-4 * static_cast<double>(n % 1000);
}

// Runs blocks of the given lengths through the channel with the transform left out (the frame
// is only scaled back by 1), and returns the output stream of each channel.
std::vector<std::vector<float>> PassThrough(TChannel& channel, const std::vector<int>& lengths,
                                            bool stereo, long start = 0) {
  tBufferCalculator calc;
  tSmartBuffer block(stereo, 8);
  std::vector<std::vector<float>> out(stereo ? 2 : 1);
  long n = start;
  const std::int32_t frameSize = channel.FrameSize();
  for (int length : lengths) {
    block.SetLength(length);
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
      for (int i = 0; i < length; ++i) block.Channel[c][i] = static_cast<float>(Input(c, n + i));
    // The plan depends on the block length, so it is recomputed for each block. For 100 samples
    // with N = 128 and O = 48 the hop is 80, giving two frames of 80 and 20 new samples.
    calc.Calculate(length, frameSize, channel.Overlap());
    for (std::int32_t k = 1; k <= calc.count(); ++k) {
      channel.LoadFrame(calc, k, block, false);
      // The factor N/2 cancels the division by (1·N) div 2, leaving a gain of exactly 1.
      channel.Scale(false, 1, static_cast<float>(frameSize / 2));
      // Mode 0 has to run before mode 1: it blends inside the frame, and mode 1 copies that frame
      // into the block.
      channel.StoreFrame(calc, k, block, 0);
      channel.StoreFrame(calc, k, block, 1);
    }
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
      out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(),
                                              block.Channel[c], block.Channel[c] + length);
    n += length;
  }
  return out;
}

// The output is the input from delay samples earlier; before the first input, silence.
void ExpectDelayedInput(const std::vector<std::vector<float>>& out, int delay, long start = 0) {
  for (std::size_t c = 0; c < out.size(); ++c) {
    for (std::size_t i = 0; i < out[c].size(); ++i) {
      const long m = start + static_cast<long>(i) - delay;
      const double expected = m < start ? 0.0 : Input(static_cast<int>(c), m);
      // Values reach about 0.6, where neighbouring floats are some 6e-8 apart, so the tolerance
      // leaves room for only a few roundings.
      ASSERT_NEAR(out[c][i], expected, 2e-7) << "channel " << c << " sample " << i;
    }
  }
}

std::vector<int> Repeat(int length, int count) {
  return std::vector<int>(static_cast<std::size_t>(count), length);
}

TEST_F(TChannelTest, OverlapAndFadeAreTheFractionsOfTheFrameRoundedHalfToEven) {
  struct Case {
    std::int32_t n, overlap, fade;
  };
  // Halves go to the even neighbour: for N = 4 the overlap 1.5 becomes 2, for N = 8 the fade 0.5
  // becomes 0, and for N = 24 the fade 1.5 becomes 2.
  for (const Case& c : std::vector<Case>{{4096, 1536, 256},
                                         {128, 48, 8},
                                         {16384, 6144, 1024},
                                         {4, 2, 0},
                                         {8, 3, 0},
                                         {24, 9, 2}}) {
    SCOPED_TRACE(c.n);
    TChannel channel(true, 0.375f, 0.0625f, c.n);
    EXPECT_EQ(channel.Overlap(), c.overlap);
    EXPECT_EQ(channel.Fade(), c.fade);
    EXPECT_EQ(channel.Frame().Length, c.n + 2);
    EXPECT_GE(channel.Frame().Capacity, c.n + 4);
    EXPECT_EQ(channel.Head().Length, c.n);
    ASSERT_NE(channel.PrevTail(), nullptr);
    EXPECT_EQ(channel.PrevTail()->Length, c.n);
  }
  // The first constructor argument decides whether a previous tail is kept; without one PrevTail()
  // is null.
  TChannel withoutTail(false, 0.375f, 0.0625f, 128);
  EXPECT_EQ(withoutTail.PrevTail(), nullptr);
}

// Without a transform the frames rebuild the input, delayed by O − F, whatever the block
// lengths: longer and shorter than a frame, shorter than the overlap, single samples and a
// changing mix of all of them.
TEST_F(TChannelTest, PassesTheInputThroughDelayedByOverlapMinusFade) {
  std::vector<int> mixed;
  // Lengths start 1, 38, 75, 112, 149 and stay within 1 to 300, so neighbouring blocks fall on
  // different sides of the overlap and the frame size.
  for (int i = 0; i < 60; ++i) mixed.push_back(1 + (i * 37) % 300);
  struct Case {
    const char* name;
    std::int32_t frameSize;
    std::vector<int> lengths;
    bool stereo;
  };
  const std::vector<Case> cases = {
      {"N=4096, 8192-sample blocks", 4096, Repeat(8192, 4), true},
      {"N=4096, accumulator-sized blocks", 4096, Repeat(4915, 5), false},
      {"N=4096, 512-sample blocks", 4096, Repeat(512, 30), true},
      {"N=128, 512-sample blocks", 128, Repeat(512, 6), true},
      {"N=128, blocks of exactly one frame", 128, Repeat(128, 12), false},
      {"N=128, 100-sample blocks", 128, Repeat(100, 12), true},
      {"N=128, 60-sample blocks", 128, Repeat(60, 20), false},
      {"N=128, blocks shorter than the overlap", 128, Repeat(40, 30), true},
      {"N=128, one-sample blocks", 128, Repeat(1, 400), false},
      {"N=128, mixed lengths", 128, mixed, true},
      {"N=256, mixed lengths", 256, mixed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChannel channel(true, 0.375f, 0.0625f, c.frameSize);
    channel.SetStereo(c.stereo);
    const auto out = PassThrough(channel, c.lengths, c.stereo);
    // For N = 128 this is 48 - 8 = 40. Frame 2 of a block starts its new samples at 80, so its
    // position 0 holds input 32. Its position 8, input 40, is the first one written, and it lands
    // at block position 80.
    const int delay = channel.Overlap() - channel.Fade();
    ASSERT_EQ(delay, 5 * c.frameSize / 16);
    ExpectDelayedInput(out, delay);
  }
}

TEST_F(TChannelTest, ClearRestartsFromSilence) {
  TChannel channel(true, 0.375f, 0.0625f, 4096);
  channel.SetStereo(true);
  PassThrough(channel, Repeat(8192, 2), true);
  channel.Clear();
  // The stream after the clear starts anew: its first 1280 samples are silent.
  const auto out = PassThrough(channel, Repeat(3000, 3), true, 50000);
  ExpectDelayedInput(out, 1280, 50000);
}

TEST_F(TChannelTest, ALayoutChangeStartsFromSilence) {
  TChannel channel(true, 0.375f, 0.0625f, 128);
  channel.SetStereo(true);
  PassThrough(channel, Repeat(300, 3), true);
  // Going from stereo to mono must drop the kept history, just as Clear does, so the new stream
  // opens with 40 silent samples.
  channel.SetStereo(false);
  const auto out = PassThrough(channel, Repeat(300, 3), false, 7000);
  ExpectDelayedInput(out, 40, 7000);
}

TEST_F(TChannelTest, EdgeFadesShapeATrapezoid) {
  TChannel channel(false, 0.375f, 0.0625f, 128);
  tBufferCalculator calc;
  tSmartBuffer block(false, 512);
  block.SetLength(512);
  for (int i = 0; i < 512; ++i) block.Left[i] = 1.0f;
  calc.Calculate(512, 128, 48);
  // Frame 1 opens with 48 samples of silent history, which would hide the leading ramp. Loading it
  // hands 48 ones on to frame 2, whose edges can then be measured.
  channel.LoadFrame(calc, 1, block, false);
  channel.LoadFrame(calc, 2, block, false);  // block samples only, 48 of them handed on
  const float* x = channel.Frame().Left;
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(x[i], i / 8.0f) << i;
    // The two ramps mirror each other: positions 0 and 127 are 0, positions 7 and 120 are 7/8.
    EXPECT_FLOAT_EQ(x[127 - i], i / 8.0f) << i;
  }
  for (int i = 8; i < 120; ++i) EXPECT_EQ(x[i], 1.0f) << i;
}

TEST_F(TChannelTest, ScaleDividesByHalfTheFrameAndClipsOnRequest) {
  TChannel channel(false, 0.375f, 0.0625f, 4);
  float* x = channel.Frame().Left;
  const float input[4] = {3.0f, -3.0f, 1.0f, -0.5f};
  std::copy(input, input + 4, x);
  // The divisor is (1·4) div 2 = 2, so 3 becomes 1.5 and is clipped to 0.995, while 1 becomes 0.5
  // and passes unchanged.
  channel.Scale(true, 1, 1.0f);
  EXPECT_EQ(x[0], 0.995f);
  EXPECT_EQ(x[1], -0.995f);
  EXPECT_EQ(x[2], 0.5f);
  EXPECT_EQ(x[3], -0.25f);

  std::copy(input, input + 4, x);
  // With clipping off, results beyond 1 are kept.
  channel.Scale(false, 2, 3.0f);  // 3 / ((2·4) div 2)
  EXPECT_EQ(x[0], 2.25f);
  EXPECT_EQ(x[1], -2.25f);

  TChannel odd(false, 0.375f, 0.0625f, 5);  // (1·5) div 2 = 2
  odd.Frame().Left[0] = 1.0f;
  odd.Scale(false, 1, 1.0f);
  EXPECT_EQ(odd.Frame().Left[0], 0.5f);
}

// A frame whose processing silences it keeps, over positions F … O − F − 1, a fading share
// (1 − w) of the previous frame's tail.
TEST_F(TChannelTest, CrossfadeFadesFromThePreviousTail) {
  TChannel channel(true, 0.375f, 0.0625f, 128);
  tBufferCalculator calc;
  tSmartBuffer block(false, 512);
  block.SetLength(512);
  for (int i = 0; i < 512; ++i) block.Left[i] = 1.0f;
  calc.Calculate(512, 128, 48);
  channel.LoadFrame(calc, 1, block, false);
  channel.StoreFrame(calc, 1, block, 0);  // keeps frame 1's tail: input ones
  channel.LoadFrame(calc, 2, block, false);
  float* x = channel.Frame().Left;
  // Stands in for processing that silences the frame, so whatever is left after StoreFrame can
  // only come from the previous tail.
  for (int i = 0; i < 130; ++i) x[i] = 0.0f;
  channel.StoreFrame(calc, 2, block, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(x[i], 0.0f);
  // The old share is 1 at position 8, 0.5 at 24 and 1/32 at 39. The blend skips F positions at
  // each end of the overlap, because there the edge fades have already weakened one of the two
  // frames.
  for (int i = 8; i < 40; ++i) EXPECT_FLOAT_EQ(x[i], 1.0f - (i - 8) / 32.0f) << i;
  for (int i = 40; i < 128; ++i) EXPECT_EQ(x[i], 0.0f);
}

TEST_F(TChannelTest, StoreFrameModeOneWritesTheOutputStretchOnly) {
  TChannel channel(true, 0.375f, 0.0625f, 128);
  tBufferCalculator calc;
  tSmartBuffer block(false, 200);
  block.SetLength(200);
  for (int i = 0; i < 200; ++i) block.Left[i] = -1.0f;
  calc.Calculate(200, 128, 48);
  float* x = channel.Frame().Left;
  // Each sample holds its own position, so the block shows which part of the frame was written.
  // The -1 already in the block does not occur in this ramp and marks untouched samples.
  for (int i = 0; i < 130; ++i) x[i] = static_cast<float>(i);
  channel.StoreFrame(calc, 2, block, 1);  // frame 2 writes from TailStart(1) + O = 80
  for (int i = 0; i < 80; ++i) EXPECT_EQ(block.Left[i], -1.0f) << i;
  // Block position 80 receives frame position 8, just past the leading edge fade, and 159 receives
  // 87. One hop of 80 samples is written; the rest of the frame overlaps the next one.
  for (int i = 80; i < 160; ++i) EXPECT_EQ(block.Left[i], static_cast<float>(i - 72)) << i;
  for (int i = 160; i < 200; ++i) EXPECT_EQ(block.Left[i], -1.0f) << i;
  // Other modes write nothing.
  channel.StoreFrame(calc, 1, block, 3);
  EXPECT_EQ(block.Left[0], -1.0f);
}

}  // namespace
