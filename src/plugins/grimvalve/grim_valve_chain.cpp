// tGrimValve: the transform entry, the per-sample amplifier chain and the reset at the end of
// a stream.
#include <cmath>
#include <numbers>
#include <type_traits>

#include "dsp/random_draw.h"
#include "dsp/vector_shaping.h"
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
  ConditionInput(buffer);
  ProcessBuffer(buffer);
  GuardOutput(buffer);
  buffer.StoreInterleaved(data, FormatKind, Channels, frames);
  return 0;
}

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

// A biquad response fixed at compile time, or kAnyResponse for Tick's own switch.
constexpr int kAnyResponse = -1;

// The working copy for a response known to be Type; for kAnyResponse, Tick on the filter
// itself.
struct tTickRun {
  explicit tTickRun(tFilter& f) : filter(f) {}
  float Tick(float x) { return filter.Tick(x); }
  void StoreHistory(tFilter&) const {}
  tFilter& filter;
};
template <int Type>
using tRun =
    std::conditional_t<Type == kAnyResponse, tTickRun, tBiquadRun<static_cast<std::uint8_t>(Type)>>;

// True when both channels' filters have the response the fixed-response loops are written
// for. The update routines design them so; a filter found otherwise takes Tick's path.
inline bool Responds(const tFilter (&pair)[2], std::uint8_t type) {
  return pair[0].filterType == type && pair[1].filterType == type;
}

// Three biquad stages over a chunk in one loop, each channel through all three in turn, on
// working copies of the filters: their state can stay in registers, which the members' cannot,
// since the sample arrays might alias them. Each recursion waits on its own previous output,
// so the six of a stereo chunk overlap in the processor instead of running one after another.
template <bool Stereo, int T0, int T1, int T2>
void ThreeFilterStage(tFilter (&a)[2], tFilter (&b)[2], tFilter (&c)[2], float* left, float* right,
                      std::int32_t n) {
  if constexpr (Stereo && T0 != kAnyResponse) {
    // Both channels in the two lanes of one register.
    tBiquadRun<T0, tDoublePair> pa(a[0], a[1]);
    tBiquadRun<T1, tDoublePair> pb(b[0], b[1]);
    tBiquadRun<T2, tDoublePair> pc(c[0], c[1]);
    for (std::int32_t i = 0; i < n; ++i) {
      const tDoublePair x{left[i], right[i]};
      const tDoublePair y = pc.TickWide(pb.TickWide(pa.TickWide(x)));
      left[i] = static_cast<float>(y[0]);
      right[i] = static_cast<float>(y[1]);
    }
    pa.StoreHistory(a[0], a[1]);
    pb.StoreHistory(b[0], b[1]);
    pc.StoreHistory(c[0], c[1]);
    return;
  }
  tRun<T0> la(a[0]);
  tRun<T1> lb(b[0]);
  tRun<T2> lc(c[0]);
  if constexpr (Stereo) {
    tRun<T0> ra(a[1]);
    tRun<T1> rb(b[1]);
    tRun<T2> rc(c[1]);
    for (std::int32_t i = 0; i < n; ++i) {
      left[i] = lc.Tick(lb.Tick(la.Tick(left[i])));
      right[i] = rc.Tick(rb.Tick(ra.Tick(right[i])));
    }
    ra.StoreHistory(a[1]);
    rb.StoreHistory(b[1]);
    rc.StoreHistory(c[1]);
  } else {
    for (std::int32_t i = 0; i < n; ++i) left[i] = lc.Tick(lb.Tick(la.Tick(left[i])));
  }
  la.StoreHistory(a[0]);
  lb.StoreHistory(b[0]);
  lc.StoreHistory(c[0]);
}

