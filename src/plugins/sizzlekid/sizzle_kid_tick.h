// The exciter's shaping and mix, written once over the lane type V of dsp/lanes.h. At
// V = double it is the reference, one sample of one channel; the engine runs it on the bands of
// consecutive samples a lane each (it has no history), and the results are the same bits. The
// band filters and the differentiator before it run one sample at a time per channel. Every
// named value is rounded to float, sums are carried in double.
#pragma once

#include "dsp/lanes.h"
#include "dsp/vector_shaping.h"

DDX_LANES_BEGIN

namespace sizzle_kid {

// Scale of a shaped band before its wet gain; keeps every shaped band within ±0.9.
inline constexpr double kShapedLevel = 0.9;

// One shaped sample: 0.9·sin(drive·v) (squiggle) or 0.9·SoftClip(drive·v). drive·v is exact in
// double, the product of two floats.
template <bool Squiggle, class V>
DDX_VECTOR_INLINE V Shape(double drive, V v) {
  const V driven = drive * v;
  if constexpr (Squiggle)
    return vector_shaping::ScaledSin(kShapedLevel, driven);
  else
    return lanes::FloatOf(kShapedLevel * V(vector_shaping::SoftClip(driven)));
}

// The block's settings, widened once: the drives into the curves (the clip's already doubled),
// the dry weights and wet gains of the two bands, and the output gain.
struct TMix {
  double bassDrive, trebleDrive, bassDry, bassWet, trebleDry, trebleWet, outGain;
};

// Steps 4 and 6 to 9 for one sample x with its treble band, the treble's slope (the
// differentiated treble) and its bass band: the clean rest of the signal, the clean bands by
// their dry weights and the shaped bands by their wet gains, summed in this order; then the
// output gain, to be rounded to float as the sample is stored.
template <bool Squiggle, class V>
DDX_VECTOR_INLINE V Mix(const TMix& m, V x, V treble, V slope, V bass) {
  const V shapedTreble = Shape<Squiggle>(m.trebleDrive, slope);
  const V shapedBass = Shape<Squiggle>(m.bassDrive, bass);
  const V rest = lanes::FloatOf(x - bass - treble);
  const V y = lanes::FloatOf(m.bassDry * bass + rest + m.trebleDry * treble +
                             m.bassWet * shapedBass + m.trebleWet * shapedTreble);
  return m.outGain * y;  // rounded where it is stored
}

}  // namespace sizzle_kid

DDX_LANES_END
