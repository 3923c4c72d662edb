#include "plugins/dewprism/dew_prism.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "dsp/lanes.h"
#include "dsp/random_draw.h"
#include "platform/fpu.h"
#include "plugins/dewprism/bin_gate.h"
#include "plugins/dewprism/dew_prism_editor.h"

namespace {

constexpr std::int32_t kMaxGranularity = 5;
constexpr double kDriveLimit = 0.8;
constexpr float kHighPassHz = 20.0f;

const TEffectDeclaration<TDewPrism, TDewPrismEditForm> kDeclaration({
    .name = "Dew Prism",
    .description = "a plug-in for creating liquid, glassy sounds",
    .helpFile = "DewPrism.htm",
    .propertiesName = "DewPrism_Settings",
    .effectCLSID = "{501B9154-3BB6-45FF-A934-C0D39CE68DB9}",
    .propertiesCLSID = "{F26ADC16-AB3F-44FA-BDA0-5A0A529F78CE}",
});

// Rounds to nearest, halves to even.
std::int32_t Nearest(double x) {
  return static_cast<std::int32_t>(std::nearbyint(x));
}

// 5·v rounded to nearest (halves to even), limited to 0 … 5; NaN gives 0.
std::int32_t GranularityIndex(float v) {
  const double r = std::nearbyint(5.0 * static_cast<double>(v));
  if (!(r >= 0.0)) return 0;
  if (r > kMaxGranularity) return kMaxGranularity;
  return static_cast<std::int32_t>(r);
}

// One input sample x (a float, widened) with noise added from the draw and driven, each step
// rounded to float, then limited to the drive limit (rounded to float); a NaN passes. V:
// double, or a lane type for several samples at once.
template <class V>
inline V NoiseAndDrive(V draw, V x, float noise, double drive) {
  const V noisy = lanes::FloatOf(draw * static_cast<double>(noise) + x);
  const V driven = lanes::FloatOf(drive * noisy);
  const V limit = lanes::Splat<V>(static_cast<float>(kDriveLimit));
  const V negativeLimit = lanes::Splat<V>(static_cast<float>(-kDriveLimit));
  return lanes::Select(driven > kDriveLimit, limit,
                       lanes::Select(driven < -kDriveLimit, negativeLimit, driven));
}

}  // namespace

TDewPrism::TDewPrism() : TEngineBase(kDefaults) {
  granularity = GetGranularity();
  UpdateRate();
}

TDewPrism::~TDewPrism() = default;

std::int32_t TDewPrism::FrameSizeFor(std::int32_t g, std::int32_t multiplier) {
  return (multiplier * kBaseFrameSize) >> (kMaxGranularity - g);
}

void TDewPrism::UpdateRate() {
  MaskFloatingPointExceptions();
  rateMultiplier = SampleRate <= 50000 ? 1 : (SampleRate <= 100000 ? 2 : 4);
  accumulatorLength = Nearest(4915.2 * rateMultiplier);
  const float highPassHz = BelowHalfRate(kHighPassHz, SampleRate);
  for (tFilter& f : highPass) f.Design(SampleRate, ftHighPass, highPassHz, 1.0f, 0.0f);

  // Room for the largest frames and accumulator at this rate, and the transform tables of
  // every granularity, so that neither a block nor a granularity change allocates.
  const std::int32_t maxFrame = FrameSizeFor(kMaxGranularity, rateMultiplier);
  const std::int32_t maxBlock = Nearest(1.2 * maxFrame);
  channel.Reserve(maxFrame, maxBlock);
  headCopy.SetCapacity(maxFrame);
  accumulator.SetCapacity(maxBlock);
  outputStore.SetCapacity(maxBlock);
  calculator.Reserve(maxBlock / MinimumHop() + 2);
  gateThresholds.Reserve(maxFrame / 2 + 1);
  for (std::int32_t g = 0; g <= kMaxGranularity; ++g)
    PrepareFFT(FrameSizeFor(g, rateMultiplier) / 2);
}

void TDewPrism::FormatChanged() {
  if (pending) FinishPending();
  UpdateRate();
  // A longer accumulator at the new rate: until it first fills, the store plays silence where
  // the shorter one held no samples, never the input.
  if (blockMode == bmAccumulating && outputStore.Length < accumulatorLength) {
    const std::int32_t from = outputStore.Length;
    outputStore.SetLength(accumulatorLength);
    std::fill(outputStore.Left + from, outputStore.Left + accumulatorLength, 0.0f);
    std::fill(outputStore.Right + from, outputStore.Right + accumulatorLength, 0.0f);
  }
}

std::int32_t TDewPrism::MinimumHop() const {
  const std::int32_t n = FrameSizeFor(0, rateMultiplier);
  return n - Nearest(static_cast<double>(n) * kOverlapFraction);
}

