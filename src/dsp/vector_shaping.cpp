#include "dsp/vector_shaping.h"

DDX_LANES_FILE

namespace vector_shaping {

void SoftClipBlock(const float* in, float* out, std::int32_t count) {
  // Two vectors a step at either width.
  Dispatch([&]<class D>()
               __attribute__((always_inline)) { SoftClipSpan<TPair<D>>(in, out, count); });
}

}  // namespace vector_shaping
