// The AVX-512 FFT kernel: the stages of half >= 4 of the portable kernel's arithmetic, four
// twiddle products per 512-bit vector, and the real split pass eight pass indices per step; the
// bit reversal and the first two stages are the AVX2 kernel's.
// Products of floats are exact in double, so w*z formed as one product plus or minus another
// rounds once, exactly where the scalar expression rounds, whether the two products are
// combined by an add/subtract or by a fused multiply-add/subtract (the fused step only skips
// rounding a product that is exact anyway). The conversions to float round to nearest like the
// scalar casts. Within a stage every butterfly touches its own four floats, so the order in
// which they run cannot change a result.
#include "dsp/fft_kernels.h"

#if DDX_HAVE_AVX512

// GCC 12 reports the intrinsics' own "undefined" pass-through operand as (maybe) uninitialised
// wherever a 512-bit conversion or permute is inlined, which happens up to the end of this file;
// the operand is masked off and never read. A source file's pragmas reach no other file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <memory>
#include <vector>

DDX_LANES_FILE

namespace fft_detail {

namespace {

// The first stage that runs on 512-bit vectors: half 4, one block of eight values per step.
constexpr int kFirstWideStage = 2;

// The AVX-512 vectors of the butterflies: four complex values in a vector of doubles, eight in
// a vector of floats. Results go out by reference (see TwiddleTimes).
struct TAvx512Vectors {
  static constexpr size_t kGroup = 4;
  using Floats = __m512;
  using Half = __m256;
  using Doubles = __m512d;
  DDX_TARGET_AVX512 static void Load(const float* p, Floats& v) { v = _mm512_loadu_ps(p); }
  DDX_TARGET_AVX512 static void Load(const float* p, Half& v) { v = _mm256_loadu_ps(p); }
  DDX_TARGET_AVX512 static void Load(const double* p, Doubles& v) { v = _mm512_loadu_pd(p); }
  DDX_TARGET_AVX512 static void Store(float* p, const Floats& v) { _mm512_storeu_ps(p, v); }
  DDX_TARGET_AVX512 static void Store(float* p, const Half& v) { _mm256_storeu_ps(p, v); }
  DDX_TARGET_AVX512 static void Add(const Floats& a, const Floats& b, Floats& r) {
    r = _mm512_add_ps(a, b);
  }
  DDX_TARGET_AVX512 static void Add(const Half& a, const Half& b, Half& r) {
    r = _mm256_add_ps(a, b);
  }
  DDX_TARGET_AVX512 static void Sub(const Floats& a, const Floats& b, Floats& r) {
    r = _mm512_sub_ps(a, b);
  }
  DDX_TARGET_AVX512 static void Sub(const Half& a, const Half& b, Half& r) {
    r = _mm256_sub_ps(a, b);
  }
  DDX_TARGET_AVX512 static void Widen(const Half& v, Doubles& r) { r = _mm512_cvtps_pd(v); }
  DDX_TARGET_AVX512 static void Narrow(const Doubles& v, Half& r) { r = _mm512_cvtpd_ps(v); }
  DDX_TARGET_AVX512 static void Mul(const Doubles& a, const Doubles& b, Doubles& r) {
    r = _mm512_mul_pd(a, b);
  }
  // a·b − c in the even lanes, a·b + c in the odd ones, fused.
  DDX_TARGET_AVX512 static void MulAddSub(const Doubles& a, const Doubles& b, const Doubles& c,
                                          Doubles& r) {
    r = _mm512_fmaddsub_pd(a, b, c);
  }
  // Each value's real and imaginary parts swapped.
  DDX_TARGET_AVX512 static void SwapParts(const Doubles& z, Doubles& r) {
    r = _mm512_permute_pd(z, 0x55);
  }
  DDX_TARGET_AVX512 static void Join(const Half& lo, const Half& hi, Floats& r) {
    r = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
  }
};

const double* WideStageTwiddles(int level, int direction) {
  return GroupedStageTwiddles(level, direction, TAvx512Vectors::kGroup);
}

const double* WideRealTwiddles(int level, int direction) {
  return GroupedRealTwiddles(level, direction, 8);
}

// The lower and the upper eight floats of a vector.
DDX_TARGET_AVX512 inline __m256 LowerEight(__m512 v) {
  return _mm512_castps512_ps256(v);
}
DDX_TARGET_AVX512 inline __m256 UpperEight(__m512 v) {
  return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// Two vectors of eight floats as one of sixteen, lo first.
DDX_TARGET_AVX512 inline __m512 Join(__m256 lo, __m256 hi) {
  __m512 joined;
  TAvx512Vectors::Join(lo, hi, joined);
  return joined;
}

// The forms in which the split step holds its four stored floats: rounded in double, or
// widened from float.
struct RoundedToFloat {
  DDX_TARGET_AVX512 void operator()(const __m512d& v, __m512d& held) const {
    held = _mm512_cvtps_pd(_mm512_cvtpd_ps(v));
  }
};

struct WidenedToDouble {
  DDX_TARGET_AVX512 void operator()(const __m256& v, __m512d& held) const {
    held = _mm512_cvtps_pd(v);
  }
};

// True when every lane of the two is finite.
DDX_TARGET_AVX512 inline bool AllFinite(__m512 a, __m512 b) {
  const __m512 sum = _mm512_add_ps(a, b);
  return _mm512_cmp_ps_mask(_mm512_sub_ps(sum, sum), _mm512_setzero_ps(), _CMP_NEQ_UQ) == 0;
}

// The split pass for pass indices i ... i+7, one per lane: bins k ... k+7 (k = i - 1) from the
// bottom and their mirrors n-k ... n-k-7 from the top, real and imaginary parts in separate
// vectors. Only the floats of the bins that keep (bits of lowKeep and highKeep, one per float)
// are stored: every lane is loaded before any is stored, so lanes past the end of the pass read
// whatever they find and are dropped (if what they find is not finite, the step is only formed
// in double once more).
DDX_TARGET_AVX512 DDX_VECTOR_INLINE void SplitStep8(float* x, size_t n, size_t i, double c2,
                                                    const double* w, __mmask16 lowKeep,
                                                    __mmask16 highKeep) {
  // Real parts to the lower eight floats, imaginary parts to the upper eight: in bin order for
  // the bottom bins, in reversed bin order for their mirrors.
  const __m512i splitLow = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512i splitHigh = _mm512_setr_epi32(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1);
  // And back: interleaved (re, im) pairs, reversed again for the mirrors.
  const __m512i mergeLow = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const __m512i mergeHigh = _mm512_setr_epi32(7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8);
  const WidenedToDouble widen;
  const size_t k = i - 1;
  float* low = x + 2 * k;             // bins k ... k+7
  float* high = x + 2 * (n - k - 7);  // bins n-k-7 ... n-k
  const __m512 l = _mm512_permutexvar_ps(splitLow, _mm512_loadu_ps(low));
  const __m512 u = _mm512_permutexvar_ps(splitHigh, _mm512_loadu_ps(high));
  const __m256 xa = LowerEight(l), xb = UpperEight(l), xc = LowerEight(u), xd = UpperEight(u);
  const double* wk = w + 16 * ((i - 2) / 8);  // twiddles i - 2 ... i + 5
  const __m512d wr = _mm512_loadu_pd(wk);
  const __m512d wi = _mm512_loadu_pd(wk + 8);
  __m512d ya, yb, yc, yd;
  SplitStep(xa, xb, xc, xd, wr, wi, static_cast<float>(c2), widen, ya, yb, yc, yd);
  __m512 lowOut = Join(_mm512_cvtpd_ps(ya), _mm512_cvtpd_ps(yb));
  __m512 highOut = Join(_mm512_cvtpd_ps(yc), _mm512_cvtpd_ps(yd));
  if (!AllFinite(lowOut, highOut)) {
    __m512d wa, wb, wc, wd;
    widen(xa, wa);
    widen(xb, wb);
    widen(xc, wc);
    widen(xd, wd);
    SplitStep(wa, wb, wc, wd, wr, wi, c2, RoundedToFloat{}, ya, yb, yc, yd);
    lowOut = Join(_mm512_cvtpd_ps(ya), _mm512_cvtpd_ps(yb));
    highOut = Join(_mm512_cvtpd_ps(yc), _mm512_cvtpd_ps(yd));
  }
  _mm512_mask_storeu_ps(low, lowKeep, _mm512_permutexvar_ps(mergeLow, lowOut));
  _mm512_mask_storeu_ps(high, highKeep, _mm512_permutexvar_ps(mergeHigh, highOut));
}

// The split pass for i = 2 ... n/2, n >= 16, eight pass indices per step and the last one to
// seven in a step whose spare lanes are dropped. Returns the first i left to the caller.
DDX_TARGET_AVX512 size_t RealSplitVectors(float* x, size_t n, double c2, const double* w) {
  size_t i = 2;
  for (; i + 7 <= n / 2; i += 8) SplitStep8(x, n, i, c2, w, 0xFFFF, 0xFFFF);
  if (i <= n / 2) {
    // r < 8 pass indices: the first 2r floats at the bottom, the last 2r at the top.
    const unsigned r = static_cast<unsigned>(n / 2 + 1 - i);
    const auto lowKeep = static_cast<__mmask16>((1u << (2 * r)) - 1);
    const auto highKeep = static_cast<__mmask16>(~((1u << (16 - 2 * r)) - 1));
    SplitStep8(x, n, i, c2, w, lowKeep, highKeep);
    i = n / 2 + 1;
  }
  return i;
}

}  // namespace

DDX_TARGET_AVX512 size_t RealSplitAvx512(float* x, int level, int direction, double c2) {
  if (level < 4) return 2;
  return RealSplitVectors(x, size_t{1} << level, c2, WideRealTwiddles(level, direction));
}

DDX_TARGET_AVX512 void ComplexAvx512(float* x, int level, int direction) {
  if (level < 4) {
    ComplexAvx2(x, level, direction);
    return;
  }
  const size_t n = size_t{1} << level;
  ComplexAvx2Head(x, level, direction, kFirstWideStage);
  for (int s = kFirstWideStage; s < level; ++s)
    StageOnVectors<TAvx512Vectors>(x, n, size_t{1} << s, WideStageTwiddles(s, direction));
}

void BuildAvx512Tables(int l, int level) {
  for (int direction = 0; direction < 2; ++direction) {
    if (l >= kFirstWideStage && l < level) WideStageTwiddles(l, direction);
    WideRealTwiddles(l, direction);
  }
}

}  // namespace fft_detail

#endif  // DDX_HAVE_AVX512
