// The build's list marks an effect mono inside, which decides the stream ddxhost live and the
// peer comparison play it on. The mark must be what the engine does with a stereo stream: an
// effect that is mono inside writes the same output to both channels, and any other leaves the
// right channel close to what it would be without the left's input (noise and hum included:
// each run loads the library afresh, which starts its random sequence again).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/ddx_api.h"
#include "support/roster.h"

namespace {

// The stereo output of a new effect at its defaults, loaded afresh, for a second of a sung tone
// at 150 Hz on the left (or silence) and silence on the right, interleaved.
std::vector<float> Output(const TRosterEffect& e, bool voice) {
  constexpr std::uint32_t kRate = 44100;
  constexpr int kBlock = 512;
  std::vector<float> out;
  void* lib = dlopen(LibraryPath(e).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    ADD_FAILURE() << dlerror();
    return out;
  }
  auto create = reinterpret_cast<DelphiCreateEffectFn>(dlsym(lib, "DelphiCreateEffect"));
  auto freeEffect = reinterpret_cast<DelphiEffectFn>(dlsym(lib, "DelphiFreeEffect"));
  auto setFormat = reinterpret_cast<DelphiFormatFn>(dlsym(lib, "DelphiSetInputFormat"));
  auto transform = reinterpret_cast<DelphiTransformInPlaceFn>(dlsym(lib, "DelphiTransformInPlace"));
  void* effect = create();
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, kRate, 32);
  setFormat(effect, &format);
  std::vector<float> block(2 * kBlock);
  for (long start = 0; start < long(kRate); start += kBlock) {
    for (int i = 0; i < kBlock; ++i) {
      const double phase = 2.0 * M_PI * 150.0 * double(start + i) / kRate;
      double x = 0.0;
      for (int k = 1; k <= 4; ++k) x += std::sin(k * phase) / k;
      block[2 * std::size_t(i)] = voice ? static_cast<float>(0.3 * x) : 0.0f;
      block[2 * std::size_t(i) + 1] = 0.0f;
    }
    transform(effect, block.data(), kBlock);
    out.insert(out.end(), block.begin(), block.end());
  }
  freeEffect(effect);
  dlclose(lib);
  return out;
}

std::vector<float> Channel(const std::vector<float>& frames, int c) {
  std::vector<float> samples;
  for (std::size_t i = std::size_t(c); i < frames.size(); i += 2) samples.push_back(frames[i]);
  return samples;
}

class MonoInside : public testing::TestWithParam<TRosterEffect> {};

TEST_P(MonoInside, IsWhatTheEngineDoesWithAStereoStream) {
  const std::vector<float> voiced = Output(GetParam(), true);
  const std::vector<float> left = Channel(voiced, 0), right = Channel(voiced, 1);
  double energy = 0.0;
  for (const float x : left) energy += double(x) * x;
  ASSERT_GT(energy, 0.0) << "no output on the left to judge by";
  if (GetParam().monoInside) {
    EXPECT_EQ(right, left) << "marked mono inside, but the channels differ";
    return;
  }
  // What the left's input adds to the right channel: nothing but what a shared stage (Grim
  // Valve's power rail sags with both channels) passes across, far below the left's output.
  const std::vector<float> alone = Channel(Output(GetParam(), false), 1);
  double added = 0.0;
  for (std::size_t i = 0; i < right.size() && i < alone.size(); ++i)
    added += (double(right[i]) - alone[i]) * (double(right[i]) - alone[i]);
  EXPECT_LT(added, 0.01 * energy)
      << "not marked mono inside, but the left's input reaches the right channel";
}

INSTANTIATE_TEST_SUITE_P(AllEffects, MonoInside, testing::ValuesIn(kRoster), RosterTestName());

}  // namespace
