// Frames per second of Growl Fiend on 512-frame float blocks of a sung vowel (glottal pulses
// through two formant resonators, tools/signals/test_signals.h): mono, as the engine works
// inside, and stereo, which adds the mix to mono and the copy back (the right channel a little
// quieter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "plugins/growlfiend/growl_fiend.h"
#include "test_signals.h"

namespace {

constexpr int kRate = 44100;

void BM_GrowlFiend(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  tGrowlFiend engine;
  WaveFormatEx format{};
  format.wFormatTag = kWaveFormatIeeeFloat;
  format.nChannels = static_cast<std::uint16_t>(channels);
  format.nSamplesPerSec = kRate;
  format.wBitsPerSample = 32;
  engine.SetInputFormat(&format);
  // Ten seconds, a whole number of blocks.
  const int total = 10 * kRate / frames * frames;
  const std::vector<float> vowel = test_signal::SungVowel(kRate, static_cast<std::size_t>(total));
  std::vector<float> source(std::size_t(total) * std::size_t(channels));
  for (std::size_t i = 0; i < vowel.size(); ++i)
    for (int c = 0; c < channels; ++c)
      source[i * std::size_t(channels) + std::size_t(c)] = (c == 0 ? 1.0f : 0.8f) * vowel[i];
  std::vector<float> block(std::size_t(channels) * std::size_t(frames));
  std::size_t offset = 0;
  for (auto _ : state) {
    std::copy_n(source.begin() + std::ptrdiff_t(offset), block.size(), block.begin());
    engine.TransformInPlace(block.data(), frames);
    benchmark::DoNotOptimize(block.data());
    offset += block.size();
    if (offset >= source.size()) offset = 0;
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(BM_GrowlFiend)->ArgNames({"frames", "channels"})->Args({512, 1})->Args({512, 2});

}  // namespace

BENCHMARK_MAIN();
