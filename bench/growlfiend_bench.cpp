// Frames per second of Growl Fiend on 512-frame stereo float blocks of a voice-like signal:
// a glottal-pulse train with a slow vibrato through two formant resonators.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "plugins/growlfiend/growl_fiend.h"

namespace {

// Ten seconds of a sung vowel at 44100 Hz, interleaved stereo (the right channel a little
// quieter).
std::vector<float> VoiceLike(int frames) {
  constexpr double rate = 44100;
  std::vector<float> out(2 * std::size_t(frames));
  // Two resonators (about 700 Hz and 1200 Hz), as two-pole sections.
  auto pole = [](double hz, double bw, double& a1, double& a2) {
    const double r = std::exp(-std::numbers::pi * bw / rate);
    a1 = 2 * r * std::cos(2 * std::numbers::pi * hz / rate);
    a2 = -r * r;
  };
  double a1, a2, b1, b2;
  pole(700, 110, a1, a2);
  pole(1200, 120, b1, b2);
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
  for (int n = 0; n < frames; ++n) {
    const double f0 = 130 + 6 * std::sin(2 * std::numbers::pi * 5.5 * n / rate);
    phase += f0 / rate;
    if (phase >= 1) phase -= 1;
    // A Rosenberg-like glottal pulse: a rise over 40 % of the period, a fall over 16 %.
    double g = 0;
    if (phase < 0.4)
      g = 0.5 * (1 - std::cos(std::numbers::pi * phase / 0.4));
    else if (phase < 0.56)
      g = std::cos(std::numbers::pi * (phase - 0.4) / 0.32);
    const double y = g + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    const double z = g + b1 * z1 + b2 * z2;
    z2 = z1;
    z1 = z;
    const float x = static_cast<float>(0.01 * y + 0.008 * z);
    out[2 * std::size_t(n)] = x;
    out[2 * std::size_t(n) + 1] = 0.8f * x;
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
