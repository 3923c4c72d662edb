// Throughput of the tube amplifier on 512-frame stereo float blocks, in frames per second,
// with the defaults and with every stage on. 200 times real time for stereo 44.1 kHz is
// 8.82 M frames/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/wave_format.h"
#include "plugins/grimvalve/grim_valve.h"

namespace {

constexpr std::int32_t kFrames = 512;

void BM_GrimValveStereoFloat(benchmark::State& state) {
  tGrimValve engine;
  WaveFormatEx format{};
  format.wFormatTag = 3;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 32;
  format.nBlockAlign = 8;
  format.nAvgBytesPerSec = 44100 * 8;
  engine.SetInputFormat(&format);
  const bool everyStage = state.range(0) != 0;
  if (everyStage) {
    // Noise, hum, full rail sag, both slew limiters, buzz and non-flat stacks.
    const float settings[tGrimValve::kParameterCount] = {0.7f, 0.3f, 0.6f, 0.4f, 0.5f, 0.5f, 0.7f,
                                                         1.0f, 0.5f, 0.6f, 0.5f, 0.5f, 0.8f, 0.4f,
                                                         0.8f, 0.6f, 0.4f, 0.6f, 0.7f, 0.3f};
    for (int i = 0; i < tGrimValve::kParameterCount; ++i) engine.SetParameter(i, settings[i]);
  }

  // Two guitar-like tones; each pass starts from a fresh copy of the same block.
  std::vector<float> source(2 * kFrames);
  for (std::int32_t i = 0; i < kFrames; ++i) {
    const double t = i / 44100.0;
    source[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 110 * t) +
                                       0.2 * std::sin(2 * std::numbers::pi * 1320 * t));
    source[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 147 * t) +
                                           0.2 * std::sin(2 * std::numbers::pi * 990 * t));
  }
  std::vector<float> block(source.size());
  for (auto _ : state) {
    block = source;
    engine.TransformInPlace(block.data(), kFrames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetLabel(everyStage ? "every stage" : "defaults");
}
BENCHMARK(BM_GrimValveStereoFloat)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
