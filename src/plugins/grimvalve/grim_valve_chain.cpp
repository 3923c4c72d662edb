// tGrimValve: the per-sample amplifier chain and the reset at the end of a stream.
#include <cassert>
#include <cmath>

#include "dsp/random_draw.h"
#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "plugins/grimvalve/grim_valve.h"

void tGrimValve::ProcessBuffer(tSmartBuffer& target) {
  MaskFloatingPointExceptions();
  const std::int32_t n = target.Length;
  // The drive's crossfade: k of the defects and of the sag goes in before the clipper, kc
  // after it (k = 1 without drive, 0.125 at the default, 0 at full drive).
  const float k = DriveCrossfade(SettingValue(pClipDrive));
  const float kc = static_cast<float>(1.0 - k);
  const ChunkRoutine routine = ChunkRoutineFor(target.Stereo, noiseOn, humOn);
  for (std::int32_t at = 0; at < n; at += kChunk) {
    const std::int32_t m = n - at < kChunk ? n - at : kChunk;
    float* const channels[2] = {target.Left + at, target.Stereo ? target.Right + at : nullptr};
    (this->*routine)(channels, m, k, kc);
  }
}

tGrimValve::ChunkRoutine tGrimValve::ChunkRoutineFor(bool stereo, bool noise, bool hum) {
  static constexpr ChunkRoutine kTable[8] = {&tGrimValve::ProcessChunk<double, false, false>,
                                             &tGrimValve::ProcessChunk<lanes::v2d, false, false>,
                                             &tGrimValve::ProcessChunk<double, true, false>,
                                             &tGrimValve::ProcessChunk<lanes::v2d, true, false>,
                                             &tGrimValve::ProcessChunk<double, false, true>,
                                             &tGrimValve::ProcessChunk<lanes::v2d, false, true>,
                                             &tGrimValve::ProcessChunk<double, true, true>,
                                             &tGrimValve::ProcessChunk<lanes::v2d, true, true>};
  return kTable[(stereo ? 1 : 0) | (noise ? 2 : 0) | (hum ? 4 : 0)];
}

namespace {

// The responses the update routines design the chain's filters with. Design stores the type
// even while the rate is unknown, so from construction on each filter has its response, and
// the stages fix it at compile time.
constexpr std::uint8_t kTrebleResponse = ftHighShelf;
constexpr std::uint8_t kMidResponse = ftPeaking;
constexpr std::uint8_t kBassResponse = ftLowShelf;
constexpr std::uint8_t kDcBlockResponse = ftHighPass;
constexpr std::uint8_t kResoResponse = ftPeaking;
constexpr std::uint8_t kBuzzLowPassResponse = ftLowPass;

// A working copy of the filters of the stage's channels (one per lane) with their response
// fixed, checked against the filters' own in debug builds.
template <std::uint8_t Type, class V>
tBiquadRun<Type, V> RunOf(const tFilter* filters) {
  for (int c = 0; c < lanes::kLaneCount<V>; ++c) assert(filters[c].filterType == Type);
  return tBiquadRun<Type, V>(filters);
}

// A tone stack (treble shelf, mid peak, bass shelf) over a chunk, each lane's sample through
// the three in turn.
template <class V>
void ToneStackStage(tFilter* treble, tFilter* mid, tFilter* bass, float* const* channels,
                    std::int32_t n) {
  auto t = RunOf<kTrebleResponse, V>(treble);
  auto m = RunOf<kMidResponse, V>(mid);
  auto b = RunOf<kBassResponse, V>(bass);
  for (std::int32_t i = 0; i < n; ++i)
    lanes::StoreFrame(channels, i, b.Tick(m.Tick(t.Tick(lanes::LoadFrame<V>(channels, i)))));
  t.StoreHistory(treble);
  m.StoreHistory(mid);
  b.StoreHistory(bass);
}

// A slew limiter stage over a chunk of Lanes channels, each through its own limiter, on local
// copies; the channels take turns sample by sample, so that their recursions overlap.
template <int Lanes>
void SlewStage(tSlewLimiter* limiters, float* const* channels, std::int32_t n) {
  tSlewLimiter local[2] = {limiters[0], limiters[Lanes - 1]};  // the second for stereo only
  for (std::int32_t i = 0; i < n; ++i) {
    for (int c = 0; c < Lanes; ++c) channels[c][i] = local[c].Process(channels[c][i]);
  }
  for (int c = 0; c < Lanes; ++c) limiters[c] = local[c];
}

// One sample's defects added at a share of them (k before the clipper, kc after it): its noise
// value (one per channel), then the hum value, common to both channels.
template <bool Noise, bool Hum, class V>
V AddDefects(V x, float share, V noise, float hum) {
  if constexpr (Noise) x = lanes::FloatOf(x + double(share) * noise);
  if constexpr (Hum) x = lanes::FloatOf(x + double(share) * double(hum));
  return x;
}

// The buzz spikes of one channel over a chunk: the stepper and the differentiator on local
// copies, the low-passed signal in x replaced by the spikes.
inline void BuzzSpikes(tWavePeakStepper& stepperState, tWaveDifferentiator& differentiatorState,
                       float* x, std::int32_t n) {
  tWavePeakStepper stepper = stepperState;
  tWaveDifferentiator differentiator = differentiatorState;
  for (std::int32_t i = 0; i < n; ++i) x[i] = differentiator.Process(stepper.Process(x[i]));
  stepperState = stepper;
  differentiatorState = differentiator;
}

}  // namespace

