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

// Complex values as the compiler's generic vectors, which map onto the target's baseline vector
// unit where it has one (SSE2 on x86-64) and become plain scalar code elsewhere: two values in
// float, interleaved re, im, and one value widened to double.
using FloatQuad = float __attribute__((vector_size(16)));
using DoublePair = double __attribute__((vector_size(16)));
using DoubleQuad = double __attribute__((vector_size(32)));

// The twiddle product w·z of one complex value z (widened), with the twiddle w = (wr, wi) given
// as the packs (wr, wr) and (−wi, wi): (wr, wr)·z + (−wi, wi)·(im, re) is
// (wr·re − wi·im, wr·im + wi·re) with the same exact products and the same one rounding of each
// sum, since adding −p is subtracting p.
inline DoublePair TwiddleTimes(DoublePair z, DoublePair wrWr, DoublePair minusWiWi) {
  return wrWr * z + minusWiWi * __builtin_shufflevector(z, z, 1, 0);
}

// Two butterflies: the complex values a[0..1] (top) and b[0..1] (bottom), interleaved, with the
// two twiddles at w in the widened layout (wr, wr, −wi, wi each). Each product is rounded once
// to float, as it is stored.
inline void Butterflies(float* a, float* b, const double* w) {
  FloatQuad top;
  FloatQuad bottom;
  std::memcpy(&top, a, sizeof top);
  std::memcpy(&bottom, b, sizeof bottom);
  DoublePair w0r, w0i, w1r, w1i;
  std::memcpy(&w0r, w, sizeof w0r);
  std::memcpy(&w0i, w + 2, sizeof w0i);
  std::memcpy(&w1r, w + 4, sizeof w1r);
  std::memcpy(&w1i, w + 6, sizeof w1i);
  const DoubleQuad z = __builtin_convertvector(bottom, DoubleQuad);
  const DoublePair t0 = TwiddleTimes(__builtin_shufflevector(z, z, 0, 1), w0r, w0i);
  const DoublePair t1 = TwiddleTimes(__builtin_shufflevector(z, z, 2, 3), w1r, w1i);
  const FloatQuad t =
      __builtin_convertvector(__builtin_shufflevector(t0, t1, 0, 1, 2, 3), FloatQuad);
  const FloatQuad newBottom = top - t;
  const FloatQuad newTop = top + t;
  std::memcpy(b, &newBottom, sizeof newBottom);
  std::memcpy(a, &newTop, sizeof newTop);
}

// One butterfly on the complex values a (top) and b (bottom) with the twiddle (wr, wi).
inline void Butterfly(float* a, float* b, double wr, double wi) {
  const DoublePair t =
      TwiddleTimes(DoublePair{b[0], b[1]}, DoublePair{wr, wr}, DoublePair{-wi, wi});
  const float tempr = Stored(t[0]);
  const float tempi = Stored(t[1]);
  b[0] = a[0] - tempr;
  b[1] = a[1] - tempi;
  a[0] = a[0] + tempr;
  a[1] = a[1] + tempi;
}

// The butterfly stage merging transforms of `half` complex values, over n complex values, block
// by block in memory order, two butterflies per step from the second stage on; w is the
// stage's widened twiddle table.
void StagePortable(float* x, size_t n, size_t half, const double* w) {
  if (half == 1) {
    for (size_t p = 0; p < n; p += 2) Butterfly(x + 2 * p, x + 2 * (p + 1), w[0], w[3]);
    return;
  }
  for (size_t block = 0; block < n; block += 2 * half) {
    float* top = x + 2 * block;
    float* bottom = top + 2 * half;
    for (size_t k = 0; k < half; k += 2) Butterflies(top + 2 * k, bottom + 2 * k, w + 4 * k);
  }
}

}  // namespace

void ComplexPortable(float* x, int level, int direction) {
  const size_t n = size_t{1} << level;
  BitReverse(x, Swaps(level));
  for (int s = 0; s < level; ++s)
    StagePortable(x, n, size_t{1} << s, WideStageTwiddlesPortable(s, direction));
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
