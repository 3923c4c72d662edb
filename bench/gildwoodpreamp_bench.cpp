// Frames per second of the preamp on 512-frame stereo float blocks of a band, and the real-time
// factor for a 44.1 kHz stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/gildwoodpreamp/gildwood_preamp.h"
#include "test_signals.h"

namespace {

constexpr double kStreamRateHz = 44100.0;

void BM_GildwoodPreamp(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const float drive = static_cast<float>(state.range(1)) / 10.0f;
  tGildwoodPreamp engine;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  engine.SetInputFormat(&format);
  engine.SetParameter(tGildwoodPreamp::pDrive, drive);
  // A stretch of a band (chord, bass and hits), the same at every pass.
  std::vector<float> block = test_signal::BandMix(44100, static_cast<std::size_t>(frames));
  const std::vector<float> source = block;
  for (auto _ : state) {
    engine.TransformInPlace(block.data(), frames);
    benchmark::DoNotOptimize(block.data());
    block = source;  // keep the input level steady
  }
  state.SetItemsProcessed(state.iterations() * frames);
  // Seconds of 44.1 kHz audio processed per second.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames / kStreamRateHz,
                         benchmark::Counter::kIsRate);
}

// Drive "Off" (no saturation) and the default drive of 0.4 (saturating); and both in 8-frame
// blocks, where the cost per call shows (without saturation: the frame and the band split).
BENCHMARK(BM_GildwoodPreamp)->Args({512, 0})->Args({512, 4})->Args({8, 4})->Args({8, 0});

}  // namespace

BENCHMARK_MAIN();
