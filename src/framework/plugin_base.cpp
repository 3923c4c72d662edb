#include "framework/plugin_base.h"

#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/buffers.h"
#include "platform/widgets.h"

void ReadWaveFormat(const WaveFormatEx* format, TSampleFormat& kind, std::int32_t& channels,
                    std::int32_t& sampleRate) {
  if (format->wFormatTag == kWaveFormatIeeeFloat && format->wBitsPerSample == 32)
    kind = sfFloat32;
  else if (format->wFormatTag == kWaveFormatPcm && format->wBitsPerSample == 16)
    kind = sfPcm16;
  else
    kind = sfUnknown;
  channels = format->nChannels;
  sampleRate = static_cast<std::int32_t>(format->nSamplesPerSec);
}

namespace {
bool ValidIndex(std::int32_t index) {
  return index >= 0 && index < kParamCount;
}

bool RateServed(std::int32_t rate) {
  return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

// Bits of a float's magnitude: they order the magnitudes as the floats do, and NaN and the
// infinities lie above every finite value.
inline std::uint32_t MagnitudeBits(float x) {
  return std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
}

// The magnitude bits of the largest finite float: anything above is NaN or infinite.
constexpr std::uint32_t kLargestFiniteBits = 0x7F7FFFFFu;

// True when a sample of the channel x, or of the channel y (null for a mono block), has
// magnitude bits above limit. The audio path runs this over every block twice, so both
// channels are scanned in one pass, four samples of each at a time where the processor allows,
// and decided by one branch.
bool AnyAbove(const float* x, const float* y, std::int32_t n, std::uint32_t limit) {
  std::int32_t i = 0;
#if defined(__SSE2__)
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i bound = _mm_set1_epi32(static_cast<int>(limit));
  const auto above = [&](const float* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_cmpgt_epi32(_mm_and_si128(v, magnitude), bound);
  };
  __m128i any = _mm_setzero_si128();
  if (y) {
    for (; i + 4 <= n; i += 4) any = _mm_or_si128(any, _mm_or_si128(above(x + i), above(y + i)));
  } else {
    for (; i + 4 <= n; i += 4) any = _mm_or_si128(any, above(x + i));
  }
  if (_mm_movemask_epi8(any) != 0) return true;
#endif
  for (; i < n; ++i)
    if (MagnitudeBits(x[i]) > limit || (y && MagnitudeBits(y[i]) > limit)) return true;
  return false;
}

// One channel of ConditionInput, once the scan has found a sample to mend.
void ConditionSamples(float* x, std::int32_t n) {
  const std::uint32_t limit = MagnitudeBits(kInputLimit);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t m = MagnitudeBits(x[i]);
    if (m > kLargestFiniteBits)
      x[i] = 0.0f;
    else if (m > limit)
      x[i] = std::copysign(kInputLimit, x[i]);
  }
}

// One channel of GuardOutput, once the scan has found a sample that is not finite: true when
// this channel had one (it is now 0).
bool SilenceNonFinite(float* x, std::int32_t n) {
  bool bad = false;
  for (std::int32_t i = 0; i < n; ++i)
    if (MagnitudeBits(x[i]) > kLargestFiniteBits) {
      x[i] = 0.0f;
      bad = true;
    }
  return bad;
}
}  // namespace

TDelphiDirectXPluginBase::TDelphiDirectXPluginBase() {
  for (auto& p : Params) p.store(0.0f, std::memory_order_relaxed);
  AllowedChannels = SetBit(1);
  AllowedFormats = SetBit(sfFloat32) | SetBit(sfPcm16);
}

TDelphiDirectXPluginBase::~TDelphiDirectXPluginBase() = default;

std::int32_t TDelphiDirectXPluginBase::ConnectEditor(TForm* editor) {
  Editor = editor;
  if (editor) EditorConnected();
  return 0;
}

std::int32_t TDelphiDirectXPluginBase::FocusEditor() {
  if (Editor) {
    for (std::size_t i = 0; i < Editor->ControlCount(); ++i) Editor->Control(i)->Invalidate();
  }
  return 0;
}

float TDelphiDirectXPluginBase::GetParameter(std::int32_t index) {
  return ParamValue(index);
}

