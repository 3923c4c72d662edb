/*
 * Turns times, decibels and rates into the per-sample factors that the Process routines multiply
 * by. Set-up runs down a chain: the rail model sets its compressor, which sets its envelope
 * follower, so a change at the top also restarts the envelope. A sample rate of 0 means not yet
 * known; the factors then keep their earlier values until a set-up call with a real rate.
 */
#include "dsp/dynamics.h"

#include <cmath>

// Intermediates are rounded to float32 where they are stored.
using lanes::FloatOf;

tEnvelopeExtractor::tEnvelopeExtractor(std::int32_t rateHz, float releaseMilliseconds, bool linear,
                                       float smoothingFrequencyHz)
    : releaseMs(releaseMilliseconds), linearRelease(linear), smoothingHz(smoothingFrequencyHz) {
  SetSampleRate(rateHz);
}

void tEnvelopeExtractor::SetSampleRate(std::int32_t rateHz) {
  sampleRate = rateHz;
  if (sampleRate == 0) return;
  // n decay steps take full scale down to the floor.
  const double n = std::nearbyint(double(sampleRate) * releaseMs / 1000.0);
  floorLevel = FloatOf(std::pow(10.0, -4.8));
  // The n-th power of this factor is the floor, so n must not be 0. At 48000 Hz and 500 ms, n is
  // 24000 and the factor about 0.99954. The linear step below runs from 1 to 0 in the same n
  // samples.
  releaseFactor = FloatOf(std::exp(std::log(double(floorLevel)) / n));
  releaseStep = FloatOf(1.0 / n);
  smoother.SetCutoff(sampleRate, smoothingHz);
  Reset();
}

tCompressor::tCompressor(std::int32_t rateHz, float thresholdDecibels, float compressionRatio,
                         float attackMilliseconds, float releaseMilliseconds, float makeupDecibels)
    : envelope(rateHz, 500.0f, false, 15.0f) {
  Setup(rateHz, thresholdDecibels, compressionRatio, attackMilliseconds, releaseMilliseconds,
        makeupDecibels);
  // Setup restarts the envelope but leaves level and gain alone, so a later Setup continues from
  // the old smoothed level; a new object needs this Reset too.
  Reset();
}

void tCompressor::Setup(std::int32_t rateHz, float thresholdDecibels, float compressionRatio,
                        float attackMilliseconds, float releaseMilliseconds, float makeupDecibels) {
  sampleRate = rateHz;
  if (sampleRate == 0) return;
  thresholdDb = thresholdDecibels;
  threshold = FloatOf(std::pow(10.0, thresholdDb / 20.0));
  ratio = compressionRatio;
  // For -9 dB and 5:1, threshold is about 0.355 and slope 0.8; GainAt at level 1.0 then gives
  // 0.355 / (0.645 · 0.8 + 0.355), about 0.407.
  slope = FloatOf(1.0 - 1.0 / ratio);
  attackSec = FloatOf(attackMilliseconds / 1000.0);
  releaseSec = FloatOf(releaseMilliseconds / 1000.0);
  makeup = FloatOf(std::pow(10.0, makeupDecibels / 20.0));
  // One-pole smoothing coefficients; a time under a microsecond means follow at once.
  attackCoef = attackSec < 1e-6 ? 0.0f : FloatOf(std::exp(-1.0 / (double(sampleRate) * attackSec)));
  // 10 ms at 48000 Hz gives exp(-1/480), about 0.9979. A coefficient of 0 makes the level equal
  // the envelope and avoids dividing by a zero time.
  releaseCoef =
      releaseSec < 1e-6 ? 0.0f : FloatOf(std::exp(-1.0 / (double(sampleRate) * releaseSec)));
  envelope.SetSampleRate(sampleRate);
}

namespace {

// The compressor settings of the rail model: -9 dB, 5:1, 1 ms, 10 ms, +6 dB.
constexpr float kRailThresholdDb = -9.0f;
constexpr float kRailRatio = 5.0f;
constexpr float kRailAttackMs = 1.0f;
constexpr float kRailReleaseMs = 10.0f;
constexpr float kRailMakeupDb = 6.0f;

}  // namespace

