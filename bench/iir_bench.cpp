// Samples per second of the recursive filters' per-sample Tick over 512-sample blocks, and the
// real-time factor for one 44.1 kHz channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/iir.h"

namespace {

constexpr std::int32_t kRateHz = 44100;
constexpr int kBlock = 512;

std::vector<float> TestBlock() {
  std::vector<float> block(kBlock);
  for (int i = 0; i < kBlock; ++i)
    block[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(0.031 * i));
  return block;
}

void ReportRates(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["x_realtime"] = benchmark::Counter(samples / kRateHz, benchmark::Counter::kIsRate);
}

// A cookbook biquad of the response given by the argument, 1 kHz, q 0.7, +6 dB.
void BM_FilterTick(benchmark::State& state) {
  tFilter filter;
  filter.Design(kRateHz, static_cast<std::uint8_t>(state.range(0)), 1000.0f, 0.7f, 6.0f);
  const std::vector<float> in = TestBlock();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i)
      out[static_cast<std::size_t>(i)] = filter.Tick(in[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportRates(state);
}
BENCHMARK(BM_FilterTick)
    ->ArgName("type")
    ->Arg(ftGain)
    ->Arg(ftLowPass)
    ->Arg(ftHighPass)
    ->Arg(ftBandPass)
    ->Arg(ftNotch)
    ->Arg(ftLowShelf)
    ->Arg(ftHighShelf)
    ->Arg(ftPeaking);

// The one-pole low-pass at 1 kHz.
void BM_FirstOrderTick(benchmark::State& state) {
  tFirstOrderIIR filter;
  filter.SetCutoff(kRateHz, 1000.0f);
  const std::vector<float> in = TestBlock();
  std::vector<float> out(kBlock);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i)
      out[static_cast<std::size_t>(i)] = filter.Tick(in[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportRates(state);
}
BENCHMARK(BM_FirstOrderTick);

}  // namespace

BENCHMARK_MAIN();
