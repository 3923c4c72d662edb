// Comparing float results by their bits, the way the block routines promise to match their
// formulas: -0 and +0 differ, and so do two NaNs with different payloads unless the caller
// accepts any NaN (which payload survives an operation on two NaNs is the processor's choice).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

enum class NanPayload { kExact, kAny };

inline bool SameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The bits of f as eight hexadecimal digits, for failure messages.
inline std::string Hex(float f) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x",
                static_cast<unsigned>(std::bit_cast<std::uint32_t>(f)));
  return text;
}

// Succeeds when actual holds expected's floats bit for bit; otherwise names the first
// difference.
inline testing::AssertionResult SameSamples(const std::vector<float>& expected,
                                            const std::vector<float>& actual,
                                            NanPayload nan = NanPayload::kExact) {
  if (expected.size() != actual.size())
    return testing::AssertionFailure()
           << "size differs: expected " << expected.size() << ", got " << actual.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (nan == NanPayload::kAny && std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    if (!SameBits(expected[i], actual[i])) {
      return testing::AssertionFailure()
             << "first difference at index " << i << ": expected " << expected[i] << " ("
             << Hex(expected[i]) << "), got " << actual[i] << " (" << Hex(actual[i]) << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace test_support
