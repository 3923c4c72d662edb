// The preamp's per-sample formula, written once over the lane type V of dsp/lanes.h. At
// V = double it is the reference, one sample of one channel; the engine runs the band split
// with a lane per channel and the blend with a lane per sample, and the results are the same
// bits. Every named value is rounded to float, sums are carried in double.
#pragma once

#include "dsp/iir.h"
#include "dsp/lanes.h"
#include "dsp/vector_shaping.h"

DDX_LANES_BEGIN

namespace gildwood_preamp {

// Keeps the filter recursions out of denormal numbers when the input falls silent.
inline constexpr double kDenormalOffset = 1e-20;

// The bands of one sample, before the saturation.
template <class V>
struct TBands {
  V bass, mid, treble;
};

// Step 1: the sample with its offset.
template <class V>
DDX_VECTOR_INLINE V Input(V sample) {
  return lanes::FloatOf(sample + kDenormalOffset);
}

// The four one-pole filters of a channel, or of several channels a lane each, worked on as
// local copies of their tFirstOrderIIR objects (which Save writes back).
template <class V>
struct TBandSplit {
  struct TOnePole {
    V a, b, x1, y1, bx1;
    DDX_VECTOR_INLINE V Tick(V x) {
      x1 = x;
      return tFirstOrderIIR::Step(x, b, a, bx1, y1);
    }
  };
  TOnePole lowBand, lowSplit, midBand, highSplit;
  struct TLower {
    V bass, rest;
  };
  struct TUpper {
    V mid, treble;
  };

  // filters[k]: the filters of stage k (lowBand, lowSplit, midBand, highSplit) of the channels
  // in V's lanes, from the first.
  DDX_VECTOR_INLINE explicit TBandSplit(tFirstOrderIIR* const (&filters)[4])
      : lowBand(Load(filters[0])),
        lowSplit(Load(filters[1])),
        midBand(Load(filters[2])),
        highSplit(Load(filters[3])) {}

  // Steps 2 and 3, from the input x: the bass band and the rest above the low split. The bass
  // is rounded to float where it is stored, the rest here, as it goes on.
  DDX_VECTOR_INLINE TLower Lower(V x) {
    const V bass = lowBand.Tick(x) + kDenormalOffset;
    const V rest = lanes::FloatOf(x - lowSplit.Tick(x) + kDenormalOffset);
    return {bass, rest};
  }
  // Steps 4 and 5: the mid band of the rest and the treble above the high split, each rounded
  // to float where it is stored.
  DDX_VECTOR_INLINE TUpper Upper(V rest) {
    const V mid = midBand.Tick(rest) + kDenormalOffset;
    const V treble = rest - highSplit.Tick(rest) + kDenormalOffset;
    return {mid, treble};
  }
  // Steps 1 to 5 for one sample: the three bands, each rounded to float.
  DDX_VECTOR_INLINE TBands<V> Tick(V sample) {
    const TLower low = Lower(Input(sample));
    const TUpper high = Upper(low.rest);
    return {lanes::FloatOf(low.bass), lanes::FloatOf(high.mid), lanes::FloatOf(high.treble)};
  }

  // Writes the histories back; the values are floats already.
  DDX_VECTOR_INLINE void Save(tFirstOrderIIR* const (&filters)[4]) const {
    Save(lowBand, filters[0]);
    Save(lowSplit, filters[1]);
    Save(midBand, filters[2]);
    Save(highSplit, filters[3]);
  }

 private:
  // One stage by value, so that the histories stay in registers rather than being kept in
  // memory for a pointer to them.
  static DDX_VECTOR_INLINE void Save(TOnePole p, tFirstOrderIIR* filter) {
    for (int lane = 0; lane < lanes::kLaneCount<V>; ++lane) {
      filter[lane].x1 = static_cast<float>(lanes::Lane(p.x1, lane));
      filter[lane].y1 = static_cast<float>(lanes::Lane(p.y1, lane));
    }
  }
  // One lane per channel from the filters of one stage.
  static DDX_VECTOR_INLINE TOnePole Load(const tFirstOrderIIR* filter) {
    TOnePole p;
    p.a = Gather(filter, &tFirstOrderIIR::a);
    p.b = Gather(filter, &tFirstOrderIIR::b);
    p.x1 = Gather(filter, &tFirstOrderIIR::x1);
    p.y1 = Gather(filter, &tFirstOrderIIR::y1);
    p.bx1 = p.b * p.x1;
    return p;
  }
  static DDX_VECTOR_INLINE V Gather(const tFirstOrderIIR* filter, float tFirstOrderIIR::*member) {
    return lanes::FromLanes<V>([&](int c) { return filter[c].*member; });
  }
};

// The band split's state as the chain driver takes it: the four filter pairs of the engine,
// in lanes from a first channel.
struct TBandFilters {
  tFirstOrderIIR* stage[4];  // lowBand, lowSplit, midBand, highSplit: one per channel each

  template <class V>
  DDX_VECTOR_INLINE TBandSplit<V> Local(int first) const {
    tFirstOrderIIR* const at[4] = {stage[0] + first, stage[1] + first, stage[2] + first,
                                   stage[3] + first};
    return TBandSplit<V>(at);
  }
  template <class V>
  DDX_VECTOR_INLINE void Save(const TBandSplit<V>& split, int first) const {
    tFirstOrderIIR* const at[4] = {stage[0] + first, stage[1] + first, stage[2] + first,
                                   stage[3] + first};
    split.Save(at);
  }
};

// What a block blends the bands with: the gains of the three bands, the drive into the
// saturation and the weights of the saturated and the clean mid band.
struct TBlend {
  double gBass, gMid, gTreble, drive, wet, dry;
};

// Step 6: the mid band driven into the soft clip and crossfaded with the clean one. No
// history: lanes may be channels or consecutive samples.
template <class V>
DDX_VECTOR_INLINE V Saturate(const TBlend& m, V mid) {
  const V clipped = vector_shaping::SoftClip(lanes::FloatOf(mid * m.drive));
  return lanes::FloatOf(clipped * m.wet + m.dry * mid + kDenormalOffset);
}

// Step 7: the three bands mixed by their gains, to be rounded to float as the sample is
// stored.
template <class V>
DDX_VECTOR_INLINE V Mix(const TBlend& m, V bass, V mid, V treble) {
  return m.gBass * bass + m.gMid * mid + m.gTreble * treble;
}

}  // namespace gildwood_preamp

DDX_LANES_END
