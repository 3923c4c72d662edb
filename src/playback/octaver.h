// tOctaver: drops a monophonic voice an octave (half-speed head) or raises it one (double-speed
// head) in the time domain, cycle by cycle. Every input sample goes into a circular buffer,
// the voice's period is estimated from the band-limited extreme state, cycle points follow one
// period apart, and read heads replay the buffered cycles with crossfades at the joins. A
// sliding RMS detector gates both outputs when the voice falls silent.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp/iir.h"
#include "playback/cycle_analysis.h"
#include "playback/cycle_points.h"
#include "playback/denormal_guard.h"
#include "playback/playback_head.h"

// Sliding-window RMS level with a silence flag and a one-sample onset flag. The window's sum
// of squares runs on in float; once per window it is checked against the squares the window
// holds, so that a sum which has lost track of them (a spike far louder than the voice swamps
// the squares added meanwhile and leaves a deficit behind when it drops out; a long loud
// passage leaves its rounding drift behind when the voice turns quiet) is set right again
// within two windows.
class tRMSSilenceDetector {
 public:
  static constexpr std::int32_t SilenceWindowMax = 2048;
  // RMS below which the signal counts as silent, about −50.5 dB full scale.
  static constexpr float SilenceLevel = 0.003f;

  // window: samples, a power of two from 1 to SilenceWindowMax.
  explicit tRMSSilenceDetector(std::uint16_t window) { Setup(window); }

  // window: samples, a power of two from 1 to SilenceWindowMax. Empties the window.
  void Setup(std::uint16_t window);
  // Empties the window, keeping its length.
  void Reset() { Setup(window); }

  void Process(float x) {
    // The window is a power of two, so multiplying by its reciprocal divides exactly.
    const float v = static_cast<float>(double(x) * x * windowReciprocal + DenormalGuard);
    sum = static_cast<float>(double(sum) + v - squares[index]);
    squares[index] = v;
    silenceOnset = false;
    // Level() < SilenceLevel, decided on the sum without its square root (a NaN sum reads 0).
    silent = !(sum >= loudSum);
    if (!silent) {
      wasLoud = true;
    } else if (wasLoud) {
      silenceOnset = true;
      wasLoud = false;
    }
    index = static_cast<std::uint16_t>((index + 1) & windowMask);
    if (index == 0) CheckSum();
  }

  // The current level: the root of the running sum plus the guard, rounded to float; 0 while
  // the sum is 0, negative or NaN.
  float Level() const {
    return sum > 0.0f ? static_cast<float>(std::sqrt(double(sum)) + DenormalGuard) : 0.0f;
  }

  std::array<float, SilenceWindowMax> squares{};  // x²/window + guard, circular
  float sum = 0.0f;                               // running sum of squares
  double windowReciprocal = 1.0;                  // 1/window, exact
  std::uint16_t index = 0;                        // next slot
  std::uint16_t window = 1;                       // samples
  std::uint16_t windowMask = 0;                   // window − 1
  bool wasLoud = false;       // level at or above SilenceLevel since the last onset
  bool silent = false;        // current level below SilenceLevel
  bool silenceOnset = false;  // this sample is where silence begins after loudness

 private:
  // The smallest sum whose level is SilenceLevel or more. The level rises monotonically with
  // the sum, so a sum below this one, and only such a sum, reads as silence.
  static float LoudSum();

  float loudSum = LoudSum();
  // Replaces sum by the total of the window's squares when the two differ by more than 2^-10
  // of the total (or sum is NaN). The rounding of a few windows stays far below that, so the
  // running sum, and every decision taken from it, is left as it is unless it has drifted.
  void CheckSum();
};

class tOctaver {
 public:
  // rateHz: Hz, 0 while unknown (no rings then; Process must wait for a real rate);
  // halfEnabled, doubleEnabled: which heads exist.
  tOctaver(std::int32_t rateHz, bool halfEnabled, bool doubleEnabled);
  tOctaver(const tOctaver&) = delete;
  tOctaver& operator=(const tOctaver&) = delete;

  // rateHz: Hz. Clears the period estimate; a changed rate also re-derives every size,
  // (re)allocates the rings when their length changes and resets. Not while Process runs.
  void SetSampleRate(std::int32_t rateHz);
  // Restarts playback from silence; the gate gain and the period estimate stay.
  void Reset();
  // Reset, and the keeper's and the two low-passes' histories as well.
  void ClearHistory();
  // True once a real rate has brought the rings.
  bool Ready() const { return sampleRate > 0 && ringLength > 0; }

  // One input sample; afterwards halfOut and doubleOut hold one output sample each.
  void Process(float x);
  // Process for each of the count samples of in, with halfOut of each written to
  // out[0 … count − 1] (which may be in itself); halfOut and doubleOut hold the last sample's.
  // With both heads the input's filters run side by side in vector lanes, a few samples ahead
  // of the cycle logic in the same loop (a very short block runs sample by sample).
  void ProcessBlock(const float* in, float* out, std::int32_t count);

