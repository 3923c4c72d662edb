#include "dsp/iir.h"

#include <cmath>
#include <numbers>

#include "platform/fpu.h"

// Every intermediate of a design is rounded to float where it is kept as a stored value.
using lanes::FloatOf;

void tFilter::Design(std::int32_t rateHz, std::uint8_t type, float frequencyHz, float quality,
                     float gainDecibels) {
  MaskFloatingPointExceptions();
  // Owners call this per block and from every parameter handler; unchanged settings are free.
  if (frequencyHz == frequency && quality == q && gainDecibels == gainDb && type == filterType &&
      rateHz == sampleRate) {
    return;
  }
  frequency = frequencyHz;
  q = quality;
  gainDb = gainDecibels;
  filterType = type;
  sampleRate = rateHz;
  if (filterType > ftPeaking) return;
  // Before the host names a rate, owners design with rate 0. Keep the old coefficients instead
  // of writing NaNs that a running filter would carry into its history; the design at the
  // real rate differs in rate and so recomputes everything the type reads.
  if (sampleRate == 0) return;

  // Audio EQ Cookbook. Every intermediate is rounded to float before it is used further.
  float sn = 0.0f;
  float cs = 0.0f;
  if (filterType != ftGain) {
    const float w0 = FloatOf(2.0 * std::numbers::pi * frequency / sampleRate);
    sn = FloatOf(std::sin(double(w0)));
    cs = FloatOf(std::cos(double(w0)));
  }

  switch (filterType) {
    case ftGain:
      b0 = FloatOf(std::pow(10.0, gainDb / 20.0));
      return;
    case ftLowShelf:
    case ftHighShelf: {
      constexpr double kSlope = 1.0;
      const float A = FloatOf(std::pow(10.0, gainDb / 40.0));
      const float P = FloatOf(A + 1.0);
      const float M = FloatOf(A - 1.0);
      const float Pc = FloatOf(double(P) * cs);
      const float Mc = FloatOf(double(M) * cs);
      const float Bs = FloatOf(sn * std::sqrt((double(A) * A + 1.0) / kSlope - double(M) * M));
      if (filterType == ftLowShelf) {
        a0Inv = FloatOf(1.0 / (double(P) + Mc + Bs));
        a1 = FloatOf(-2.0 * (double(M) + Pc) * a0Inv);
        a2 = FloatOf((double(P) + Mc - Bs) * a0Inv);
        b0 = FloatOf(A * (double(P) - Mc + Bs) * a0Inv);
        b1 = FloatOf(2.0 * A * (double(M) - Pc) * a0Inv);
        b2 = FloatOf(A * (double(P) - Mc - Bs) * a0Inv);
      } else {
        a0Inv = FloatOf(1.0 / (double(P) - Mc + Bs));
        a1 = FloatOf(2.0 * (double(M) - Pc) * a0Inv);
        a2 = FloatOf((double(P) - Mc - Bs) * a0Inv);
        b0 = FloatOf(A * (double(P) + Mc + Bs) * a0Inv);
        b1 = FloatOf(-2.0 * A * (double(M) + Pc) * a0Inv);
        b2 = FloatOf(A * (double(P) + Mc - Bs) * a0Inv);
      }
      return;
    }
    case ftPeaking: {
      const float alpha = FloatOf(sn / (2.0 * q));
      const float A = FloatOf(std::pow(10.0, gainDb / 40.0));
      a0Inv = FloatOf(1.0 / (1.0 + double(alpha) / A));
      a1 = FloatOf(-2.0 * cs * a0Inv);
      a2 = FloatOf((1.0 - double(alpha) / A) * a0Inv);
      b0 = FloatOf((1.0 + double(alpha) * A) * a0Inv);
      b2 = FloatOf((1.0 - double(alpha) * A) * a0Inv);
      return;  // b1 equals a1; Tick reads a1 in its place
    }
    default:
      break;
  }

  // Low-pass, high-pass, band-pass and notch share the denominator; G scales the numerator.
  const float alpha = FloatOf(sn / (2.0 * q));
  const float G = FloatOf(std::pow(10.0, gainDb / 20.0));
  a0Inv = FloatOf(1.0 / (1.0 + alpha));
  a1 = FloatOf(-2.0 * cs * a0Inv);
  a2 = FloatOf((1.0 - alpha) * a0Inv);
  switch (filterType) {
    case ftLowPass:
      b1 = FloatOf((1.0 - cs) * a0Inv * G);
      b0 = FloatOf(b1 * 0.5);  // b2 equals b0
      break;
    case ftHighPass:
      b1 = FloatOf(-(1.0 + cs) * a0Inv * G);
      b0 = FloatOf(-b1 * 0.5);  // b2 equals b0
      break;
    case ftBandPass:
      b0 = FloatOf(double(alpha) * a0Inv * G);  // b1 is 0 and b2 is -b0
      break;
    case ftNotch:
      b0 = FloatOf(double(a0Inv) * G);  // b2 equals b0
      b1 = FloatOf(double(a1) * G);
      break;
    default:
      break;
  }
}

float BelowHalfRate(float frequencyHz, std::int32_t rateHz) {
  if (rateHz > 0 && static_cast<double>(frequencyHz) >= 0.5 * rateHz) return FloatOf(0.45 * rateHz);
  return frequencyHz;
}

void tFilter::ProcessBlock(const float* in, float* out, std::int32_t count) {
  WithResponse(filterType, [&](auto type) {
    tBiquadRun<type()> run(*this);
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(run.Tick(in[i]));
    run.StoreHistory(*this);
  });
}

void tFilter::Reset() {
  x1 = 0.0f;
  x2 = 0.0f;
  y1 = 0.0f;
  y2 = 0.0f;
}

void tFirstOrderIIR::SetCutoff(std::int32_t rateHz, float frequencyHz) {
  sampleRate = rateHz;
  frequency = frequencyHz;
  x1 = 0.0f;
  y1 = 0.0f;
  // At a rate of 0 the argument is infinite and k is π/2; nothing traps.
  const float k = FloatOf(std::atan(std::numbers::pi * frequency / sampleRate));
  a = FloatOf((1.0 - k) / (1.0 + k));
  b = FloatOf((1.0 - a) * 0.5);
}

void tAllPass::SetDelay(std::int32_t rateHz, float delayMilliseconds, float loopGain) {
  sampleRate = rateHz;
  delayMs = delayMilliseconds;
  gain = loopGain;
  // Nearest whole sample, halves to even. An out-of-range result wraps modulo 2^32, which
  // keeps it right modulo the line length.
  delay = static_cast<std::int32_t>(std::llrint(double(sampleRate) * delayMs / 1000.0));
  Reset();
}

void tAllPass::Reset() {
  buffer.fill(0.0f);
  writeIndex = 0;
}
