// Throughput of the tube amplifier in frames per second: stereo and mono float, the defaults and
// every stage on, 512- and 8-frame blocks, plucked strings and silence after loud noise, with
// the block routines on AVX2 (where available) and on the portable path. 200 times real time for
// stereo 44.1 kHz is 8.82 M frames/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/instruction_set.h"
#include "platform/wave_format.h"
#include "plugins/grimvalve/grim_valve.h"
#include "test_signals.h"

namespace {

// Arguments: channels, every stage (0: defaults), frames per block, signal (0 plucked strings, 1
// silence after loud noise, 2 noise), AVX2 allowed.
void BM_GrimValve(benchmark::State& state) {
  const auto channels = static_cast<std::uint16_t>(state.range(0));
  const bool everyStage = state.range(1) != 0;
  const auto frames = static_cast<std::int32_t>(state.range(2));
  const bool silence = state.range(3) == 1;
  const bool noisy = state.range(3) == 2;
  const bool avx2 = state.range(4) != 0;
  instruction_set::AllowAvx2(avx2);
  // On the heap, as a host creates it: on the stack its place, and with it the benchmark's
  // speed, would shift with the size of the program's environment.
  const auto owner = std::make_unique<tGrimValve>();
  tGrimValve& engine = *owner;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, channels, 44100, 32);
  engine.SetInputFormat(&format);
  if (everyStage) {
    // Noise, hum, full rail sag, both slew limiters, buzz and non-flat stacks.
    const float settings[tGrimValve::kParameterCount] = {0.7f, 0.3f, 0.6f, 0.4f, 0.5f, 0.5f, 0.7f,
                                                         1.0f, 0.5f, 0.6f, 0.5f, 0.5f, 0.8f, 0.4f,
                                                         0.8f, 0.6f, 0.4f, 0.6f, 0.7f, 0.3f};
    for (int i = 0; i < tGrimValve::kParameterCount; ++i) engine.SetParameter(i, settings[i]);
  }

  // A second of audio, cycled through block by block: plucked strings, full-scale noise, or a
  // tenth of a second of that noise followed by silence (the state then decays to rest).
  constexpr std::int32_t kSource = 44100;
  std::vector<float> source = test_signal::PluckedStrings(44100, kSource, channels);
  if (noisy || silence) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::int32_t i = 0; i < kSource; ++i)
      for (int c = 0; c < channels; ++c)
        source[static_cast<std::size_t>(i) * channels + c] = noisy || i < 4410 ? noise(rng) : 0.0f;
  }
  // Silence is measured after the noise has passed.
  std::int32_t at = 0;
  std::vector<float> block(static_cast<std::size_t>(channels) * frames);
  auto next = [&] {
    if (at + frames > kSource) at = silence ? 4410 : 0;
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at) * channels, block.size(),
                block.begin());
    at += frames;
  };
  if (silence) {
    while (at + frames <= 4410) {
      next();
      engine.TransformInPlace(block.data(), frames);
    }
  }
  for (auto _ : state) {
    next();
    engine.TransformInPlace(block.data(), frames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetLabel(std::string(channels == 2 ? "stereo" : "mono") +
                 (everyStage ? ", every stage" : ", defaults") + ", " + std::to_string(frames) +
                 " frames" +
                 (silence ? ", silence after noise"
                  : noisy ? ", noise"
                          : ", plucked strings") +
                 (avx2 ? "" : ", portable"));
  instruction_set::AllowAvx2(true);
}
BENCHMARK(BM_GrimValve)
    ->ArgNames({"channels", "every", "frames", "silence", "avx2"})
    ->Args({2, 0, 512, 0, 1})
    ->Args({2, 1, 512, 0, 1})
    ->Args({1, 0, 512, 0, 1})
    ->Args({1, 1, 512, 0, 1})
    ->Args({2, 0, 512, 0, 0})
    ->Args({2, 1, 512, 0, 0})
    ->Args({2, 0, 8, 0, 1})
    ->Args({2, 1, 8, 0, 1})
    ->Args({2, 0, 512, 2, 1})
    ->Args({2, 0, 512, 1, 1})
    ->Args({2, 1, 512, 2, 1})
    ->Args({2, 1, 512, 1, 1});

}  // namespace

BENCHMARK_MAIN();