// A tone stack (treble shelf, mid peak, bass shelf) over a chunk.
template <bool Stereo>
void ToneStackStage(tFilter (&treble)[2], tFilter (&mid)[2], tFilter (&bass)[2], float* left,
                    float* right, std::int32_t n) {
  if (Responds(treble, ftHighShelf) && Responds(mid, ftPeaking) && Responds(bass, ftLowShelf)) {
    ThreeFilterStage<Stereo, ftHighShelf, ftPeaking, ftLowShelf>(treble, mid, bass, left, right, n);
  } else {
    ThreeFilterStage<Stereo, kAnyResponse, kAnyResponse, kAnyResponse>(treble, mid, bass, left,
                                                                       right, n);
  }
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

// One channel of the stages after the clipper, on working copies of its blocks (the comb's
// delay line stays in the member), with the responses of the DC blocker, the resonance and
// the buzz low-pass.
template <int Dc, int Reso, int Low>
struct tCabinetChannel {
  tCabinetChannel(tGrimValve& e, int c)
      : dc(e.dcBlock[c]),
        reso(e.reso[c]),
        lowPass(e.buzzLowPass[c]),
        comb(e.cabinet[c]),
        stepper(e.buzzStepper[c]),
        differentiator(e.buzzDifferentiator[c]) {}
  // Puts the state back into the engine's blocks.
  void Store(tGrimValve& e, int c) const {
    dc.StoreHistory(e.dcBlock[c]);
    reso.StoreHistory(e.reso[c]);
    lowPass.StoreHistory(e.buzzLowPass[c]);
    e.buzzStepper[c] = stepper;
    e.buzzDifferentiator[c] = differentiator;
  }
  tRun<Dc> dc;
  tRun<Reso> reso;
  tRun<Low> lowPass;
  tCombFilter& comb;
  tWavePeakStepper stepper;
  tWaveDifferentiator differentiator;
};

}  // namespace

// Every value is rounded to float where it is stored; sums and products are formed in double.
// The settings are read once per block: the effect lock keeps parameter changes out while a
// block runs.
template <bool Stereo, bool Noise, bool Hum>
void tGrimValve::ProcessChunk(float* left, float* right, std::int32_t n, float k, float kc) {
  // The pre tone stack in a loop of its own: joined with the defects and the rail, each
  // sample's path through the loop grows too long for the processor to overlap samples.
  ToneStackStage<Stereo>(preTreble, preMid, preBass, left, right, n);
  RailStage<Stereo, Noise, Hum>(left, right, n, k);

  if (preSlewOn) SlewStage<Stereo>(preSlew, left, right, n);

  // The clipper (small-signal gain driveGain/2, output within ±1), then the same noise and
  // hum values again, the part after the clipper. The clipper runs over the whole chunk of
  // each channel at once, with the exact block routine.
  {
    const double drive = driveGain;
    for (std::int32_t i = 0; i < n; ++i) {
      left[i] = static_cast<float>(drive * left[i]);
      if constexpr (Stereo) right[i] = static_cast<float>(drive * right[i]);
    }
    vector_shaping::SoftClipBlock(left, left, n);
    if constexpr (Stereo) vector_shaping::SoftClipBlock(right, right, n);
    if constexpr (Noise || Hum) {
      for (std::int32_t i = 0; i < n; ++i) {
        float l = left[i];
        if constexpr (Noise) l = static_cast<float>(l + static_cast<double>(kc) * noiseLeft[i]);
        if constexpr (Hum) l = static_cast<float>(l + static_cast<double>(kc) * humValue[i]);
        left[i] = l;
        if constexpr (Stereo) {
          float r = right[i];
          if constexpr (Noise) r = static_cast<float>(r + static_cast<double>(kc) * noiseRight[i]);
          if constexpr (Hum) r = static_cast<float>(r + static_cast<double>(kc) * humValue[i]);
          right[i] = r;
        }
      }
    }
  }

  if (postSlewOn) SlewStage<Stereo>(postSlew, left, right, n);

  // The DC blocker, the output gain, the sag after the clipper, the cabinet, the buzz and the
  // post tone stack; the stack joins the stage's last loop where the stage has a two-lane
  // form.
  const bool cabinetTyped = Responds(dcBlock, ftHighPass) && Responds(reso, ftPeaking) &&
                            Responds(buzzLowPass, ftLowPass);
  const bool postTyped = Responds(postTreble, ftHighShelf) && Responds(postMid, ftPeaking) &&
                         Responds(postBass, ftLowShelf);
  if (Stereo && cabinetTyped && postTyped) {
    if (buzzOn) {
      CabinetStage<Stereo, true, ftHighPass, ftPeaking, ftLowPass, true>(left, right, n, kc);
    } else {
      CabinetStage<Stereo, false, ftHighPass, ftPeaking, ftLowPass, true>(left, right, n, kc);
    }
  } else {
    if (cabinetTyped) {
      if (buzzOn) {
        CabinetStage<Stereo, true, ftHighPass, ftPeaking, ftLowPass, false>(left, right, n, kc);
      } else {
        CabinetStage<Stereo, false, ftHighPass, ftPeaking, ftLowPass, false>(left, right, n, kc);
      }
    } else if (buzzOn) {
      CabinetStage<Stereo, true, kAnyResponse, kAnyResponse, kAnyResponse, false>(left, right, n,
                                                                                  kc);
    } else {
      CabinetStage<Stereo, false, kAnyResponse, kAnyResponse, kAnyResponse, false>(left, right, n,
                                                                                   kc);
    }
    ToneStackStage<Stereo>(postTreble, postMid, postBass, left, right, n);
  }

  // The output limiter 2·tanh(x/4): small signals are halved, nothing leaves ±2.
  for (std::int32_t i = 0; i < n; ++i) {
    left[i] = 0.5f * left[i];
    if constexpr (Stereo) right[i] = 0.5f * right[i];
  }
  vector_shaping::SoftClipBlock(left, left, n);
  if constexpr (Stereo) vector_shaping::SoftClipBlock(right, right, n);
  for (std::int32_t i = 0; i < n; ++i) {
    left[i] = 2.0f * left[i];
    if constexpr (Stereo) right[i] = 2.0f * right[i];
  }
}

