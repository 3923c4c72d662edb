#include "playback/cycle_resampler.h"

#include <algorithm>

namespace {

// Length of the cycle [start, end) in a ring; equal ends mean the whole ring.
std::int32_t CycleLength(std::int32_t ringLength, std::int32_t start, std::int32_t end) {
  const std::int32_t length = end - start;
  return length <= 0 ? length + ringLength : length;
}

}  // namespace

void tCycleResampler::Release() {
  if (capacity > 0) {
    work.reset();
    raw.reset();
    capacity = 0;
  }
}

void tCycleResampler::EnsureCapacity(std::int32_t n) {
  if (n > capacity && n > 0) {
    Release();
    work = std::make_unique<float[]>(std::size_t(n));  // value-initialised: zeros
    raw = std::make_unique<float[]>(std::size_t(n));
    capacity = n;
  }
}

void tCycleResampler::ResampleIn(const float* ring, std::int32_t ringLength, std::int32_t start,
                                 std::int32_t end) {
  const std::int32_t length = CycleLength(ringLength, start, end);
  count = MinimumResampleLength;
  while (length > count) count *= 2;
  EnsureCapacity(count + 2);

  float* out = work.get();
  if (start + length <= ringLength) {
    std::copy_n(ring + start, length, out);
  } else {
    const std::int32_t head = ringLength - start;
    std::copy_n(ring + start, head, out);
    std::copy_n(ring, length - head, out + head);
  }
  float* in = raw.get();
  std::copy_n(out, length, in);
  // The interpolation of a cycle of 16 samples or fewer reaches one element past its end;
  // repeating the last sample there keeps the stretched tail flat.
  in[length] = in[length - 1];

  out[0] = in[0];
  out[count - 1] = in[length - 1];
  // count is a power of two: p is exact, and so is the reciprocal that stands in for the
  // division.
  const double perCount = 1.0 / count;
  for (std::int32_t i = 1; i <= count - 2; ++i) {
    const double p = double(length) * i * perCount;
    const std::int32_t k = static_cast<std::int32_t>(p);
    const float f = static_cast<float>(p - k);
    out[i] = static_cast<float>(double(in[k]) + (double(in[k + 1]) - in[k]) * f);
  }
}

void tCycleResampler::CopyTo(float* destination) const {
  std::copy_n(work.get(), count, destination);
}

void tCycleResampler::CopyFrom(const float* source, std::int32_t n) {
  count = n;
  std::copy_n(source, n, work.get());
}

void tCycleResampler::ResampleOut(float* ring, std::int32_t ringLength, std::int32_t start,
                                  std::int32_t end) {
  const std::int32_t length = CycleLength(ringLength, start, end);
  const float* in = work.get();
  float* out = raw.get();
  out[0] = in[0];
  out[length - 1] = in[count - 1];
  for (std::int32_t i = 1; i <= length - 2; ++i) {
    const double p = double(count) * i / length;
    const std::int32_t k = static_cast<std::int32_t>(p);
    const float f = static_cast<float>(p - k);
    out[i] = static_cast<float>(double(in[k]) + (double(in[k + 1]) - in[k]) * f);
  }

  if (start + length <= ringLength) {
    std::copy_n(out, length, ring + start);
  } else {
    const std::int32_t head = ringLength - start;
    std::copy_n(out, head, ring + start);
    std::copy_n(out + head, length - head, ring);
  }
}
