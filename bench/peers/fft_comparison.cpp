/*
 * Times a forward plus an inverse real transform of the same input on our RealFFT and on FFTW, for
 * the power-of-two sizes from 128 to 16384. The constructor does the allocation and planning and
 * settles a repetition count per size, Round appends one figure per contender to each size's
 * lists, and Print reduces the lists to medians. The lists grow in step, so index r means the same
 * round in each, which the ratios rely on.
 */
#include "fft_comparison.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "dsp/fft.h"
#include "measurement.h"

namespace {

// FFTW's forward and inverse plan on one pair of arrays of its own.
struct FftwPair {
  FftwPair(int n, unsigned flags) {
    // The plans are bound to these two arrays, so both must outlive them. 128 reals give 65
    // complex bins.
    real = fftwf_alloc_real(static_cast<std::size_t>(n));
    spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, flags);
    inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, flags);
  }
  ~FftwPair() {
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(real);
  }
  // A copy would destroy the same plans and free the same arrays twice.
  FftwPair(const FftwPair&) = delete;
  FftwPair& operator=(const FftwPair&) = delete;

  float* real;
  fftwf_complex* spectrum;
  fftwf_plan forward, inverse;
};

}  // namespace

struct FftComparison::Size {
  int n = 0;
  std::vector<float> input;
  float* ours = nullptr;  // n + 2 floats, aligned like FFTW's arrays
  std::unique_ptr<FftwPair> estimate, measure;
  int repetitions = 1;
  std::vector<double> oursNs, estimateNs, measureNs;  // per round, ns per pair

  // Every repetition copies a fresh input first (both sides alike), so that the unscaled round
  // trip never grows the data towards overflow.
  double OursPair() {
    std::memcpy(ours, input.data(), sizeof(float) * input.size());
    RealFFT(ours, n / 2, 1);
    RealFFT(ours, n / 2, -1);
    return ours[0];
  }
  static double FftwRun(FftwPair& p, const std::vector<float>& input) {
    std::memcpy(p.real, input.data(), sizeof(float) * input.size());
    fftwf_execute(p.forward);
    // The inverse may overwrite the spectrum, which does no harm because the forward transform
    // refills it on every run.
    fftwf_execute(p.inverse);
    return p.real[0];
  }

  template <class Fn>
  double TimeNs(Fn&& pair) {
    // The volatile sum uses each result, so the compiler cannot drop the transforms.
    volatile double sink = 0.0;
    const double start = CpuSeconds();
    for (int r = 0; r < repetitions; ++r) sink = sink + pair();
    return 1e9 * (CpuSeconds() - start) / repetitions;
  }
};

FftComparison::FftComparison(bool withMeasure, double runSeconds) : withMeasure(withMeasure) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (int n = 128; n <= 16384; n *= 2) {
    auto s = std::make_unique<Size>();
    s->n = n;
    s->input.resize(static_cast<std::size_t>(n));
    for (float& v : s->input) v = uniform(rng);
    s->ours = fftwf_alloc_real(static_cast<std::size_t>(n + 2));
    PrepareFFT(n / 2);
    s->estimate = std::make_unique<FftwPair>(n, FFTW_ESTIMATE);
    if (withMeasure) s->measure = std::make_unique<FftwPair>(n, FFTW_MEASURE);
    // Repetitions for a run of about runSeconds, from a first short timing of ours.
    s->repetitions = 16;
    const double ns = s->TimeNs([&] { return s->OursPair(); });
    // At 2000 ns per pair, a runSeconds of 0.01 gives 5000 repetitions. The floor of 1 ns avoids
    // dividing by zero when the clock has not advanced. FFTW's runs use the same count.
    s->repetitions = std::clamp(static_cast<int>(runSeconds * 1e9 / std::max(ns, 1.0)), 4, 1 << 20);
    sizes.push_back(std::move(s));
  }
}

FftComparison::~FftComparison() {
  // Only this array is a raw pointer; the plan pairs free themselves.
  for (auto& s : sizes) fftwf_free(s->ours);
}

void FftComparison::Round() {
  for (auto& s : sizes) {
    Size& z = *s;
    // Contenders run back to back, so a slow spell tends to hit both sides of a ratio.
    z.oursNs.push_back(z.TimeNs([&] { return z.OursPair(); }));
    z.estimateNs.push_back(z.TimeNs([&] { return Size::FftwRun(*z.estimate, z.input); }));
    if (withMeasure)
      z.measureNs.push_back(z.TimeNs([&] { return Size::FftwRun(*z.measure, z.input); }));
  }
}

void FftComparison::Print(FILE* out) const {
  std::fprintf(
      out,
      "\nReal FFT, forward + inverse of N samples (ns per pair, medians); ratio = our time "
      "/ FFTW's, median of per-round ratios\n");
  std::fprintf(out, "%7s %10s %14s %10s %14s %10s\n", "N", "ours", "FFTW estimate", "ratio",
               "FFTW measure", "ratio");
  for (const auto& s : sizes) {
    std::vector<double> vsEstimate, vsMeasure;
    for (std::size_t r = 0; r < s->oursNs.size(); ++r) {
      // Times of 100, 300, 200 against 100, 150, 400 give ratios 1, 2, 0.5 and a median of 1,
      // whereas dividing the medians would give 1.33.
      vsEstimate.push_back(s->oursNs[r] / s->estimateNs[r]);
      if (withMeasure) vsMeasure.push_back(s->oursNs[r] / s->measureNs[r]);
    }
    std::fprintf(out, "%7d %10.0f %14.0f %10.2f", s->n, Median(s->oursNs), Median(s->estimateNs),
                 Median(vsEstimate));
    // Without the measured plans measureNs stays empty, so dashes fill its columns.
    if (withMeasure)
      std::fprintf(out, " %14.0f %10.2f", Median(s->measureNs), Median(vsMeasure));
    else
      std::fprintf(out, " %14s %10s", "-", "-");
    std::fprintf(out, "\n");
  }
}
