/*
 * Runs the soft-clip loop in two-lane pairs or, where the processor check allows it, four-lane
 * pairs; both give the same bits, so the choice affects speed only.
 */
#include "dsp/vector_shaping.h"

#include "platform/instruction_set.h"

namespace vector_shaping {

namespace {

void SoftClipSse2(const float* in, float* out, std::int32_t count) {
  SoftClipSpan<TPair<v2d>>(in, out, count);
}

#if DDX_HAVE_AVX2
DDX_TARGET_AVX2 void SoftClipAvx2(const float* in, float* out, std::int32_t count) {
  SoftClipSpan<TPair<v4d>>(in, out, count);
}
#endif

}  // namespace

void SoftClipBlock(const float* in, float* out, std::int32_t count) {
#if DDX_HAVE_AVX2
  if (instruction_set::UseAvx2()) return SoftClipAvx2(in, out, count);
#endif
  SoftClipSse2(in, out, count);
}

}  // namespace vector_shaping
