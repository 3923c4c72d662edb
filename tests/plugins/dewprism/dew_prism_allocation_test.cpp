// After the first block of the largest size, processing allocates nothing: not when the
// granularity changes (which may switch between the direct and the accumulating mode, and a
// mono stream between a mono and a stereo frame layout), nor with residuals, noise and drive.
// This executable replaces the global allocation functions and counts every allocation made
// while a block runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "plugins/dewprism/dew_prism.h"
#include "support/allocation_counter.h"

namespace {

WaveFormatEx Format(std::uint16_t channels, std::uint32_t rate) {
  return MakeWaveFormat(kWaveFormatIeeeFloat, channels, rate, 32);
}

// Blocks while counting, switching to each granularity in turn; returns the allocations.
long CountedRun(TDewPrism& e, int channels, long frames, const std::vector<float>& order) {
  std::vector<float> block(static_cast<std::size_t>(channels * frames));
  long n = 0;
  auto fill = [&] {
    for (long i = 0; i < frames; ++i, ++n)
      for (int c = 0; c < channels; ++c)
        block[static_cast<std::size_t>(i * channels + c)] =
            static_cast<float>(0.4 * std::sin(0.01 * n + c) + 0.01 * std::sin(1.3 * n));
  };
  fill();
  e.TransformInPlace(block.data(), static_cast<std::int32_t>(frames));  // the largest block
  allocations = 0;
  for (float g : order) {
    e.SetParameter(TDewPrism::pGranularity, g);
    for (int b = 0; b < 3; ++b) {
      fill();
      counting = true;
      e.TransformInPlace(block.data(), static_cast<std::int32_t>(frames));
      counting = false;
    }
  }
  return allocations.load();
}

TEST(TDewPrismAllocationTest, NoAllocationAfterTheLargestBlock) {
  const std::vector<float> order = {0.0f, 1.0f, 0.4f, 0.2f, 0.8f, 0.6f, 1.0f, 0.0f};
  struct Case {
    int channels, rate;
    long frames;
  };
  for (const Case& c : std::vector<Case>{{2, 44100, 1024},
                                         {1, 44100, 1024},
                                         {2, 44100, 8192},
                                         {1, 96000, 3000},
                                         {2, 192000, 20000}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << " Hz, "
                                    << c.frames << "-frame blocks");
    TDewPrism e;
    const WaveFormatEx f =
        Format(static_cast<std::uint16_t>(c.channels), static_cast<std::uint32_t>(c.rate));
    e.SetInputFormat(&f);
    e.SetParameter(TDewPrism::pNoise, 0.1f);
    e.SetParameter(TDewPrism::pDistortion, 0.2f);
    e.SetResiduals(true);
    EXPECT_EQ(CountedRun(e, c.channels, c.frames, order), 0);
    e.StopTransform();
    EXPECT_EQ(CountedRun(e, c.channels, c.frames, order), 0);
  }
}

}  // namespace
