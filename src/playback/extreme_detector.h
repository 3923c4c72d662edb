// Extreme tracking of a voice: a detector that marks significant positive peaks and negative
// troughs, and a keeper that band-limits the voice to its fundamental region first, so that
// the detector's ±1 state becomes a square wave following the fundamental.
#pragma once

#include <cstdint>

#include "dsp/iir.h"
#include "playback/denormal_guard.h"

// Peak/trough picker with decaying thresholds. A candidate is a strict local extreme of the
// right sign (a plateau never is); every candidate first shrinks its threshold by decay, then
// is accepted when it beats the threshold, which it then becomes. The state is +1 after an
// accepted peak, -1 after an accepted trough, 0 before the first.
class tExtremeDetector {
 public:
  // relative: measure an extreme against the last accepted opposite one instead of against
  // zero; decay: threshold factor per candidate, 0 to 1.
  tExtremeDetector(bool relative, float decay);

  // Clears the history, thresholds and state; relative and decay stay.
  void Reset();

  // One step; returns the state (+1, -1 or 0). The extreme found is the previous sample, so
  // the state changes one sample after the extreme.
  float Process(float x) {
    if (x1 > x2 && x1 > x && x1 > 0.0f) {
      const double v = relative ? double(x1) - lastMin : double(x1);
      maxThreshold = static_cast<float>(double(decay) * maxThreshold);
      if (v > maxThreshold) {
        maxThreshold = static_cast<float>(v);
        lastMax = x1;
        state = 1.0f;
      }
    } else if (x1 < x2 && x1 < x && x1 < 0.0f) {
      const double v = relative ? double(x1) - lastMax : double(x1);
      minThreshold = static_cast<float>(double(decay) * minThreshold);
      if (v < minThreshold) {
        minThreshold = static_cast<float>(v);
        lastMin = x1;
        state = -1.0f;
      }
    }
    x2 = x1;
    x1 = x;
    return state;
  }

  float x1 = 0.0f;     // previous input
  float x2 = 0.0f;     // input two steps back
  float state = 0.0f;  // +1, -1, or 0 before the first accepted extreme
  bool relative = false;
  float decay = 0.0f;         // threshold factor per candidate
  float lastMax = 0.0f;       // input value of the last accepted peak
  float lastMin = 0.0f;       // input value of the last accepted trough
  float maxThreshold = 0.0f;  // a candidate peak must exceed this
  float minThreshold = 0.0f;  // a candidate trough must fall below this
};

// Fundamental-region extreme state: high-pass at 54 Hz, two low-passes at 300 Hz (all q 0.5),
// then an absolute extreme detector with decay 0.65.
class tExtremeKeeper {
 public:
  // rateHz: Hz, 0 while unknown.
  explicit tExtremeKeeper(std::int32_t rateHz);

  // rateHz: Hz; highPassHz, lowPassHz: corners, Hz (one at or above half the rate is moved
  // below it, as BelowHalfRate does); highPassQ, lowPassQ: above 0. Redesigns the filters
  // (their history stays).
  void Setup(std::int32_t rateHz, float highPassHz, float highPassQ, float lowPassHz,
             float lowPassQ);
  // rateHz: Hz. The standard band, 54 to 300 Hz.
  void SetSampleRate(std::int32_t rateHz);
  // Brings the filters back to the stored rate. Filter history and detector state are kept:
  // a redesign with unchanged settings touches nothing.
  void Reset();
  // Clears the filter histories and the detector: the state of a keeper that has only ever
  // seen silence.
  void ClearHistory();

  // One step; returns the detector's state and leaves the band-limited sample in filtered.
  float Process(float x) { return Detect(Band(highPass, lowPass1, lowPass2, x)); }

  // The band limit of one sample through the keeper's three filters, given as the filters
  // themselves or as runs of them (playback/filter_run.h), which tick alike.
  template <class HighPass, class LowPass1, class LowPass2>
  static float Band(HighPass& highPass, LowPass1& lowPass1, LowPass2& lowPass2, float x) {
    return lowPass2.Tick(lowPass1.Tick(highPass.Tick(Guarded(x))));
  }
  // The sample the high-pass takes: x plus the denormal guard, rounded to float.
  static float Guarded(float x) { return static_cast<float>(double(x) + DenormalGuard); }
  // The detector's step on a sample that Band has limited; returns the state.
  float Detect(float y) {
    filtered = y;
    return detector.Process(y);
  }

  std::int32_t sampleRate = 0;  // Hz
  tFilter highPass;
  tFilter lowPass1;
  tFilter lowPass2;
  tExtremeDetector detector{false, 0.65f};
  float filtered = 0.0f;  // last band-limited sample
};
