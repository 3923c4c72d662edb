// Lane helpers for the once-per-cycle passes of the playback blocks (the resampler's
// interpolation, the formant shifter's bin moves): a formula written once over V, double or a
// vector of doubles (dsp/lanes.h), runs over consecutive samples or bins, a lane each, and
// reads what it interpolates from or moves by index, lane by lane. Lanes hold indices as
// doubles; every index a formula computes is an integer far below 2^52, exact in a double.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/lanes.h"

namespace cycle_lanes {

template <class V>
inline constexpr int kWidth = lanes::TLanes<V>::N;

// The lanes as an array of doubles, and back.
template <class V>
DDX_VECTOR_INLINE void ToArray(V x, double* out) {
  std::memcpy(out, &x, sizeof x);
}
template <class V>
DDX_VECTOR_INLINE V FromArray(const double* in) {
  V x;
  std::memcpy(&x, in, sizeof x);
  return x;
}

// first, first + 1, … in the lanes.
template <class V>
DDX_VECTOR_INLINE V Iota(std::int32_t first) {
  double a[kWidth<V>];
  for (int l = 0; l < kWidth<V>; ++l) a[l] = first + l;
  return FromArray<V>(a);
}

// base[index + offset] widened, for the index in each lane (an integer held as a double).
template <class V>
DDX_VECTOR_INLINE V Gather(const float* base, V index, std::int32_t offset = 0) {
  double at[kWidth<V>], a[kWidth<V>];
  ToArray(index, at);
  for (int l = 0; l < kWidth<V>; ++l) a[l] = base[static_cast<std::int32_t>(at[l]) + offset];
  return FromArray<V>(a);
}

// The integer nearest x, halves to even, with the sign of x: std::nearbyint in the default
// rounding mode, lane by lane. Below 2^52 in magnitude, adding and taking away 2^52 (with the
// sign of x) rounds to an integer, since the sum's unit in the last place is 1; every double
// from 2^52 up, and an infinity or a NaN, is returned as it is.
DDX_VECTOR_INLINE double NearestInteger(double x) {
  constexpr double kUnit = 0x1p52;
  if (!(std::fabs(x) < kUnit)) return x;
  const double shift = std::copysign(kUnit, x);
  return std::copysign((x + shift) - shift, x);
}
template <class V>
requires lanes::kIsVector<V> DDX_VECTOR_INLINE V NearestInteger(V x) {
  using I = typename lanes::TLanes<V>::I;
  constexpr double kUnit = 0x1p52;
  const I sign = lanes::BitCast<I>(x) & static_cast<long long>(0x8000000000000000ULL);
  const V shift = lanes::BitCast<V>(lanes::BitCast<I>(lanes::Splat<V>(kUnit)) | sign);
  const V rounded = (x + shift) - shift;
  const V withSign = lanes::BitCast<V>((lanes::BitCast<I>(rounded) & 0x7fffffffffffffffLL) | sign);
  return lanes::Select(lanes::Abs(x) < kUnit, withSign, x);
}

// Lane l of a mask (a bool for double) as a bool.
template <class M>
DDX_VECTOR_INLINE bool LaneSet(M m, int l) {
  if constexpr (std::is_same_v<M, bool>) {
    return m;
  } else {
    long long a[sizeof(M) / sizeof(long long)];
    std::memcpy(a, &m, sizeof m);
    return a[l] != 0;
  }
}

// True when any lane of the mask is set.
template <class M>
DDX_VECTOR_INLINE bool Any(M m) {
  if constexpr (std::is_same_v<M, bool>)
    return m;
  else
    return !lanes::AllClear(m);
}

}  // namespace cycle_lanes
