// Per-sample dynamics blocks for float32 signals with a nominal full scale of ±1.0: a peak
// envelope follower, a feed-forward compressor built on it, a power-rail sag model built on
// the compressor, and a slew-rate limiter. One object serves one signal. Every exponential is
// worked out in the set-up routines; the per-sample paths only multiply and compare.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "dsp/iir.h"

// Peak follower: instant attack, then an exponential (or linear) decay that takes full scale
// down to about -96 dB in the release time, smoothed by a one-pole low-pass.
class tEnvelopeExtractor {
 public:
  // rateHz: Hz, 0 while unknown; releaseMilliseconds: decay time from full scale to the floor,
  // ms, above 0; linear: linear instead of exponential decay; smoothingFrequencyHz: corner of
  // the output smoother, Hz, 0 to rateHz/2.
  tEnvelopeExtractor(std::int32_t rateHz, float releaseMilliseconds, bool linear,
                     float smoothingFrequencyHz);

  // rateHz: Hz. Works out the decay and the smoother for that rate and resets; a rate of 0 is
  // stored and changes nothing else.
  void SetSampleRate(std::int32_t rateHz);
  void Reset() {
    peak = 0.0f;
    smoother.Reset();
  }

  float Process(float x) {
    const float a = std::fabs(x);
    if (a > peak) {
      peak = a;
    } else if (double(peak) < 1e-6) {
      peak = 0.0f;  // end the decay instead of creeping through tiny values
    } else if (linearRelease) {
      peak = static_cast<float>(double(peak) - releaseStep);
      if (peak < 0.0f) peak = 0.0f;
    } else {
      peak = static_cast<float>(double(peak) * releaseFactor);
    }
    return smoother.Tick(peak);
  }

  std::int32_t sampleRate = 0;  // Hz; 0 until set up for a rate
  float releaseMs = 0.0f;       // ms, full scale to floorLevel
  bool linearRelease = false;
  float releaseFactor = 0.0f;  // per-sample multiplier of the exponential decay
  float releaseStep = 0.0f;    // per-sample decrement of the linear decay
  float smoothingHz = 0.0f;    // Hz
  float floorLevel = 0.0f;     // 10^-4.8, about -96 dB
  float peak = 0.0f;           // held peak
  tFirstOrderIIR smoother;     // output smoothing low-pass
};

// Feed-forward compressor with a hard knee: the peak envelope is smoothed with separate
// attack and release one-pole coefficients, and above the threshold the level is scaled down
// by the ratio. Makeup gain is applied to every sample.
class tCompressor {
 public:
  // Arguments as for Setup. The envelope follows peaks with a 500 ms exponential release and a
  // 15 Hz smoother.
  tCompressor(std::int32_t rateHz, float thresholdDecibels, float compressionRatio,
              float attackMilliseconds, float releaseMilliseconds, float makeupDecibels);

  // rateHz: Hz (0 changes nothing but the stored rate); thresholdDecibels: dB full scale;
  // compressionRatio: above 0, 1 = no compression; attackMilliseconds, releaseMilliseconds:
  // ms, under 0.001 ms means instant; makeupDecibels: dB. Also resets the envelope.
  void Setup(std::int32_t rateHz, float thresholdDecibels, float compressionRatio,
             float attackMilliseconds, float releaseMilliseconds, float makeupDecibels);
  void Reset() {
    gain = 0.0f;
    level = 0.0f;
  }

  float Process(float x) {
    gain = GainAt(Follow(x));
    return Output(x, gain);
  }
  // The recursion of Process: the envelope and the smoothed level after x; returns the level.
  float Follow(float x) {
    envelopeValue = envelope.Process(x);
    const float c = envelopeValue > level ? attackCoef : releaseCoef;
    level = static_cast<float>((1.0 - c) * envelopeValue + double(c) * level);
    return level;
  }
  // The gain reduction factor at a smoothed level: 1 up to the threshold, above it the level's
  // excess scaled down by the ratio.
  float GainAt(float smoothedLevel) const {
    if (!(smoothedLevel > threshold)) return 1.0f;
    return static_cast<float>(double(threshold) /
                              ((double(smoothedLevel) - threshold) * slope + threshold));
  }
  // x at a gain reduction factor, with the makeup gain.
  float Output(float x, float reduction) const {
    return static_cast<float>(double(x) * reduction * makeup);
  }

  std::int32_t sampleRate = 0;  // Hz
  float thresholdDb = 0.0f;     // dB
  float threshold = 0.0f;       // linear
  float ratio = 0.0f;
  float slope = 0.0f;          // 1 - 1/ratio
  float attackSec = 0.0f;      // s
  float releaseSec = 0.0f;     // s
  float makeup = 0.0f;         // linear
  float envelopeValue = 0.0f;  // last envelope output
  float level = 0.0f;          // smoothed envelope
  float attackCoef = 0.0f;
  float releaseCoef = 0.0f;
  float gain = 0.0f;  // last gain reduction factor
  tEnvelopeExtractor envelope;
};

