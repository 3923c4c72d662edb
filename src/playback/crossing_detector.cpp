#include "playback/crossing_detector.h"

#include "platform/fpu.h"

tCrossingDetector::tCrossingDetector(std::int32_t rateHz, std::int32_t medianLength) {
  MaskFloatingPointExceptions();
  // A window below 1 cannot hold a value; such a length means no smoothing.
  if (medianLength > 0) {
    median = std::make_unique<tFastMedian>(medianLength);
    useMedian = true;
  }
  SetSampleRate(rateHz);
}

void tCrossingDetector::SetSampleRate(std::int32_t rateHz) {
  sampleRate = rateHz;
  previous = 0.0f;
  upCount = 0;
  downCount = 0;
  frequency = 0.0f;
}

void tCrossingDetector::Reset() {
  MaskFloatingPointExceptions();
  SetSampleRate(sampleRate);
}