tDecayRailLimiter::tDecayRailLimiter(std::int32_t rateHz, float decayTime, float sagDepth)
    : compressor(rateHz, kRailThresholdDb, kRailRatio, kRailAttackMs, kRailReleaseMs,
                 kRailMakeupDb) {
  // Stored before SetDecayTime, which reads the member rather than taking a rate.
  sampleRate = rateHz;
  SetDecayTime(decayTime);
  depth = sagDepth;
  gain = 1.0f;
  compressor.Setup(rateHz, kRailThresholdDb, kRailRatio, kRailAttackMs, kRailReleaseMs,
                   kRailMakeupDb);
}

void tDecayRailLimiter::SetSampleRate(std::int32_t rateHz) {
  sampleRate = rateHz;
  lowPass.Design(sampleRate, ftLowPass, BelowHalfRate(20.0f, sampleRate), 1.0f, 0.0f);
  compressor.Setup(sampleRate, kRailThresholdDb, kRailRatio, kRailAttackMs, kRailReleaseMs,
                   kRailMakeupDb);
}

void tDecayRailLimiter::SetDecayTime(float t) {
  // This restarts the compressor's envelope, so moving the decay time during playback does so too;
  // the rail gain itself carries on.
  SetSampleRate(sampleRate);
  if (sampleRate == 0) return;
  floorLevel = FloatOf(std::pow(10.0, -1.8));
  const double lnFloor = std::log(double(floorLevel));

  // 2 / (0.2 · 2^(3.322 t)): 10 s at t = 0, 1 s at t = 1 (3.322 ≈ log2 10). Each step is
  // rounded to float as it was worked out.
  const float octaves = FloatOf(3.322 * t);
  const float speedUp = FloatOf(std::pow(2.0, double(octaves)));
  const float perSecond = FloatOf(0.2 * speedUp);
  const float halfFall = FloatOf(1.0 / perSecond);
  const float fallSeconds = FloatOf(2.0 * halfFall);
  const double fallCount = std::nearbyint(double(sampleRate) * fallSeconds);
  // Multiplying by this fallCount times takes 1 to the floor. At t = 0 and 48000 Hz the fall is 10
  // s or 480000 samples, a factor of about 0.9999914.
  fallFactor = FloatOf(std::exp(lnFloor / fallCount));

  const float riseSeconds = FloatOf((1.0 - t) * 0.35 + 0.35);
  const double riseCount = std::nearbyint(double(sampleRate) * riseSeconds);
  // The reciprocal of a decay, hence above 1: it climbs from the floor to 1 in riseCount samples.
  // At t = 0 and 48000 Hz that is 33600 samples, about 1.000123 each.
  riseFactor = FloatOf(1.0 / std::exp(lnFloor / riseCount));
}

tSlewLimiter::tSlewLimiter(std::int32_t rateHz, float rateAtZeroPerSecond, float rateAtOnePerSecond,
                           float amount)
    : sampleRate(rateHz), rateAtZero(rateAtZeroPerSecond), rateAtOne(rateAtOnePerSecond) {
  SetAmount(amount);
}

void tSlewLimiter::SetAmount(float amount) {
  if (sampleRate == 0) return;
  // Both logarithms need a rate above 1 per second, or log10 is not positive. Limits of 10 and
  // 10000 give lo = 0 and hi = 2; amount 0.5 gives e = 1, so 100 per second, a step of about
  // 0.00208 at 48000 Hz.
  const float lo = FloatOf(std::log2(double(FloatOf(std::log10(double(rateAtZero))))));
  const float hi = FloatOf(std::log2(double(FloatOf(std::log10(double(rateAtOne))))));
  const double e = lo + (double(hi) - lo) * amount;
  const double maxRate = std::pow(10.0, std::pow(2.0, e));  // full scale per second
  const float s = FloatOf(maxRate / sampleRate);
  // Compared after rounding to float, as step is stored, so repeating an amount at the same rate
  // matches exactly and does not restart the output.
  if (s != step) {
    step = s;
    last = 0.0f;
  }
}
