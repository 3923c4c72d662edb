// Real FFT speed: a forward plus an inverse RealFFT of N samples per iteration, side by side with
// FFTW's single-precision real transforms (r2c + c2r) of the same size, planned with FFTW_MEASURE
// outside the timed loop, and with our portable kernel. Items are transforms (two per
// iteration). Every iteration first copies a fresh input into the work array (both sides
// alike), so that the unscaled round trip does not grow the data towards overflow.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"

namespace {

std::vector<float> Signal(std::size_t count) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& f : v) f = uniform(rng);
  return v;
}

// Our real transform: forward and inverse, through the public routines (which run the fastest
// kernel the processor supports) or on one chosen kernel.
void OurRealFFT(benchmark::State& state, bool publicRoutine, fft_kernel::Kernel kernel) {
  const auto N = static_cast<std::int32_t>(state.range(0));
  if (!fft_kernel::Available(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const std::vector<float> input = Signal(static_cast<std::size_t>(N));
  std::vector<float> x(static_cast<std::size_t>(N) + 2);
  PrepareFFT(N / 2);
  for (auto _ : state) {
    std::memcpy(x.data(), input.data(), sizeof(float) * input.size());
    if (publicRoutine) {
      RealFFT(x.data(), N / 2, 1);
      RealFFT(x.data(), N / 2, -1);
    } else {
      fft_kernel::RealFFT(x.data(), N / 2, 1, kernel);
      fft_kernel::RealFFT(x.data(), N / 2, -1, kernel);
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_RealFFT(benchmark::State& state) {
  OurRealFFT(state, true, fft_kernel::Kernel::kPortable);
}

void BM_RealFFTPortable(benchmark::State& state) {
  OurRealFFT(state, false, fft_kernel::Kernel::kPortable);
}

void BM_FftwReal(benchmark::State& state) {
  const auto N = static_cast<int>(state.range(0));
  float* real = fftwf_alloc_real(static_cast<std::size_t>(N));
  fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(N / 2 + 1));
  // Planning with FFTW_MEASURE overwrites both arrays, so the input is copied in afterwards.
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(N, real, spectrum, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_c2r_1d(N, spectrum, real, FFTW_MEASURE);
  const std::vector<float> input = Signal(static_cast<std::size_t>(N));
  for (auto _ : state) {
    std::memcpy(real, input.data(), sizeof(float) * input.size());
    fftwf_execute(forward);
    fftwf_execute(inverse);
    benchmark::DoNotOptimize(real);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(2 * state.iterations());
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(spectrum);
  fftwf_free(real);
}

}  // namespace

// The console report, followed by a table of our time against FFTW's per size. With
// --benchmark_repetitions the table takes each side's fastest repetition (the "min" statistic),
// which is the least disturbed by other work on the machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool fastestOfRepetitions =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !fastestOfRepetitions)) {
        continue;
      }
      const double ns = run.GetAdjustedRealTime() * TimeUnitToNs(run.time_unit);
      const std::string key = run.run_name.function_name + "/" + run.run_name.args;
      auto [it, inserted] = fastest_.emplace(key, ns);
      if (!inserted && ns < it->second) it->second = ns;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%8s %16s %16s %8s %18s\n", "N", "RealFFT ns/pair", "FFTW ns/pair", "ratio",
                "portable ns/pair");
    for (int N = 128; N <= 16384; N *= 2) {
      const double ours = Fastest("BM_RealFFT", N);
      const double fftw = Fastest("BM_FftwReal", N);
      if (ours <= 0.0 || fftw <= 0.0) continue;
      std::printf("%8d %16.0f %16.0f %8.2f %18.0f\n", N, ours, fftw, ours / fftw,
                  Fastest("BM_RealFFTPortable", N));
    }
  }

 private:
  static double TimeUnitToNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kNanosecond:
        return 1.0;
    }
    return 1.0;
  }

  double Fastest(const std::string& name, int N) const {
    const auto it = fastest_.find(name + "/" + std::to_string(N));
    return it == fastest_.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> fastest_;
};

// Registered size by size, so that each size's figures stand next to each other.
int main(int argc, char** argv) {
  const auto fastest = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  for (int N = 128; N <= 16384; N *= 2) {
    benchmark::RegisterBenchmark("BM_RealFFT", BM_RealFFT)
        ->Arg(N)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("BM_FftwReal", BM_FftwReal)
        ->Arg(N)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark("BM_RealFFTPortable", BM_RealFFTPortable)
        ->Arg(N)
        ->ComputeStatistics("min", fastest);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
