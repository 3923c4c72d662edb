/*
 * Sets up and clears the extreme detector and the band filters in front of it. Rate changes and
 * Reset both run through Setup, which redesigns the filters and leaves the detector alone, while
 * ClearHistory empties both and keeps the design.
 */
#include "playback/extreme_detector.h"

#include "platform/fpu.h"

tExtremeDetector::tExtremeDetector(bool isRelative, float thresholdDecay)
    : relative(isRelative), decay(thresholdDecay) {
  Reset();
}

void tExtremeDetector::Reset() {
  MaskFloatingPointExceptions();
  x1 = 0.0f;
  x2 = 0.0f;
  state = 0.0f;
  lastMax = 0.0f;
  lastMin = 0.0f;
  // With both thresholds at zero, the first candidate of either sign is accepted, however small.
  maxThreshold = 0.0f;
  minThreshold = 0.0f;
}

tExtremeKeeper::tExtremeKeeper(std::int32_t rateHz) {
  MaskFloatingPointExceptions();
  SetSampleRate(rateHz);
}

void tExtremeKeeper::Setup(std::int32_t rateHz, float highPassHz, float highPassQ, float lowPassHz,
                           float lowPassQ) {
  // Reset redesigns from this stored rate but with the standard band, so corners passed directly
  // to Setup last only until then.
  sampleRate = rateHz;
  highPassHz = BelowHalfRate(highPassHz, rateHz);
  lowPassHz = BelowHalfRate(lowPassHz, rateHz);
  highPass.Design(rateHz, ftHighPass, highPassHz, highPassQ, 0.0f);
  lowPass1.Design(rateHz, ftLowPass, lowPassHz, lowPassQ, 0.0f);
  lowPass2.Design(rateHz, ftLowPass, lowPassHz, lowPassQ, 0.0f);
}

void tExtremeKeeper::SetSampleRate(std::int32_t rateHz) {
  // The band is set relative to a 60 Hz reference: 0.9 and 5 times it.
  constexpr double kReferenceHz = 60.0;
  Setup(rateHz, static_cast<float>(0.9 * kReferenceHz), 0.5f,
        static_cast<float>(5.0 * kReferenceHz), 0.5f);
}

void tExtremeKeeper::Reset() {
  MaskFloatingPointExceptions();
  SetSampleRate(sampleRate);
}

void tExtremeKeeper::ClearHistory() {
  highPass.Reset();
  lowPass1.Reset();
  lowPass2.Reset();
  detector.Reset();
  filtered = 0.0f;
}
