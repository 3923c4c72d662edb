// After the first block of the largest size, processing allocates nothing. This executable
// replaces the global allocation functions, and since the engine is linked in statically every
// allocation it makes passes through them and is counted while a block runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "framework/ddx_exports.h"
#include "support/allocation_counter.h"

namespace {

struct StreamCase {
  const char* name;
  std::uint16_t tag, channels, bits;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class TransformAllocationTest : public testing::TestWithParam<StreamCase> {};

TEST_P(TransformAllocationTest, BlocksUpToTheLargestSeenAllocateNothing) {
  const StreamCase& c = GetParam();
  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  const WaveFormatEx format = MakeWaveFormat(c.tag, c.channels, 48000, c.bits);
  DelphiSetInputFormat(effect, &format);
  // Longer than the engine's initial buffer of 8192 frames.
  constexpr int kLargest = 12000;
  std::vector<float> floats(static_cast<std::size_t>(kLargest) * c.channels);
  std::vector<std::int16_t> pcm(floats.size());
  void* const block = c.tag == 1 ? static_cast<void*>(pcm.data()) : floats.data();
  const auto refill = [&] {
    for (std::size_t i = 0; i < floats.size(); ++i) {
      floats[i] = static_cast<float>(0.7 * std::sin(0.01 * static_cast<double>(i)));
      pcm[i] = static_cast<std::int16_t>(floats[i] * 32767.0f);
    }
  };
  refill();

  // The first block of the largest size may grow the buffer: the counter sees that.
  EXPECT_GT(AllocationsDuring([&] { DelphiTransformInPlace(effect, block, kLargest); }), 0)
      << "a block longer than the initial buffer was expected to allocate";

  const long during = AllocationsDuring([&] {
    for (int frames : {kLargest, 1, 17, 4096, 8192, kLargest - 1, 0, kLargest}) {
      refill();
      DelphiTransformInPlace(effect, block, frames);
    }
    // Parameter and transport changes between blocks recompute settings only.
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 6; ++i)
        DelphiSetParameter(effect, i, 0.1f * static_cast<float>(round + i));
      DelphiStopTransform(effect);
      DelphiStartTransform(effect);
      DelphiSetParamsDirty(effect, 0);
      (void)DelphiGetParameter(effect, 3);
      refill();
      DelphiTransformInPlace(effect, block, 2048);
    }
  });
  EXPECT_EQ(during, 0);
  DelphiFreeEffect(effect);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TransformAllocationTest,
    testing::Values(StreamCase{"FloatMono", 3, 1, 32}, StreamCase{"FloatStereo", 3, 2, 32},
                    StreamCase{"Pcm16Mono", 1, 1, 16}, StreamCase{"Pcm16Stereo", 1, 2, 16}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Within the initial capacity nothing is allocated from the very first block on.
TEST(TransformAllocationTest, BlocksWithinTheInitialBufferNeverAllocate) {
  void* effect = DelphiCreateEffect();
  const WaveFormatEx format = MakeWaveFormat(3, 2, 44100, 32);
  DelphiSetInputFormat(effect, &format);
  std::vector<float> data(2 * 8192, 0.5f);
  EXPECT_EQ(AllocationsDuring([&] {
              DelphiTransformInPlace(effect, data.data(), 8192);
              DelphiTransformInPlace(effect, data.data(), 100);
            }),
            0);
  DelphiFreeEffect(effect);
}

}  // namespace
