// The gate's work on the bins of one unpacked spectrum: bins 0 … N/2 as (re, im) float pairs.
//
// The threshold a bin is compared with advances by a fixed step at every bin that carries
// energy. As a running float sum it would tie each bin to the one before it; but the sums it
// passes through do not depend on the signal, only how many of them a bin has passed does. So
// the sums are computed once per setting (tGateThresholds), and each bin reads its threshold by
// the count of energetic bins so far. The per-bin step is then free of any chain through the
// floats and is written once, over its lane type: double for one bin (the reference), or a
// pair of two-double vectors for four bins side by side.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/lanes.h"

// The thresholds of the gate's running sum: entry j is the threshold after j bins with energy,
// lo followed by fl(lo + step), fl(fl(lo + step) + step), and so on, bins + 1 entries.
class tGateThresholds {
 public:
  // Makes room for spectra of up to bins bins, so that For allocates nothing. Set-up code only.
  void Reserve(std::int32_t bins) { table.reserve(static_cast<std::size_t>(bins) + 1); }

  // The table for lo, step and bins, recomputed only when one of them differs (bit for bit)
  // from the last call.
  const float* For(float lo, float step, std::int32_t bins) {
    const std::uint32_t loBits = std::bit_cast<std::uint32_t>(lo);
    const std::uint32_t stepBits = std::bit_cast<std::uint32_t>(step);
    if (bins != tableBins || loBits != tableLo || stepBits != tableStep) {
      tableBins = bins;
      tableLo = loBits;
      tableStep = stepBits;
      table.resize(static_cast<std::size_t>(bins) + 1);
      float threshold = lo;
      table[0] = threshold;
      for (std::size_t j = 1; j < table.size(); ++j) {
        threshold = threshold + step;
        table[j] = threshold;
      }
    }
    return table.data();
  }

 private:
  std::vector<float> table;
  std::int32_t tableBins = -1;
  std::uint32_t tableLo = 0;
  std::uint32_t tableStep = 0;
};

namespace bin_gate {

using namespace lanes;

// The largest float that is not above 1e-10: a float power p has p <= 1e-10 exactly when
// p <= kEnergyFloor, so that the test can run in float lanes.
inline constexpr float kEnergyFloor =
    static_cast<double>(static_cast<float>(1e-10)) > 1e-10
        ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(1e-10)) - 1u)
        : static_cast<float>(1e-10);

// A bin's power re² + im², rounded to float (each square of a float is exact in double). V:
// double for one bin, v2d for two.
template <class V>
inline V Power(V re, V im) {
  return lanes::FloatOf(re * re + im * im);
}

// Whether a bin of power p carries measurable energy (a NaN power does). F: float for one bin,
// v4f for four.
template <class F>
inline auto HasEnergy(F p) {
  return Not(p <= kEnergyFloor);
}

// Whether a bin of magnitude mag, meeting threshold, keeps its (re, im): Reduce keeps what lies
// above the threshold, Cut what does not lie below it (a NaN magnitude passes Cut). A bin
// without measurable energy never does.
template <bool Reduce, class F, class M>
inline auto Passes(F mag, F threshold, M energetic) {
  if constexpr (Reduce)
    return energetic & (mag >= threshold);
  else
    return energetic & Not(mag < threshold);
}

// The factor Reduce scales a kept bin's parts by, each part then rounded to float: the share of
// the magnitude above the threshold. V: double for one bin, v2d for two.
template <class V>
inline V ReduceFactor(V mag, V threshold) {
  return (mag - threshold) / mag;
}

// Gates bins 0 … bins − 1 of x, bins (re, im) pairs, in place with thresholds from a
// tGateThresholds table of at least bins + 1 entries: bin k meets the entry indexed by the
// number of bins 0 … k that carry energy. Four bins at a time in vector lanes where the
// spectrum allows, the rest one at a time; both give the same bits.
template <bool Reduce, bool Wide = true>
void GateBins(float* x, std::int32_t bins, const float* thresholds) {
  std::int32_t count = 0;  // bins with energy so far
  std::int32_t k = 0;
  if constexpr (Wide) {
    for (; k + 4 <= bins; k += 4) {
      float* b = x + 2 * k;
      v4f low, high;  // (re, im) of bins k, k + 1 and of bins k + 2, k + 3
      std::memcpy(&low, b, sizeof low);
      std::memcpy(&high, b + 4, sizeof high);
      // Each bin's (re, im), widened.
      const v2d z0 = WidenLow(low), z1 = WidenHigh(low);
      const v2d z2 = WidenLow(high), z3 = WidenHigh(high);
      const v2d p01 =
          Power(__builtin_shufflevector(z0, z1, 0, 2), __builtin_shufflevector(z0, z1, 1, 3));
      const v2d p23 =
          Power(__builtin_shufflevector(z2, z3, 0, 2), __builtin_shufflevector(z2, z3, 1, 3));
      const v4f p = Narrow(p01, p23);
      const auto energetic = HasEnergy(p);
      // The count after each of the four bins, and the threshold each of them meets.
      const int e = MaskBits(energetic);
      const std::int32_t c0 = count + (e & 1);
      const std::int32_t c1 = c0 + (e >> 1 & 1);
      const std::int32_t c2 = c1 + (e >> 2 & 1);
      count = c2 + (e >> 3 & 1);
      const v4f threshold{thresholds[c0], thresholds[c1], thresholds[c2], thresholds[count]};
      const v4f mag = FloatSqrt(p);
      const auto pass = Passes<Reduce>(mag, threshold, energetic);
      if constexpr (Reduce) {
        // Most bins of a gated spectrum are removed: skip the division where all four are.
        if (MaskBits(pass) == 0) {
          std::memset(b, 0, 8 * sizeof(float));
          continue;
        }
        const v2d f01 = ReduceFactor(WidenLow(mag), WidenLow(threshold));
        const v2d f23 = ReduceFactor(WidenHigh(mag), WidenHigh(threshold));
        low = Narrow(lanes::FloatOf(z0 * __builtin_shufflevector(f01, f01, 0, 0)),
                     lanes::FloatOf(z1 * __builtin_shufflevector(f01, f01, 1, 1)));
        high = Narrow(lanes::FloatOf(z2 * __builtin_shufflevector(f23, f23, 0, 0)),
                      lanes::FloatOf(z3 * __builtin_shufflevector(f23, f23, 1, 1)));
      }
      // Each bin's verdict for both of its parts.
      low = KeepWhere(__builtin_shufflevector(pass, pass, 0, 0, 1, 1), low);
      high = KeepWhere(__builtin_shufflevector(pass, pass, 2, 2, 3, 3), high);
      std::memcpy(b, &low, sizeof low);
      std::memcpy(b + 4, &high, sizeof high);
    }
  }
  for (; k < bins; ++k) {
    const double re = x[2 * k];
    const double im = x[2 * k + 1];
    const float p = static_cast<float>(Power(re, im));
    const bool energetic = HasEnergy(p);
    count += energetic;
    const float threshold = thresholds[count];
    const float mag = std::sqrt(p);
    const bool pass = Passes<Reduce>(mag, threshold, energetic);
    if constexpr (Reduce) {
      const double f = ReduceFactor<double>(mag, threshold);
      x[2 * k] = pass ? static_cast<float>(re * f) : 0.0f;
      x[2 * k + 1] = pass ? static_cast<float>(im * f) : 0.0f;
    } else {
      x[2 * k] = pass ? x[2 * k] : 0.0f;
      x[2 * k + 1] = pass ? x[2 * k + 1] : 0.0f;
    }
  }
}

}  // namespace bin_gate
