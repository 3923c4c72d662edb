// Helpers for per-sample formulas written once over their lane type (dsp/lanes.h): float
// samples widened to double, one channel as a plain double, or two channels (or two independent
// sections) side by side as a lanes::v2d. The pair's operators act lane by lane, so every lane
// gets the operations of the one-lane instantiation in the same order, rounded to float in the
// same places: the two give the same bits, and the one-lane form is the reference.
//
// Two lanes of double are SSE2, the baseline of every x86-64 processor, so nothing here
// depends on the instruction set that is switched on at run time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/lanes.h"

// Lanes of a lane type: 1 for double, 2 for lanes::v2d.
template <class V>
inline constexpr int kLaneCount = lanes::TLanes<V>::N;

// A value as a formula reads it: a float field widened to double (exact); a lane value as it is.
inline double Widen(float x) {
  return x;
}
template <class V>
inline V Widen(V x) requires(!std::is_same_v<V, float>) {
  return x;
}

// y rounded to float, where a formula stores a value, in the lane type S of the holder: a float
// for float fields, and for lanes the float widened again (exact).
template <class S>
inline S RoundedTo(double y) requires(std::is_same_v<S, float>) {
  return static_cast<float>(y);
}
template <class S>
inline S RoundedTo(double y) requires(std::is_same_v<S, double>) {
  return static_cast<double>(static_cast<float>(y));
}
template <class S, class V>
inline S RoundedTo(V y) requires(lanes::kIsVector<V>&& std::is_same_v<S, V>) {
  return lanes::FloatOf(y);
}
// Rounded to float and widened again, in any lane type.
template <class V>
inline V RoundToFloat(V y) {
  return RoundedTo<V>(y);
}

// Lane c of x (c below kLaneCount<V>).
inline double LaneOf(double x, int) {
  return x;
}
inline double LaneOf(lanes::v2d x, int c) {
  return x[c];
}

// The lanes from one value per lane, picked by lane index: value(c) for c = 0, 1, ...
template <class V, class F>
inline V FromLanes(F value) {
  if constexpr (kLaneCount<V> == 1) {
    return static_cast<double>(value(0));
  } else {
    return V{static_cast<double>(value(0)), static_cast<double>(value(1))};
  }
}

// Each lane through a scalar step of its own: step(lane value, lane index), in lane order.
template <class V, class F>
inline V EachLane(V x, F step) {
  if constexpr (kLaneCount<V> == 1) {
    return static_cast<double>(step(x, 0));
  } else {
    const double left = step(x[0], 0);
    const double right = step(x[1], 1);
    return V{left, right};
  }
}

// Sample i of one channel array per lane (channel[0] for the first lane, ...), widened.
template <class V>
inline V LoadLanes(float* const* channel, std::int32_t i) {
  return FromLanes<V>([&](int c) { return channel[c][i]; });
}
// x rounded to float into sample i of the channel arrays.
template <class V>
inline void StoreLanes(float* const* channel, std::int32_t i, V x) {
  for (int c = 0; c < kLaneCount<V>; ++c) channel[c][i] = static_cast<float>(LaneOf(x, c));
}

// The doubles at p in V's lanes (one for double).
template <class V>
inline V LoadDoubles(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The negation of a mask: of a bool, or of every lane of a vector mask (lanes all ones or all
// zeros, as comparisons give them).
inline bool Not(bool m) {
  return !m;
}
template <class M>
inline M Not(M m) requires(!std::is_same_v<M, bool>) {
  return ~m;
}

// Four floats: the two low or the two high ones widened to double (exact), and two pairs of
// doubles rounded to four floats. On SSE2 each conversion is the one instruction, which reads
// or writes the low half of its register as it is.
inline lanes::v2d WidenLow(lanes::v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_cvtps_pd(x);
#else
  return lanes::Convert<lanes::v2d>(__builtin_shufflevector(x, x, 0, 1));
#endif
}
inline lanes::v2d WidenHigh(lanes::v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_cvtps_pd(_mm_movehl_ps(x, x));
#else
  return lanes::Convert<lanes::v2d>(__builtin_shufflevector(x, x, 2, 3));
#endif
}
inline lanes::v4f Narrow(lanes::v2d low, lanes::v2d high) {
#if DDX_BASELINE_SSE2
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
#else
  return __builtin_shufflevector(lanes::Convert<lanes::v2f>(low), lanes::Convert<lanes::v2f>(high),
                                 0, 1, 2, 3);
#endif
}

// Two pairs of doubles rounded to four floats, taken in turns: a0, b0, a1, b1.
inline lanes::v4f NarrowInterleaved(lanes::v2d a, lanes::v2d b) {
#if DDX_BASELINE_SSE2
  return _mm_unpacklo_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
#else
  return __builtin_shufflevector(lanes::Convert<lanes::v2f>(a), lanes::Convert<lanes::v2f>(b), 0, 2,
                                 1, 3);
#endif
}

// The square root of each of four floats, exactly as std::sqrt gives it for one.
inline lanes::v4f FloatSqrt(lanes::v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_sqrt_ps(x);
#else
  return lanes::v4f{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// x where the mask m is set, +0 elsewhere: a select against zero, as a bitwise and, so that no
// lane's choice becomes a branch.
template <class M, class V>
inline V KeepWhere(M m, V x) {
  return lanes::BitCast<V>(lanes::BitCast<M>(x) & m);
}

// Bit l set where lane l of a four-lane float mask is set.
inline int MaskBits(lanes::v4i m) {
#if DDX_BASELINE_SSE2
  return _mm_movemask_ps(lanes::BitCast<lanes::v4f>(m));
#else
  return (m[0] != 0) | (m[1] != 0) << 1 | (m[2] != 0) << 2 | (m[3] != 0) << 3;
#endif
}
