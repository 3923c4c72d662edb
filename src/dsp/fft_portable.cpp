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

// The compiler's generic vectors, which map onto the target's baseline vector unit where it has
// one (SSE2 on x86-64) and become plain scalar code elsewhere: four floats (two complex values,
// interleaved re, im) and two doubles.
using lanes::v2d;
using lanes::v4f;

// The twiddle product t = w·z on the real and imaginary parts of z and w (lanes of double, or
// one double): (wr·re − wi·im, wr·im + wi·re), the products exact, each sum rounded once.
template <class V>
inline void TwiddleTimes(const V& re, const V& im, const V& wr, const V& wi, V& tr, V& ti) {
  tr = wr * re - wi * im;
  ti = wr * im + wi * re;
}

// Two butterflies on values held in registers: the complex values top[0..1] and bottom[0..1],
// interleaved, with the pair of twiddles at w in the widened layout (wr, wr', wi, wi'). Each
// product is rounded once to float, as it is stored.
inline void Butterflies(v4f& top, v4f& bottom, const double* w) {
  v2d wr, wi;
  std::memcpy(&wr, w, sizeof wr);
  std::memcpy(&wi, w + 2, sizeof wi);
  const v4f parts = __builtin_shufflevector(bottom, bottom, 0, 2, 1, 3);  // re, re', im, im'
  v2d tr, ti;
  TwiddleTimes(lanes::WidenLow(parts), lanes::WidenHigh(parts), wr, wi, tr, ti);
  const v4f t = lanes::NarrowInterleaved(tr, ti);
  bottom = top - t;
  top = top + t;
}

// Two butterflies with the twiddle (1, +0), which every stage's recurrence starts from. In
// double, w·z = (1·re − 0·im, 1·im + 0·re) is exact before it is stored, so float arithmetic
// gives the very same values (signed zeros, infinities and NaN included) without the
// conversions.
inline void UnitButterflies(v4f& top, v4f& bottom) {
  constexpr v4f kMinusZeroZero = {-0.0f, 0.0f, -0.0f, 0.0f};
  const v4f t = bottom + kMinusZeroZero * __builtin_shufflevector(bottom, bottom, 1, 0, 3, 2);
  bottom = top - t;
  top = top + t;
}

inline v4f Load(const float* p) {
  return lanes::Load<v4f>(p);
}

inline void Store(float* p, const v4f& v) {
  lanes::Store(p, v);
}

// One butterfly on the complex values a (top) and b (bottom) with the twiddle (wr, wi).
inline void Butterfly(float* a, float* b, double wr, double wi) {
  double tr, ti;
  TwiddleTimes(double{b[0]}, double{b[1]}, wr, wi, tr, ti);
  const float tempr = FloatOf(tr);
  const float tempi = FloatOf(ti);
  b[0] = a[0] - tempr;
  b[1] = a[1] - tempi;
  a[0] = a[0] + tempr;
  a[1] = a[1] + tempi;
}

// The stages of half 1 and half 2 over n >= 4 complex values, four values at a time. Half 1
// pairs neighbours, all with the twiddle (1, +0); half 2 pairs values two apart with the
// stage's twiddles 0 and 1.
void FirstTwoStagesPortable(float* x, size_t n, const double* w2) {
  for (size_t p = 0; p < n; p += 4) {
    float* block = x + 2 * p;
    const v4f v01 = Load(block);
    const v4f v23 = Load(block + 4);
    v4f evens = __builtin_shufflevector(v01, v23, 0, 1, 4, 5);  // values 0, 2
    v4f odds = __builtin_shufflevector(v01, v23, 2, 3, 6, 7);   // values 1, 3
    UnitButterflies(evens, odds);
    v4f top = __builtin_shufflevector(evens, odds, 0, 1, 4, 5);     // values 0, 1
    v4f bottom = __builtin_shufflevector(evens, odds, 2, 3, 6, 7);  // values 2, 3
    Butterflies(top, bottom, w2);
    Store(block, top);
    Store(block + 4, bottom);
  }
}

// Four complex values held as two halves of two values each.
struct Row {
  v4f lo;
  v4f hi;
};

