#include "plugins/sizzlekid/sizzle_kid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "platform/instruction_set.h"
#include "plugins/sizzlekid/sizzle_kid_editor.h"

namespace {

// Both band filters are second order, q 1 (a slight lift at the corner), no gain of their own.
constexpr float kBandQ = 1.0f;
constexpr float kBandGainDb = 0.0f;

// Scale of a shaped band before its wet gain; keeps every shaped band within ±0.9.
constexpr double kShapedLevel = 0.9;

inline float F(double x) {
  return static_cast<float>(x);
}

// Drive of a band for a drive setting v: 60·v dB, as a linear factor (1 … 1000).
float DriveGain(float v) {
  return F(std::pow(10.0, (static_cast<double>(v) * 60.0) / 20.0));
}

const TEffectDeclaration<tSizzleKid, TSizzleKidEditForm> kDeclaration({
    .name = "Sizzle Kid",
    .description = "A aural exciter/enhancer that goes too far",
    .helpFile = "SizzleKid.htm",
    .propertiesName = "SizzleKid_Settings",
    .effectCLSID = "{3F564570-20C2-4C9D-B897-ACB47F0DA31C}",
    .propertiesCLSID = "{47C75771-D307-4356-9E70-EE1BD79C8ADC}",
});

}  // namespace

tSizzleKid::tSizzleKid() : TEngineBase(kDefaults) {
  UpdateFilters();
}

tSizzleKid::~tSizzleKid() = default;

std::int32_t tSizzleKid::StopTransform() {
  MaskFloatingPointExceptions();
  trebleFilter[0].Reset();
  trebleFilter[1].Reset();
  bassFilter[0].Reset();
  bassFilter[1].Reset();
  return 0;
}

void tSizzleKid::ClearHistory() {
  StopTransform();
  for (tWaveDifferentiator& d : trebleDifferentiator) d = tWaveDifferentiator();
}

float tSizzleKid::BassCorner(float v) {
  return F(std::pow(2.0, 4.0 * v) * 50.0);
}

float tSizzleKid::TrebleCorner(float v) {
  return F(std::pow(2.0, 4.0 * v) * 1000.0);
}

float tSizzleKid::CornerLimit(std::int32_t sampleRate) {
  return F(0.45 * sampleRate);
}

void tSizzleKid::UpdateFilters() {
  MaskFloatingPointExceptions();
  float bassHz = BassCorner(SettingValue(pBassCutoff));
  float trebleHz = TrebleCorner(SettingValue(pTrebleCutoff));
  // At low stream rates (the highest treble corner is 16 kHz) a corner could reach half the
  // rate, where the cookbook design turns unstable; hold it below. Until the host names a
  // rate the designs only record their settings, so nothing is limited then.
  if (SampleRate > 0) {
    bassHz = std::min(bassHz, CornerLimit(SampleRate));
    trebleHz = std::min(trebleHz, CornerLimit(SampleRate));
  }
  for (int ch = 0; ch < 2; ++ch) {
    bassFilter[ch].Design(SampleRate, ftLowPass, bassHz, kBandQ, kBandGainDb);
    trebleFilter[ch].Design(SampleRate, ftHighPass, trebleHz, kBandQ, kBandGainDb);
  }
}

tSizzleKid::TMixWeights tSizzleKid::MixWeights(float m) {
  // Compared in double: a stored 0.2 lies slightly above 0.2 and is already fully wet.
  if (static_cast<double>(m) < 0.2) {
    const float wet = F(5.0 * m);
    return {F(1.0 - wet), wet};
  }
  return {0.0f, F(std::pow(10.0, ((static_cast<double>(m) - 0.2) * 20.0) / 20.0))};
}

float tSizzleKid::SoftClip(double x) {
  return vector_shaping::SoftClip(x);
}

float tSizzleKid::ShapeSample(bool squiggle, float drive, float v) {
  const double driven = static_cast<double>(drive) * v;  // exact: two floats
  return squiggle ? F(kShapedLevel * std::sin(driven)) : F(kShapedLevel * SoftClip(driven));
}

