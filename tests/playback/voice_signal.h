// Test signals for the cycle analysis: a voice that takes it down every path, beside the sung
// vowel and the other signals every test and benchmark shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "test_signals.h"

namespace test_signal {

// A voiced tone gliding from 90 to 260 Hz with a strong second harmonic and a little noise, a
// silent gap, a noise burst, one spike and a low, quiet tone that falls below the silence level.
inline std::vector<float> Voice(int rate) {
  std::vector<float> x;
  std::uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed) / 4294967296.0 - 0.5;
  };
  double phase = 0.0;
  const int glide = rate * 3 / 2;
  for (int n = 0; n < glide; ++n) {
    phase += 2.0 * std::numbers::pi * (90.0 + 170.0 * n / glide) / rate;
    x.push_back(
        static_cast<float>(0.3 * std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.02 * noise()));
  }
  x.insert(x.end(), static_cast<std::size_t>(rate / 5), 0.0f);
  for (int n = 0; n < rate / 4; ++n) x.push_back(static_cast<float>(0.8 * noise()));
  x.push_back(40.0f);
  for (int n = 0; n < rate / 2; ++n)
    x.push_back(static_cast<float>(0.002 * std::sin(2.0 * std::numbers::pi * 70.0 * n / rate)));
  return x;
}

}  // namespace test_signal
