// Lane helpers for the once-per-cycle passes of the playback blocks (the resampler's
// interpolation, the formant shifter's bin moves): a formula written once over V, double or a
// vector of doubles (dsp/lanes.h), runs over consecutive samples or bins, a lane each, and
// reads what it interpolates from or moves by index, lane by lane. Lanes hold indices as
// doubles; every index a formula computes is an integer far below 2^52, exact in a double.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/lanes.h"

namespace cycle_lanes {

template <class V>
inline constexpr int kWidth = lanes::TLanes<V>::N;

// Lane l of x, a value (of double, a vector or a pair of vectors) or a mask, taken out in
// registers: a vector stored whole and read back a lane at a time would make each read wait
// until the store has left the processor's queue.
template <class V>
DDX_VECTOR_INLINE auto LaneOf(V x, int l) {
  if constexpr (std::is_arithmetic_v<V>) {
    return x;
  } else if constexpr (requires { x.a; }) {
    constexpr int kHalf = sizeof(x.a) / sizeof(LaneOf(x.a, 0));
    return l < kHalf ? LaneOf(x.a, l) : LaneOf(x.b, l - kHalf);
  } else {
    return x[l];
  }
}

// The lanes from one value per lane, value(l) for lane l, put together in registers (an array
// stored lane by lane and loaded whole would stall on the loads waiting for the stores).
template <class V, class F>
DDX_VECTOR_INLINE V Make(F&& value) {
  if constexpr (std::is_same_v<V, double>) {
    return value(0);
  } else if constexpr (std::is_same_v<V, lanes::v2d>) {
    return V{value(0), value(1)};
  } else if constexpr (std::is_same_v<V, lanes::v4d>) {
    return V{value(0), value(1), value(2), value(3)};
  } else {
    using H = decltype(V{}.a);
    return V{Make<H>(value), Make<H>([&](int l) { return value(l + kWidth<H>); })};
  }
}

// first, first + 1, … in the lanes.
template <class V>
DDX_VECTOR_INLINE V Iota(std::int32_t first) {
  return double(first) + Make<V>([](int l) { return double(l); });
}

// x truncated towards zero, for x from 0 to below 2^31 (an index, held as a double).
DDX_VECTOR_INLINE double Truncated(double x) {
  return static_cast<std::int32_t>(x);
}
template <class V>
requires lanes::kIsVector<V> DDX_VECTOR_INLINE V Truncated(V x) {
  return lanes::Convert<V>(lanes::Convert<typename lanes::TLanes<V>::FI>(x));
}

// base[index + offset] widened, for the index in each lane (an integer held as a double).
template <class V>
DDX_VECTOR_INLINE V Gather(const float* base, V index, std::int32_t offset = 0) {
  return Make<V>(
      [&](int l) { return double(base[static_cast<std::int32_t>(LaneOf(index, l)) + offset]); });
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
  return LaneOf(m, l) != 0;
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