// The chain over one chunk of the block, stage by stage: each stage is one loop over the
// chunk, so that the processor overlaps consecutive samples of a filter instead of waiting on
// one sample's path through two dozen filters. The recursive filters run with the chunk's
// channels side by side, one per lane of V (double: mono, lanes::v2d: stereo); the stages
// that work sample by sample without a recursion run channel by channel. Either way each
// stage is written once for both layouts, and every channel sees the operations of the
// sample-by-sample chain in the same order. Every value is rounded to float where it is
// stored; sums and products are formed in double. The settings are read once per chunk: the
// effect lock keeps parameter changes out while a block runs.
template <class V, bool Noise, bool Hum>
void tGrimValve::ProcessChunk(float* const* channels, std::int32_t n, float k, float kc) {
  constexpr int kLanes = lanes::kLaneCount<V>;
  // The pre tone stack in a loop of its own: joined with the defects and the rail, each
  // sample's path through the loop grows too long for the processor to overlap samples.
  ToneStackStage<V>(preTreble, preMid, preBass, channels, n);
  RailStage<V, Noise, Hum>(channels, n, k);

  if (preSlewOn) SlewStage<kLanes>(preSlew, channels, n);

  // The clipper (small-signal gain driveGain/2, output within ±1) over the whole chunk of each
  // channel at once, with the exact block routine; then the same noise and hum values again,
  // the part after the clipper. Both channels are scaled before either is clipped: the block
  // routine's wide loads then find the scaled samples in the cache rather than still on their
  // way there.
  const double drive = driveGain;
  for (int c = 0; c < kLanes; ++c) {
    for (std::int32_t i = 0; i < n; ++i)
      channels[c][i] = static_cast<float>(drive * channels[c][i]);
  }
  for (int c = 0; c < kLanes; ++c) vector_shaping::SoftClipBlock(channels[c], channels[c], n);
  if constexpr (Noise || Hum) {
    for (std::int32_t i = 0; i < n; ++i) {
      for (int c = 0; c < kLanes; ++c) {
        channels[c][i] = static_cast<float>(AddDefects<Noise, Hum>(
            double(channels[c][i]), kc, double(noiseValue[c][i]), humValue[i]));
      }
    }
  }

  if (postSlewOn) SlewStage<kLanes>(postSlew, channels, n);

  if (buzzOn) {
    CabinetStage<V, true>(channels, n, kc);
  } else {
    CabinetStage<V, false>(channels, n, kc);
  }

  // The output limiter 2·tanh(x/4): small signals are halved, nothing leaves ±2.
  for (int c = 0; c < kLanes; ++c) {
    for (std::int32_t i = 0; i < n; ++i) channels[c][i] = 0.5f * channels[c][i];
  }
  for (int c = 0; c < kLanes; ++c) vector_shaping::SoftClipBlock(channels[c], channels[c], n);
  for (int c = 0; c < kLanes; ++c) {
    for (std::int32_t i = 0; i < n; ++i) channels[c][i] = 2.0f * channels[c][i];
  }
}

