// Throughput of the spectral gate on stereo float blocks at 44.1 kHz, in frames per second,
// for each granularity (frames of 128 … 4096 samples) and for host blocks of 512 frames (the
// accumulating mode) and 8192 frames (the direct mode). 200 times real time for a stereo
// 44.1 kHz stream is 8.82 M frames/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/fft.h"
#include "framework/engine_probe.h"
#include "platform/wave_format.h"
#include "plugins/dewprism/dew_prism.h"
#include "test_signals.h"

namespace {

// noiseAndDrive: the amount of both, 0 for the defaults (which leave that stage out).
void StereoFloatBlocks(benchmark::State& state, float noiseAndDrive) {
  const auto granularity = static_cast<int>(state.range(0));
  const auto frames = static_cast<std::int32_t>(state.range(1));
  TDewPrism engine;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  engine.SetInputFormat(&format);
  engine.SetParameter(TDewPrism::pGranularity, granularity / 5.0f);
  engine.SetParameter(TDewPrism::pNoise, noiseAndDrive);
  engine.SetParameter(TDewPrism::pDistortion, noiseAndDrive);

  // A stretch of a band (chord, bass and noisy hits), so that the gate has bins on both sides
  // of its threshold. Each pass starts from a fresh copy of the same block.
  const std::vector<float> source = test_signal::BandMix(44100, static_cast<std::size_t>(frames));
  std::vector<float> block(source.size());
  for (auto _ : state) {
    block = source;
    engine.TransformInPlace(block.data(), frames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetLabel(TEngineProbe::State(engine).blockMode == TDewPrism::bmDirect ? "direct"
                                                                              : "accumulating");
}
void BM_DewPrismStereoFloat(benchmark::State& state) {
  StereoFloatBlocks(state, 0.0f);
}
BENCHMARK(BM_DewPrismStereoFloat)
    ->ArgNames({"granularity", "frames"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {512, 8192}});

// The same with noise and drive before the gate.
void BM_DewPrismNoiseAndDrive(benchmark::State& state) {
  StereoFloatBlocks(state, 0.3f);
}
BENCHMARK(BM_DewPrismNoiseAndDrive)
    ->ArgNames({"granularity", "frames"})
    ->ArgsProduct({{0, 5}, {512, 8192}});

// The gate alone on the 4096-bin spectrum of a chord with noise, in Cut (mode 0) and Reduce
// (mode 1) at the default depth and contour: time per spectrum.
void BM_DewPrismSpectrum(benchmark::State& state) {
  const bool reduce = state.range(0) != 0;
  constexpr std::int32_t kN = 4096;
  TDewPrism engine;
  engine.SetMode(reduce);
  std::vector<float> source(kN + 2);
  std::uint32_t seed = 7;
  for (std::int32_t i = 0; i < kN; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = i / 44100.0;
    source[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) +
                                                             0.2 * std::sin(2 * M_PI * 1375 * t) +
                                                             0.02 * (seed / 4294967296.0 - 0.5));
  }
  RealFFT(source.data(), kN / 2, 1);
  std::vector<float> x(source.size());
  for (auto _ : state) {
    x = source;
    engine.ProcessSpectrum(x.data(), kN);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DewPrismSpectrum)->ArgName("mode")->Arg(0)->Arg(1);

// The costliest block at 192 kHz: 4096 frames right after a block that filled the accumulator
// of the longest frames (granularity 5), so that one frame of 16384 samples is still due in
// it. With change:1 the block applies granularity 1 (frames run direct): it first runs the due
// frame, whose output the high-pass history carries on, then its own frames. With change:0 it
// keeps granularity 5 and runs the due frame as its samples come up. Time per such block.
void BM_DewPrismBlockAfterAFill(benchmark::State& state) {
  const auto channels = static_cast<std::uint16_t>(state.range(0));
  const bool change = state.range(1) != 0;
  constexpr std::int32_t kFrames = 4096;
  TDewPrism engine;
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, channels, 192000, 32);
  engine.SetInputFormat(&format);
  engine.SetParameter(TDewPrism::pNoise, 0.3f);
  const std::vector<float> source = test_signal::BandMix(192000, kFrames);
  std::vector<float> block(source.size());
  const auto& s = TEngineProbe::State(engine);
  for (auto _ : state) {
    state.PauseTiming();
    // Blocks at granularity 5 until one leaves a filled accumulator with a frame still due.
    engine.SetParameter(TDewPrism::pGranularity, 1.0f);
    do {
      block = source;
      engine.TransformInPlace(block.data(), kFrames);
    } while (!(s.blockMode == TDewPrism::bmAccumulating && s.pending && s.framesDone == 1 &&
               s.calculator.count() == 2 && s.accumulator.Length <= kFrames));
    if (change) engine.SetParameter(TDewPrism::pGranularity, 0.2f);
    block = source;
    state.ResumeTiming();
    engine.TransformInPlace(block.data(), kFrames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DewPrismBlockAfterAFill)
    ->ArgNames({"channels", "change"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
