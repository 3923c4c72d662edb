// Helpers for per-sample formulas written once over their lane type (dsp/lanes.h): float
// samples widened to double, one channel as a plain double, or two channels (or two independent
// sections) side by side as a lanes::v2d. The pair's operators act lane by lane, so every lane
// gets the operations of the one-lane instantiation in the same order, rounded to float in the
// same places: the two give the same bits, and the one-lane form is the reference.
//
// Two lanes of double are SSE2, the baseline of every x86-64 processor, so nothing here
// depends on the instruction set that is switched on at run time.
#pragma once

#include <cstdint>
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
template <class S>
inline S RoundedTo(lanes::v2d y) requires(std::is_same_v<S, lanes::v2d>) {
  return __builtin_convertvector(__builtin_convertvector(y, lanes::v2f), lanes::v2d);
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
