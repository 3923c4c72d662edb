#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <algorithm>
#include <cmath>

#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_tick.h"

DDX_LANES_FILE

namespace {

// Gain of a band for a parameter v: 40·(v − 0.5) dB, as a linear factor.
float BandGain(float v) {
  return static_cast<float>(std::pow(10.0, (v - 0.5) * 40.0 / 20.0));
}

const TEffectDeclaration<tGildwoodPreamp, TGildwoodPreampEditForm> kDeclaration({
    .name = "Gildwood Preamp",
    .description = "an OTT warmth-adding analogizer thingy",
    .helpFile = "GildwoodPreamp.htm",
    .propertiesName = "GildwoodPreamp_Settings",
    .effectCLSID = "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}",
    .propertiesCLSID = "{652F1F86-B091-46E5-9996-822FFADBBE2B}",
});

}  // namespace

tGildwoodPreamp::tGildwoodPreamp() : TEngineBase(kDefaults) {
  UpdateAll();
}

tGildwoodPreamp::~tGildwoodPreamp() = default;

void tGildwoodPreamp::ClearHistory() {
  for (int ch = 0; ch < 2; ++ch) {
    lowBand[ch].Reset();
    lowSplit[ch].Reset();
    midBand[ch].Reset();
    highSplit[ch].Reset();
  }
}

void tGildwoodPreamp::CrossoverFrequencies(float centre, float width, float& lowEdgeHz,
                                           float& highEdgeHz) {
  const float centreHz = static_cast<float>(std::pow(2.0, 4.0 * centre) * 200.0);
  const float octaves = static_cast<float>(8.0 * width + 1.0);
  lowEdgeHz = static_cast<float>(std::pow(2.0, -0.5 * octaves) * centreHz);
  highEdgeHz = static_cast<float>(std::pow(2.0, 0.5 * octaves) * centreHz);
  if (lowEdgeHz < 50.0f) lowEdgeHz = 50.0f;
  if (highEdgeHz > 16000.0f) highEdgeHz = 16000.0f;
}

void tGildwoodPreamp::UpdateCrossovers() {
  MaskFloatingPointExceptions();
  float lowEdgeHz, highEdgeHz;
  CrossoverFrequencies(SettingValue(pCentreFreq), SettingValue(pWidth), lowEdgeHz, highEdgeHz);
  // The gap factor: the drive widens the gaps between the bands.
  const float gap = static_cast<float>(SettingValue(pDrive) + 1.0);
  const float lowSplitHz = static_cast<float>(static_cast<double>(gap) * lowEdgeHz);
  const float midBandHz = static_cast<float>((1.0 / gap) * highEdgeHz);
  for (int ch = 0; ch < 2; ++ch) {
    lowBand[ch].SetCutoff(SampleRate, lowEdgeHz);
    lowSplit[ch].SetCutoff(SampleRate, lowSplitHz);
    midBand[ch].SetCutoff(SampleRate, midBandHz);
    highSplit[ch].SetCutoff(SampleRate, highEdgeHz);
  }
}

float tGildwoodPreamp::SoftClip(float x) {
  return vector_shaping::SoftClip(static_cast<double>(x));
}

void tGildwoodPreamp::UpdateBlend() {
  const float driveSetting = SettingValue(pDrive);
  const float drive = static_cast<float>(std::pow(10.0, driveSetting * 40.0 / 20.0));
  // The comparisons are made in double, so a stored 0.02 does not saturate and a stored 0.3
  // (slightly above 0.3 as a float) saturates fully.
  saturate = driveSetting > 0.02;
  float wet = 1.0f, dry = 0.0f;
  if (driveSetting < 0.3) {
    wet = static_cast<float>(driveSetting / 0.3);
    dry = static_cast<float>(1.0 - wet);
  }
  blend = {BandGain(SettingValue(pBassGain)),
           BandGain(SettingValue(pMidGain)),
           BandGain(SettingValue(pTrebleGain)),
           drive,
           wet,
           dry};
}

void tGildwoodPreamp::ProcessBuffer(tSmartBuffer& block) {
  using namespace gildwood_preamp;
  chain::WithSwitches(
      [&](auto saturating) {
        RunChain(
            block, [&](auto& chunk) __attribute__((always_inline)) {
              // The blend and the filters as locals of the chunk, which stay in registers.
              const TBlend m = blend;
              const TBandFilters filters = {{lowBand, lowSplit, midBand, highSplit}};
              // The bands keep each frame's channels side by side, one store per band and frame.
              const chain::TFrames bass{bassChunk}, mid{midChunk}, treble{trebleChunk};
              const chain::TChannels& x = chunk.Samples();
              // Steps 1 to 5, the band split, the channels side by side: the input with its offset;
              // the bass band and the rest above the low split; the rest's mid band and the treble.
              chunk.FramesPipelined(
                  [&](auto f) __attribute__((always_inline)) { return Input(f.Load(x)); },
                  [&](auto f, auto in, auto& split) __attribute__((always_inline)) {
                    const auto low = split.Lower(in);
                    f.Store(bass, low.bass);
                    return low.rest;
                  },
                  [&](auto f, auto rest, auto& split) __attribute__((always_inline)) {
                    const auto high = split.Upper(rest);
                    f.Store(mid, high.mid);
                    f.Store(treble, high.treble);
                  },
                  filters);
              // Step 6, the mid band saturated, and step 7, the mix. Neither has history: they run
              // over the bands of every channel as one stretch, which keeps a short block's lanes
              // full, in two short loops that keep the soft clip's many constants in registers.
              if constexpr (saturating) {
                chunk.SamplesOfFrames(
                    chain::kSixteenLanes, [&](auto at) __attribute__((always_inline)) {
                      at.Store(mid, Saturate(m, at.Load(mid)));
                    });
              }
              // Mono mixes straight into its channel; stereo into the mid band, in place, whose
              // frames are then split into the channels.
              const auto mix = [&](const auto& out) __attribute__((always_inline)) {
                chunk.SamplesOfFrames(
                    chain::kSixteenLanes, [&](auto at) __attribute__((always_inline)) {
                      at.Store(out, Mix(m, at.Load(bass), at.Load(mid), at.Load(treble)));
                    });
              };
              if constexpr (chain::kChannelsOf<decltype(chunk)> == 1) {
                mix(x);
              } else {
                mix(mid);
                SplitStereoFrames(midChunk, x.channel[0], x.channel[1],
                                  static_cast<std::size_t>(chunk.Length()));
              }
            });
      },
      saturate);
}