// Power-supply sag: the signal, boosted and compressed, is rectified and low-passed at 20 Hz;
// while that exceeds a quarter of full scale the rail gain sinks geometrically towards -36 dB
// over the fall time, otherwise it climbs back to 1 over the rise time. depth blends between
// no effect and the full sag.
class tDecayRailLimiter {
 public:
  // rateHz: Hz, 0 while unknown; decayTime: 0 to 1 (see SetDecayTime); sagDepth: 0 = no sag,
  // 1 = full sag.
  tDecayRailLimiter(std::int32_t rateHz, float decayTime, float sagDepth);

  // rateHz: Hz. Re-designs the low-pass and re-sets the compressor; the fall and rise factors
  // are left as they are until SetDecayTime.
  void SetSampleRate(std::int32_t rateHz);
  // t: 0 to 1. Fall time from 1 to the floor 10 s at 0 down to 1 s at 1, geometric in t; rise
  // time back to 1 from 0.7 s at 0 down to 0.35 s at 1. Also re-sets the filter and compressor.
  void SetDecayTime(float t);

  // Tracks the signal and applies the sag to it: Apply at amount 1, x·(depth·gain + 1 − depth).
  float Process(float x) {
    Track(x);
    return Apply(x, 1.0f);
  }
  // Tracks count samples of in as count calls of Process would, without applying the sag, and
  // writes the rail gain after each sample to gains[0..count-1] (in and gains may be the same
  // array).
  void TrackBlock(const float* in, float* gains, std::int32_t count);
  // Applies the current sag, scaled by amount (0 to 1), to another sample without tracking it.
  float Apply(float x, float amount) const {
    return static_cast<float>(SagWith(double(x), SagShare(amount), gain));
  }
  // The part of the sag that amount (0 to 1) lets through: amount · depth.
  double SagShare(float amount) const { return double(amount) * depth; }
  // x (a float widened, in any lane type) with a share of the sag of a rail level railGain:
  // x · (share · railGain + 1 − share), rounded to float.
  template <class V>
  static V SagWith(V x, double share, float railGain) {
    return lanes::FloatOf(x * (share * railGain + 1.0 - share));
  }
  // The rail gain after a sample whose low-passed, rectified compressor output is e: times fall
  // while 4·e exceeds full scale, times rise otherwise, kept within floor and 1.
  static float NextGain(float gain, double e, float fall, float rise, float floor) {
    const bool overloaded = 4.0 * e > 1.0;
    gain = static_cast<float>(double(gain) * (overloaded ? fall : rise));
    if (gain > 1.0f) return 1.0f;
    if (gain < floor) return floor;
    return gain;
  }
  // Tracks x: the boosted signal through the compressor, its magnitude through the 20 Hz
  // low-pass, then the rail gain; returns the gain.
  float Track(float x) {
    return FollowStep(CompressStep(x, compressor), lowPass, gain, fallFactor, riseFactor,
                      floorLevel);
  }
  // Track in two parts, on any holder of the compressor, the low-pass (a tFilter, or a
  // tBiquadRun of its response) and the rail gain: the magnitude of the boosted signal through
  // the compressor, then that through the low-pass and the rail gain after it.
  template <class Compressor>
  static float CompressStep(float x, Compressor& compressor) {
    return std::fabs(compressor.Process(Boost(x)));
  }
  template <class LowPass>
  static float FollowStep(float rectified, LowPass& lowPass, float& gain, float fall, float rise,
                          float floor) {
    gain = NextGain(gain, lowPass.Tick(rectified), fall, rise, floor);
    return gain;
  }
  // The signal as the compressor sees it: 20 dB up.
  static float Boost(float x) { return static_cast<float>(10.0 * x); }
  void Reset() {
    lowPass.Reset();
    gain = 1.0f;
    compressor.Reset();
  }
  // Reset, and the compressor's envelope as well: the whole state of a rail that restarts
  // from silence.
  void ClearHistory() {
    Reset();
    compressor.envelope.Reset();
    compressor.envelopeValue = 0.0f;
  }

  std::int32_t sampleRate = 0;  // Hz
  float depth = 0.0f;           // 0 to 1, written directly by the owner
  tFilter lowPass;              // 20 Hz low-pass of the rectified compressor output
  float gain = 0.0f;            // rail level, floorLevel to 1
  float fallFactor = 0.0f;      // per-sample multiplier while overloaded, below 1
  float riseFactor = 0.0f;      // per-sample multiplier otherwise, above 1
  float floorLevel = 0.0f;      // 10^-1.8, about -36 dB
  tCompressor compressor;
};

