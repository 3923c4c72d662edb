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
#include <utility>

#include "dsp/lanes.h"

DDX_LANES_BEGIN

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
// stored lane by lane and loaded whole would stall on the loads waiting for the stores). V is
// a value type of dsp/lanes.h or its float or integer counterpart; value gives its element.
template <class V, class F>
DDX_VECTOR_INLINE V Make(F&& value) {
  if constexpr (std::is_arithmetic_v<V>) {
    return value(0);
  } else if constexpr (requires { V{}.a; }) {
    using H = decltype(V{}.a);
    constexpr int kHalf = sizeof(H) / sizeof(LaneOf(H{}, 0));
    return V{Make<H>(value), Make<H>([&](int l) { return value(l + kHalf); })};
  } else {
    return [&]<int... l>(std::integer_sequence<int, l...>) __attribute__((always_inline)) {
      return V{value(l)...};
    }
    (std::make_integer_sequence<int, sizeof(V) / sizeof(LaneOf(V{}, 0))>{});
  }
}

// first, first + 1, … in the lanes.
template <class V>
DDX_VECTOR_INLINE V Iota(std::int32_t first) {
  return double(first) + Make<V>([](int l) { return double(l); });
}

// Integers with the lanes of V: std::int32_t for double.
template <class V>
struct TIndices {
  using T = typename lanes::TLanes<V>::FI;
};
template <>
struct TIndices<double> {
  using T = std::int32_t;
};
template <class V>
using Indices = typename TIndices<V>::T;

// The whole part of x (from 0 to below 2^31 in every lane), as integers in k and returned as
// doubles.
DDX_VECTOR_INLINE double WholePart(double x, std::int32_t& k) {
  k = static_cast<std::int32_t>(x);
  return k;
}
template <class V>
requires lanes::kIsVector<V> DDX_VECTOR_INLINE V WholePart(V x, Indices<V>& k) {
  k = lanes::Convert<Indices<V>>(x);
  return lanes::Convert<V>(k);
}

// The float base[k + offset] for the integer k in each lane, widened: the floats are put
// together first and widened in one conversion.
template <class V, class K>
DDX_VECTOR_INLINE V Gather(const float* base, K k, std::int32_t offset = 0) {
  if constexpr (std::is_arithmetic_v<V>) {
    return base[k + offset];
  } else {
    using F = typename lanes::TLanes<V>::F;
    return lanes::Convert<V>(Make<F>([&](int l) { return base[LaneOf(k, l) + offset]; }));
  }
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

DDX_LANES_END