namespace {

// The shaping of a whole chunk, several samples at a time, with the polynomial curves and the
// rounding test of vector_shaping. Samples that fail the test take ShapeSample itself, so the
// output is identical to the per-sample formula, sample for sample, whatever the vector width.
using namespace vector_shaping;

template <bool Squiggle, class V>
DDX_VECTOR_INLINE void ShapeChunk(float drive, const float* in, float* out, std::int32_t count) {
  using L = TLanes<V>;
  using I = typename L::I;
  using F = typename L::F;
  using FI = typename L::FI;
  std::int32_t i = 0;
  for (; i + L::N <= count; i += L::N) {
    const V x = static_cast<double>(drive) * Load<V>(in + i);
    F shaped;
    FI exact;
    if constexpr (Squiggle) {
      // Out of range and NaN lanes compute sin 0 = 0, whose margin of one subnormal straddles
      // −0 and +0: they fail the test. So does an exact 0, which only ±0 gives.
      const I inRange = Abs(x) < 8192.0;
      const V y = kShapedLevel * Sin8192(Select(inRange, x, Splat<V>(0.0)));
      exact = RoundedSafely(y, Abs(y) * kMargin + 0x1p-1074, shaped);
    } else {
      F scf;
      exact = SoftClipLanes(x, scf);
      shaped = Convert<F>(kShapedLevel * Convert<V>(scf));
    }
    if (!AllSet(exact)) {
      // Read the inputs before out is written: the two may be the same array.
      float fixed[L::N];
      std::memcpy(fixed, &shaped, sizeof fixed);
      for (int lane = 0; lane < L::N; ++lane)
        if (!Lane(exact, lane))
          fixed[lane] = tSizzleKid::ShapeSample(Squiggle, drive, in[i + lane]);
      std::memcpy(&shaped, fixed, sizeof fixed);
    }
    std::memcpy(out + i, &shaped, sizeof shaped);
  }
  for (; i < count; ++i) out[i] = tSizzleKid::ShapeSample(Squiggle, drive, in[i]);
}

// The weights of the mix, widened once per block.
struct TMix {
  double bassDry, bassWet, trebleDry, trebleWet, outGain;
};

// One mixed sample: the clean rest of the signal, the clean bands by their dry weights and the
// shaped bands by their wet gains, summed in this order; then the output gain.
DDX_VECTOR_INLINE float MixSample(const TMix& m, float x, float treble, float bass, float shapedT,
                                  float shapedB) {
  const float rest = F(static_cast<double>(x) - bass - treble);
  const float y = F(m.bassDry * bass + rest + m.trebleDry * treble + m.bassWet * shapedB +
                    m.trebleWet * shapedT);
  return F(m.outGain * y);
}

// MixSample over a chunk, with the same operations in the same order in every lane.
template <class V>
DDX_VECTOR_INLINE void MixChunkOf(const TMix& m, float* samples, const float* treble,
                                  const float* bass, const float* shapedT, const float* shapedB,
                                  std::int32_t count) {
  constexpr int kLanes = TLanes<V>::N;
  std::int32_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const V x = Load<V>(samples + i), t = Load<V>(treble + i), b = Load<V>(bass + i);
    const V rest = ToFloatAndBack((x - b) - t);
    const V y =
        ToFloatAndBack(m.bassDry * b + rest + m.trebleDry * t + m.bassWet * Load<V>(shapedB + i) +
                       m.trebleWet * Load<V>(shapedT + i));
    Store(samples + i, m.outGain * y);
  }
  for (; i < count; ++i)
    samples[i] = MixSample(m, samples[i], treble[i], bass[i], shapedT[i], shapedB[i]);
}

// The chunk routines for plain SSE2 (two lanes per vector) and, on processors that have it,
// AVX2 (four). Only the width differs (no fused multiply-adds), so the results agree bit for
// bit.
template <bool Squiggle>
void ShapeChunkSse2(float drive, const float* in, float* out, std::int32_t count) {
  ShapeChunk<Squiggle, TPair<v2d>>(drive, in, out, count);
}
void MixChunkSse2(const TMix& m, float* samples, const float* treble, const float* bass,
                  const float* shapedT, const float* shapedB, std::int32_t count) {
  MixChunkOf<TPair<v2d>>(m, samples, treble, bass, shapedT, shapedB, count);
}

#if DDX_HAVE_AVX2
template <bool Squiggle>
DDX_TARGET_AVX2 void ShapeChunkAvx2(float drive, const float* in, float* out, std::int32_t count) {
  ShapeChunk<Squiggle, TPair<v4d>>(drive, in, out, count);
}
DDX_TARGET_AVX2 void MixChunkAvx2(const TMix& m, float* samples, const float* treble,
                                  const float* bass, const float* shapedT, const float* shapedB,
                                  std::int32_t count) {
  MixChunkOf<TPair<v4d>>(m, samples, treble, bass, shapedT, shapedB, count);
}

#endif

