// Every effect library as a host drives it, at rates from 44.1 kHz to the top of the accepted
// range: once the format is set and the first block of the largest size has run, no block
// allocates, whatever the voice does next. A voice that glides over the whole range of pitches
// Growl Fiend tracks reaches every transform size its cycles can take, sizes the first block
// (silence, whose forced cycles all have one length) never used. This executable replaces the
// global allocation functions, and the loaded library's allocations pass through them too.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "support/allocation_counter.h"
#include "support/roster.h"

namespace {

const std::uint32_t kRates[] = {44100, 96000, 192000, 384000, 768000, 4000000};

// A sung tone with a few partials whose pitch glides from 180 Hz up to 320 Hz, down to 40 Hz
// and back, 1.4 times a second.
void Glide(std::vector<float>& block, int channels, std::uint32_t rate, double& phase,
           long& frame) {
  const std::size_t frames = block.size() / static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < frames; ++i, ++frame) {
    const double t = static_cast<double>(frame) / rate;
    const double pitchHz = 180.0 + 140.0 * std::sin(2.0 * M_PI * 1.4 * t);
    phase += 2.0 * M_PI * pitchHz / rate;
    double x = 0.0;
    for (int k = 1; k <= 4; ++k) x += std::sin(k * phase) / k;
    for (int c = 0; c < channels; ++c)
      block[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(0.3 * x);
  }
}

class ExportsAllocation : public testing::TestWithParam<TRosterEffect> {};

TEST_P(ExportsAllocation, NoBlockAllocatesAfterTheFirstAtAnyRate) {
  const std::string path = LibraryPath(GetParam());
  constexpr int kLargest = 8192;
  constexpr int kBlock = 1024;
  // Rates in rising order, so that no case finds the tables of a higher rate built already.
  for (const std::uint32_t rate : kRates) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
      void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(lib, nullptr) << dlerror();
      auto create = reinterpret_cast<DelphiCreateEffectFn>(dlsym(lib, "DelphiCreateEffect"));
      auto freeEffect = reinterpret_cast<DelphiEffectFn>(dlsym(lib, "DelphiFreeEffect"));
      auto setFormat = reinterpret_cast<DelphiFormatFn>(dlsym(lib, "DelphiSetInputFormat"));
      auto transform =
          reinterpret_cast<DelphiTransformInPlaceFn>(dlsym(lib, "DelphiTransformInPlace"));
      void* effect = create();
      const WaveFormatEx format =
          MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels), rate, 32);
      setFormat(effect, &format);
      std::vector<float> silence(static_cast<std::size_t>(kLargest) * channels, 0.0f);
      transform(effect, silence.data(), kLargest);
      // 0.6 s of the glide: every pitch comes by, 320 Hz before 40 Hz.
      std::vector<float> block(static_cast<std::size_t>(kBlock) * channels);
      double phase = 0.0;
      long frame = 0;
      long counted = 0;
      for (long done = 0; done < 6L * rate / 10; done += kBlock) {
        Glide(block, channels, rate, phase, frame);
        counted += AllocationsDuring([&] { transform(effect, block.data(), kBlock); });
      }
      EXPECT_EQ(counted, 0);
      freeEffect(effect);
      dlclose(lib);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, ExportsAllocation, testing::ValuesIn(kRoster),
                         RosterTestName());

}  // namespace
