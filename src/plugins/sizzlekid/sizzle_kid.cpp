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

using sizzle_kid::TMix;

// Shape over count samples, V's lanes at a time; in and out may be the same array.
template <bool Squiggle, class V>
DDX_VECTOR_INLINE void ShapeSpan(float drive, const float* in, float* out, std::int32_t count) {
  lanes::ForEachSample<V>(
      count, [&]<class W>(std::int32_t i) __attribute__((always_inline)) {
        lanes::Store(out + i, sizzle_kid::Shape<Squiggle>(drive, lanes::Load<W>(in + i)));
      });
}

// ShapeSpan at the widest width the instruction-set switch allows, sixteen lanes a step.
template <bool Squiggle>
void ShapeOf(float drive, const float* in, float* out, std::int32_t count) {
  lanes::Dispatch([&]<class D>() __attribute__((always_inline)) {
    ShapeSpan<Squiggle, lanes::TStack<D, 16>>(drive, in, out, count);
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

void tSizzleKid::ProcessBuffer(tSmartBuffer& block) {
  // The drives, weights and gain follow the parameters; recomputed only when one has changed,
  // so that short blocks do not pay five powers each.
  UpdateMix();
  const TMix m = mix;
  const chain::TChannels treble{{trebleBand[0], trebleBand[1]}};
  const chain::TChannels slope{{trebleSlope[0], trebleSlope[1]}};
  const chain::TChannels bass{{bassBand[0], bassBand[1]}};
  chain::WithSwitches(
      [&](auto squiggle) {
        RunChain(
            block, [&](auto& chunk) __attribute__((always_inline)) {
              const chain::TChannels& x = chunk.Samples();
              // Steps 2 and 5: the treble and the bass band, the channels side by side.
              chunk.Frames(
                  [&](auto f, auto& highPass, auto& lowPass) __attribute__((always_inline)) {
                    const auto in = f.Load(x);
                    f.Store(treble, highPass.Tick(in));
                    f.Store(bass, lowPass.Tick(in));
                  },
                  chain::Biquads<ftHighPass>(trebleFilter), chain::Biquads<ftLowPass>(bassFilter));
              // Step 3: the treble's slope, the band differentiated, on each channel's own
              // differentiator.
              chunk.Turns(
                  [&](auto f, tWaveDifferentiator& differentiator) __attribute__((always_inline)) {
                    f.Store(slope, differentiator.Process(f.Load(treble)));
                  },
                  trebleDifferentiator);
              // Steps 4 and 6 to 9, which have no history: both bands shaped, and the mix.
              chunk.Samples(
                  chain::kSixteenLanes, [&](auto at) __attribute__((always_inline)) {
                    at.Store(x, sizzle_kid::Mix<squiggle()>(m, at.Load(x), at.Load(treble),
                                                            at.Load(slope), at.Load(bass)));
                  });
            });
      },
      IsSquiggle());
}
