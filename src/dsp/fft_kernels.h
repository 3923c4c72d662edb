// The parts of the FFT shared by its translation units: the trigonometric recurrence, the
// read-only tables built from it (fft_tables.cpp), the portable kernel (fft_portable.cpp), the
// AVX2 kernel (fft_avx2.cpp) and the AVX-512 kernel (fft_avx512.cpp). Only dsp/fft.cpp and the
// kernels include this.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/lanes.h"
#include "platform/instruction_set.h"

DDX_LANES_BEGIN

namespace fft_detail {

using std::size_t;

// 2*pi as the routines have always used it; part of the results, so not the exact value.
constexpr double kTwoPi = 6.28318530717959;

// Transform sizes 2^0 ... 2^30: every power of two an int32 holds.
constexpr int kLevels = 31;

// Every wide intermediate is rounded to the float it is stored as.
using lanes::FloatOf;

// Recurrence increments for the angle theta (float): wpr = -2 sin^2(theta/2), wpi = sin theta,
// each rounded to float.
struct RecurrenceStep {
  float wpr;
  float wpi;
};

inline RecurrenceStep StepFor(float theta) {
  const float wtemp = FloatOf(std::sin(static_cast<double>(theta) / 2.0));
  const float wpr = FloatOf(-2.0 * wtemp * wtemp);
  const float wpi = FloatOf(std::sin(static_cast<double>(theta)));
  return {wpr, wpi};
}

// One step of the recurrence; both lines use the old wr.
inline void Advance(float& wr, float& wi, const RecurrenceStep& s) {
  const double oldWr = wr;
  wr = FloatOf(oldWr * s.wpr - static_cast<double>(wi) * s.wpi + oldWr);
  wi = FloatOf(static_cast<double>(wi) * s.wpr + oldWr * s.wpi + wi);
}

// The split step of the real transform, one pass index per lane: xa, xb are the real and
// imaginary parts of bin k, xc, xd those of its mirror n − k, (wr, wi) the twiddle, c2 = −0.5
// (forward) or +0.5 (inverse). With h1 = 0.5·(xa + xc, xb − xd) and
// (h2r, h2i) = (−c2·(xb + xd), c2·(xa − xc)), each stored as a float:
//   ya = h1r + wr·h2r − wi·h2i,   yb = h1i + wr·h2i + wi·h2r,
//   yc = h1r − wr·h2r + wi·h2i,   yd = −h1i + wr·h2i + wi·h2r,
// each in double, where the products of floats are exact, and left unrounded. −h1i + wr·h2i is
// written wr·h2i − h1i: both are the one rounding of the same exact difference.
//
// The four h are formed in the lanes S of the inputs and `hold` turns each into the double
// lanes D, as the float it is stored as: hold(value, held). S is double (hold rounds to float)
// or float (hold widens). In float the step gives the same results wherever they are all
// finite:
// - A sum or difference of two floats rounded once to float is the double one rounded to
//   float, since double holds more than twice float's precision.
// - Halving it is exact unless the half is subnormal. There the exact sum is below 2^-125,
//   where floats are spaced as finely as subnormals, so the sum itself was exact, and both
//   forms are the one rounding of the same exact half.
// - Only a float sum that overflows differs. Its infinity reaches every result that reads that
//   h: a twiddle part times it is infinite or NaN. So a step whose results are not all finite
//   has to be formed again in double.
// Vectors go by reference: by value they would change the calling convention with the target.
template <class S, class D, class C, class Hold>
DDX_VECTOR_INLINE void SplitStep(const S& xa, const S& xb, const S& xc, const S& xd, const D& wr,
                                 const D& wi, C c2, const Hold& hold, D& ya, D& yb, D& yc, D& yd) {
  D h1r, h1i, h2r, h2i;
  hold(C(0.5) * (xa + xc), h1r);
  hold(C(0.5) * (xb - xd), h1i);
  hold(-c2 * (xb + xd), h2r);
  hold(c2 * (xa - xc), h2i);
  const D wrH2r = wr * h2r;
  const D wiH2i = wi * h2i;
  const D wrH2i = wr * h2i;
  const D wiH2r = wi * h2r;
  ya = (h1r + wrH2r) - wiH2i;
  yb = (h1i + wrH2i) + wiH2r;
  yc = (h1r - wrH2r) + wiH2i;
  yd = (wrH2i - h1i) + wiH2r;
}

// One step of the split pass over the pass indices i ... i+3, one per lane: the bins
// k ... k+3 (k = i − 1) at low and their mirrors n−k ... n−k−3 at high (which points at bin
// n−k−3), with the four twiddles (wr, wi) in the double lanes D. Their real and imaginary parts
// are gathered into separate vectors of four floats; the step is formed in float and, where
// its results are not all finite, again in double (see SplitStep). The kernel gives its forms:
// widen(four floats, D&) exactly, round(D, D&) to float and back, narrow(D) to four floats.
template <class D, class Widen, class Round, class Narrow>
DDX_VECTOR_INLINE void SplitStep4(float* low, float* high, const D& wr, const D& wi, double c2,
                                  const Widen& widen, const Round& round, const Narrow& narrow) {
  using lanes::v4f;
  v4f l0, l1, u0, u1;
  std::memcpy(&l0, low, sizeof l0);
  std::memcpy(&l1, low + 4, sizeof l1);
  std::memcpy(&u0, high, sizeof u0);      // bins n-k-3, n-k-2
  std::memcpy(&u1, high + 4, sizeof u1);  // bins n-k-1, n-k
  const v4f xa = __builtin_shufflevector(l0, l1, 0, 2, 4, 6);
  const v4f xb = __builtin_shufflevector(l0, l1, 1, 3, 5, 7);
  const v4f xc = __builtin_shufflevector(u1, u0, 2, 0, 6, 4);  // bins n-k ... n-k-3
  const v4f xd = __builtin_shufflevector(u1, u0, 3, 1, 7, 5);
  D ya, yb, yc, yd;
  SplitStep(xa, xb, xc, xd, wr, wi, static_cast<float>(c2), widen, ya, yb, yc, yd);
  v4f fa = narrow(ya), fb = narrow(yb), fc = narrow(yc), fd = narrow(yd);
  const v4f sum = (fa + fb) + (fc + fd);
  if (!lanes::AllClear(sum - sum != 0.0f)) {
    D wa, wb, wc, wd;
    widen(xa, wa);
    widen(xb, wb);
    widen(xc, wc);
    widen(xd, wd);
    SplitStep(wa, wb, wc, wd, wr, wi, c2, round, ya, yb, yc, yd);
    fa = narrow(ya), fb = narrow(yb), fc = narrow(yc), fd = narrow(yd);
  }
  const v4f low0 = __builtin_shufflevector(fa, fb, 0, 4, 1, 5);
  const v4f low1 = __builtin_shufflevector(fa, fb, 2, 6, 3, 7);
  const v4f high0 = __builtin_shufflevector(fc, fd, 3, 7, 2, 6);
  const v4f high1 = __builtin_shufflevector(fc, fd, 1, 5, 0, 4);
  std::memcpy(low, &low0, sizeof low0);
  std::memcpy(low + 4, &low1, sizeof low1);
  std::memcpy(high, &high0, sizeof high0);
  std::memcpy(high + 4, &high1, sizeof high1);
}

// The twiddle products t = w·z of K::kGroup complex values z (widened to double, interleaved
// re, im) with K::kGroup twiddles, each part once per float of a value (GroupedStageTwiddles),
// rounded to float: (wr·re − wi·im, wr·im + wi·re). Products of floats are exact in double, so
// each sum is rounded once, exactly where the scalar expression rounds, whether the kernel adds
// the two products or fuses the first into the sum (the fused step only skips rounding a
// product that is exact anyway); the conversion to float rounds to nearest like the scalar
// cast. The kernel's vectors pass by reference: by value they would change the calling
// convention with the target.
template <class K>
DDX_VECTOR_INLINE void TwiddleTimes(const typename K::Doubles& z, const typename K::Doubles& wr,
                                    const typename K::Doubles& wi, typename K::Half& t) {
  typename K::Doubles swapped, wiTimesSwapped, sum;
  K::SwapParts(z, swapped);
  K::Mul(wi, swapped, wiTimesSwapped);
  K::MulAddSub(wr, z, wiTimesSwapped, sum);
  K::Narrow(sum, t);
}

// The butterflies of K::kGroup values: t = w·z of the half vector of bottom values at bottom,
// then top + t and top − t, the twiddles at w (a group of GroupedStageTwiddles).
template <class K>
DDX_VECTOR_INLINE void GroupProducts(const float* bottom, const double* w, typename K::Half& t) {
  typename K::Half z;
  typename K::Doubles wide, wr, wi;
  K::Load(bottom, z);
  K::Widen(z, wide);
  K::Load(w, wr);
  K::Load(w + 2 * K::kGroup, wi);
  TwiddleTimes<K>(wide, wr, wi, t);
}

// One butterfly stage of half >= K::kGroup over n complex values, block by block in memory
// order, on the vectors of a kernel K: K::kGroup complex values in a vector of doubles (Doubles)
// and in a half vector of floats (Half), twice as many in a vector of floats (Floats). w is the
// stage's GroupedStageTwiddles for K::kGroup. Within a stage every butterfly touches its own four
// floats, so the order in which they run cannot change a result.
template <class K>
DDX_VECTOR_INLINE void StageOnVectors(float* x, size_t n, size_t half, const double* w) {
  constexpr size_t g = K::kGroup;
  for (size_t block = 0; block < n; block += 2 * half) {
    float* top = x + 2 * block;
    float* bottom = top + 2 * half;
    if (half == g) {
      // One group of butterflies per block.
      typename K::Half t, a, sum, difference;
      GroupProducts<K>(bottom, w, t);
      K::Load(top, a);
      K::Add(a, t, sum);
      K::Sub(a, t, difference);
      K::Store(top, sum);
      K::Store(bottom, difference);
      continue;
    }
    for (size_t k = 0; k < half; k += 2 * g) {
      typename K::Half tLo, tHi;
      GroupProducts<K>(bottom + 2 * k, w + 4 * k, tLo);  // twiddle group k / g
      GroupProducts<K>(bottom + 2 * k + 2 * g, w + 4 * k + 4 * g, tHi);
      typename K::Floats t, a, sum, difference;
      K::Join(tLo, tHi, t);
      K::Load(top + 2 * k, a);
      K::Add(a, t, sum);
      K::Sub(a, t, difference);
      K::Store(top + 2 * k, sum);
      K::Store(bottom + 2 * k, difference);
    }
  }
}

// A read-only table shared by all callers, built once on first use. After it is built, Get is
// a single acquire load: no lock, no allocation.
template <typename T>
class SharedTable {
 public:
  template <typename Build>
  const T& Get(Build&& build) {
    const T* table = ready_.load(std::memory_order_acquire);
    if (table == nullptr) {
      std::call_once(once_, [&] {
        storage_ = build();
        ready_.store(storage_.get(), std::memory_order_release);
      });
      table = ready_.load(std::memory_order_acquire);
    }
    return *table;
  }