inline void UnitButterflyRows(Row& top, Row& bottom) {
  UnitButterflies(top.lo, bottom.lo);
  UnitButterflies(top.hi, bottom.hi);
}

inline void ButterflyRows(Row& top, Row& bottom, const double* w) {
  Butterflies(top.lo, bottom.lo, w);
  Butterflies(top.hi, bottom.hi, w);
}

// The values number `lane` (0 or 1) of two halves, side by side.
inline v4f Pick(const v4f& a, const v4f& b, bool high) {
  return high ? __builtin_shufflevector(a, b, 2, 3, 6, 7)
              : __builtin_shufflevector(a, b, 0, 1, 4, 5);
}

// The stages of half 1 and half 2 on the 16 values of one block, which bit reversal moves as a
// transposition: lane t of source row s goes to column rev2(s) of destination row rev2(t), rev2
// reversing two bits. The butterflies of both stages pair columns of the destination rows,
// that is whole source rows: half 1 pairs columns (0, 1) and (2, 3), source rows (0, 2) and
// (1, 3), all with twiddle (1, +0); half 2 pairs columns (0, 2) with twiddle (1, +0) and (1, 3)
// with twiddle 1 of that stage, given for both values at w21. Leaves the destination rows in r.
inline void ReversedFirstStages(Row r[4], const double* w21) {
  Row c0 = r[0];  // columns 0 ... 3 of every destination row
  Row c1 = r[2];
  Row c2 = r[1];
  Row c3 = r[3];
  UnitButterflyRows(c0, c1);
  UnitButterflyRows(c2, c3);
  UnitButterflyRows(c0, c2);
  ButterflyRows(c1, c3, w21);
  // Destination row rev2(t) holds lane t of c0 ... c3.
  r[0] = {Pick(c0.lo, c1.lo, false), Pick(c2.lo, c3.lo, false)};  // lane 0
  r[2] = {Pick(c0.lo, c1.lo, true), Pick(c2.lo, c3.lo, true)};    // lane 1
  r[1] = {Pick(c0.hi, c1.hi, false), Pick(c2.hi, c3.hi, false)};  // lane 2
  r[3] = {Pick(c0.hi, c1.hi, true), Pick(c2.hi, c3.hi, true)};    // lane 3
}

inline Row LoadRow(const float* p) {
  return {Load(p), Load(p + 4)};
}

inline void StoreRow(float* p, const Row& r) {
  Store(p, r.lo);
  Store(p + 4, r.hi);
}

// Bit reversal merged with the stages of half 1 and half 2, n = 2^level >= 16; w2 is the
// widened twiddle table of the stage of half 2.
void ReverseAndFirstStagesPortable(float* x, size_t n, int level, const double* w2) {
  const size_t rowStride = 2 * (n / 4);                // floats between the rows of a block
  const double w21[4] = {w2[1], w2[1], w2[3], w2[3]};  // twiddle 1 for both values
  const std::vector<std::uint32_t>& pairs = BlockPairs(level);
  for (size_t p = 0; p < pairs.size(); p += 2) {
    float* bi = x + 2 * size_t{pairs[p]};
    float* bj = x + 2 * size_t{pairs[p + 1]};
    Row ri[4];
    for (size_t s = 0; s < 4; ++s) ri[s] = LoadRow(bi + s * rowStride);
    if (bi == bj) {
      ReversedFirstStages(ri, w21);
      for (size_t s = 0; s < 4; ++s) StoreRow(bi + s * rowStride, ri[s]);
    } else {
      Row rj[4];
      for (size_t s = 0; s < 4; ++s) rj[s] = LoadRow(bj + s * rowStride);
      ReversedFirstStages(ri, w21);
      ReversedFirstStages(rj, w21);
      for (size_t s = 0; s < 4; ++s) StoreRow(bj + s * rowStride, ri[s]);
      for (size_t s = 0; s < 4; ++s) StoreRow(bi + s * rowStride, rj[s]);
    }
  }
}

