// tGrimValve: the transform entry, the per-sample amplifier chain and the reset at the end of
// a stream.
#include <cmath>
#include <numbers>

#include "dsp/random_draw.h"
#include "platform/fpu.h"
#include "plugins/grimvalve/grim_valve.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

std::int32_t tGrimValve::TransformInPlace(void* data, std::int32_t frames) {
  MaskFloatingPointExceptions();
  TTransformScope scope(*this);
  if (!scope.Entered() || !StreamAccepted()) return 0;
  buffer.LoadInterleaved(data, FormatKind, Channels, frames, true);
  ProcessBuffer(buffer);
  buffer.StoreInterleaved(data, FormatKind, Channels, frames);
  return 0;
}

void tGrimValve::ProcessBuffer(tSmartBuffer& target) {
  MaskFloatingPointExceptions();
  const std::int32_t n = target.Length;
  // The drive's crossfade: k of the defects and of the sag goes in before the clipper, kc
  // after it (k = 1 without drive, 0.125 at the default, 0 at full drive).
  const float k = DriveCrossfade(ParamValue(pClipDrive));
  const float kc = static_cast<float>(1.0 - k);
  const ChunkRoutine routine = ChunkRoutineFor(target.Stereo, noiseOn, humOn);
  for (std::int32_t at = 0; at < n; at += kChunk) {
    const std::int32_t m = n - at < kChunk ? n - at : kChunk;
    (this->*routine)(target.Left + at, target.Stereo ? target.Right + at : nullptr, m, k, kc);
  }
}

tGrimValve::ChunkRoutine tGrimValve::ChunkRoutineFor(bool stereo, bool noise, bool hum) {
  static constexpr ChunkRoutine kTable[8] = {
      &tGrimValve::ProcessChunk<false, false, false>, &tGrimValve::ProcessChunk<true, false, false>,
      &tGrimValve::ProcessChunk<false, true, false>,  &tGrimValve::ProcessChunk<true, true, false>,
      &tGrimValve::ProcessChunk<false, false, true>,  &tGrimValve::ProcessChunk<true, false, true>,
      &tGrimValve::ProcessChunk<false, true, true>,   &tGrimValve::ProcessChunk<true, true, true>};
  return kTable[(stereo ? 1 : 0) | (noise ? 2 : 0) | (hum ? 4 : 0)];
}

namespace {

// One biquad stage over a chunk, for each channel, on working copies of the filters: their
// state can stay in registers, which the members' cannot, since the sample arrays might
// alias them.
template <bool Stereo>
void FilterStage(tFilter (&pair)[2], float* left, float* right, std::int32_t n) {
  tFilter l = pair[0];
  if constexpr (Stereo) {
    // Both channels in one loop: their recursions overlap.
    tFilter r = pair[1];
    for (std::int32_t i = 0; i < n; ++i) {
      left[i] = l.Tick(left[i]);
      right[i] = r.Tick(right[i]);
    }
    pair[1] = r;
  } else {
    for (std::int32_t i = 0; i < n; ++i) left[i] = l.Tick(left[i]);
  }
  pair[0] = l;
}

// One slew limiter stage over a chunk, for each channel, on local copies as above.
template <bool Stereo>
void SlewStage(tSlewLimiter (&pair)[2], float* left, float* right, std::int32_t n) {
  tSlewLimiter l = pair[0];
  if constexpr (Stereo) {
    tSlewLimiter r = pair[1];
    for (std::int32_t i = 0; i < n; ++i) {
      left[i] = l.Process(left[i]);
      right[i] = r.Process(right[i]);
    }
    pair[1] = r;
  } else {
    for (std::int32_t i = 0; i < n; ++i) left[i] = l.Process(left[i]);
  }
  pair[0] = l;
}

}  // namespace

