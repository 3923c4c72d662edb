// Element-wise passes over float arrays, four samples per SSE2 register where the array allows
// and one at a time for the rest. The step is one formula, generic over float and tFloatQuad;
// the quad's operators act lane by lane with the same IEEE operations, so both give the same
// bits.
#pragma once

#include <cstdint>
#include <cstring>

using tFloatQuad = float __attribute__((vector_size(16)));

// x[i] = step(x[i]) for i = begin ... end - 1.
template <class Step>
inline void MapFloats(float* x, std::int32_t begin, std::int32_t end, Step step) {
  std::int32_t i = begin;
  for (; i + 4 <= end; i += 4) {
    tFloatQuad v;
    std::memcpy(&v, x + i, sizeof v);
    v = step(v);
    std::memcpy(x + i, &v, sizeof v);
  }
  for (; i < end; ++i) x[i] = step(x[i]);
}
