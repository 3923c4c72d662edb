// The portable FFT kernel: plain C++ for any processor. Each expression is evaluated in double
// and rounded once to float where it is stored. A sum or difference of two floats is written in
// float: evaluating it in double and rounding gives the same float, since double holds more than
// twice float's precision.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/fft_kernels.h"

namespace fft_detail {

namespace {

void BitReverse(float* x, const std::vector<std::uint32_t>& swaps) {
  const size_t pairs = (swaps.size() - 1) / 2;
  for (size_t p = 0; p < pairs; ++p) {
    float* a = x + 2 * size_t{swaps[2 * p]};
    float* b = x + 2 * size_t{swaps[2 * p + 1]};
    std::uint64_t ta;
    std::uint64_t tb;
    std::memcpy(&ta, a, sizeof ta);
    std::memcpy(&tb, b, sizeof tb);
    std::memcpy(a, &tb, sizeof tb);
    std::memcpy(b, &ta, sizeof ta);
  }
}

// One butterfly on complex values a (top) and b (bottom) with twiddle (wr, wi).
inline void Butterfly(float* a, float* b, double wr, double wi) {
  const float tempr = Stored(wr * b[0] - wi * b[1]);
  const float tempi = Stored(wr * b[1] + wi * b[0]);
  b[0] = a[0] - tempr;
  b[1] = a[1] - tempi;
  a[0] = a[0] + tempr;
  a[1] = a[1] + tempi;
}

// The butterfly stage merging transforms of `half` complex values, over n complex values.
void StagePortable(float* x, size_t n, size_t half, const float* w) {
  for (size_t k = 0; k < half; ++k) {
    const double wr = w[2 * k];
    const double wi = w[2 * k + 1];
    for (size_t p = k; p < n; p += 2 * half) Butterfly(x + 2 * p, x + 2 * (p + half), wr, wi);
  }
}

}  // namespace

void ComplexPortable(float* x, int level, int direction) {
  const size_t n = size_t{1} << level;
  BitReverse(x, Swaps(level));
  for (int s = 0; s < level; ++s) StagePortable(x, n, size_t{1} << s, StageTwiddles(s, direction));
}

// The split pass of the real transform for pass indices i = first ... n/2, with c2 = -0.5
// (forward) or +0.5 (inverse); w is the real twiddle table.
void RealSplitPortable(float* x, size_t n, size_t first, double c2, const float* w) {
  constexpr double c1 = 0.5;
  for (size_t i = first; i <= n / 2; ++i) {
    const size_t a = 2 * i - 2;
    const size_t b = 2 * i - 1;
    const size_t c = 2 * n + 2 - 2 * i;
    const size_t d = 2 * n + 3 - 2 * i;
    const float h1r = Stored(c1 * (static_cast<double>(x[a]) + x[c]));
    const float h1i = Stored(c1 * (static_cast<double>(x[b]) - x[d]));
    const float h2r = Stored(-c2 * (static_cast<double>(x[b]) + x[d]));
    const float h2i = Stored(c2 * (static_cast<double>(x[a]) - x[c]));
    const double wr = w[2 * (i - 2)];
    const double wi = w[2 * (i - 2) + 1];
    x[a] = Stored(h1r + wr * h2r - wi * h2i);
    x[b] = Stored(h1i + wr * h2i + wi * h2r);
    x[c] = Stored(h1r - wr * h2r + wi * h2i);
    x[d] = Stored(-h1i + wr * h2i + wi * h2r);
  }
}

// The plain routine for a sign other than +1 and -1, which has no table: the recurrence runs in
// the stage loop.
void ComplexAnySign(float* x, int level, std::int32_t sign) {
  const size_t n = size_t{1} << level;
  BitReverse(x, Swaps(level));
  for (int s = 0; s < level; ++s) {
    const size_t half = size_t{1} << s;
    const float theta = Stored(kTwoPi / (sign * (2.0 * static_cast<double>(half))));
    const RecurrenceStep step = StepFor(theta);
    float wr = 1.0f;
    float wi = 0.0f;
    for (size_t k = 0; k < half; ++k) {
      for (size_t p = k; p < n; p += 2 * half) Butterfly(x + 2 * p, x + 2 * (p + half), wr, wi);
      Advance(wr, wi, step);
    }
  }
}

}  // namespace fft_detail
