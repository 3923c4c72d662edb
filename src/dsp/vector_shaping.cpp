#include "dsp/vector_shaping.h"

#include <atomic>

namespace vector_shaping {

namespace {

void SoftClipSse2(const float* in, float* out, std::int32_t count) {
  SoftClipSpan<TPair<v2d>>(in, out, count);
}

std::atomic<bool> wideVectorsAllowed{true};

#if defined(__x86_64__) || defined(__i386__)
#define VECTOR_SHAPING_HAVE_AVX2 1
__attribute__((target("avx2"))) void SoftClipAvx2(const float* in, float* out, std::int32_t count) {
  SoftClipSpan<TPair<v4d>>(in, out, count);
}
#endif

}  // namespace

bool UseWideVectors() {
#ifdef VECTOR_SHAPING_HAVE_AVX2
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return avx2 && wideVectorsAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void AllowWideVectors(bool allow) {
  wideVectorsAllowed.store(allow, std::memory_order_relaxed);
}

void SoftClipBlock(const float* in, float* out, std::int32_t count) {
#ifdef VECTOR_SHAPING_HAVE_AVX2
  if (UseWideVectors()) return SoftClipAvx2(in, out, count);
#endif
  SoftClipSse2(in, out, count);
}

}  // namespace vector_shaping
