/*
 * Construction and Reset both leave the candidate ring empty and the lobe state zeroed.
 */
#include "playback/zero_crossing_analyser.h"

#include "platform/fpu.h"

tZCrossingList::tZCrossingList() {
  MaskFloatingPointExceptions();
  Clear();
}

tZeroCrossingAnalyser::tZeroCrossingAnalyser() {
  MaskFloatingPointExceptions();
  Reset();
}

void tZeroCrossingAnalyser::SetSampleRate(std::int32_t rateHz) {
  lowPass.Design(rateHz, ftLowPass, BelowHalfRate(1000.0f, rateHz), 0.25f, 0.0f);
}

void tZeroCrossingAnalyser::Reset() {
  MaskFloatingPointExceptions();
  // Previous samples of 0 let a positive first sample count as an upward crossing.
  ClearState();
  candidates.Clear();
  lowPass.Reset();
}
