#include "plugins/growlfiend/growl_fiend.h"

#include <array>

#include "framework/registration.h"
#include "platform/fpu.h"
#include "plugins/growlfiend/growl_fiend_editor.h"

namespace {

// The first head's fixed formant band.
constexpr float kLowFactor = 0.8f;
constexpr float kHighLimitHz = 8000.0f;
constexpr float kFadeInFraction = 0.05f;
constexpr float kFadeOutFraction = 0.8f;

const TEffectDeclaration<tGrowlFiend, TGrowlFiendEditForm> kDeclaration({
    .name = "Growl Fiend",
    .description = "A death-metal vocal effect",
    .helpFile = "GrowlFeind.htm",
    .propertiesName = "GrowlFiend_Settings",
    .effectCLSID = "{6917EC61-54B6-4812-BBC2-6DC82B353212}",
    .propertiesCLSID = "{B6725EA1-4CBF-4BA7-ACE6-B394E60AD73A}",
});

}  // namespace

tGrowlFiend::tGrowlFiend() : TEngineBase(kDefaults) {
  // Only the first head of the shifter is played.
  shifter.headEnabled[1] = false;
  shifter.headEnabled[2] = false;
  UpdateAll();
}

tGrowlFiend::~tGrowlFiend() = default;

// The slew limiter is left alone too, so its state carries over.
std::int32_t tGrowlFiend::StopTransform() {
  MaskFloatingPointExceptions();
  octaver.Reset();
  return 0;
}

// A NaN in a recursive state feeds itself, so leaving out one stage could spoil the next block
// again.
void tGrowlFiend::ClearHistory() {
  shifter.ClearHistory();
  octaver.ClearHistory();
  slew.Reset();
}

void tGrowlFiend::UpdateAll() {
  MaskFloatingPointExceptions();
  slew.SetSampleRate(SampleRate);
  octaver.SetSampleRate(SampleRate);
  shifter.SetSampleRate(SampleRate);
}

// The default 0.7 gives 2.0 - 0.42 = 1.58, which the octaver's halving turns into 0.79; 0 gives
// 2.0 and so the voice's own envelope.
float tGrowlFiend::FormantRatio(float balls) {
  return static_cast<float>(2.0 - 0.6 * balls);
}

void tGrowlFiend::ProcessBuffer(tSmartBuffer& block) {
  MaskFloatingPointExceptions();
  try {
    shifter.SetFormantParameters(FormantRatio(SettingValue(pBalls)), kLowFactor, kHighLimitHz,
                                 kFadeInFraction, kFadeOutFraction);
    shifter.SetRoughness(SettingValue(pThroat));
    slew.SetAmount(SettingValue(pMuffling));
    // The voice between the stages, a chunk long.
    std::array<float, chain::kChunkFrames> stage;
    float* const voice = stage.data();
    RunChain(
        block, [&](auto& chunk) __attribute__((always_inline)) {
          const chain::TChannels& x = chunk.Samples();
          const std::int32_t n = chunk.Length();
          // The voice, a stereo block mixed to mono.
          for (std::int32_t i = 0; i < n; ++i) {
            if constexpr (chain::kChannelsOf<decltype(chunk)> == 2)
              voice[i] = static_cast<float>((double(x.channel[0][i]) + x.channel[1][i]) / 2.0);
            else
              voice[i] = x.channel[0][i];
          }
          // The formants moved and the phases roughened, then an octave down.
          shifter.ProcessBlock(voice, voice, n);
          octaver.ProcessBlock(voice, voice, n);
          // Muffled by the slew limiter, into every channel.
          for (std::int32_t i = 0; i < n; ++i) {
            const float y = slew.Process(voice[i]);
            for (int c = 0; c < chain::kChannelsOf<decltype(chunk)>; ++c) x.channel[c][i] = y;
          }
        });
  } catch (...) {
    // The chunks not yet written keep the values they were loaded with.
  }
}