// Noise and hum, the part before the clipper, then the rail: it follows the louder channel (a
// mono block has a silent right channel) and sags both. The noise and hum values and the rail
// level of each sample are kept for the part after the clipper.
template <class V, bool Noise, bool Hum>
void tGrimValve::RailStage(float* const* channels, std::int32_t n, float k) {
  constexpr int kLanes = lanes::kLaneCount<V>;
  const double noiseAmp = noiseLevel;
  if constexpr (Hum) NextHumValues(n);
  // The chunk's draws in one run, left before right within a sample.
  if constexpr (Noise) RandomDrawRun(draws.data(), kLanes * n);
  for (std::int32_t i = 0; i < n; ++i) {
    float magnitude[2] = {0.0f, 0.0f};  // the right one stays 0 in a mono block
    for (int c = 0; c < kLanes; ++c) {
      // The noise: a draw from [0, 1) centred and scaled, rounded to float.
      float nz = 0.0f;
      if constexpr (Noise) {
        nz = static_cast<float>((draws[kLanes * i + c] - 0.5) * noiseAmp);
        noiseValue[c][i] = nz;
      }
      const float x = static_cast<float>(
          AddDefects<Noise, Hum>(double(channels[c][i]), k, double(nz), humValue[i]));
      channels[c][i] = x;
      magnitude[c] = std::fabs(x);
    }
    railLevel[i] = magnitude[0] > magnitude[1] ? magnitude[0] : magnitude[1];
  }
  // The rail over the chunk, then its sag at each sample's level.
  rail.TrackBlock(railLevel.data(), railLevel.data(), n);
  const double share = rail.SagShare(k);
  for (std::int32_t i = 0; i < n; ++i) {
    for (int c = 0; c < kLanes; ++c)
      channels[c][i] =
          static_cast<float>(rail.SagWith(double(channels[c][i]), share, railLevel[i]));
  }
}

// The DC blocker, the output gain and the sag after the clipper at the rail level of each
// sample, the cabinet comb and resonance peak, (with Buzz) the rectifier buzz, a spike at
// every turning point of the low-passed signal, and the post tone stack. Three loops, each
// short enough for the processor to overlap many samples of its recursions: the filters up to
// the resonance and the buzz low-pass; the buzz's stepper and differentiator per channel; the
// buzz sum and the post tone stack.
template <class V, bool Buzz>
void tGrimValve::CabinetStage(float* const* channels, std::int32_t n, float kc) {
  constexpr int kLanes = lanes::kLaneCount<V>;
  const double gain = outputGain;
  const double share = rail.SagShare(kc);
  float* const buzz[2] = {buzzValue[0].data(), buzzValue[1].data()};
  {
    auto dc = RunOf<kDcBlockResponse, V>(dcBlock);
    auto peak = RunOf<kResoResponse, V>(reso);
    auto lowPass = RunOf<kBuzzLowPassResponse, V>(buzzLowPass);
    for (std::int32_t i = 0; i < n; ++i) {
      V x = lanes::FloatOf(gain * dc.Tick(lanes::LoadFrame<V>(channels, i)));
      x = rail.SagWith(x, share, railLevel[i]);
      x = lanes::EachLane(
          x, [&](double v, int c) { return cabinet[c].TickComb(static_cast<float>(v)); });
      x = peak.Tick(x);
      if constexpr (Buzz) lanes::StoreFrame(buzz, i, lowPass.Tick(x));
      lanes::StoreFrame(channels, i, x);
    }
    dc.StoreHistory(dcBlock);
    peak.StoreHistory(reso);
    if constexpr (Buzz) lowPass.StoreHistory(buzzLowPass);
  }
  if constexpr (Buzz) {
    for (int c = 0; c < kLanes; ++c) BuzzSpikes(buzzStepper[c], buzzDifferentiator[c], buzz[c], n);
  }
  const double level = buzzLevel;
  auto treble = RunOf<kTrebleResponse, V>(postTreble);
  auto mid = RunOf<kMidResponse, V>(postMid);
  auto bass = RunOf<kBassResponse, V>(postBass);
  for (std::int32_t i = 0; i < n; ++i) {
    V x = lanes::LoadFrame<V>(channels, i);
    if constexpr (Buzz) x = lanes::FloatOf(x + level * lanes::LoadFrame<V>(buzz, i));
    lanes::StoreFrame(channels, i, bass.Tick(mid.Tick(treble.Tick(x))));
  }
  treble.StoreHistory(postTreble);
  mid.StoreHistory(postMid);
  bass.StoreHistory(postBass);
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
    bool wrapped;
    phase = NextHumPhase(phase, step, wrapped);
    j = wrapped ? 0 : j + 1;
  }
  humPhase = phase;
  humIndex = j;
}

void tGrimValve::ClearHistory() {
  StopTransform();
  // What a stop leaves running.
  for (tSlewLimiter& s : preSlew) s.Reset();
  for (tSlewLimiter& s : postSlew) s.Reset();
  for (tFilter& f : dcBlock) f.Reset();
  for (tWaveDifferentiator& d : buzzDifferentiator) d = tWaveDifferentiator();
  rail.ClearHistory();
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
