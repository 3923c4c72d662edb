// tGrimValve: the per-sample amplifier chain and the reset at the end of a stream.
#include <cassert>
#include <cmath>

#include "dsp/random_draw.h"
#include "dsp/vector_shaping.h"
#include "platform/fpu.h"
#include "plugins/grimvalve/grim_valve.h"

DDX_LANES_FILE

using lanes::FloatOf;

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
constexpr std::uint8_t kRailLowPassResponse = ftLowPass;

// A sample's defects added at a share of them (k before the clipper, kc after it): its noise
// value (one per channel), then the hum value, common to both channels; each sum rounded to
// float.
template <bool Noise, bool Hum, class V>
DDX_VECTOR_INLINE V AddDefects(V x, float share, V noise, float hum) {
  if constexpr (Noise) x = lanes::FloatOf(x + double(share) * noise);
  if constexpr (Hum) x = lanes::FloatOf(x + double(share) * double(hum));
  return x;
}

}  // namespace

// The chain of the amplifier, its steps in order. Every value is rounded to float where it is
// stored; sums and products are formed in double. The settings are read at every chunk, into
// locals of the chain: the effect lock keeps parameter changes out while a block runs, so every
// chunk of a block reads the same ones.
void tGrimValve::ProcessBuffer(tSmartBuffer& block) {
  MaskFloatingPointExceptions();
  RunChain(
      block, [&](auto& chunk) __attribute__((always_inline)) {
        // The drive's crossfade: k of the defects and of the sag goes in before the clipper, kc
        // after it (k = 1 without drive, 0.125 at the default, 0 at full drive).
        const float k = DriveCrossfade(SettingValue(pClipDrive));
        const float kc = FloatOf(1.0 - k);
        const double noiseAmp = noiseLevel, drive = driveGain, gain = outputGain, level = buzzLevel;
        const double shareBefore = rail.SagShare(k), shareAfter = rail.SagShare(kc);
        // The values one sample carries from stage to stage, a chunk of each channel.
        const chain::TChannels noise{{noiseValue[0].data(), noiseValue[1].data()}};
        const chain::TChannels buzz{{buzzValue[0].data(), buzzValue[1].data()}};
        constexpr int kChannels = chain::kChannelsOf<decltype(chunk)>;
        const chain::TChannels& x = chunk.Samples();
        const std::int32_t n = chunk.Length();
        // The pre tone stack.
        chunk.Frames(
            [&](auto f, auto& treble, auto& mid, auto& bass) __attribute__((always_inline)) {
              f.Store(x, bass.Tick(mid.Tick(treble.Tick(f.Load(x)))));
            },
            chain::Biquads<kTrebleResponse>(preTreble), chain::Biquads<kMidResponse>(preMid),
            chain::Biquads<kBassResponse>(preBass));
        // Noise (a draw from [0, 1) per channel, left before right, centred and scaled)
        // and hum, the part before the clipper; the values are kept for the part after it. With
        // the frame's last channel, the level the rail follows: the louder channel's (a mono block
        // has a silent right one).
        chain::WithSwitches(
            [&](auto noiseOn, auto humOn) __attribute__((always_inline)) {
              if constexpr (humOn) NextHumValues(n);
              if constexpr (noiseOn) RandomDrawRun(draws.data(), kChannels * n);
              chunk.Turns([&](auto f) __attribute__((always_inline)) {
                float nz = 0.0f;
                if constexpr (noiseOn) {
                  nz = FloatOf((draws[kChannels * f.i + f.Channel(0)] - 0.5) * noiseAmp);
                  f.Store(noise, nz);
                }
                const float y = AddDefects<noiseOn, humOn>(f.Load(x), k, nz, humValue[f.i]);
                f.Store(x, y);
                if (f.Channel(0) == kChannels - 1) {
                  const float left = std::fabs(x.channel[0][f.i]);
                  const float right = kChannels == 2 ? std::fabs(y) : 0.0f;
                  railLevel[f.i] = left > right ? left : right;
                }
              });
            },
            noiseOn, humOn);
        // The rail, one for both channels, tracks that level in the pass of the first channel (a
        // stereo block's only pass; in the reference, the left channel's, before the right one's)
        // and sags each channel at the level after each sample; the slew limiter before the
        // clipper follows in the same pass. Pipelined: the compressor runs a frame ahead of the
        // rest, since one frame's path through all of it is too long for the processor to keep
        // enough frames in flight. Between the parts, the first channel's pass carries the
        // compressor's rectified output; a later pass, the rail gain that pass stored.
        chain::WithSwitches(
            [&](auto slewOn) __attribute__((always_inline)) {
              chunk.FramesPipelined(
                  [&](auto f) __attribute__((always_inline)) { return railLevel[f.i]; },
                  [&](auto f, float level, auto& track, auto&) __attribute__((always_inline)) {
                    return f.first == 0 ? track.Compress(level) : level;
                  },
                  [&](auto f, float v, auto& track, auto& slew) __attribute__((always_inline)) {
                    if (f.first == 0) railLevel[f.i] = v = track.Follow(v);
                    auto y = rail.SagWith(f.Load(x), shareBefore, v);
                    if constexpr (slewOn) y = slew.Tick(y);
                    f.Store(x, y);
                  },
                  chain::Shared<tRailRun<kRailLowPassResponse>>(rail),
                  chain::Runs<tSlewRun>(preSlew));
            },
            preSlewOn);
        // The clipper: small-signal gain driveGain/2, output within ±1.
        chunk.Samples(
            chain::kTwoVectors, [&](auto at) __attribute__((always_inline)) {
              at.Store(x, FloatOf(drive * at.Load(x)));
            });
        chunk.Samples(
            chain::kTwoVectors, [&](auto at) __attribute__((always_inline)) {
              at.Store(x, vector_shaping::SoftClip(at.Load(x)));
            });
        // The same noise and hum values, the part after the clipper.
        chain::WithSwitches(
            [&](auto noiseOn, auto humOn) __attribute__((always_inline)) {
              if constexpr (noiseOn || humOn) {
                chunk.Frames([&](auto f) __attribute__((always_inline)) {
                  decltype(f.Load(x)) nz{};
                  if constexpr (noiseOn) nz = f.Load(noise);
                  f.Store(x, AddDefects<noiseOn, humOn>(f.Load(x), kc, nz, humValue[f.i]));
                });
              }
            },
            noiseOn, humOn);
        chain::WithSwitches(
            [&](auto slewOn, auto buzzOn) __attribute__((always_inline)) {
              // The slew limiter after the clipper, the DC blocker, the output gain, the sag after
              // the clipper, the cabinet comb, the resonance peak and (with the buzz on) the buzz
              // low-pass, whose output waits for the spikes; pipelined, the comb onwards a frame
              // behind.
              chunk.FramesPipelined(
                  [&](auto f) __attribute__((always_inline)) { return f.Load(x); },
                  [&](auto f, auto y, auto& slew, auto& dc, auto&, auto&)
                      __attribute__((always_inline)) {
                        if constexpr (slewOn) y = slew.Tick(y);
                        y = FloatOf(gain * dc.Tick(y));
                        return rail.SagWith(y, shareAfter, railLevel[f.i]);
                      },
                  [&](auto f, auto y, auto&, auto&, auto& peak, auto& lowPass)
                      __attribute__((always_inline)) {
                        y = lanes::EachLane(y, [&](double v, int lane) {
                          return cabinet[f.Channel(lane)].TickComb(static_cast<float>(v));
                        });
                        y = peak.Tick(y);
                        if constexpr (buzzOn) f.Store(buzz, lowPass.Tick(y));
                        f.Store(x, y);
                      },
                  chain::Runs<tSlewRun>(postSlew), chain::Biquads<kDcBlockResponse>(dcBlock),
                  chain::Biquads<kResoResponse>(reso),
                  chain::Biquads<kBuzzLowPassResponse>(buzzLowPass));
              // The buzz, a spike at every turning point of the low-passed signal. The buzz
              // blocks are not fed while it is off.
              if constexpr (buzzOn) {
                chunk.Turns(
                    [&](auto f, tWavePeakStepper& stepper, tWaveDifferentiator& differentiator)
                        __attribute__((always_inline)) {
                          f.Store(buzz, differentiator.Process(stepper.Process(f.Load(buzz))));
                        },
                    buzzStepper, buzzDifferentiator);
              }
              // The spikes added, and the post tone stack, pipelined after the treble shelf.
              chunk.FramesPipelined(
                  [&](auto f) __attribute__((always_inline)) {
                    auto y = f.Load(x);
                    if constexpr (buzzOn) y = FloatOf(y + level * f.Load(buzz));
                    return y;
                  },
                  [&](auto, auto y, auto& treble, auto&, auto&)
                      __attribute__((always_inline)) { return treble.Tick(y); },
                  [&](auto f, auto y, auto&, auto& mid, auto& bass)
                      __attribute__((always_inline)) { f.Store(x, bass.Tick(mid.Tick(y))); },
                  chain::Biquads<kTrebleResponse>(postTreble),
                  chain::Biquads<kMidResponse>(postMid), chain::Biquads<kBassResponse>(postBass));
            },
            postSlewOn, buzzOn);
        // The output limiter 2·tanh(x/4): small signals are halved, nothing leaves ±2.
        chunk.Samples(
            chain::kTwoVectors, [&](auto at) __attribute__((always_inline)) {
              at.Store(x, 2.0 * vector_shaping::SoftClip(FloatOf(0.5 * at.Load(x))));
            });
      });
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
