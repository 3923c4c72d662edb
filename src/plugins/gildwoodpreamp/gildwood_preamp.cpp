#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <cmath>

#include "framework/registration.h"
#include "platform/fpu.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

namespace {

// Keeps the filter recursions out of denormal numbers when the input falls silent.
constexpr double kDenormalOffset = 1e-20;

constexpr float kDefaults[tGildwoodPreamp::kParameterCount] = {0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f};

TDelphiDirectXPluginBase* CreateGildwoodPreamp() {
  return new tGildwoodPreamp();
}

// Gain of a band for a parameter v: 40·(v − 0.5) dB, as a linear factor.
float BandGain(float v) {
  return static_cast<float>(std::pow(10.0, (v - 0.5) * 40.0 / 20.0));
}

const bool registered =
    (RegisterEffect("Gildwood Preamp", "an OTT warmth-adding analogizer thingy",
                    "GildwoodPreamp.htm", "GildwoodPreamp_Settings",
                    "{332FFA07-EC54-4D5C-BF25-91C87C06DF4C}",
                    "{652F1F86-B091-46E5-9996-822FFADBBE2B}", &CreateGildwoodPreamp,
                    &CreateBlindForm<TGildwoodPreampEditForm>),
     true);

}  // namespace

tGildwoodPreamp::tGildwoodPreamp() {
  MaskFloatingPointExceptions();
  (void)registered;
  SetAllowedChannels(SetBit(1) | SetBit(2));
  SetAllowedFormats(SetBit(sfFloat32) | SetBit(sfPcm16));
  for (std::int32_t i = 0; i < kParameterCount; ++i) StoreParam(i, kDefaults[i]);
  UpdateCrossovers();
}

tGildwoodPreamp::~tGildwoodPreamp() = default;

std::int32_t tGildwoodPreamp::SetInputFormat(const WaveFormatEx* format) {
  MaskFloatingPointExceptions();
  const std::int32_t result = TBlindEngine::SetInputFormat(format);
  UpdateCrossovers();
  return result;
}

std::int32_t tGildwoodPreamp::SetParameter(std::int32_t index, float value) {
  MaskFloatingPointExceptions();
  const std::int32_t result = TBlindEngine::SetParameter(index, value);
  UpdateCrossovers();
  return result;
}

void tGildwoodPreamp::CrossoverFrequencies(float c, float w, float& lowX, float& highX) {
  const float f = static_cast<float>(std::pow(2.0, 4.0 * c) * 200.0);
  const float d = static_cast<float>(8.0 * w + 1.0);
  lowX = static_cast<float>(std::pow(2.0, -0.5 * d) * f);
  highX = static_cast<float>(std::pow(2.0, 0.5 * d) * f);
  if (lowX < 50.0f) lowX = 50.0f;
  if (highX > 16000.0f) highX = 16000.0f;
}

void tGildwoodPreamp::UpdateCrossovers() {
  MaskFloatingPointExceptions();
  float lowX, highX;
  CrossoverFrequencies(ParamValue(pCentreFreq), ParamValue(pWidth), lowX, highX);
  const float r = static_cast<float>(ParamValue(pDrive) + 1.0);
  const float lowSplitHz = static_cast<float>(static_cast<double>(r) * lowX);
  const float midBandHz = static_cast<float>((1.0 / r) * highX);
  for (int ch = 0; ch < 2; ++ch) {
    lowBand[ch].SetCutoff(SampleRate, lowX);
    lowSplit[ch].SetCutoff(SampleRate, lowSplitHz);
    midBand[ch].SetCutoff(SampleRate, midBandHz);
    highSplit[ch].SetCutoff(SampleRate, highX);
  }
}

float tGildwoodPreamp::SoftClip(float x) {
  return static_cast<float>(1.0 - 2.0 / (std::exp(static_cast<double>(x)) + 1.0));
}

template <bool Saturate>
void tGildwoodPreamp::ProcessChannel(float* samples, std::int32_t n, int channel, float gBass,
                                     float gMid, float gTreble, float drive, float wet, float dry) {
  tFirstOrderIIR& low = lowBand[channel];
  tFirstOrderIIR& split = lowSplit[channel];
  tFirstOrderIIR& midLp = midBand[channel];
  tFirstOrderIIR& high = highSplit[channel];
  for (std::int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(samples[i] + kDenormalOffset);
    const float bass = static_cast<float>(low.Tick(x) + kDenormalOffset);
    const float rest = static_cast<float>(static_cast<double>(x) - split.Tick(x) + kDenormalOffset);
    float mid = static_cast<float>(midLp.Tick(rest) + kDenormalOffset);
    const float treble =
        static_cast<float>(static_cast<double>(rest) - high.Tick(rest) + kDenormalOffset);
    if constexpr (Saturate) {
      const float shaped = SoftClip(mid * drive);
      mid = static_cast<float>(static_cast<double>(shaped) * wet + static_cast<double>(dry) * mid +
                               kDenormalOffset);
    }
    samples[i] =
        static_cast<float>(static_cast<double>(gBass) * bass + static_cast<double>(gMid) * mid +
                           static_cast<double>(gTreble) * treble);
  }
}

void tGildwoodPreamp::ProcessBuffer() {
  const float p3 = ParamValue(pDrive);
  const float gBass = BandGain(ParamValue(pBassGain));
  const float gMid = BandGain(ParamValue(pMidGain));
  const float gTreble = BandGain(ParamValue(pTrebleGain));
  const float drive = static_cast<float>(std::pow(10.0, p3 * 40.0 / 20.0));
  // The comparisons are made in double, so a stored 0.02 does not saturate and a stored 0.3
  // (slightly above 0.3 as a float) saturates fully.
  const bool saturate = p3 > 0.02;
  float wet = 1.0f, dry = 0.0f;
  if (p3 < 0.3) {
    wet = static_cast<float>(p3 / 0.3);
    dry = static_cast<float>(1.0 - wet);
  }
  const int channels = buffer.Stereo ? 2 : 1;
  for (int ch = 0; ch < channels; ++ch) {
    if (saturate)
      ProcessChannel<true>(buffer.Channel[ch], buffer.Length, ch, gBass, gMid, gTreble, drive, wet,
                           dry);
    else
      ProcessChannel<false>(buffer.Channel[ch], buffer.Length, ch, gBass, gMid, gTreble, drive, wet,
                            dry);
  }
}

std::int32_t tGildwoodPreamp::TransformInPlace(void* data, std::int32_t frames) {
  MaskFloatingPointExceptions();
  TTransformScope scope(*this);
  if (!scope.Entered() || !StreamAccepted()) return 0;
  buffer.LoadInterleaved(data, FormatKind, Channels, frames, true);
  ProcessBuffer();
  buffer.StoreInterleaved(data, FormatKind, Channels, frames);
  return 0;
}
