#include "plugins/dewprism/buffer_calculator.h"

namespace {

constexpr std::int32_t kTableStep = 20;

}  // namespace

tBufferCalculator::tBufferCalculator() {
  Grow();
  Calculate(200, 128, 32);
}

void tBufferCalculator::Grow() {
  capacity += kTableStep;
  const auto size = static_cast<std::size_t>(capacity);
  frameStart.resize(size);
  frameNew.resize(size);
  tailStart.resize(size);
  tailLength.resize(size);
}

void tBufferCalculator::Reserve(std::int32_t entries) {
  if (entries <= 0) return;
  // Growth goes in whole steps past the last frame, so leave room for one step more.
  const auto size = static_cast<std::size_t>(entries) + kTableStep + 1;
  frameStart.reserve(size);
  frameNew.reserve(size);
  tailStart.reserve(size);
  tailLength.reserve(size);
}

void tBufferCalculator::Normalise(std::int32_t i) {
  const auto e = static_cast<std::size_t>(i);
  if (tailStart[e] < 0) {
    tailLength[e] += tailStart[e];
    tailStart[e] = 0;
  }
}

void tBufferCalculator::Calculate(std::int32_t L, std::int32_t N, std::int32_t O) {
  if (L == blockLength && N == frameSize && O == overlap) return;
  blockLength = L;
  frameSize = N;
  overlap = O;
  count_ = 0;
  std::int32_t pos = 0;  // block position up to which frames have taken new samples
  do {
    const std::int32_t k = ++count_;
    if (k >= capacity - 1) Grow();
    const auto e = static_cast<std::size_t>(k);
    frameStart[e] = pos;
    // An overlap of a whole frame or more has no hop; one new sample per frame keeps the plan
    // finite.
    frameNew[e] = N - O > 0 ? N - O : 1;
    const std::int32_t excess = frameStart[e] + frameNew[e] - L;
    if (excess > 0) frameNew[e] -= excess;  // the last frame ends at the block's end
    if (k > 1) {
      tailLength[e - 1] = N - frameNew[e];
      tailStart[e - 1] = frameStart[e] - tailLength[e - 1];
      Normalise(k - 1);
    }
    pos += frameNew[e];
  } while (pos < L);
  const auto last = static_cast<std::size_t>(count_);
  tailLength[last] = O;
  tailStart[last] = L - O;
  Normalise(count_);
}