  tExtremeKeeper keeper;
  tCrossingDetector crossing;
  std::int32_t period = 0;      // samples; 0 = no estimate yet
  std::int32_t countdown = -1;  // samples to the next periodic cycle point; −1 = not started
  bool halfEnabled = false;
  bool doubleEnabled = false;
  std::unique_ptr<float[]> halfRing;    // raw input history
  std::unique_ptr<float[]> doubleRing;  // 9 kHz low-passed input history
  std::int32_t sampleRate = 0;          // Hz
  std::int32_t ringLength = 0;          // 32768, 65536 or 131072
  std::int32_t mask = 0;                // ringLength − 1
  std::int32_t writeIndex = 0;
  std::int32_t forcedSpacing = 0;  // longest gap between cycle points, samples (37.5 Hz)
  std::int32_t forcedPos = -1;     // position of a forced cycle point; −1 = none
  std::int32_t silenceWindow = 0;  // samples
  std::int32_t releaseLength = 0;  // samples for the gate to close, 10 ms
  float previousState = -0.1f;     // keeper state of the previous sample
  tCircBuffCyclePoints points;
  tRMSSilenceDetector silence{2};
  float gateGain = 0.0f;  // 0 … 1
  float halfOut = 0.0f;
  float doubleOut = 0.0f;
  tPlaybackHead halfHead{true};
  tPlaybackHead doubleHead{true};
  std::unique_ptr<tFilter> halfFilter;    // 14 kHz low-pass on the half-speed output
  std::unique_ptr<tFilter> doubleFilter;  // 9 kHz low-pass on the double-speed input

 private:
  // ProcessBlock with the input's filters in the four lanes of V, beside the cycle logic and
  // the half-speed low-pass.
  template <class V>
  void ProcessLanes(const float* in, float* out, std::int32_t count);

  // Process between the filters: x is the guarded input sample, lowPassed its 9 kHz low-pass
  // (read only with the double-speed head) and band its band limit through the keeper's
  // filters. Sets doubleOut and returns the half-speed head's sample for the 14 kHz low-pass
  // (0 without that head).
  __attribute__((always_inline)) float Step(float x, float lowPassed, float band);

  double releaseStep = 0.0;  // 1/releaseLength
};

inline void tOctaver::Process(float xIn) {
  const float x = static_cast<float>(double(xIn) + DenormalGuard);
  const float lowPassed = doubleEnabled ? doubleFilter->Tick(x) : 0.0f;
  const float y = Step(x, lowPassed,
                       tExtremeKeeper::Band(keeper.highPass, keeper.lowPass1, keeper.lowPass2, x));
  if (halfEnabled) halfOut = halfFilter->Tick(y);
}

inline __attribute__((always_inline)) float tOctaver::Step(float x, float lowPassed, float band) {
  const std::int32_t w = writeIndex;
  if (halfEnabled) halfRing[w] = x;
  if (doubleEnabled) doubleRing[w] = lowPassed;
  const float s = keeper.Detect(band);
  silence.Process(x);
  const bool onset = silence.silenceOnset;
  if (silence.silent) {
    gateGain = static_cast<float>(double(gateGain) - releaseStep);
    if (gateGain < 0.0f) gateGain = 0.0f;
  } else {
    gateGain = 1.0f;
  }
  if (crossing.Process(s)) {
    period = static_cast<std::int32_t>(
        std::nearbyint(double(sampleRate) / static_cast<double>(crossing.frequency)));
    if (countdown < 0) countdown = period;
  }

  bool trigger = false;
  if (!onset) {
    if (period > 0) {
      --countdown;
      if (countdown <= 0) {
        trigger = true;
        countdown = period;
      }
    } else {
      trigger = s >= 0.0f && previousState < 0.0f;
    }
  }
  if (!trigger) trigger = w == forcedPos;
  if (!trigger) trigger = onset;
  if (trigger && points.HasPoints() && points.DistanceFromLast(w, ringLength) <= 2) trigger = false;
  if (trigger) {
    points.Add(w);
    forcedPos = (w + forcedSpacing) & mask;
  }

  if (points.ready) {
    if (halfEnabled && !halfHead.active) halfHead.StartCycle(points, "Initial primer");
    if (doubleEnabled && !doubleHead.active) doubleHead.StartCycle(points, "Initial primer");
  }
  previousState = s;
  writeIndex = (w + 1) & mask;

  float half = 0.0f;
  if (halfEnabled) {
    tPlaybackHead& h = halfHead;
    const float y = h.FadedRead(halfRing[h.readPos]);
    if (++h.stepCount > 1) {
      h.readPos = (h.readPos + 1) & mask;
      h.fadePos += 1;
      h.stepCount = 0;
    }
    if (h.readPos == h.cycleEnd && h.active) h.StartCycle(points, "Reached end");
    half = static_cast<float>(double(y) * gateGain + DenormalGuard);
  }

  if (doubleEnabled) {
    tPlaybackHead& d = doubleHead;
    const float* ring = doubleRing.get();
    const float y = d.FadedRead(d.muted ? 0.0f : ring[d.readPos]);
    d.readPos = (d.readPos + 2) & mask;
    d.fadePos += 2;
    // The second case catches a head that stepped over the end by one.
    std::int32_t loopTo = -1;
    if (d.readPos == d.cycleEnd)
      loopTo = d.cycleStart;
    else if (d.readPos == ((d.cycleEnd + 1) & mask))
      loopTo = (d.cycleStart + 1) & mask;
    if (loopTo >= 0) {
      if (++d.stepCount <= 1)
        d.JumpTo(loopTo, silence.silent);
      else
        d.StartCycle(points, "Looped twice...");
    }
    doubleOut = static_cast<float>(double(y) * gateGain + DenormalGuard);
  }
  return half;
}
