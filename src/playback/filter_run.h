// The cycle-analysis filters of the playback blocks, run side by side in the lanes of one
// vector over a block. A loop over a block that calls tFilter::Tick keeps every filter's
// coefficients and history in memory, since the sample arrays might alias them; in lanes they
// stay in registers, and four filters take the arithmetic of one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/iir.h"
#include "dsp/lanes.h"
#include "playback/denormal_guard.h"
#include "playback/extreme_detector.h"

DDX_LANES_BEGIN

namespace filter_run {

// Low-pass, high-pass and notch share one sum in tFilter::Tick, so one run serves all three.
inline bool SharesTheLowPassSum(const tFilter& f) {
  return f.filterType == ftLowPass || f.filterType == ftHighPass || f.filterType == ftNotch;
}

// Blocks shorter than this run sample by sample: filling the lanes at a block's start and
// emptying them at its end costs a few ticks, more than a very short block gains.
inline constexpr std::int32_t kShortestLaneBlock = 12;

// The keeper's band (a high-pass, then two low-passes, each on the one before) and one more
// low-pass-sum biquad on the keeper's input, in the four lanes of V (lanes::v4d, or a pair of
// lanes::v2d): lane 0 the high-pass, lane 1 the other filter, lanes 2 and 3 the low-passes. A
// low-pass lane runs two samples behind the lane that feeds it and takes that lane's output of
// two ticks ago, which the run holds as its y2 anyway; so at tick t lanes 0 and 1 filter sample
// t, lane 2 sample t − 2 and lane 3 sample t − 4. No lane then waits within a tick for another,
// and the four recursions cost one. BiquadStep is the step, so every lane gives exactly its
// filter's Tick, in its own order of samples.
template <class V>
class tKeeperLanes {
 public:
  using M = typename lanes::TLanes<V>::I;
  // Samples by which lane 3 runs behind lanes 0 and 1.
  static constexpr int kLag = 4;

  // The four filters, each of a response that shares the low-pass sum; their coefficients and
  // history are copied in.
  tKeeperLanes(tFilter& highPass, tFilter& beside, tFilter& lowPass1, tFilter& lowPass2)
      : filters{&highPass, &beside, &lowPass1, &lowPass2} {
    b0 = Gather(&tFilter::b0);
    b1 = Gather(&tFilter::b1);
    b2 = Gather(&tFilter::b2);
    a1 = Gather(&tFilter::a1);
    a2 = Gather(&tFilter::a2);
    x1 = Gather(&tFilter::x1);
    x2 = Gather(&tFilter::x2);
    y1 = Gather(&tFilter::y1);
    y2 = Gather(&tFilter::y2);
  }

  // One tick of a stretch in which every lane has a sample: u goes into the high-pass and x
  // into the other filter. Returns every lane's output.
  DDX_VECTOR_INLINE V Tick(float u, float x) {
    return BiquadStep<ftLowPass>(*this, Input(u, x, y2));
  }
  // Tick t of a stretch of count samples that starts at tick 0, at its start or end, where
  // some lanes have no sample: those keep their history. A feeding lane that has already had
  // its last sample then holds the output a lane behind it needs in y1 instead of y2.
  DDX_VECTOR_INLINE V Tick(float u, float x, std::int32_t t, std::int32_t count) {
    // Lane l holds sample t − lag[l]: it is live while that sample lies in the stretch; lanes
    // 0 and 2 feed lanes 2 and 3, and have had their last sample once t passes count and
    // count + 2.
    const V at = double(t) - Lanes(0.0, 0.0, 2.0, double(kLag));
    const M isLive = (at >= 0.0) & (at < double(count));
    const M latest = double(t) > Lanes(double(count), kNever, double(count) + 2.0, kNever);
    const V h[4] = {x1, x2, y1, y2};
    const V out = BiquadStep<ftLowPass>(*this, Input(u, x, lanes::Select(latest, y1, y2)));
    x1 = lanes::Select(isLive, x1, h[0]);
    x2 = lanes::Select(isLive, x2, h[1]);
    y1 = lanes::Select(isLive, y1, h[2]);
    y2 = lanes::Select(isLive, y2, h[3]);
    return out;
  }
  // Writes each lane's history back into its filter.
  void StoreHistory() const {
    double h[4][4];
    std::memcpy(h[0], &x1, sizeof x1);
    std::memcpy(h[1], &x2, sizeof x2);
    std::memcpy(h[2], &y1, sizeof y1);
    std::memcpy(h[3], &y2, sizeof y2);
    for (int l = 0; l < 4; ++l) {
      filters[l]->x1 = static_cast<float>(h[0][l]);
      filters[l]->x2 = static_cast<float>(h[1][l]);
      filters[l]->y1 = static_cast<float>(h[2][l]);
      filters[l]->y2 = static_cast<float>(h[3][l]);
    }
  }