// Noise and hum, the part before the clipper, then the rail.
template <bool Stereo, bool Noise, bool Hum>
void tGrimValve::RailStage(float* left, float* right, std::int32_t n, float k) {
  // Noise and hum, the part before the clipper, then the rail: it follows the louder channel
  // (a mono block has a silent right channel) and sags both. The noise and hum values and the
  // rail level of each sample are kept for the part after the clipper.
  {
    const double noiseAmp = noiseLevel;
    if constexpr (Hum) NextHumValues(n);
    // The chunk's draws in one run, left before right within a sample.
    if constexpr (Noise) RandomDrawRun(draws.data(), Stereo ? 2 * n : n);
    for (std::int32_t i = 0; i < n; ++i) {
      float l = left[i];
      float r = 0.0f;
      if constexpr (Stereo) r = right[i];
      if constexpr (Noise) {
        const float nL = static_cast<float>((draws[Stereo ? 2 * i : i] - 0.5) * noiseAmp);
        noiseLeft[i] = nL;
        l = static_cast<float>(l + static_cast<double>(k) * nL);
        if constexpr (Stereo) {
          const float nR = static_cast<float>((draws[2 * i + 1] - 0.5) * noiseAmp);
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
      railLevel[i] = al > ar ? al : ar;
      left[i] = l;
      if constexpr (Stereo) right[i] = r;
    }
    // The rail over the chunk, then its sag at each sample's level (sag.Apply(x, k)).
    rail.TrackBlock(railLevel.data(), railLevel.data(), n);
    const double kDepth = static_cast<double>(k) * rail.depth;
    for (std::int32_t i = 0; i < n; ++i) {
      const double sagged = kDepth * railLevel[i] + 1.0 - kDepth;
      left[i] = static_cast<float>(left[i] * sagged);
      if constexpr (Stereo) right[i] = static_cast<float>(right[i] * sagged);
    }
  }
}

// The DC blocker, the output gain and the sag after the clipper at the rail level of each
// sample, the cabinet comb and resonance peak, and (with Buzz) the rectifier buzz: a spike at
// every turning point of the low-passed signal. One loop, each channel through every stage in
// turn; Dc, Reso and Low are the filters' responses.
template <bool Stereo, bool Buzz, int Dc, int Reso, int Low, bool Post>
void tGrimValve::CabinetStage(float* left, float* right, std::int32_t n, float kc) {
  const double gain = outputGain;
  const double level = buzzLevel;
  tDecayRailLimiter sag = rail;
  if constexpr (Stereo && Dc != kAnyResponse) {
    // Three loops, each short enough for the processor to overlap many samples of its
    // recursions: the filters up to the resonance (and the buzz low-pass) with both channels
    // in the two lanes of one register; the buzz's stepper and differentiator per channel;
    // the buzz sum and the post tone stack, again in two lanes.
    tBiquadRun<Dc, tDoublePair> dc(dcBlock[0], dcBlock[1]);
    tBiquadRun<Reso, tDoublePair> peak(reso[0], reso[1]);
    tBiquadRun<Low, tDoublePair> lowPass(buzzLowPass[0], buzzLowPass[1]);
    const double kcDepth = static_cast<double>(kc) * sag.depth;
    for (std::int32_t i = 0; i < n; ++i) {
      // sag.Apply(x, kc) at the sample's rail level, in both lanes.
      const double sagged = kcDepth * railLevel[i] + 1.0 - kcDepth;
      tDoublePair x = dc.TickWide(tDoublePair{left[i], right[i]});
      x = __builtin_convertvector(__builtin_convertvector(gain * x, tFloatPair), tDoublePair);
      x = __builtin_convertvector(__builtin_convertvector(x * sagged, tFloatPair), tDoublePair);
      const float cl = cabinet[0].TickComb(static_cast<float>(x[0]));
      const float cr = cabinet[1].TickComb(static_cast<float>(x[1]));
      x = peak.TickWide(tDoublePair{cl, cr});
      if constexpr (Buzz) {
        const tDoublePair low = lowPass.TickWide(x);
        buzzLeft[i] = static_cast<float>(low[0]);
        buzzRight[i] = static_cast<float>(low[1]);
      }
      left[i] = static_cast<float>(x[0]);
      right[i] = static_cast<float>(x[1]);
    }
    dc.StoreHistory(dcBlock[0], dcBlock[1]);
    peak.StoreHistory(reso[0], reso[1]);
    if constexpr (Buzz) {
      lowPass.StoreHistory(buzzLowPass[0], buzzLowPass[1]);
      BuzzSpikes(buzzStepper[0], buzzDifferentiator[0], buzzLeft.data(), n);
      BuzzSpikes(buzzStepper[1], buzzDifferentiator[1], buzzRight.data(), n);
    }
    if constexpr (Buzz || Post) {
      tBiquadRun<ftHighShelf, tDoublePair> treble(postTreble[0], postTreble[1]);
      tBiquadRun<ftPeaking, tDoublePair> mid(postMid[0], postMid[1]);
      tBiquadRun<ftLowShelf, tDoublePair> bass(postBass[0], postBass[1]);
      for (std::int32_t i = 0; i < n; ++i) {
        tDoublePair x{left[i], right[i]};
        if constexpr (Buzz) {
          x = x + level * tDoublePair{buzzLeft[i], buzzRight[i]};
          x = __builtin_convertvector(__builtin_convertvector(x, tFloatPair), tDoublePair);
        }
        if constexpr (Post) x = bass.TickWide(mid.TickWide(treble.TickWide(x)));
        left[i] = static_cast<float>(x[0]);
        right[i] = static_cast<float>(x[1]);
      }
      if constexpr (Post) {
        treble.StoreHistory(postTreble[0], postTreble[1]);
        mid.StoreHistory(postMid[0], postMid[1]);
        bass.StoreHistory(postBass[0], postBass[1]);
      }
    }
    return;
  }
  tCabinetChannel<Dc, Reso, Low> l(*this, 0);
  tCabinetChannel<Dc, Reso, Low> r(*this, 1);
  auto run = [&](auto& ch, float x) {
    x = sag.Apply(static_cast<float>(gain * ch.dc.Tick(x)), kc);
    x = ch.reso.Tick(ch.comb.TickComb(x));
    if constexpr (Buzz) {
      const float b = ch.differentiator.Process(ch.stepper.Process(ch.lowPass.Tick(x)));
      x = static_cast<float>(x + level * b);
    }
    return x;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    sag.gain = railLevel[i];
    left[i] = run(l, left[i]);
    if constexpr (Stereo) right[i] = run(r, right[i]);
  }
  l.Store(*this, 0);
  if constexpr (Stereo) r.Store(*this, 1);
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
