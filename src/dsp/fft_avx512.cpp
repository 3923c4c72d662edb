// The AVX-512 FFT kernel: the stages of half >= 8 of the portable kernel's arithmetic, eight
// butterflies per step; the bit reversal and the first three stages are the AVX2 kernel's.
// Products of floats are exact in double, so w*z formed as one product plus or minus another
// rounds once, exactly where the scalar expression rounds, whether the two products are
// combined by an add/subtract or by a fused multiply-add/subtract (the fused step only skips
// rounding a product that is exact anyway). The conversions to float round to nearest like the
// scalar casts. Within a stage every butterfly touches its own four floats, so the order in
// which they run cannot change a result.
#include "dsp/fft_kernels.h"

#if DDX_HAVE_AVX512

// GCC 12 reports the intrinsics' own "undefined" pass-through operand as maybe uninitialised
// wherever a 512-bit conversion or permute is inlined; the operand is masked off and never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace fft_detail {

namespace {

// The first stage that runs on 512-bit vectors: half 8, one step of eight butterflies.
constexpr int kFirstWideStage = 3;

// A stage's float twiddles widened to double (exactly) in the layout the 512-bit butterflies
// load without shuffling: for each group of four twiddles, (wr0, wr0, ... wr3, wr3) then
// (wi0, wi0, ... wi3, wi3).
std::unique_ptr<std::vector<double>> WidenInGroupsOfFour(const float* table, size_t count) {
  const size_t groups = (count + 3) / 4;
  auto wide = std::make_unique<std::vector<double>>(16 * groups, 0.0);
  for (size_t m = 0; m < count; ++m) {
    double* group = wide->data() + 16 * (m / 4) + 2 * (m % 4);
    group[0] = group[1] = table[2 * m];
    group[8] = group[9] = table[2 * m + 1];
  }
  return wide;
}

SharedTable<std::vector<double>> gWideStageTwiddles[2][kLevels];

const double* WideStageTwiddles(int level, int direction) {
  return gWideStageTwiddles[direction][level]
      .Get([&] { return WidenInGroupsOfFour(StageTwiddles(level, direction), size_t{1} << level); })
      .data();
}

// The twiddle products w*z of four complex values z (widened to double, interleaved re, im)
// with twiddle group `group` of a widened table, rounded to float:
// (wr*re - wi*im, wr*im + wi*re). fmaddsub subtracts in the even lanes and adds in the odd ones.
DDX_TARGET_AVX512 inline __m256 TwiddleTimes4(__m512d z, const double* table, size_t group) {
  const __m512d wr = _mm512_loadu_pd(table + 16 * group);
  const __m512d wi = _mm512_loadu_pd(table + 16 * group + 8);
  const __m512d swapped = _mm512_permute_pd(z, 0x55);
  return _mm512_cvtpd_ps(_mm512_fmaddsub_pd(wr, z, _mm512_mul_pd(wi, swapped)));
}

// One stage of half >= 8, eight butterflies per step.
DDX_TARGET_AVX512 void StageAvx512(float* x, size_t n, size_t half, const double* w) {
  for (size_t block = 0; block < n; block += 2 * half) {
    float* top = x + 2 * block;
    float* bottom = top + 2 * half;
    for (size_t k = 0; k < half; k += 8) {
      const __m512d zLo = _mm512_cvtps_pd(_mm256_loadu_ps(bottom + 2 * k));
      const __m512d zHi = _mm512_cvtps_pd(_mm256_loadu_ps(bottom + 2 * k + 8));
      const __m256 tLo = TwiddleTimes4(zLo, w, k / 4);
      const __m256 tHi = TwiddleTimes4(zHi, w, k / 4 + 1);
      const __m512 t = _mm512_castpd_ps(_mm512_insertf64x4(
          _mm512_castpd256_pd512(_mm256_castps_pd(tLo)), _mm256_castps_pd(tHi), 1));
      const __m512 a = _mm512_loadu_ps(top + 2 * k);
      _mm512_storeu_ps(top + 2 * k, _mm512_add_ps(a, t));
      _mm512_storeu_ps(bottom + 2 * k, _mm512_sub_ps(a, t));
    }
  }
}

}  // namespace

DDX_TARGET_AVX512 void ComplexAvx512(float* x, int level, int direction) {
  if (level <= kFirstWideStage) {
    ComplexAvx2(x, level, direction);
    return;
  }
  const size_t n = size_t{1} << level;
  ComplexAvx2Head(x, level, direction, kFirstWideStage);
  for (int s = kFirstWideStage; s < level; ++s)
    StageAvx512(x, n, size_t{1} << s, WideStageTwiddles(s, direction));
}

void BuildAvx512Tables(int l, int level) {
  for (int direction = 0; direction < 2; ++direction)
    if (l >= kFirstWideStage && l < level) WideStageTwiddles(l, direction);
}

}  // namespace fft_detail

#endif  // DDX_HAVE_AVX512
