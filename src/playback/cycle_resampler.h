// Stretches one cycle of a circular buffer to a power-of-two length for spectral work, and
// shrinks it back over the cycle it came from.
#pragma once

#include <cstdint>
#include <memory>

// Shortest stretched length, samples.
inline constexpr std::int32_t MinimumResampleLength = 32;

// Linear-interpolation resampler between a cycle of L samples and count samples, count the
// smallest power of two of at least L and 32. Both directions pin the first and last samples
// and interpolate linearly in between. Use per cycle: ResampleIn, CopyTo, (caller's
// processing), CopyFrom, ResampleOut, all with the same start and end.
class tCycleResampler {
 public:
  tCycleResampler() = default;
  tCycleResampler(const tCycleResampler&) = delete;
  tCycleResampler& operator=(const tCycleResampler&) = delete;
  ~tCycleResampler() { Release(); }

  // Frees both work arrays.
  void Release();
  // n: floats per array. Grows both arrays (zero-filled, earlier contents lost) when n is
  // above the capacity; never shrinks.
  void EnsureCapacity(std::int32_t n);

  // ring: the owner's buffer of ringLength floats (a power of two); start, end: the cycle
  // [start, end), distinct ring indices, wrapping. Fills work with count samples; allocates
  // only for a cycle longer than any before (count + 2 floats, room for a packed spectrum with
  // its Nyquist bin unpacked).
  void ResampleIn(const float* ring, std::int32_t ringLength, std::int32_t start, std::int32_t end);
  // destination: count floats.
  void CopyTo(float* destination) const;
  // source: n floats, n within the capacity (the count of the preceding ResampleIn).
  void CopyFrom(const float* source, std::int32_t n);
  // ring, ringLength, start, end: as for the preceding ResampleIn. Shrinks work back to the
  // cycle's length and writes it over [start, end).
  void ResampleOut(float* ring, std::int32_t ringLength, std::int32_t start, std::int32_t end);

  std::int32_t capacity = 0;      // floats in each array; 0 when none
  std::unique_ptr<float[]> work;  // the cycle at its stretched length
  std::unique_ptr<float[]> raw;   // the cycle at its own length
  std::int32_t count = 0;         // stretched length, a power of two of at least 32
};