  V b0, b1, b2, a1, a2;  // as in the filters, widened
  V x1, x2, y1, y2;      // history, widened

 private:
  V Gather(float tFilter::*field) const {
    double v[4];
    for (int l = 0; l < 4; ++l) v[l] = filters[l]->*field;
    V out;
    std::memcpy(&out, v, sizeof out);
    return out;
  }
  static constexpr double kNever = 0x1p62;  // above every tick
  // a, b, c, d in lanes 0 to 3.
  static DDX_VECTOR_INLINE V Lanes(double a, double b, double c, double d) {
    if constexpr (std::is_same_v<V, lanes::v4d>)
      return V{a, b, c, d};
    else
      return V{{a, b}, {c, d}};
  }
  // u and x in lanes 0 and 1; in lanes 2 and 3 lanes 0 and 2 of from.
  static DDX_VECTOR_INLINE V Input(float u, float x, V from) {
    if constexpr (std::is_same_v<V, lanes::v4d>) {
      const lanes::v4d in{double(u), double(x), 0.0, 0.0};
      return __builtin_shufflevector(in, from, 0, 1, 4, 6);
    } else {
      return V{{double(u), double(x)}, __builtin_shufflevector(from.a, from.b, 0, 2)};
    }
  }

  tFilter* filters[4];
};

// Runs the keeper lanes over the count samples of in (count ≥ 1) and calls
// step(i, x, band, beside) for i = 0 … count − 1 in order: x is in[i] plus the denormal guard,
// band that sample through the keeper's three filters and beside through the fourth filter.
// step for sample i runs after the filters have taken samples up to i + kLag, in the same
// loop, so that the filters' recursions overlap the step's work; in is read no later than the
// step of a sample kLag before, so step may write out[i] over in[i].
template <class V, class Step>
DDX_VECTOR_INLINE void RunKeeperLanes(tKeeperLanes<V>& run, const float* in, std::int32_t count,
                                      Step&& step) {
  constexpr int kLag = tKeeperLanes<V>::kLag;
  constexpr int kKept = 2 * kLag;  // a power of two above kLag
  float x[kKept], beside[kKept];
  auto tick = [&](std::int32_t t, auto&& advance) __attribute__((always_inline)) {
    float u = 0.0f, xt = 0.0f;
    if (t < count) {
      xt = static_cast<float>(double(in[t]) + DenormalGuard);
      u = tExtremeKeeper::Guarded(xt);
      x[t & (kKept - 1)] = xt;
    }
    const V out = advance(u, xt);
    if (t < count) beside[t & (kKept - 1)] = static_cast<float>(lanes::Lane(out, 1));
    if (t >= kLag) {
      const std::int32_t i = t - kLag;
      step(i, x[i & (kKept - 1)], static_cast<float>(lanes::Lane(out, 3)), beside[i & (kKept - 1)]);
    }
  };
  auto partial = [&](float u, float xt, std::int32_t t) __attribute__((always_inline)) {
    return run.Tick(u, xt, t, count);
  };
  std::int32_t t = 0;
  for (; t < std::min(kLag, count); ++t)
    tick(
        t, [&](float u, float xt) __attribute__((always_inline)) { return partial(u, xt, t); });
  for (; t < count; ++t)
    tick(
        t, [&](float u, float xt) __attribute__((always_inline)) { return run.Tick(u, xt); });
  for (; t < count + kLag; ++t)
    tick(
        t, [&](float u, float xt) __attribute__((always_inline)) { return partial(u, xt, t); });
  run.StoreHistory();
}

}  // namespace filter_run

DDX_LANES_END
