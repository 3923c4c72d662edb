#include "playback/cycle_resampler.h"

#include <algorithm>

#include "dsp/lanes.h"

DDX_LANES_FILE

namespace {

// Length of the cycle [start, end) in a ring; equal ends mean the whole ring.
std::int32_t CycleLength(std::int32_t ringLength, std::int32_t start, std::int32_t end) {
  const std::int32_t length = end - start;
  // In a ring of 1024, start 1000 and end 24 give -976 + 1024 = 48 samples.
  return length <= 0 ? length + ringLength : length;
}

// out[i] for i = first … last − 1 (a lane each), read at position p = position(i) of in: the
// line between in[k] and in[k + 1], k the whole part of p, at its fraction rounded to float.
template <class V, class Position>
DDX_VECTOR_INLINE void Interpolate(const float* in, float* out, std::int32_t first,
                                   std::int32_t last, Position position) {
  lanes::ForEachSample<V>(
      last,
      [&]<class U>(std::int32_t i) __attribute__((always_inline)) {
        const U p = position(lanes::Iota<U>(i));
        lanes::Indices<U> k;
        const U f = lanes::FloatOf(p - lanes::WholePart(p, k));
        const U a = lanes::Gather<U>(in, k), b = lanes::Gather<U>(in, k, 1);
        lanes::Store(out + i, a + (b - a) * f);
      },
      first);
}

// The stretch to count samples: count is a power of two, so p is exact, and so is the
// reciprocal that stands in for the division.
struct tStretchedPosition {
  double length, perCount;
  template <class V>
  DDX_VECTOR_INLINE V operator()(V i) const {
    return length * i * perCount;
  }
};
// The shrink back to the cycle's length.
struct tShrunkPosition {
  double count, length;
  template <class V>
  DDX_VECTOR_INLINE V operator()(V i) const {
    return count * i / length;
  }
};

// out[1 … last − 1] from in at position(i).
template <class Position>
void InterpolateInside(const float* in, float* out, std::int32_t last, Position position) {
  lanes::Dispatch<lanes::TInlining::kBody>([&]<class D>() __attribute__((always_inline)) {
    Interpolate<lanes::TPair<D>>(in, out, 1, last, position);
  });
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

  // The cycle goes straight into raw, which the stretch reads; every sample of work is then
  // written by it.
  float* in = raw.get();
  if (start + length <= ringLength) {
    std::copy_n(ring + start, length, in);
  } else {
    const std::int32_t head = ringLength - start;
    std::copy_n(ring + start, head, in);
    std::copy_n(ring, length - head, in + head);
  }
  // The interpolation of a cycle of 16 samples or fewer reaches one element past its end;
  // repeating the last sample there keeps the stretched tail flat.
  in[length] = in[length - 1];

  float* out = work.get();
  out[0] = in[0];
  out[count - 1] = in[length - 1];
  InterpolateInside(in, out, count - 1, tStretchedPosition{double(length), 1.0 / count});
}

void tCycleResampler::CopyTo(float* destination) const {
  std::copy_n(work.get(), count, destination);
}

void tCycleResampler::CopyFrom(const float* source, std::int32_t n) {
  // ResampleOut takes its step and its last sample from this count.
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
  InterpolateInside(in, out, length - 1, tShrunkPosition{double(count), double(length)});

  if (start + length <= ringLength) {
    std::copy_n(out, length, ring + start);
  } else {
    const std::int32_t head = ringLength - start;
    std::copy_n(out, head, ring + start);
    std::copy_n(out + head, length - head, ring);
  }
}