 private:
  std::atomic<const T*> ready_{nullptr};
  std::once_flag once_;
  std::unique_ptr<T> storage_;
};

// The tables, by level (log2 of the number of complex values) and direction (0 for sign +1,
// 1 for sign -1). Each is built on first use.

// Twiddles of the butterfly stage that merges transforms of 2^level complex values:
// 2^level values, interleaved wr, wi.
const float* StageTwiddles(int level, int direction);

// StageTwiddles(level, direction) widened to double (exactly) in the layout the portable
// butterflies read: per pair of twiddles m, m + 1, wr_m, wr_m+1, wi_m, wi_m+1.
const double* WideStageTwiddlesPortable(int level, int direction);

// Twiddles of the real split pass for 2^level complex values: entry i - 2 for the pass
// i = 2 ... n/2, interleaved wr, wi.
const float* RealTwiddles(int level, int direction);

// StageTwiddles(level, direction) widened to double (exactly) in the layout the vector
// butterflies load without shuffling: for each group of `group` twiddles (2 or 4),
// (wr0, wr0, wr1, wr1, ...) then (wi0, wi0, wi1, wi1, ...), a part for each float of a complex
// value.
const double* GroupedStageTwiddles(int level, int direction, size_t group);

// RealTwiddles(level, direction) widened to double in groups of `group` (4 or 8): wr0 ... wr3,
// then wi0 ... wi3, one twiddle per pass index.
const double* GroupedRealTwiddles(int level, int direction, size_t group);

// The swaps of the bit-reversal pass for 2^level complex values, as pairs of complex indices;
// the pairs are the first size() - 1 entries.
const std::vector<std::uint32_t>& Swaps(int level);

// For n = 2^level >= 16 complex values, q = n/4: the 16 indices i + t + s*q (t, s = 0 ... 3) of
// a base i = 4u < q form a block that bit reversal maps onto the block of rev(i), transposed.
// Lists each pair of bases (i, rev(i)) once, i <= rev(i).
const std::vector<std::uint32_t>& BlockPairs(int level);

// log2 of n when n is a power of two >= 1, otherwise -1.
int LevelOf(std::int32_t n);

// Portable kernel.

// The complex transform of 2^level values in direction 0 (+1) or 1 (-1).
void ComplexPortable(float* x, int level, int direction);

// The split pass of the real transform for pass indices i = first ... n/2, with c2 = -0.5
// (forward) or +0.5 (inverse); w is the real twiddle table.
void RealSplitPortable(float* x, size_t n, size_t first, double c2, const float* w);

// The plain routine for a sign other than +1 and -1, which has no table.
void ComplexAnySign(float* x, int level, std::int32_t sign);

#if DDX_HAVE_AVX2
// AVX2 kernel: callable only where instruction_set::ProcessorHasAvx2().

// Builds the tables the AVX2 kernel adds for 2^l complex values, as part of preparing every
// size up to 2^level.
void BuildAvx2Tables(int l, int level);

// ComplexPortable on 256-bit vectors.
void ComplexAvx2(float* x, int level, int direction);

// The start of ComplexAvx2 for level >= 4: the bit reversal and the stages below `stages`
// (at least the first two), leaving the later stages to the caller.
void ComplexAvx2Head(float* x, int level, int direction, int stages);

// The split pass for i = first ... upwards (first: 2 plus a multiple of 4), four pass indices
// at a time; returns the first i left for RealSplitPortable.
size_t RealSplitAvx2(float* x, int level, int direction, double c2, size_t first = 2);
#endif

#if DDX_HAVE_AVX512
// AVX-512 kernel: callable only where instruction_set::ProcessorHasAvx512(). It runs the AVX2
// kernel's first stages and the rest on 512-bit vectors.

// Builds the tables the AVX-512 kernel adds for 2^l complex values, as part of preparing every
// size up to 2^level.
void BuildAvx512Tables(int l, int level);

// ComplexPortable on 512-bit vectors from the stage of half 4 on.
void ComplexAvx512(float* x, int level, int direction);

// The split pass for i = 2 ... upwards, eight pass indices at a time, the whole pass from 16
// complex values up; returns the first i left for RealSplitAvx2 (2 plus a multiple of 8, or
// past the end).
size_t RealSplitAvx512(float* x, int level, int direction, double c2);
#endif

}  // namespace fft_detail

DDX_LANES_END