// The butterfly stage merging transforms of `half` >= 2 complex values, over n complex values,
// block by block in memory order, two butterflies per step; w is the stage's widened twiddle
// table.
void StagePortable(float* x, size_t n, size_t half, const double* w) {
  for (size_t block = 0; block < n; block += 2 * half) {
    float* top = x + 2 * block;
    float* bottom = top + 2 * half;
    for (size_t k = 0; k < half; k += 2) {
      v4f a = Load(top + 2 * k);
      v4f b = Load(bottom + 2 * k);
      Butterflies(a, b, w + 2 * k);
      Store(top + 2 * k, a);
      Store(bottom + 2 * k, b);
    }
  }
}

}  // namespace

void ComplexPortable(float* x, int level, int direction) {
  const size_t n = size_t{1} << level;
  if (level >= 4) {
    ReverseAndFirstStagesPortable(x, n, level, WideStageTwiddlesPortable(1, direction));
  } else {
    BitReverse(x, Swaps(level));
    if (level == 0) return;
    if (level == 1) {
      const double* w = WideStageTwiddlesPortable(0, direction);
      Butterfly(x, x + 2, w[0], w[2]);
      return;
    }
    FirstTwoStagesPortable(x, n, WideStageTwiddlesPortable(1, direction));
  }
  for (int s = 2; s < level; ++s)
    StagePortable(x, n, size_t{1} << s, WideStageTwiddlesPortable(s, direction));
}

namespace {

// The forms in which the split step holds its four stored floats (rounded in double, or
// widened from float) and rounds its results to float.
struct RoundedToFloat {
  void operator()(double v, double& held) const { held = FloatOf(v); }
  void operator()(const lanes::TPair<v2d>& v, lanes::TPair<v2d>& held) const {
    held = lanes::FloatOf(v);
  }
};

struct WidenedToDouble {
  void operator()(const v4f& v, lanes::TPair<v2d>& held) const {
    held = {lanes::WidenLow(v), lanes::WidenHigh(v)};
  }
};

struct NarrowedToFloat {
  v4f operator()(const lanes::TPair<v2d>& v) const { return lanes::Narrow(v.a, v.b); }
};

}  // namespace

// The split pass of the real transform for pass indices i = first ... n/2, with c2 = -0.5
// (forward) or +0.5 (inverse); w is the real twiddle table. Four indices per step, real and
// imaginary parts in separate packs; the last few one at a time.
void RealSplitPortable(float* x, size_t n, size_t first, double c2, const float* w) {
  size_t i = first;
  const WidenedToDouble widen;
  for (; i + 3 <= n / 2; i += 4) {
    const size_t k = i - 1;
    const v4f t0 = Load(w + 2 * (i - 2));
    const v4f t1 = Load(w + 2 * (i - 2) + 4);
    lanes::TPair<v2d> wr, wi;
    widen(__builtin_shufflevector(t0, t1, 0, 2, 4, 6), wr);
    widen(__builtin_shufflevector(t0, t1, 1, 3, 5, 7), wi);
    SplitStep4(x + 2 * k, x + 2 * (n - k - 3), wr, wi, c2, widen, RoundedToFloat{},
               NarrowedToFloat{});
  }
  for (; i <= n / 2; ++i) {
    float* low = x + 2 * i - 2;
    float* high = x + 2 * n + 2 - 2 * i;
    const float* t = w + 2 * (i - 2);
    double xa, xb, xc, xd;
    SplitStep(double{low[0]}, double{low[1]}, double{high[0]}, double{high[1]}, double{t[0]},
              double{t[1]}, c2, RoundedToFloat{}, xa, xb, xc, xd);
    low[0] = static_cast<float>(xa);
    low[1] = static_cast<float>(xb);
    high[0] = static_cast<float>(xc);
    high[1] = static_cast<float>(xd);
  }
}

// The plain routine for a sign other than +1 and -1, which has no table: the recurrence runs in
// the stage loop.
void ComplexAnySign(float* x, int level, std::int32_t sign) {
  const size_t n = size_t{1} << level;
  BitReverse(x, Swaps(level));
  for (int s = 0; s < level; ++s) {
    const size_t half = size_t{1} << s;
    const float theta = FloatOf(kTwoPi / (sign * (2.0 * static_cast<double>(half))));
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
