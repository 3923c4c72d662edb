// Deterministic test signals shared by the benchmarks and ddxhost's demo: each is the same,
// sample for sample, on every run and machine. Interleaved where a signal has two channels.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace test_signal {

// A band: a strummed chord over a bass line with a noisy hit on every beat (two beats a
// second), stereo, interleaved.
inline std::vector<float> BandMix(int rateHz, std::size_t frames) {
  std::vector<float> data(2 * frames);
  const double chord[] = {220.0, 277.18, 329.63, 440.0};
  const double pi = std::numbers::pi;
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    const double beat = std::fmod(t, 0.5);
    double left = 0, right = 0;
    for (int k = 0; k < 4; ++k) {
      const double note = std::sin(2 * pi * chord[k] * t) * std::exp(-3.0 * beat);
      left += 0.12 * note * (1.0 - 0.2 * k);
      right += 0.12 * note * (0.4 + 0.2 * k);
    }
    const double bass = 0.25 * std::sin(2 * pi * 55.0 * t) * std::exp(-1.5 * beat);
    seed = seed * 1664525u + 1013904223u;
    const double noise = (seed / 4294967296.0 - 0.5) * std::exp(-40.0 * beat) * 0.3;
    data[2 * i] = static_cast<float>(left + bass + noise);
    data[2 * i + 1] = static_cast<float>(right + bass + noise);
  }
  return data;
}

// A sung vowel, mono: a glottal-pulse train (a Rosenberg-like pulse: a rise over 40 % of the
// period, a fall over 16 %) at 130 Hz with a 5.5 Hz vibrato of 6 Hz, through two formant
// resonators (two-pole sections at about 700 and 1200 Hz).
inline std::vector<float> SungVowel(int rateHz, std::size_t frames) {
  const double rate = rateHz;
  const double pi = std::numbers::pi;
  std::vector<float> out(frames);
  auto pole = [&](double hz, double bandwidthHz, double& a1, double& a2) {
    const double r = std::exp(-pi * bandwidthHz / rate);
    a1 = 2 * r * std::cos(2 * pi * hz / rate);
    a2 = -r * r;
  };
  double a1, a2, b1, b2;
  pole(700, 110, a1, a2);
  pole(1200, 120, b1, b2);
  double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double f0 = 130 + 6 * std::sin(2 * pi * 5.5 * static_cast<double>(n) / rate);
    phase += f0 / rate;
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
    out[n] = static_cast<float>(0.01 * y + 0.008 * z);
  }
  return out;
}

// Plucked strings (Karplus-Strong: a burst of noise circulating in a delay line of one period,
// averaged over two neighbouring samples on every pass): a pluck every quarter second, walking
// through the open strings of a guitar, each ringing on until the next. Channel c starts c
// strings further on, so the channels differ. Interleaved.
inline std::vector<float> PluckedStrings(int rateHz, std::size_t frames, int channels) {
  const double strings[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
  constexpr int kStrings = 6;
  constexpr double kDecay = 0.996;  // loss per pass, on top of the averaging
  const auto noteFrames = static_cast<std::size_t>(rateHz / 4);
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  std::vector<double> line;
  for (int c = 0; c < channels; ++c) {
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(c);
    std::size_t at = 0;  // position in the delay line
    for (std::size_t n = 0; n < frames; ++n) {
      if (n % noteFrames == 0) {
        const int note = (static_cast<int>(n / noteFrames) + c) % kStrings;
        line.assign(static_cast<std::size_t>(std::lround(rateHz / strings[note])), 0.0);
        for (double& v : line) {
          seed = seed * 1664525u + 1013904223u;
          v = 0.6 * (seed / 4294967296.0 - 0.5);
        }
        at = 0;
      }
      const std::size_t next = at + 1 < line.size() ? at + 1 : 0;
      const double y = line[at];
      line[at] = kDecay * 0.5 * (line[at] + line[next]);
      at = next;
      out[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(y);
    }
  }
  return out;
}

}  // namespace test_signal
