#include "dsp/median.h"

#include <stdexcept>

tFastMedian::tFastMedian(std::int32_t n) {
  // Stamps count modulo 128, so at most 127 values can be told apart by age.
  if (n > kMaxWindow) throw std::length_error("median window longer than 127");
  windowSize = n;
  middle = n / 2;
  stampModulus = 128;
  stampMask = 127;
  Reset();
}

void tFastMedian::Reset() {
  for (std::int32_t j = 0; j < windowSize; ++j) {
    values[j] = 0.0f;
    stamps[j] = j;
  }
  stamp = windowSize;
}

void tFastMedian::MissingDeparture() {
  throw std::runtime_error("");
}