bool TDewPrism::IsReduce() const {
  return ParamValue(pMode) > 0.5f;
}

void TDewPrism::SetMode(bool reduce) {
  StoreParam(pMode, reduce ? 1.0f : 0.0f);
}

std::int32_t TDewPrism::GetGranularity() const {
  return GranularityIndex(ParamValue(pGranularity));
}

void TDewPrism::SetGranularity(std::int32_t index) {
  if (index < 0) index = 0;
  if (index > kMaxGranularity) index = kMaxGranularity;
  // Compared as the float that is stored, so that storing the same index again is no change.
  const float value = static_cast<float>(index / 5.0);
  // A stored NaN counts as a different value.
  const float stored = ParamValue(pGranularity);
  if (std::isnan(stored) || stored != value) granularityChanged = true;
  StoreParam(pGranularity, value);
}

bool TDewPrism::IsResiduals() const {
  return ParamValue(pResiduals) > 0.5f;
}

void TDewPrism::SetResiduals(bool on) {
  StoreParam(pResiduals, on ? 1.0f : 0.0f);
}

void TDewPrism::ParameterChanged(std::int32_t index, float previous) {
  if (index == pGranularity && GranularityIndex(ParamValue(index)) != GranularityIndex(previous))
    granularityChanged = true;
}

std::int32_t TDewPrism::StopTransform() {
  MaskFloatingPointExceptions();
  // The high-pass keeps its history, which has run over every sample of a full accumulator.
  if (pending) FinishPending();
  blockMode = bmUndecided;
  channel.Clear();
  return 0;
}

void TDewPrism::ClearHistory() {
  // Everything pending is dropped: the high-pass starts afresh too.
  pending = false;
  StopTransform();
  for (tFilter& f : highPass) f.Reset();
  accumulator.SetLength(0);
  outputStore.Clear();
}

void TDewPrism::PushToEditor(TBlindEditForm& form, std::int32_t index) {
  if (index == pGranularity)
    form.SetValue(pGranularity, static_cast<float>(GetGranularity() / 5.0));
  else
    TEngineBase::PushToEditor(form, index);
}

void TDewPrism::StoreEditorValues(const TBlindEditForm& form) {
  for (std::int32_t i = 0; i < kParameterCount; ++i) {
    if (i == pGranularity)
      SetGranularity(Nearest(5.0 * static_cast<double>(form.Value(pGranularity))));
    else
      StoreEditorValue(form, i);
  }
}

std::int32_t TDewPrism::FrameDelay(std::int32_t n) const {
  return channel.OverlapFor(n) - channel.FadeFor(n);
}

std::int32_t TDewPrism::LatencyFrames() const {
  const std::int32_t delay = FrameDelay(FrameSize());
  return blockMode == bmAccumulating ? delay + accumulatorLength : delay;
}

std::int32_t TDewPrism::LatencyForBlocks(std::int32_t blockFrames) const {
  if (!granularityChanged && blockMode != bmUndecided) return LatencyFrames();
  // What RunBlock will set up at the next block.
  const std::int32_t n =
      granularityChanged ? FrameSizeFor(GetGranularity(), rateMultiplier) : FrameSize();
  const std::int32_t m = granularityChanged ? Nearest(1.2 * n) : accumulatorLength;
  return blockFrames > m ? FrameDelay(n) : FrameDelay(n) + m;
}

void TDewPrism::ReserveBlocks(std::int32_t frames) {
  TEngineBase::ReserveBlocks(frames);
  calculator.Reserve(frames / MinimumHop() + 2);
  channel.Reserve(FrameSizeFor(kMaxGranularity, rateMultiplier), frames);
}

void TDewPrism::RunBlock(tSmartBuffer& block) {
  if (granularityChanged) {
    // Renew the frame set-up: restart from silence, and let this block choose the mode. The
    // high-pass first runs over the rest of a full accumulator, as its history carries on.
    if (pending) FinishPending();
    granularityChanged = false;
    granularity = GetGranularity();
    accumulatorLength = Nearest(1.2 * FrameSize());
    blockMode = bmUndecided;
    channel.Clear();
  }
  if (blockMode == bmUndecided) {
    if (block.Length > accumulatorLength) {
      blockMode = bmDirect;
    } else {
      blockMode = bmAccumulating;
      accumulator.SetCapacity(accumulatorLength);
      accumulator.SetLength(0);
      outputStore.SetCapacity(accumulatorLength);
      outputStore.SetLength(accumulatorLength);
      outputStore.Clear();
    }
  }
  if (blockMode == bmDirect)
    ProcessBuffer(block);
  else
    ProcessAccumulated(block);
}

