// Helpers shared by the Grim Valve tests: the engine's state through the probe, the defaults as a
// settings table, stream formats, the parameter mappings written out from their formulas, and a
// short test signal.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "framework/engine_probe.h"
#include "platform/wave_format.h"
#include "plugins/grimvalve/grim_valve.h"

namespace grimtest {

constexpr int kCount = tGrimValve::kParameterCount;
using Params = std::array<float, kCount>;

// The engine's blocks and settings.
inline tGrimValveState& State(tGrimValve& e) {
  return TEngineProbe::State(e);
}
inline const tGrimValveState& State(const tGrimValve& e) {
  return TEngineProbe::State(e);
}

// The values a new engine stores.
inline Params Defaults() {
  Params p;
  for (int i = 0; i < kCount; ++i) p[i] = tGrimValve::kDefaults[i];
  return p;
}

inline WaveFormatEx Format(std::uint16_t tag, std::uint16_t bits, std::uint16_t channels,
                           std::uint32_t rate) {
  return MakeWaveFormat(tag, channels, rate, bits);
}

inline WaveFormatEx FloatFormat(std::uint16_t channels, std::uint32_t rate) {
  return Format(kWaveFormatIeeeFloat, 32, channels, rate);
}

// The mappings from a parameter value p to a setting, in extended precision, stored as float.
using Ext = long double;
inline float F(Ext v) {
  return static_cast<float>(v);
}
inline float StackDb(float p) {
  return F((Ext(p) - 0.5L) * 40.0L);
}
inline float MidHz(float p) {
  return F(400.0L * std::pow(2.0L, 3.0L * p));
}
inline float NoiseLevel(float p) {
  return F(2.0L * std::pow(10.0L, (60.0L * p - 60.0L) / 20.0L));
}
inline float HumLevel(float p) {
  return F(std::pow(10.0L, (60.0L * p - 60.0L) / 20.0L));
}
inline float HumStep(std::int32_t rate) {
  return F(2.0L * std::numbers::pi_v<Ext> / (Ext(rate) / 50.0L));
}
inline float DriveGain(float p) {
  return F(std::pow(10.0L, 80.0L * p / 20.0L));
}
inline float OutputGain(float p) {
  return F(std::pow(10.0L, (Ext(p) - 0.5L) * 40.0L / 20.0L));
}
inline float CabinetDelayMs(float p) {
  return F(1000.0L / (80.0L * std::pow(2.0L, 6.0L * (1.0L - p))));
}
inline float CombGain(float p) {
  return F(0.5L * p);
}
inline float ResoHz(float p) {
  return F(50.0L * std::pow(2.0L, 6.0L * p));
}
inline float ResoDb(float p) {
  return F(std::pow(10.0L, Ext(p)));
}
inline float BuzzLevel(float p) {
  return F(std::pow(10.0L, (80.0L * p - 60.0L) / 20.0L));
}
inline float Crossfade(float drive) {
  return F(std::pow(1.0L - drive, 3.0L));
}

// A test signal that drives the clipper and the rail: two tones and a loud burst.
inline float Signal(int n, int channel) {
  const double t = n + 17.0 * channel;
  double x = 0.4 * std::sin(0.031 * t) + 0.25 * std::sin(0.47 * t + channel);
  if (n % 1500 > 1100) x *= 2.2;
  return static_cast<float>(x);
}

}  // namespace grimtest
