// Period and frequency estimation from the sign changes of a signal, smoothed by a running
// median.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/median.h"

// Estimates below or at this frequency are dropped, Hz.
inline constexpr double MinimumCrossingFrequency = 40.0;

// Counts the samples from one upward sign change to the next and from one downward change to
// the next; each count gives an estimate rate/count, so a square wave yields one estimate per
// half period, alternately from each edge. Estimates above 40 Hz go through the median (when
// there is one) into frequency.
class tCrossingDetector {
 public:
  // rateHz: Hz; medianLength: window of the smoothing median, 1 to 127, or 0 for none.
  tCrossingDetector(std::int32_t rateHz, std::int32_t medianLength);

  // rateHz: Hz. Clears the counters and the estimate; the median's history stays.
  void SetSampleRate(std::int32_t rateHz);
  // SetSampleRate with the stored rate.
  void Reset();

  // One step; true when a new estimate was accepted into frequency. The first sign change
  // after a reset measures from the reset.
  __attribute__((always_inline)) bool Process(float x) {
    const bool up = x >= 0.0f && previous < 0.0f;
    const bool down = x <= 0.0f && previous > 0.0f;
    previous = x;
    ++upCount;
    ++downCount;
    bool accepted = false;
    double f = 0.0;
    if (up && upCount > 0) {
      f = double(sampleRate) / upCount;
      upCount = 0;
      accepted = true;
    }
    if (down && downCount > 0) {
      f = double(sampleRate) / downCount;
      downCount = 0;
      accepted = true;
    }
    if (accepted && f > MinimumCrossingFrequency) {
      const float estimate = static_cast<float>(f);
      frequency = useMedian ? median->Tick(estimate) : estimate;
      return true;
    }
    return false;
  }

  std::int32_t sampleRate = 0;  // Hz
  float previous = 0.0f;        // previous input
  std::int32_t upCount = 0;     // samples since the last upward sign change
  std::int32_t downCount = 0;   // samples since the last downward sign change
  float frequency = 0.0f;       // latest smoothed estimate, Hz
  std::unique_ptr<tFastMedian> median;
  bool useMedian = false;  // median exists
};
