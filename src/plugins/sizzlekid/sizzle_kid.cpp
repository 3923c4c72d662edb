#include "plugins/sizzlekid/sizzle_kid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "platform/instruction_set.h"
#include "plugins/sizzlekid/sizzle_kid_editor.h"
#include "plugins/sizzlekid/sizzle_kid_tick.h"

DDX_LANES_FILE

namespace {

// Both band filters are second order, q 1 (a slight lift at the corner), no gain of their own.
constexpr float kBandQ = 1.0f;
constexpr float kBandGainDb = 0.0f;

// Settings are worked out in double and stored as float.
using lanes::FloatOf;

// Drive of a band for a drive setting v: 60·v dB, as a linear factor (1 … 1000).
float DriveGain(float v) {
  return FloatOf(std::pow(10.0, (static_cast<double>(v) * 60.0) / 20.0));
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
  return FloatOf(std::pow(2.0, 4.0 * v) * 50.0);
}

float tSizzleKid::TrebleCorner(float v) {
  return FloatOf(std::pow(2.0, 4.0 * v) * 1000.0);
}

float tSizzleKid::CornerLimit(std::int32_t sampleRate) {
  return FloatOf(0.45 * sampleRate);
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
    const float wet = FloatOf(5.0 * m);
    const float dry = FloatOf(1.0 - wet);
    return {dry, wet};
  }
  const float wet = FloatOf(std::pow(10.0, ((static_cast<double>(m) - 0.2) * 20.0) / 20.0));
  return {0.0f, wet};
}

float tSizzleKid::SoftClip(double x) {
  return vector_shaping::SoftClip(x);
}

float tSizzleKid::ShapeSample(bool squiggle, float drive, float v) {
  return FloatOf(squiggle ? sizzle_kid::Shape<true>(drive, double(v))
                          : sizzle_kid::Shape<false>(drive, double(v)));
}

namespace {

using lanes::TPair;
using lanes::v2d;
using lanes::v4d;
using sizzle_kid::TMix;

// Shape over count samples, V's lanes at a time; in and out may be the same array.
template <bool Squiggle, class V>
DDX_VECTOR_INLINE void ShapeSpan(float drive, const float* in, float* out, std::int32_t count) {
  lanes::ForEachSample<V>(
      count, [&]<class W>(std::int32_t i) __attribute__((always_inline)) {
        lanes::Store(out + i, sizzle_kid::Shape<Squiggle>(drive, lanes::Load<W>(in + i)));
      });
}

// Mix over a chunk of one channel, V's lanes at a time, into samples (which holds the input).
template <bool Squiggle, class V>
DDX_VECTOR_INLINE void MixSpan(const TMix& mix, float* samples, const float* treble,
                               const float* slope, const float* bass, std::int32_t count) {
  const TMix m = mix;  // a copy: samples could otherwise alias it
  lanes::ForEachSample<V>(
      count, [&]<class W>(std::int32_t i) __attribute__((always_inline)) {
        lanes::Store(samples + i, sizzle_kid::Mix<Squiggle>(
                                      m, lanes::Load<W>(samples + i), lanes::Load<W>(treble + i),
                                      lanes::Load<W>(slope + i), lanes::Load<W>(bass + i)));
      });
}

// The span routines at the widest width the instruction-set switch allows. Only the width
// differs (no fused multiply-adds), so the results agree bit for bit. A step takes sixteen
// lanes at either width (eight SSE2 vectors side by side, or four AVX2 ones): the independent
// polynomials and divisions overlap.
template <bool Squiggle>
void ShapeOf(float drive, const float* in, float* out, std::int32_t count) {
  lanes::Dispatch([&]<class D>() __attribute__((always_inline)) {
    ShapeSpan<Squiggle, lanes::TStack<D, 16>>(drive, in, out, count);
  });
}

template <bool Squiggle>
void MixChunk(const TMix& m, float* samples, const float* treble, const float* slope,
              const float* bass, std::int32_t count) {
  lanes::Dispatch([&]<class D>() __attribute__((always_inline)) {
    MixSpan<Squiggle, lanes::TStack<D, 16>>(m, samples, treble, slope, bass, count);
  });
}

}  // namespace

void tSizzleKid::ShapeBand(bool squiggle, float drive, const float* in, float* out,
                           std::int32_t count) {
  if (squiggle)
    ShapeOf<true>(drive, in, out, count);
  else
    ShapeOf<false>(drive, in, out, count);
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
void tSizzleKid::ProcessChunks() {
  const int channels = buffer.Stereo ? 2 : 1;
  for (std::int32_t start = 0; start < buffer.Length; start += kChunk) {
    const std::int32_t count = std::min(kChunk, buffer.Length - start);
    if (channels == 2)
      FilterChunk<true>(start, count);
    else
      FilterChunk<false>(start, count);
    for (int ch = 0; ch < channels; ++ch)
      MixChunk<Squiggle>(mix, buffer.Channel[ch] + start, trebleBand[ch], trebleSlope[ch],
                         bassBand[ch], count);
  }
}

void tSizzleKid::UpdateMix() {
  const float inputs[6] = {SettingValue(pBassDrive), SettingValue(pTrebleDrive),
                           SettingValue(pBassMix),   SettingValue(pTrebleMix),
                           SettingValue(pGain),      IsSquiggle() ? 1.0f : 0.0f};
  if (mixReady && std::memcmp(inputs, mixInputs, sizeof inputs) == 0) return;
  std::memcpy(mixInputs, inputs, sizeof inputs);
  mixReady = true;
  float bassDrive = DriveGain(inputs[0]);
  float trebleDrive = DriveGain(inputs[1]);
  // The soft clipper is tanh of half its argument: doubling the drive makes it tanh(drive·x).
  if (!IsSquiggle()) {
    bassDrive *= 2.0f;
    trebleDrive *= 2.0f;
  }
  const TMixWeights bass = MixWeights(inputs[2]);
  const TMixWeights treble = MixWeights(inputs[3]);
  const float outGain =
      FloatOf(std::pow(10.0, ((static_cast<double>(inputs[4]) - 0.5) * 20.0) / 20.0));
  mix = {bassDrive, trebleDrive, bass.dry, bass.wet, treble.dry, treble.wet, outGain};
}

void tSizzleKid::ProcessBuffer(tSmartBuffer&) {
  // The drives, weights and gain follow the parameters; recomputed only when one has changed,
  // so that short blocks do not pay five powers each.
  UpdateMix();
  if (IsSquiggle())
    ProcessChunks<true>();
  else
    ProcessChunks<false>();
}
