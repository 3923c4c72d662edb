/*
 * Registers the growl effect and runs its chain. ProcessBuffer hands the settings to the shifter
 * and the slew limiter, then loads the block stretch by stretch into one mono buffer, which the
 * shifter, the octaver and the limiter work through in that order. UpdateAll passes on only the
 * stream rate, so a changed setting takes effect with the next block.
 */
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
  const std::int32_t n = block.Length;
  const bool stereo = block.Stereo;
  float* left = block.Left;
  float* right = block.Right;
  try {
    shifter.SetFormantParameters(FormantRatio(SettingValue(pBalls)), kLowFactor, kHighLimitHz,
                                 kFadeInFraction, kFadeOutFraction);
    shifter.SetRoughness(SettingValue(pThroat));
    slew.SetAmount(SettingValue(pMuffling));
    // Each stage runs over a stretch of the block before the next one takes it.
    constexpr std::int32_t kStretch = 256;
    // Not initialised: only the first m values are filled and read. A block of 600 samples runs as
    // 256, 256 and 88.
    std::array<float, kStretch> stage;
    for (std::int32_t done = 0; done < n; done += kStretch) {
      const std::int32_t m = n - done < kStretch ? n - done : kStretch;
      for (std::int32_t i = done; i < done + m; ++i)
        stage[i - done] = stereo ? static_cast<float>((double(left[i]) + right[i]) / 2.0) : left[i];
      shifter.ProcessBlock(stage.data(), stage.data(), m);
      octaver.ProcessBlock(stage.data(), stage.data(), m);
      for (std::int32_t i = 0; i < m; ++i) {
        const float y = slew.Process(stage[i]);
        // The whole stretch was read into stage before this, so overwriting the input loses
        // nothing.
        left[done + i] = y;
        if (stereo) right[done + i] = y;
      }
    }
  } catch (...) {
    // The stretches not yet written keep the values they were loaded with.
  }
}
