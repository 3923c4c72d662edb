// Test signals for the cycle analysis: a voice that takes it down every path, and a sung vowel.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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

// frames samples of a sung vowel at rate: glottal pulses (a raised-cosine rise over 40 % of the
// period, a fall over 16 %) at 130 Hz with a 5.5 Hz vibrato of ±6 Hz, through two resonators
// near the first two formants of an open vowel (700 and 1200 Hz).
inline std::vector<float> SungVowel(int rate, int frames) {
  const double pi = std::numbers::pi;
  auto pole = [&](double hz, double bandwidthHz, double& a1, double& a2) {
    const double r = std::exp(-pi * bandwidthHz / rate);
    a1 = 2 * r * std::cos(2 * pi * hz / rate);
    a2 = -r * r;
  };
  double a1, a2, b1, b2;
  pole(700, 110, a1, a2);
  pole(1200, 120, b1, b2);
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
  std::vector<float> x(static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    phase += (130 + 6 * std::sin(2 * pi * 5.5 * n / rate)) / rate;
    if (phase >= 1) phase -= 1;
    double g = 0;
    if (phase < 0.4)
      g = 0.5 * (1 - std::cos(pi * phase / 0.4));
    else if (phase < 0.56)
      g = std::cos(pi * (phase - 0.4) / 0.32);
    const double y = g + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    const double z = g + b1 * z1 + b2 * z2;
    z2 = z1;
    z1 = z;
    x[static_cast<std::size_t>(n)] = static_cast<float>(0.01 * y + 0.008 * z);
  }
  return x;
}

}  // namespace test_signal
