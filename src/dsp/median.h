// Running median over the last n values of a stream, kept as a sorted window: each new value
// replaces the oldest by one removal and one insertion, so no sorting pass is ever made.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "dsp/iir.h"

class tFastMedian : public tFilterBase {
 public:
  static constexpr std::int32_t kMaxWindow = 127;

  // n: window length, 1 to 127. Starts with n zeros in the window and passes its input
  // through until it is filled (see Tick). Raises std::length_error above 127, which the
  // stamps and arrays cannot hold.
  explicit tFastMedian(std::int32_t n);

  // Returns the median of the last n inputs (the upper middle one for an even n) once the
  // window is filled, the input itself before. "Filled" is set the first time the departing
  // value sat at the top of the sorted window, not after n values: a stream that keeps rising
  // never sets it.
  float Tick(float x);
  float Process(float x) override { return Tick(x); }
  // Refills the window with zeros; filled is kept, so the zeros take part in the next
  // outputs until they have left the window.
  void Reset() override;

  std::int32_t windowSize = 0;
  std::int32_t middle = 0;  // sorted position of the output, windowSize div 2
  std::int32_t stampModulus = 128;
  std::int32_t stampMask = 127;
  std::int32_t stamp = 0;                         // arrival stamp of the next value, modulo 128
  std::array<float, kMaxWindow> values{};         // window in ascending order, equal values by age
  std::array<std::int32_t, kMaxWindow> stamps{};  // arrival stamp of each value
  bool filled = false;

 private:
  // The window lost track of its oldest value; only possible for a window length below 1.
  [[noreturn]] static void MissingDeparture();
};

inline float tFastMedian::Tick(float x) {
  const std::int32_t n = windowSize;
  const std::int32_t departing = (stamp + stampModulus - n) & stampMask;
  // One pass from the top: find the departing value, and the lowest other position whose
  // value exceeds x, so that x goes after every equal value already held.
  std::int32_t removeAt = -1;
  std::int32_t insertAt = n;
  for (std::int32_t j = n - 1; j >= 0; --j) {
    if (stamps[j] == departing) {
      removeAt = j;
    } else if (x < values[j]) {
      insertAt = j;
    }
  }
  if (removeAt < 0) MissingDeparture();

  if (removeAt < n - 1) {
    const std::size_t count = std::size_t(n - 1 - removeAt);
    std::memmove(&values[removeAt], &values[removeAt + 1], count * sizeof(float));
    std::memmove(&stamps[removeAt], &stamps[removeAt + 1], count * sizeof(std::int32_t));
  }
  if (insertAt > removeAt) --insertAt;
  if (insertAt < n - 1) {
    const std::size_t count = std::size_t(n - 1 - insertAt);
    std::memmove(&values[insertAt + 1], &values[insertAt], count * sizeof(float));
    std::memmove(&stamps[insertAt + 1], &stamps[insertAt], count * sizeof(std::int32_t));
  }
  values[insertAt] = x;
  stamps[insertAt] = stamp;

  const float result = filled ? values[middle] : x;
  stamp = (stamp + 1) & stampMask;
  if (removeAt == n - 1) filled = true;
  return result;
}
