// The read-only tables of the FFT: the recurrence's twiddle factors per stage and per real
// split pass, and the bit-reversal swaps. The recurrence is the one the plain in-loop routine
// runs; only its values are computed once per stage size and sign and kept here instead of on
// every call. A stage's values do not depend on the transform size, so one table per stage
// level serves all sizes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fft_kernels.h"

namespace fft_detail {

namespace {

// Twiddles of the butterfly stage that merges transforms of `half` complex values into
// transforms of 2*half (mmax = 2*half floats): half values, interleaved wr, wi.
std::unique_ptr<std::vector<float>> BuildStageTwiddles(int level, std::int32_t sign) {
  const size_t half = size_t{1} << level;
  const double mmax = 2.0 * static_cast<double>(half);
  const float theta = FloatOf(kTwoPi / (sign * mmax));
  const RecurrenceStep step = StepFor(theta);
  auto table = std::make_unique<std::vector<float>>(2 * half);
  float wr = 1.0f;
  float wi = 0.0f;
  for (size_t m = 0; m < half; ++m) {
    (*table)[2 * m] = wr;
    (*table)[2 * m + 1] = wi;
    Advance(wr, wi, step);
  }
  return table;
}

// Twiddles of the real split pass for n = 2^level complex values: entry i - 2 for the pass
// i = 2 ... n/2, interleaved wr, wi. Never empty, so that a built table is never null.
std::unique_ptr<std::vector<float>> BuildRealTwiddles(int level, bool forward) {
  const size_t n = size_t{1} << level;
  float theta = FloatOf(kTwoPi / (2.0 * static_cast<double>(n)));
  if (!forward) theta = -theta;
  const RecurrenceStep step = StepFor(theta);
  const size_t count = n / 2 >= 2 ? n / 2 - 1 : 0;
  auto table = std::make_unique<std::vector<float>>(2 * count + 2);
  float wr = FloatOf(1.0 + step.wpr);
  float wi = step.wpi;
  for (size_t i = 0; i < count; ++i) {
    (*table)[2 * i] = wr;
    (*table)[2 * i + 1] = wi;
    Advance(wr, wi, step);
  }
  return table;
}

// The swaps of the bit-reversal pass for n = 2^level complex values, as pairs of complex
// indices, in the order the in-place reversal counter produces them.
std::unique_ptr<std::vector<std::uint32_t>> BuildSwaps(int level) {
  const size_t n = size_t{1} << level;
  const size_t floats = 2 * n;
  auto swaps = std::make_unique<std::vector<std::uint32_t>>();
  swaps->reserve(n);
  size_t j = 1;  // 1-based float position, as the reversal counter has always been written
  for (size_t i = 1; i < floats; i += 2) {
    if (i < j) {
      swaps->push_back(static_cast<std::uint32_t>((i - 1) / 2));
      swaps->push_back(static_cast<std::uint32_t>((j - 1) / 2));
    }
    size_t m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  swaps->push_back(0);  // keeps the list non-empty; the pairs are the first size() - 1 entries
  return swaps;
}

// For n = 2^level >= 16 complex values, q = n/4: the 16 indices i + t + s*q (t, s = 0 ... 3) of
// a base i = 4u < q form a block that bit reversal maps onto the block of rev(i), transposed.
// Lists each pair of bases (i, rev(i)) once, i <= rev(i), the reversal taken from the swap list.
std::unique_ptr<std::vector<std::uint32_t>> BuildBlockPairs(int level) {
  const size_t n = size_t{1} << level;
  std::vector<std::uint32_t> reversed(n);
  for (size_t i = 0; i < n; ++i) reversed[i] = static_cast<std::uint32_t>(i);
  const std::vector<std::uint32_t>& swaps = Swaps(level);
  for (size_t p = 0; p + 1 < swaps.size(); p += 2) {
    reversed[swaps[p]] = swaps[p + 1];
    reversed[swaps[p + 1]] = swaps[p];
  }
  auto pairs = std::make_unique<std::vector<std::uint32_t>>();
  for (size_t i = 0; i < n / 4; i += 4) {
    if (i <= reversed[i]) {
      pairs->push_back(static_cast<std::uint32_t>(i));
      pairs->push_back(reversed[i]);
    }
  }
  return pairs;
}

// A stage's twiddles widened, per pair of twiddles m, m + 1: wr_m, wr_m+1, wi_m, wi_m+1. A
// single twiddle is paired with zeros.
std::unique_ptr<std::vector<double>> WidenForPortable(const float* table, size_t count) {
  auto wide = std::make_unique<std::vector<double>>(4 * ((count + 1) / 2), 0.0);
  for (size_t m = 0; m < count; ++m) {
    double* pair = wide->data() + 4 * (m / 2) + m % 2;
    pair[0] = table[2 * m];
    pair[2] = table[2 * m + 1];
  }
  return wide;
}

// Twiddles widened in groups of `group`: for each group, the real parts, then the imaginary
// parts, each part `copies` times in a row; a last group that is not full is padded with zeros,
// and one spare group follows, so that a vector load of the group after the last stays inside.
std::unique_ptr<std::vector<double>> WidenInGroups(const float* table, size_t count, size_t group,
                                                   size_t copies) {
  const size_t stride = 2 * group * copies;  // doubles per group
  const size_t groups = (count + group - 1) / group;
  auto wide = std::make_unique<std::vector<double>>(stride * (groups + 1), 0.0);
  for (size_t m = 0; m < count; ++m) {
    double* at = wide->data() + stride * (m / group) + copies * (m % group);
    for (size_t c = 0; c < copies; ++c) {
      at[c] = table[2 * m];
      at[stride / 2 + c] = table[2 * m + 1];
    }
  }
  return wide;
}

// Tables by group: [0] for the narrower kernel's group, [1] for the wider one's.
int GroupSlot(size_t group, size_t narrow) {
  return group == narrow ? 0 : 1;
}

// [0] for sign +1 (forward), [1] for sign -1.
SharedTable<std::vector<double>> gGroupedStageTwiddles[2][2][kLevels];
SharedTable<std::vector<double>> gGroupedRealTwiddles[2][2][kLevels];
SharedTable<std::vector<float>> gStageTwiddles[2][kLevels];
SharedTable<std::vector<double>> gWideStageTwiddlesPortable[2][kLevels];
SharedTable<std::vector<float>> gRealTwiddles[2][kLevels];
SharedTable<std::vector<std::uint32_t>> gSwaps[kLevels];
SharedTable<std::vector<std::uint32_t>> gBlockPairs[kLevels];

}  // namespace

const float* StageTwiddles(int level, int direction) {
  return gStageTwiddles[direction][level]
      .Get([&] { return BuildStageTwiddles(level, direction == 0 ? 1 : -1); })
      .data();
}

const double* WideStageTwiddlesPortable(int level, int direction) {
  return gWideStageTwiddlesPortable[direction][level]
      .Get([&] { return WidenForPortable(StageTwiddles(level, direction), size_t{1} << level); })
      .data();
}

const float* RealTwiddles(int level, int direction) {
  return gRealTwiddles[direction][level]
      .Get([&] { return BuildRealTwiddles(level, direction == 0); })
      .data();
}

const double* GroupedStageTwiddles(int level, int direction, size_t group) {
  return gGroupedStageTwiddles[GroupSlot(group, 2)][direction][level]
      .Get([&] {
        return WidenInGroups(StageTwiddles(level, direction), size_t{1} << level, group, 2);
      })
      .data();
}

const double* GroupedRealTwiddles(int level, int direction, size_t group) {
  const size_t n = size_t{1} << level;
  const size_t count = n / 2 >= 2 ? n / 2 - 1 : 0;
  return gGroupedRealTwiddles[GroupSlot(group, 4)][direction][level]
      .Get([&] { return WidenInGroups(RealTwiddles(level, direction), count, group, 1); })
      .data();
}

const std::vector<std::uint32_t>& Swaps(int level) {
  return gSwaps[level].Get([&] { return BuildSwaps(level); });
}

const std::vector<std::uint32_t>& BlockPairs(int level) {
  return gBlockPairs[level].Get([&] { return BuildBlockPairs(level); });
}

// log2 of n when n is a power of two >= 1, otherwise -1.
int LevelOf(std::int32_t n) {
  if (n < 1 || (n & (n - 1)) != 0) return -1;
  return std::countr_zero(static_cast<std::uint32_t>(n));
}

}  // namespace fft_detail