template <bool Squiggle>
void ShapeBandOf(float drive, const float* in, float* out, std::int32_t count) {
#if DDX_HAVE_AVX2
  if (instruction_set::UseAvx2()) return ShapeChunkAvx2<Squiggle>(drive, in, out, count);
#endif
  ShapeChunkSse2<Squiggle>(drive, in, out, count);
}

void MixChunk(const TMix& m, float* samples, const float* treble, const float* bass,
              const float* shapedT, const float* shapedB, std::int32_t count) {
#if DDX_HAVE_AVX2
  if (instruction_set::UseAvx2())
    return MixChunkAvx2(m, samples, treble, bass, shapedT, shapedB, count);
#endif
  MixChunkSse2(m, samples, treble, bass, shapedT, shapedB, count);
}

}  // namespace

void tSizzleKid::AllowWideVectors(bool allow) {
  instruction_set::AllowAvx2(allow);
}

void tSizzleKid::ShapeBand(bool squiggle, float drive, const float* in, float* out,
                           std::int32_t count) {
  if (squiggle)
    ShapeBandOf<true>(drive, in, out, count);
  else
    ShapeBandOf<false>(drive, in, out, count);
}

// The filters and differentiators of a chunk; both channels in one pass, so that the four
// filter recursions overlap. The channels share nothing. The blocks are worked on as local
// copies, which the compiler can keep in registers (the band arrays are floats too and could
// otherwise alias their state), and written back after the chunk.
template <bool Stereo>
__attribute__((flatten)) void tSizzleKid::FilterChunk(std::int32_t start, std::int32_t count) {
  tFilter treble0 = trebleFilter[0], bass0 = bassFilter[0];
  tFilter treble1 = trebleFilter[1], bass1 = bassFilter[1];
  tWaveDifferentiator slope0 = trebleDifferentiator[0], slope1 = trebleDifferentiator[1];
  const float* in0 = buffer.Channel[0] + start;
  const float* in1 = Stereo ? buffer.Channel[1] + start : nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x0 = in0[i];
    const float t0 = treble0.Tick(x0);
    trebleBand[0][i] = t0;
    trebleSlope[0][i] = slope0.Process(t0);
    bassBand[0][i] = bass0.Tick(x0);
    if constexpr (Stereo) {
      const float x1 = in1[i];
      const float t1 = treble1.Tick(x1);
      trebleBand[1][i] = t1;
      trebleSlope[1][i] = slope1.Process(t1);
      bassBand[1][i] = bass1.Tick(x1);
    }
  }
  trebleFilter[0] = treble0;
  bassFilter[0] = bass0;
  trebleDifferentiator[0] = slope0;
  if constexpr (Stereo) {
    trebleFilter[1] = treble1;
    bassFilter[1] = bass1;
    trebleDifferentiator[1] = slope1;
  }
}

template <bool Squiggle>
void tSizzleKid::ProcessChunks(const TBlockSettings& s) {
  const int channels = buffer.Stereo ? 2 : 1;
  const TMix mix = {s.bass.dry, s.bass.wet, s.treble.dry, s.treble.wet, s.outGain};
  for (std::int32_t start = 0; start < buffer.Length; start += kChunk) {
    const std::int32_t count = std::min(kChunk, buffer.Length - start);
    if (channels == 2)
      FilterChunk<true>(start, count);
    else
      FilterChunk<false>(start, count);
    for (int ch = 0; ch < channels; ++ch) {
      ShapeBandOf<Squiggle>(s.trebleDrive, trebleSlope[ch], shapedTreble[ch], count);
      ShapeBandOf<Squiggle>(s.bassDrive, bassBand[ch], shapedBass[ch], count);
      MixChunk(mix, buffer.Channel[ch] + start, trebleBand[ch], bassBand[ch], shapedTreble[ch],
               shapedBass[ch], count);
    }
  }
}

void tSizzleKid::ProcessBuffer(tSmartBuffer&) {
  const bool squiggle = IsSquiggle();
  TBlockSettings s;
  s.bassDrive = DriveGain(SettingValue(pBassDrive));
  s.trebleDrive = DriveGain(SettingValue(pTrebleDrive));
  // The soft clipper is tanh of half its argument: doubling the drive makes it tanh(drive·x).
  if (!squiggle) {
    s.bassDrive *= 2.0f;
    s.trebleDrive *= 2.0f;
  }
  s.bass = MixWeights(SettingValue(pBassMix));
  s.treble = MixWeights(SettingValue(pTrebleMix));
  s.outGain = F(std::pow(10.0, ((static_cast<double>(SettingValue(pGain)) - 0.5) * 20.0) / 20.0));
  if (squiggle)
    ProcessChunks<true>(s);
  else
    ProcessChunks<false>(s);
}