void TDewPrism::ProcessAccumulated(tSmartBuffer& block) {
  const std::int32_t m = accumulatorLength;
  const std::int32_t length = block.Length;
  // Only a rate change in mid-stream shortens M below what has been collected.
  if (accumulator.Length > m) accumulator.SetLength(m);
  bool filled = false;
  std::int32_t read = 0;
  do {
    const std::int32_t room = m - accumulator.Length;
    const std::int32_t taken = length - read < room ? length - read : room;
    const std::int32_t collected = accumulator.Length;
    accumulator.LoadFrom(block, read, taken, collected, true);
    // The block's samples are played out from the previous accumulator, M samples late, once
    // its frames and high-pass have reached them.
    if (pending) AdvancePending(collected + taken);
    block.LoadFrom(outputStore, collected, taken, read, false);
    read += taken;
    if (accumulator.Length == m) {
      // Played out to its end, the previous one is finished; the full one takes its place and
      // is processed as it is played.
      pending = false;
      outputStore.SetCapacity(m);
      outputStore.SetLength(m);
      outputStore.LoadFrom(accumulator, 0, m, 0, false);
      accumulator.SetLength(0);
      BeginFrames(outputStore);
      pending = true;
      filled = true;
    }
  } while (read < length);
  // A block ahead: what the next block of this length plays is made ready now, unless this
  // block already carried the start of a new accumulator.
  if (pending && !filled) AdvancePending(accumulator.Length + length);
}

void TDewPrism::AdvancePending(std::int32_t to) {
  if (to > outputStore.Length) to = outputStore.Length;
  while (framesDone < calculator.count() && calculator.OutputStart(framesDone + 1) < to)
    RunFrame(outputStore);
  HighPass(outputStore, highPassed, to);
  if (framesDone == calculator.count() && highPassed == outputStore.Length) pending = false;
}

void TDewPrism::HighPass(tSmartBuffer& block, std::int32_t from, std::int32_t to) {
  // The DC-removing high-pass at the output, its history kept exactly, so a block filtered in
  // stretches gives the same samples as in one.
  if (from < to) {
    RunChain(
        block, from, to, [&](auto& chunk) __attribute__((always_inline)) {
          const chain::TChannels& x = chunk.Samples();
          chunk.Frames(
              [&](auto f, auto& dc)
                  __attribute__((always_inline)) { f.Store(x, dc.Tick(f.Load(x))); },
              chain::Biquads<ftHighPass>(highPass));
        });
  }
  if (to > highPassed) highPassed = to;
}

void TDewPrism::PreProcess(tSmartBuffer& block, int channels, float noise, float distortion) {
  const double drive = static_cast<double>(distortion) * 10.0 + 1.0;
  const std::int32_t n = block.Length;
  // The draws of a stretch of samples are taken from the sequence in one run: the values one
  // draw per sample would give, in the same order.
  constexpr std::int32_t kStretch = 256;
  double draws[kStretch];
  for (int c = 0; c < channels; ++c) {
    float* x = block.Channel[c];
    for (std::int32_t start = 0; start < n; start += kStretch) {
      const std::int32_t count = n - start < kStretch ? n - start : kStretch;
      RandomDrawRun(draws, count);
      float* y = x + start;
      lanes::ForEachSample<lanes::TPair<lanes::v2d>>(count, [&]<class V>(std::int32_t i) {
        lanes::Store(y + i, NoiseAndDrive(lanes::LoadDoubles<V>(draws + i), lanes::Load<V>(y + i),
                                          noise, drive));
      });
    }
  }
}

TDewPrism::TFrameSettings TDewPrism::CurrentSettings() const {
  TFrameSettings s;
  const float gainDb = static_cast<float>((static_cast<double>(SettingValue(pGain)) - 0.5) * 50.0);
  s.gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
  s.residuals = IsResiduals();
  s.depth = SettingValue(pDepth);
  s.contour = SettingValue(pContour);
  s.reduce = IsReduce();
  return s;
}

void TDewPrism::ProcessBuffer(tSmartBuffer& block) {
  BeginFrames(block);
  while (framesDone < calculator.count()) RunFrame(block);
  highPassed = 0;
  HighPass(block, 0, block.Length);
}

void TDewPrism::BeginFrames(tSmartBuffer& block) {
  MaskFloatingPointExceptions();
  const int channels = block.Stereo ? 2 : 1;
  const std::int32_t n = FrameSize();
  channel.SetStereo(block.Stereo);
  channel.SetFrameSize(n);
  // headCopy keeps both channels like the channel's buffers; in mono only channel 0 is read.
  headCopy.SetCapacity(channel.Head().Capacity);

  const float noise = SettingValue(pNoise);
  const float distortion = SettingValue(pDistortion);
  frameSettings = CurrentSettings();
  if (noise > 1e-20 || distortion > 1e-20) PreProcess(block, channels, noise, distortion);

  calculator.Reserve(block.Length / MinimumHop() + 2);
  calculator.Calculate(block.Length, n, channel.Overlap());
  framesDone = 0;
  handedOn = channel.Overlap();
  highPassed = 0;
}

