// Frames per second of Growl Fiend on 512-frame stereo float blocks of a voice-like signal:
// a glottal-pulse train with a slow vibrato through two formant resonators.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/growlfiend/growl_fiend.h"
#include "test_signals.h"

namespace {

// A sung vowel at 44100 Hz, interleaved stereo (the right channel a little quieter).
std::vector<float> VoiceLike(int frames) {
  const std::vector<float> vowel = test_signal::SungVowel(44100, static_cast<std::size_t>(frames));
  std::vector<float> out(2 * vowel.size());
  for (std::size_t n = 0; n < vowel.size(); ++n) {
    out[2 * n] = vowel[n];
    out[2 * n + 1] = 0.8f * vowel[n];
  }
  return out;
}

void BM_GrowlFiend(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  tGrowlFiend engine;
  WaveFormatEx format{};
  format.wFormatTag = kWaveFormatIeeeFloat;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 32;
  engine.SetInputFormat(&format);
  const int total = 441000 / frames * frames;
  const std::vector<float> source = VoiceLike(total);
  std::vector<float> block(2 * std::size_t(frames));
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

BENCHMARK(BM_GrowlFiend)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
