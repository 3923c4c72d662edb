#include "live_traits.h"

#include <cmath>

namespace {

int Nearest(double x) {
  return static_cast<int>(std::nearbyint(x));
}

// Dew Prism's delay, as it documents it: frames of N = 4096·m / 2^(5 − g) samples (g the
// Granularity index, 5·value rounded, 0 to 5; m 1 up to 50 kHz, 2 up to 100 kHz, 4 above)
// overlapping by 3/8 and faded over 1/16 delay by the difference of the two, and blocks no
// longer than its accumulator of 1.2·N samples are collected into it, which delays by its
// length as well.
int DewPrismDelay(float granularity, int rateHz, int periodFrames) {
  const double index = std::nearbyint(5.0 * static_cast<double>(granularity));
  const int g = !(index >= 0.0) ? 0 : index > 5.0 ? 5 : static_cast<int>(index);
  const int multiplier = rateHz <= 50000 ? 1 : rateHz <= 100000 ? 2 : 4;
  const int n = (multiplier * 4096) >> (5 - g);
  const int frames = Nearest(n * 0.375) - Nearest(n * 0.0625);
  const int accumulator = Nearest(1.2 * n);
  return periodFrames > accumulator ? frames : frames + accumulator;
}

}  // namespace

int LiveDelayFrames(const std::string& effectName, const std::function<float(int)>& parameter,
                    int rateHz, int periodFrames) {
  if (effectName == "Dew Prism") return DewPrismDelay(parameter(3), rateHz, periodFrames);
  return 0;
}
