// Our real FFT against FFTW's single-precision real transforms, size by size, in rounds
// interleaved like the effect measurements.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class FftComparison {
 public:
  // Plans every size 128 … 16384 with FFTW_ESTIMATE and, when withMeasure, FFTW_MEASURE too
  // (that planning takes seconds). Each timed run lasts about runSeconds of CPU time.
  FftComparison(bool withMeasure, double runSeconds);
  ~FftComparison();
  FftComparison(const FftComparison&) = delete;
  FftComparison& operator=(const FftComparison&) = delete;

  // Times every size once on each side and records it as one round.
  void Round();
  // Prints the table: nanoseconds per forward + inverse pair (medians over the rounds) and the
  // medians of the per-round ratios ours / FFTW.
  void Print(FILE* out) const;

 private:
  struct Size;
  std::vector<std::unique_ptr<Size>> sizes;
  bool withMeasure;
};
