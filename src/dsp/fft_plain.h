// The plain FFT routines, written as directly as possible from their description: 1-based float
// positions, the reversal counter, the trigonometric recurrence advanced inside the butterfly
// loop, sin evaluated twice per stage. Each expression is evaluated in double and rounded to
// float where its value is stored. They are the reference of the library's transforms: every
// kernel of dsp/fft.h, table-driven and vectorised, must match them bit for bit (the kernel
// tests check it). Nothing in the plug-ins calls them.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "dsp/lanes.h"

namespace fft_plain {

inline constexpr double kTwoPi = 6.28318530717959;

using lanes::FloatOf;

// Radix-2 decimation in time, bit reversal first: ComplexFFT of dsp/fft.h.
inline void ComplexFFT(float* x, std::int32_t n, std::int32_t sign) {
  const std::int32_t L = 2 * n;
  // Bit reversal over 1-based odd float positions i, with j the reversed position.
  std::int32_t j = 1;
  for (std::int32_t i = 1; i <= L - 1; i += 2) {
    if (i < j) {
      std::swap(x[i - 1], x[j - 1]);
      std::swap(x[i], x[j]);
    }
    std::int32_t m = n;
    while (m >= 2 && j > m) {
      j = j - m;
      m = m / 2;
    }
    j = j + m;
  }
  // Butterflies.
  std::int32_t mmax = 2;
  while (L > mmax) {
    const std::int32_t istep = 2 * mmax;
    const float theta = FloatOf(kTwoPi / (sign * mmax));
    const float wtemp = FloatOf(std::sin(static_cast<double>(theta) / 2.0));
    const float wpr = FloatOf(-2.0 * wtemp * wtemp);
    const float wpi = FloatOf(std::sin(static_cast<double>(theta)));
    float wr = 1.0f;
    float wi = 0.0f;
    for (std::int32_t m = 1; m <= mmax - 1; m += 2) {
      for (std::int32_t i = m; i <= L; i += istep) {
        const std::int32_t jj = i + mmax;
        const float tempr =
            FloatOf(static_cast<double>(wr) * x[jj - 1] - static_cast<double>(wi) * x[jj]);
        const float tempi =
            FloatOf(static_cast<double>(wr) * x[jj] + static_cast<double>(wi) * x[jj - 1]);
        x[jj - 1] = FloatOf(static_cast<double>(x[i - 1]) - tempr);
        x[jj] = FloatOf(static_cast<double>(x[i]) - tempi);
        x[i - 1] = FloatOf(static_cast<double>(x[i - 1]) + tempr);
        x[i] = FloatOf(static_cast<double>(x[i]) + tempi);
      }
      const float wrOld = wr;
      wr = FloatOf(static_cast<double>(wrOld) * wpr - static_cast<double>(wi) * wpi + wrOld);
      wi = FloatOf(static_cast<double>(wi) * wpr + static_cast<double>(wrOld) * wpi + wi);
    }
    mmax = istep;
  }
}

// Real transform of 2n samples through a complex transform of n values and the split pass:
// RealFFT of dsp/fft.h.
inline void RealFFT(float* x, std::int32_t n, std::int32_t sign) {
  float theta = FloatOf(kTwoPi / (2 * n));
  const double c1 = 0.5;
  double c2;
  if (sign == 1) {
    c2 = -0.5;
    ComplexFFT(x, n, +1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const float wtemp = FloatOf(std::sin(static_cast<double>(theta) / 2.0));
  const float wpr = FloatOf(-2.0 * wtemp * wtemp);
  const float wpi = FloatOf(std::sin(static_cast<double>(theta)));
  float wr = FloatOf(1.0 + wpr);
  float wi = wpi;
  for (std::int32_t i = 2; i <= n / 2; ++i) {
    const std::int32_t a = 2 * i - 2;
    const std::int32_t b = 2 * i - 1;
    const std::int32_t c = 2 * n + 2 - 2 * i;
    const std::int32_t d = 2 * n + 3 - 2 * i;
    const float h1r = FloatOf(c1 * (static_cast<double>(x[a]) + x[c]));
    const float h1i = FloatOf(c1 * (static_cast<double>(x[b]) - x[d]));
    const float h2r = FloatOf(-c2 * (static_cast<double>(x[b]) + x[d]));
    const float h2i = FloatOf(c2 * (static_cast<double>(x[a]) - x[c]));
    x[a] = FloatOf(h1r + static_cast<double>(wr) * h2r - static_cast<double>(wi) * h2i);
    x[b] = FloatOf(h1i + static_cast<double>(wr) * h2i + static_cast<double>(wi) * h2r);
    x[c] = FloatOf(h1r - static_cast<double>(wr) * h2r + static_cast<double>(wi) * h2i);
    x[d] = FloatOf(-h1i + static_cast<double>(wr) * h2i + static_cast<double>(wi) * h2r);
    const float wrOld = wr;
    wr = FloatOf(static_cast<double>(wrOld) * wpr - static_cast<double>(wi) * wpi + wrOld);
    wi = FloatOf(static_cast<double>(wi) * wpr + static_cast<double>(wrOld) * wpi + wi);
  }
  const float h = x[0];
  if (sign == 1) {
    x[0] = FloatOf(static_cast<double>(h) + x[1]);
    x[1] = FloatOf(static_cast<double>(h) - x[1]);
  } else {
    x[0] = FloatOf(0.5 * (static_cast<double>(h) + x[1]));
    x[1] = FloatOf(0.5 * (static_cast<double>(h) - x[1]));
    ComplexFFT(x, n, -1);
  }
}

}  // namespace fft_plain