std::int32_t TDelphiDirectXPluginBase::CheckInputFormat(const WaveFormatEx* format) {
  TSampleFormat kind;
  std::int32_t channels, rate;
  ReadWaveFormat(format, kind, channels, rate);
  if ((AllowedFormats & SetBit(kind)) == 0) return 0;
  if (!RateServed(rate)) return 0;
  if (channels == 1 || channels == 2) return (AllowedChannels & SetBit(channels)) ? -1 : 0;
  return 0;
}

std::int32_t TDelphiDirectXPluginBase::SetInputFormat(const WaveFormatEx* format) {
  ReadWaveFormat(format, FormatKind, Channels, SampleRate);
  return 0;
}

std::int32_t TDelphiDirectXPluginBase::SetParameter(std::int32_t index, float value) {
  if (!ValidIndex(index)) return 0;
  StoreParam(index, value);
  if (Editor) ParameterToEditor(index, value);
  ParamsDirty.store(true);
  return 0;
}

std::int32_t TDelphiDirectXPluginBase::GetParamsDirty() {
  return ParamsDirty.load() ? -1 : 0;
}

void TDelphiDirectXPluginBase::SetParamsDirty(std::int32_t flag) {
  ParamsDirty.store(flag != 0);
}

void TDelphiDirectXPluginBase::EditorConnected() {}

void TDelphiDirectXPluginBase::ParameterToEditor(std::int32_t, float) {}

std::int32_t TDelphiDirectXPluginBase::StartTransform() {
  return 0;
}

std::int32_t TDelphiDirectXPluginBase::StopTransform() {
  return 0;
}

float TDelphiDirectXPluginBase::ParamValue(std::int32_t index) const {
  return ValidIndex(index) ? Params[static_cast<std::size_t>(index)].load(std::memory_order_relaxed)
                           : 0.0f;
}

float TDelphiDirectXPluginBase::SettingValue(std::int32_t index) const {
  const float v = ParamValue(index);
  if (std::isnan(v)) return index < defaultCount ? defaultValues[index] : 0.0f;
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

void TDelphiDirectXPluginBase::UseDefaults(const float* defaults, std::int32_t count) {
  defaultValues = defaults;
  defaultCount = count;
}

void TDelphiDirectXPluginBase::StoreParam(std::int32_t index, float value) {
  if (!ValidIndex(index)) return;
  Params[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
  ParamsDirty.store(true);
}

bool TDelphiDirectXPluginBase::StreamAccepted() const {
  if ((AllowedFormats & SetBit(FormatKind)) == 0) return false;
  if (!RateServed(SampleRate)) return false;
  return (Channels == 1 || Channels == 2) && (AllowedChannels & SetBit(Channels)) != 0;
}

void TDelphiDirectXPluginBase::ConditionInput(tSmartBuffer& block) {
  const float* right = block.Stereo ? block.Right : nullptr;
  if (!AnyAbove(block.Left, right, block.Length, MagnitudeBits(kInputLimit))) return;
  ConditionSamples(block.Left, block.Length);
  if (block.Stereo) ConditionSamples(block.Right, block.Length);
}

bool TDelphiDirectXPluginBase::GuardOutput(tSmartBuffer& block) {
  const float* right = block.Stereo ? block.Right : nullptr;
  if (!AnyAbove(block.Left, right, block.Length, kLargestFiniteBits)) return false;
  bool bad = SilenceNonFinite(block.Left, block.Length);
  if (block.Stereo) bad = SilenceNonFinite(block.Right, block.Length) || bad;
  if (bad) ClearHistory();
  return bad;
}

TDelphiDirectXPluginBase::TTransformScope::TTransformScope(TDelphiDirectXPluginBase& owner)
    : owner(owner), entered(!owner.busy.exchange(true, std::memory_order_acquire)) {
  if (entered) owner.EngineLock().lock();
}

TDelphiDirectXPluginBase::TTransformScope::~TTransformScope() {
  if (!entered) return;
  owner.EngineLock().unlock();
  // Release: the block's writes are done before another entry can see the flag clear; no
  // full fence is needed for that.
  owner.busy.store(false, std::memory_order_release);
}
