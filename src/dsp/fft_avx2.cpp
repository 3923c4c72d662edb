// The AVX2 FFT kernel: the portable kernel's arithmetic, two or four butterflies at a time.
// Products of floats are exact in double, so mul + addsub in double rounds exactly where the
// scalar expression does, and the conversions to float round to nearest like the scalar casts.
// The bit reversal is merged with the first two stages, whose butterflies then run on values
// held in registers; each butterfly still sees exactly the operands it sees in stage order.
// Within a stage every butterfly touches its own four floats, so the order in which they run
// cannot change a result.
#include "dsp/fft_kernels.h"

#if DDX_HAVE_AVX2

DDX_LANES_FILE

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fft_detail {

namespace {

// The AVX2 vectors of the butterflies: two complex values in a vector of doubles, four in a
// vector of floats. Results go out by reference (see TwiddleTimes).
struct TAvx2Vectors {
  static constexpr size_t kGroup = 2;
  using Floats = __m256;
  using Half = __m128;
  using Doubles = __m256d;
  DDX_TARGET_AVX2 static void Load(const float* p, Floats& v) { v = _mm256_loadu_ps(p); }
  DDX_TARGET_AVX2 static void Load(const float* p, Half& v) { v = _mm_loadu_ps(p); }
  DDX_TARGET_AVX2 static void Load(const double* p, Doubles& v) { v = _mm256_loadu_pd(p); }
  DDX_TARGET_AVX2 static void Store(float* p, const Floats& v) { _mm256_storeu_ps(p, v); }
  DDX_TARGET_AVX2 static void Store(float* p, const Half& v) { _mm_storeu_ps(p, v); }
  DDX_TARGET_AVX2 static void Add(const Floats& a, const Floats& b, Floats& r) {
    r = _mm256_add_ps(a, b);
  }
  DDX_TARGET_AVX2 static void Add(const Half& a, const Half& b, Half& r) { r = _mm_add_ps(a, b); }
  DDX_TARGET_AVX2 static void Sub(const Floats& a, const Floats& b, Floats& r) {
    r = _mm256_sub_ps(a, b);
  }
  DDX_TARGET_AVX2 static void Sub(const Half& a, const Half& b, Half& r) { r = _mm_sub_ps(a, b); }
  DDX_TARGET_AVX2 static void Widen(const Half& v, Doubles& r) { r = _mm256_cvtps_pd(v); }
  DDX_TARGET_AVX2 static void Narrow(const Doubles& v, Half& r) { r = _mm256_cvtpd_ps(v); }
  DDX_TARGET_AVX2 static void Mul(const Doubles& a, const Doubles& b, Doubles& r) {
    r = _mm256_mul_pd(a, b);
  }
  // a·b − c in the even lanes, a·b + c in the odd ones.
  DDX_TARGET_AVX2 static void MulAddSub(const Doubles& a, const Doubles& b, const Doubles& c,
                                        Doubles& r) {
    r = _mm256_addsub_pd(_mm256_mul_pd(a, b), c);
  }
  // Each value's real and imaginary parts swapped.
  DDX_TARGET_AVX2 static void SwapParts(const Doubles& z, Doubles& r) {
    r = _mm256_permute_pd(z, 0x5);
  }
  DDX_TARGET_AVX2 static void Join(const Half& lo, const Half& hi, Floats& r) {
    r = _mm256_set_m128(hi, lo);
  }
};

const double* WideStageTwiddles(int level, int direction) {
  return GroupedStageTwiddles(level, direction, TAvx2Vectors::kGroup);
}

const double* WideRealTwiddles(int level, int direction) {
  return GroupedRealTwiddles(level, direction, 4);
}

// Two twiddles as (wr0, wr0, wr1, wr1) and (wi0, wi0, wi1, wi1).
struct Twiddles2 {
  __m256d wr;
  __m256d wi;
};

// Twiddle number `m` of a widened table for both lanes.
DDX_TARGET_AVX2 inline Twiddles2 BroadcastTwiddle(const double* table, size_t m) {
  const double* pair = table + 8 * (m / 2) + 2 * (m % 2);
  return {_mm256_broadcast_sd(pair), _mm256_broadcast_sd(pair + 4)};
}

// Butterflies with the twiddle (1, +0), which every stage's recurrence starts from, on four
// top values in top and four bottom values in bottom (interleaved re, im). In double,
// w*z = (1*re - 0*im, 1*im + 0*re) is exact before it is stored, so float arithmetic gives the
// very same values (signed zeros, infinities and NaN included) without the conversions.
DDX_TARGET_AVX2 inline void UnitButterfly4(__m256& top, __m256& bottom) {
  const __m256 zeroTimesSwapped =
      _mm256_mul_ps(_mm256_setzero_ps(), _mm256_permute_ps(bottom, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m256 t = _mm256_addsub_ps(bottom, zeroTimesSwapped);
  bottom = _mm256_sub_ps(top, t);
  top = _mm256_add_ps(top, t);
}

// Butterflies on four top values in top and four bottom values in bottom, all with the one
// twiddle in w (broadcast to both of its pairs).
DDX_TARGET_AVX2 inline void Butterfly4(__m256& top, __m256& bottom, const Twiddles2& w) {
  __m128 tLo, tHi;
  TwiddleTimes<TAvx2Vectors>(_mm256_cvtps_pd(_mm256_castps256_ps128(bottom)), w.wr, w.wi, tLo);
  TwiddleTimes<TAvx2Vectors>(_mm256_cvtps_pd(_mm256_extractf128_ps(bottom, 1)), w.wr, w.wi, tHi);
  const __m256 t = _mm256_set_m128(tHi, tLo);
  bottom = _mm256_sub_ps(top, t);
  top = _mm256_add_ps(top, t);
}

// The stages of half 1 and half 2 on the 16 values of one block, four rows of four values,
// which bit reversal moves as a transposition: value t of source row s goes to column rev2(s)
// of destination row rev2(t), rev2 reversing two bits. The butterflies of both stages pair
// columns of the destination rows, that is whole source rows: half 1 pairs columns (0, 1) and
// (2, 3), source rows (0, 2) and (1, 3), all with twiddle (1, +0); half 2 pairs columns (0, 2)
// with twiddle (1, +0) and (1, 3) with w21. Leaves the destination rows in r0 ... r3.
DDX_TARGET_AVX2 inline void ReversedFirstStages(__m256& r0, __m256& r1, __m256& r2, __m256& r3,
                                                const Twiddles2& w21) {
  __m256 c0 = r0;  // columns 0 ... 3 of every destination row
  __m256 c1 = r2;
  __m256 c2 = r1;
  __m256 c3 = r3;
  UnitButterfly4(c0, c1);
  UnitButterfly4(c2, c3);
  UnitButterfly4(c0, c2);
  Butterfly4(c1, c3, w21);
  // Destination row rev2(t) holds value t of c0 ... c3: a transposition of 64-bit values.
  const __m256d c01Even = _mm256_unpacklo_pd(_mm256_castps_pd(c0), _mm256_castps_pd(c1));
  const __m256d c01Odd = _mm256_unpackhi_pd(_mm256_castps_pd(c0), _mm256_castps_pd(c1));
  const __m256d c23Even = _mm256_unpacklo_pd(_mm256_castps_pd(c2), _mm256_castps_pd(c3));
  const __m256d c23Odd = _mm256_unpackhi_pd(_mm256_castps_pd(c2), _mm256_castps_pd(c3));
  r0 = _mm256_castpd_ps(_mm256_permute2f128_pd(c01Even, c23Even, 0x20));  // value 0
  r2 = _mm256_castpd_ps(_mm256_permute2f128_pd(c01Odd, c23Odd, 0x20));    // value 1
  r1 = _mm256_castpd_ps(_mm256_permute2f128_pd(c01Even, c23Even, 0x31));  // value 2
  r3 = _mm256_castpd_ps(_mm256_permute2f128_pd(c01Odd, c23Odd, 0x31));    // value 3
}

// Bit reversal merged with the stages of half 1 and half 2, n >= 16.
DDX_TARGET_AVX2 void ReverseAndFirstStagesAvx2(float* x, size_t n, int direction, int level) {
  const size_t rowStride = 2 * (n / 4);  // floats between the rows of a block
  const Twiddles2 w21 = BroadcastTwiddle(WideStageTwiddles(1, direction), 1);
  const std::vector<std::uint32_t>& pairs = BlockPairs(level);
  for (size_t p = 0; p < pairs.size(); p += 2) {
    float* bi = x + 2 * size_t{pairs[p]};
    float* bj = x + 2 * size_t{pairs[p + 1]};
    __m256 i0 = _mm256_loadu_ps(bi);
    __m256 i1 = _mm256_loadu_ps(bi + rowStride);
    __m256 i2 = _mm256_loadu_ps(bi + 2 * rowStride);
    __m256 i3 = _mm256_loadu_ps(bi + 3 * rowStride);
    if (bi == bj) {
      ReversedFirstStages(i0, i1, i2, i3, w21);
      _mm256_storeu_ps(bi, i0);
      _mm256_storeu_ps(bi + rowStride, i1);
      _mm256_storeu_ps(bi + 2 * rowStride, i2);
      _mm256_storeu_ps(bi + 3 * rowStride, i3);
    } else {
      __m256 j0 = _mm256_loadu_ps(bj);
      __m256 j1 = _mm256_loadu_ps(bj + rowStride);
      __m256 j2 = _mm256_loadu_ps(bj + 2 * rowStride);
      __m256 j3 = _mm256_loadu_ps(bj + 3 * rowStride);
      ReversedFirstStages(i0, i1, i2, i3, w21);
      ReversedFirstStages(j0, j1, j2, j3, w21);
      _mm256_storeu_ps(bj, i0);
      _mm256_storeu_ps(bj + rowStride, i1);
      _mm256_storeu_ps(bj + 2 * rowStride, i2);
      _mm256_storeu_ps(bj + 3 * rowStride, i3);
      _mm256_storeu_ps(bi, j0);
      _mm256_storeu_ps(bi + rowStride, j1);
      _mm256_storeu_ps(bi + 2 * rowStride, j2);
      _mm256_storeu_ps(bi + 3 * rowStride, j3);
    }
  }
}

// The forms in which the split step holds its four stored floats (rounded in double, or
// widened from float) and rounds its results to float.
struct RoundedToFloat {
  DDX_TARGET_AVX2 void operator()(const __m256d& v, __m256d& held) const {
    held = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
  }
};

struct WidenedToDouble {
  DDX_TARGET_AVX2 void operator()(const __m128& v, __m256d& held) const {
    held = _mm256_cvtps_pd(v);
  }
};

struct NarrowedToFloat {
  DDX_TARGET_AVX2 lanes::v4f operator()(const __m256d& v) const { return _mm256_cvtpd_ps(v); }
};

// The split pass for i = 2 ... n/2, four pass indices per step, one per lane: bins k ... k+3
// (k = i - 1) from the bottom and their mirrors n-k ... n-k-3 from the top, real and imaginary
// parts in separate vectors, from i = first (2 plus a multiple of 4). Returns the first i left
// to the caller.
DDX_TARGET_AVX2 size_t RealSplitVectors(float* x, size_t n, double c2, const double* w,
                                        size_t first) {
  size_t i = first;
  for (; i + 3 <= n / 2; i += 4) {
    const size_t k = i - 1;
    const double* wk = w + 8 * ((i - 2) / 4);  // twiddles i - 2 ... i + 1
    SplitStep4(x + 2 * k, x + 2 * (n - k - 3), _mm256_loadu_pd(wk), _mm256_loadu_pd(wk + 4), c2,
               WidenedToDouble{}, RoundedToFloat{}, NarrowedToFloat{});
  }
  return i;
}

}  // namespace

DDX_TARGET_AVX2 void ComplexAvx2Head(float* x, int level, int direction, int stages) {
  const size_t n = size_t{1} << level;
  ReverseAndFirstStagesAvx2(x, n, direction, level);
  for (int s = 2; s < stages; ++s)
    StageOnVectors<TAvx2Vectors>(x, n, size_t{1} << s, WideStageTwiddles(s, direction));
}

DDX_TARGET_AVX2 void ComplexAvx2(float* x, int level, int direction) {
  if (level < 4) {
    ComplexPortable(x, level, direction);
    return;
  }
  ComplexAvx2Head(x, level, direction, level);
}

DDX_TARGET_AVX2 size_t RealSplitAvx2(float* x, int level, int direction, double c2, size_t first) {
  return RealSplitVectors(x, size_t{1} << level, c2, WideRealTwiddles(level, direction), first);
}

void BuildAvx2Tables(int l, int level) {
  for (int direction = 0; direction < 2; ++direction) {
    if (l < level) WideStageTwiddles(l, direction);
    WideRealTwiddles(l, direction);
  }
}

}  // namespace fft_detail

#endif  // DDX_HAVE_AVX2