void TDewPrism::RunFrame(tSmartBuffer& block) {
  const int channels = block.Stereo ? 2 : 1;
  const std::int32_t n = channel.FrameSize();
  const std::int32_t overlap = channel.Overlap();
  const std::int32_t fade = channel.Fade();
  const std::int32_t outputEnd = fade + n - overlap;  // one past the last output position
  const std::int32_t half = n / 2;
  const float gain = frameSettings.gain;
  const bool residuals = frameSettings.residuals;
  tSmartBuffer& frame = channel.Frame();
  const std::int32_t k = ++framesDone;
  const std::int32_t handed = handedOn;  // input samples the previous frame handed on
  // The samples handed on to this frame, before the window touches them: the unprocessed
  // input for the residue, which only the residue reads.
  if (residuals) headCopy.LoadFrom(channel.Head(), 0, channel.Head().Length, 0, true);
  channel.LoadFrame(calculator, k, block, false);
  for (int c = 0; c < channels; ++c) {
    float* x = frame.Channel[c];
    RealFFT(x, half, 1);
    GateSpectrum(x, n, frameSettings);
    try {
      RealFFT(x, half, -1);
    } catch (...) {
      // The frame of this channel is used as the transform left it.
    }
  }
  framesTransformed += channels;
  channel.Scale(false, 1, 1.0f);
  channel.StoreFrame(calculator, k, block, 0);

  const std::int32_t frameStart = calculator.FrameStart(k);
  for (int c = 0; c < channels; ++c) {
    float* x = frame.Channel[c];
    if (!residuals) {
      lanes::ForEachSample<lanes::v4f>(
          outputEnd,
          [&]<class V>(std::int32_t i) { lanes::Store(x + i, lanes::Load<V>(x + i) * gain); },
          fade);
      continue;
    }
    // What the gate took away: the input at the same instant minus the gated frame.
    const float* before = headCopy.Channel[c];
    for (std::int32_t i = fade; i < handed; ++i)
      x[i] = static_cast<float>((static_cast<double>(before[i]) - x[i]) * gain);
    // Frame position i stands for block position i + offset.
    const float* input = block.Channel[c];
    const std::int32_t offset = frameStart - handed;
    // Positions past the block's storage stand for input not yet received; they are never
    // written out.
    const std::int32_t end =
        outputEnd < block.Capacity - offset ? outputEnd : block.Capacity - offset;
    for (std::int32_t i = handed; i < end; ++i)
      x[i] = static_cast<float>((static_cast<double>(input[i + offset]) - x[i]) * gain);
  }
  handedOn = calculator.TailLength(k);
  channel.StoreFrame(calculator, k, block, 1);
}

void TDewPrism::ProcessSpectrum(float* x, std::int32_t n) {
  MaskFloatingPointExceptions();
  GateSpectrum(x, n, CurrentSettings());
}

void TDewPrism::GateSpectrum(float* x, std::int32_t n, const TFrameSettings& settings) {
  UnpackRealSpectrum(x, n);
  const float depth = settings.depth;
  // depth·(1.25 − 0.05·g): the finer the frames, the higher the level.
  const float scaledDepth = static_cast<float>(depth * ((1.0 - 0.2 * granularity) * 0.25 + 1.0));
  const float level = static_cast<float>(std::pow(10.0, 3.0 * scaledDepth - 2.0) * n / 70.0);
  const std::int32_t bins = n / 2 + 1;
  float threshold;
  float step;
  if (depth < 1e-10) {
    // Gate off: only bins of no measurable energy are cleared.
    threshold = 1e-10f;
    step = 0.0f;
  } else {
    // The tilt across the bins, −0.95 (bass) to +0.95 (treble), and the thresholds at the
    // lowest and the highest bin.
    const float tilt = static_cast<float>((2.0 * settings.contour - 1.0) * 0.95);
    const float lowest = static_cast<float>((1.0 - tilt) * level);
    const float highest = static_cast<float>((1.0 + tilt) * level);
    step = static_cast<float>((static_cast<double>(highest) - lowest) / bins);
    threshold = lowest;
  }
  const float* thresholds = gateThresholds.For(threshold, step, bins);
  if (settings.reduce)
    bin_gate::GateBins<true>(x, bins, thresholds);
  else
    bin_gate::GateBins<false>(x, bins, thresholds);
  PackRealSpectrum(x, n);
}