// Every value is rounded to float where it is stored; sums and products are formed in double.
// The settings are read once per block: the effect lock keeps parameter changes out while a
// block runs.
template <bool Stereo, bool Noise, bool Hum>
void tGrimValve::ProcessChunk(float* left, float* right, std::int32_t n, float k, float kc) {
  // Pre tone stack.
  FilterStage<Stereo>(preTreble, left, right, n);
  FilterStage<Stereo>(preMid, left, right, n);
  FilterStage<Stereo>(preBass, left, right, n);

  // Noise and hum, the part before the clipper, then the rail: it follows the louder channel
  // (a mono block has a silent right channel) and sags both. The noise and hum values and the
  // rail level of each sample are kept for the part after the clipper.
  {
    const double noiseAmp = noiseLevel;
    if constexpr (Hum) NextHumValues(n);
    tDecayRailLimiter sag = rail;
    for (std::int32_t i = 0; i < n; ++i) {
      float l = left[i];
      float r = 0.0f;
      if constexpr (Stereo) r = right[i];
      if constexpr (Noise) {
        // The left draw of a sample comes before the right one.
        const float nL = static_cast<float>((RandomDraw() - 0.5) * noiseAmp);
        noiseLeft[i] = nL;
        l = static_cast<float>(l + static_cast<double>(k) * nL);
        if constexpr (Stereo) {
          const float nR = static_cast<float>((RandomDraw() - 0.5) * noiseAmp);
          noiseRight[i] = nR;
          r = static_cast<float>(r + static_cast<double>(k) * nR);
        }
      }
      if constexpr (Hum) {
        const float h = humValue[i];
        l = static_cast<float>(l + static_cast<double>(k) * h);
        if constexpr (Stereo) r = static_cast<float>(r + static_cast<double>(k) * h);
      }
      const float al = std::fabs(l);
      const float ar = std::fabs(r);
      sag.Process(al > ar ? al : ar);
      railLevel[i] = sag.gain;
      left[i] = sag.Apply(l, k);
      if constexpr (Stereo) right[i] = sag.Apply(r, k);
    }
    rail = sag;
  }

  if (preSlewOn) SlewStage<Stereo>(preSlew, left, right, n);

  // The clipper (small-signal gain driveGain/2, output within ±1), then the same noise and
  // hum values again, the part after the clipper.
  {
    const double drive = driveGain;
    for (std::int32_t i = 0; i < n; ++i) {
      float l = SoftClip(static_cast<float>(drive * left[i]));
      if constexpr (Noise) l = static_cast<float>(l + static_cast<double>(kc) * noiseLeft[i]);
      if constexpr (Hum) l = static_cast<float>(l + static_cast<double>(kc) * humValue[i]);
      left[i] = l;
      if constexpr (Stereo) {
        float r = SoftClip(static_cast<float>(drive * right[i]));
        if constexpr (Noise) r = static_cast<float>(r + static_cast<double>(kc) * noiseRight[i]);
        if constexpr (Hum) r = static_cast<float>(r + static_cast<double>(kc) * humValue[i]);
        right[i] = r;
      }
    }
  }

  if (postSlewOn) SlewStage<Stereo>(postSlew, left, right, n);

  // The DC blocker, the output gain and the sag after the clipper, at the rail level of each
  // sample.
  {
    const double gain = outputGain;
    tDecayRailLimiter sag = rail;
    tFilter dcL = dcBlock[0];
    tFilter dcR = dcBlock[1];
    for (std::int32_t i = 0; i < n; ++i) {
      sag.gain = railLevel[i];
      left[i] = sag.Apply(static_cast<float>(gain * dcL.Tick(left[i])), kc);
      if constexpr (Stereo) right[i] = sag.Apply(static_cast<float>(gain * dcR.Tick(right[i])), kc);
    }
    dcBlock[0] = dcL;
    dcBlock[1] = dcR;
  }

  // Cabinet comb and resonance peak.
  {
    tFilter resoL = reso[0];
    tFilter resoR = reso[1];
    for (std::int32_t i = 0; i < n; ++i) {
      left[i] = resoL.Tick(cabinet[0].TickComb(left[i]));
      if constexpr (Stereo) right[i] = resoR.Tick(cabinet[1].TickComb(right[i]));
    }
    reso[0] = resoL;
    reso[1] = resoR;
  }

  // Rectifier buzz: a spike at every turning point of the low-passed signal.
  if (buzzOn) {
    const double level = buzzLevel;
    tFilter lowPass[2] = {buzzLowPass[0], buzzLowPass[1]};
    tWavePeakStepper stepper[2] = {buzzStepper[0], buzzStepper[1]};
    tWaveDifferentiator differentiator[2] = {buzzDifferentiator[0], buzzDifferentiator[1]};
    for (std::int32_t i = 0; i < n; ++i) {
      const float bL = differentiator[0].Process(stepper[0].Process(lowPass[0].Tick(left[i])));
      left[i] = static_cast<float>(left[i] + level * bL);
      if constexpr (Stereo) {
        const float bR = differentiator[1].Process(stepper[1].Process(lowPass[1].Tick(right[i])));
        right[i] = static_cast<float>(right[i] + level * bR);
      }
    }
    for (int c = 0; c < 2; ++c) {
      buzzLowPass[c] = lowPass[c];
      buzzStepper[c] = stepper[c];
      buzzDifferentiator[c] = differentiator[c];
    }
  }

  // Post tone stack, then the output limiter 2·tanh(x/4): small signals are halved, nothing
  // leaves ±2.
  FilterStage<Stereo>(postTreble, left, right, n);
  FilterStage<Stereo>(postMid, left, right, n);
  FilterStage<Stereo>(postBass, left, right, n);
  for (std::int32_t i = 0; i < n; ++i) {
    left[i] = 2.0f * SoftClip(0.5f * left[i]);
    if constexpr (Stereo) right[i] = 2.0f * SoftClip(0.5f * right[i]);
  }
}

void tGrimValve::NextHumValues(std::int32_t n) {
  const std::size_t period = humCycleValue.size();
  if (period > 0 && humIndex < period && humCyclePhase[humIndex] == humPhase) {
    std::size_t j = humIndex;
    for (std::int32_t i = 0; i < n; ++i) {
      humValue[i] = humCycleValue[j];
      if (++j == period) j = 0;
    }
    humIndex = j;
    humPhase = humCyclePhase[j];
    return;
  }
  // No cycle to read (or a phase off it): compute each value, counting the steps since the
  // last restart so that the cycle takes over again from there.
  const float step = humStep;
  float phase = humPhase;
  std::size_t j = humIndex;
  for (std::int32_t i = 0; i < n; ++i) {
    humValue[i] = HumAt(phase);
    phase = static_cast<float>(static_cast<double>(phase) + step);
    ++j;
    // Restarts at 0 rather than subtracting 2π.
    if (!(phase < kTwoPi)) {
      phase = 0.0f;
      j = 0;
    }
  }
  humPhase = phase;
  humIndex = j;
}

std::int32_t tGrimValve::StopTransform() {
  MaskFloatingPointExceptions();
  for (tFilter& f : preTreble) f.Reset();
  for (tFilter& f : preMid) f.Reset();
  for (tFilter& f : preBass) f.Reset();
  humPhase = 0.0f;
  humIndex = 0;
  rail.Reset();
  for (tCombFilter& c : cabinet) c.Reset();
  for (tFilter& f : reso) f.Reset();
  for (tFilter& f : buzzLowPass) f.Reset();
  for (tWavePeakStepper& s : buzzStepper) s.Reset();
  for (tFilter& f : postTreble) f.Reset();
  for (tFilter& f : postMid) f.Reset();
  for (tFilter& f : postBass) f.Reset();
  return 0;
}
