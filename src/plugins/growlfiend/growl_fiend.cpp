#include "plugins/growlfiend/growl_fiend.h"

#include "framework/registration.h"
#include "platform/fpu.h"
#include "plugins/growlfiend/growl_fiend_editor.h"

namespace {

constexpr float kDefaults[tGrowlFiend::kParameterCount] = {0.7f, 0.5f, 0.2f};

// The first head's fixed formant band.
constexpr float kLowFactor = 0.8f;
constexpr float kHighLimitHz = 8000.0f;
constexpr float kFadeInFraction = 0.05f;
constexpr float kFadeOutFraction = 0.8f;

TDelphiDirectXPluginBase* CreateGrowlFiend() {
  return new tGrowlFiend();
}

const bool registered =
    (RegisterEffect("Growl Fiend", "A death-metal vocal effect", "GrowlFeind.htm",
                    "GrowlFiend_Settings", "{6917EC61-54B6-4812-BBC2-6DC82B353212}",
                    "{B6725EA1-4CBF-4BA7-ACE6-B394E60AD73A}", &CreateGrowlFiend,
                    &CreateBlindForm<TGrowlFiendEditForm>),
     true);

}  // namespace

tGrowlFiend::tGrowlFiend() {
  MaskFloatingPointExceptions();
  (void)registered;
  SetAllowedChannels(SetBit(1) | SetBit(2));
  SetAllowedFormats(SetBit(sfFloat32) | SetBit(sfPcm16));
  // Only the first head of the shifter is played.
  shifter.headEnabled[1] = false;
  shifter.headEnabled[2] = false;
  for (std::int32_t i = 0; i < kParameterCount; ++i) StoreParam(i, kDefaults[i]);
  UseDefaults(kDefaults, kParameterCount);
  UpdateAll();
}

tGrowlFiend::~tGrowlFiend() = default;

std::int32_t tGrowlFiend::SetInputFormat(const WaveFormatEx* format) {
  MaskFloatingPointExceptions();
  const std::int32_t result = TBlindEngine::SetInputFormat(format);
  UpdateAll();
  return result;
}

std::int32_t tGrowlFiend::StopTransform() {
  MaskFloatingPointExceptions();
  octaver.Reset();
  return 0;
}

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

float tGrowlFiend::FormantRatio(float balls) {
  return static_cast<float>(2.0 - 0.6 * balls);
}

void tGrowlFiend::ProcessBlock(tSmartBuffer& block) {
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
    for (std::int32_t i = 0; i < n; ++i) {
      const float x = stereo ? static_cast<float>((double(left[i]) + right[i]) / 2.0) : left[i];
      shifter.Process(x);
      octaver.Process(shifter.outputs[0]);
      const float y = slew.Process(octaver.halfOut);
      left[i] = y;
      if (stereo) right[i] = y;
    }
  } catch (...) {
    // The frames not yet processed keep the values they were loaded with.
  }
}

std::int32_t tGrowlFiend::TransformInPlace(void* data, std::int32_t frames) {
  MaskFloatingPointExceptions();
  TTransformScope scope(*this);
  if (!scope.Entered() || !StreamAccepted()) return 0;
  // Before a format with a real rate the rings do not exist: leave the block as it is.
  if (!shifter.Ready() || !octaver.Ready()) return 0;
  buffer.LoadInterleaved(data, FormatKind, Channels, frames, true);
  ConditionInput(buffer);
  ProcessBlock(buffer);
  GuardOutput(buffer);
  buffer.StoreInterleaved(data, FormatKind, Channels, frames);
  return 0;
}