// A working copy of a tDecayRailLimiter's tracking state with the low-pass's response fixed at
// compile time, for loops that keep it in registers: Track is the rail's Track while its
// low-pass has the response Type, and StoreHistory hands the state back.
template <std::uint8_t Type>
struct tRailRun {
  explicit tRailRun(const tDecayRailLimiter& rail)
      : compressor(rail.compressor),
        lowPass(rail.lowPass),
        gain(rail.gain),
        fall(rail.fallFactor),
        rise(rail.riseFactor),
        floor(rail.floorLevel) {
    assert(rail.lowPass.filterType == Type ||
           (Type > ftPeaking && rail.lowPass.filterType > ftPeaking));
  }

  // Tracks x; returns the rail gain after it. Compress and Follow are its two parts.
  float Track(float x) { return Follow(Compress(x)); }
  float Compress(float x) { return tDecayRailLimiter::CompressStep(x, compressor); }
  float Follow(float rectified) {
    return tDecayRailLimiter::FollowStep(rectified, lowPass, gain, fall, rise, floor);
  }
  void StoreHistory(tDecayRailLimiter& rail) const {
    rail.compressor = compressor;
    lowPass.StoreHistory(rail.lowPass);
    rail.gain = gain;
  }

  tCompressor compressor;
  tBiquadRun<Type> lowPass;
  float gain;
  const float fall, rise, floor;
};

// Track for count samples on a working copy, whose fields stay in registers where the members
// might alias gains, the response chosen once: the compressor's level, its gain (a division),
// the low-pass and the rail gain are dependency chains of their own, which the processor
// overlaps from sample to sample. Inline, so that a caller's instruction set reaches it.
inline void tDecayRailLimiter::TrackBlock(const float* in, float* gains, std::int32_t count) {
  WithResponse(lowPass.filterType, [&](auto type) {
    tRailRun<type()> run(*this);
    for (std::int32_t i = 0; i < count; ++i) gains[i] = run.Track(in[i]);
    run.StoreHistory(*this);
  });
}

// Slew-rate limiter: the output moves towards the input by at most step per sample. The
// largest rate is set by an amount between two limits, geometric in the decimal logarithm
// of the rate.
class tSlewLimiter {
 public:
  // rateHz: Hz, 0 while unknown (the limiter then passes only 0); rateAtZeroPerSecond,
  // rateAtOnePerSecond: largest change per second in full-scale units at amount 0 and 1,
  // above 1; amount: 0 to 1.
  tSlewLimiter(std::int32_t rateHz, float rateAtZeroPerSecond, float rateAtOnePerSecond,
               float amount);

  // rateHz: Hz. Stored only; the owner calls SetAmount afterwards.
  void SetSampleRate(std::int32_t rateHz) { sampleRate = rateHz; }
  // amount: 0 to 1. A changed step restarts the output from 0; an unchanged one leaves it.
  void SetAmount(float amount);
  // Restarts the output from 0.
  void Reset() { last = 0.0f; }

  float Process(float x) {
    double previous = last;
    last = static_cast<float>(Step<double>(x, step, previous));
    return last;
  }
  // The step of Process on any lane type of dsp/lanes.h (floats held in doubles; a limiter per
  // lane): x passes unless it is more than step away from the previous output, which then
  // moves towards it by step, rounded to float. previous becomes the output. A choice per lane
  // rather than a branch, which noise would send either way at random; the direction is the
  // sign of the difference (never 0 or NaN where it is used), so that a single channel has one
  // test only, which a signal within the limit keeps predictable.
  template <class V>
  static DDX_VECTOR_INLINE V Step(V x, V step, V& previous) {
    const V d = x - previous;
    const V limited = lanes::FloatOf(previous + lanes::CopySign(step, d));
    previous = lanes::Select(lanes::Abs(d) > step, limited, x);
    return previous;
  }

  std::int32_t sampleRate = 0;  // Hz
  float rateAtZero = 0.0f;      // full scale per second at amount 0
  float rateAtOne = 0.0f;       // full scale per second at amount 1
  float last = 0.0f;            // previous output
  float step = 0.0f;            // largest change per sample
};

DDX_LANES_BEGIN

// A working copy of tSlewLimiters' step and output, a limiter per lane of V (double, or
// lanes::v2d for two channels), for loops that keep it in registers; Tick is tSlewLimiter::Step,
// so each lane gives exactly Process of its limiter, and StoreHistory hands the outputs back.
template <class V = double>
struct tSlewRun {
  // limiters: one per lane.
  explicit tSlewRun(const tSlewLimiter* limiters)
      : step(lanes::FromLanes<V>([&](int c) { return limiters[c].step; })),
        last(lanes::FromLanes<V>([&](int c) { return limiters[c].last; })) {}

  // x: floats widened, one per lane; returns the outputs, floats widened.
  DDX_VECTOR_INLINE V Tick(V x) { return tSlewLimiter::Step(x, step, last); }

  // Writes each lane's output back into its limiter (one per lane).
  void StoreHistory(tSlewLimiter* limiters) const {
    for (int c = 0; c < lanes::kLaneCount<V>; ++c)
      limiters[c].last = static_cast<float>(lanes::Lane(last, c));
  }

  V step, last;  // as in the limiters, widened
};

DDX_LANES_END
