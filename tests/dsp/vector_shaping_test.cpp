#include "dsp/vector_shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/instruction_set.h"
#include "support/same_bits.h"

namespace {

// The scalar formula, written out here rather than taken from the header.
float ModelSoftClip(float x) {
  return static_cast<float>(1.0 - 2.0 / (std::exp(static_cast<double>(x)) + 1.0));
}

// Uniform in [0, 1) from a 32-bit linear congruential generator.
double Uniform(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return (seed >> 8) / 16777216.0;
}

// Arguments where a vector routine can go wrong: log-uniform magnitudes from 1e-12 to 100 with
// random signs (tiny values, where the formula cancels; the curve's knee; deep saturation on
// both sides of the ±40 cut), a dense run across the knee, and the special values.
std::vector<float> SweepArguments() {
  std::vector<float> in;
  std::uint32_t seed = 2024;
  for (int i = 0; i < 300000; ++i) {
    const double magnitude = std::pow(10.0, -12.0 + 14.0 * Uniform(seed));
    in.push_back(static_cast<float>(Uniform(seed) < 0.5 ? -magnitude : magnitude));
  }
  for (float x = -45.0f; x <= 45.0f; x += 0.0013f) in.push_back(x);
  const float specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(),
                            40.0f,
                            -40.0f,
                            std::nextafter(40.0f, 50.0f),
                            std::nextafter(-40.0f, -50.0f),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  for (float s : specials) in.push_back(s);
  in.push_back(0.75f);  // an odd length leaves a tail after the vectors
  return in;
}

// Same bits, so that −0 against +0 and NaN against NaN are told apart correctly.
using test_support::SameBits;

// SoftClipBlock must give the scalar formula's float exactly for every argument, on both
// vector widths (the wide one only where the processor has it), out of place and in place.
class VectorShapingSoftClip : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { instruction_set::AllowAvx2(GetParam()); }
  void TearDown() override { instruction_set::AllowAvx2(true); }
};

TEST_P(VectorShapingSoftClip, EqualsTheFormulaForEverySample) {
  const std::vector<float> in = SweepArguments();
  std::vector<float> out(in.size());
  vector_shaping::SoftClipBlock(in.data(), out.data(), static_cast<std::int32_t>(in.size()));
  int mismatches = 0;
  for (std::size_t i = 0; i < in.size() && mismatches < 5; ++i) {
    const float want = ModelSoftClip(in[i]);
    if (!SameBits(out[i], want)) {
      ++mismatches;
      ADD_FAILURE() << "input " << in[i] << ": " << out[i] << " != " << want;
    }
  }
}

TEST_P(VectorShapingSoftClip, MayClipInPlaceAndAtAnyLength) {
  // Tiny values force the per-sample path inside a vector, which must read the input before
  // the vector's results are stored.
  const std::vector<float> data = {1e-9f, 0.3f,  -2e-10f, 0.7f, 0.1f,   1e-12f, -0.4f,
                                   3.0f,  1e-8f, -1.0f,   6.0f, -45.0f, 2e-7f};
  for (std::size_t length = 0; length <= data.size(); ++length) {
    std::vector<float> copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    vector_shaping::SoftClipBlock(copy.data(), copy.data(), static_cast<std::int32_t>(length));
    for (std::size_t i = 0; i < length; ++i)
      EXPECT_TRUE(SameBits(copy[i], ModelSoftClip(data[i]))) << "length " << length << ", " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, VectorShapingSoftClip, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Wide") : std::string("Baseline");
                         });

// The rounding test is only sound while the polynomial exponential stays well inside its
// 2^-46 margin of the library's: check that it stays within 2^-50 relative over its range.
TEST(VectorShapingTest, Exp40StaysFarInsideTheMargin) {
  using V = vector_shaping::TPair<vector_shaping::v2d>;
  double worst = 0.0;
  for (double x = -40.0; x <= 40.0; x += 0.000731) {
    const V e = vector_shaping::Exp40(V{{x, -x}, {x * 0.5, x * 0.25}});
    const double args[4] = {x, -x, x * 0.5, x * 0.25};
    for (int lane = 0; lane < 4; ++lane) {
      const double want = std::exp(args[lane]);
      worst = std::max(worst, std::fabs(vector_shaping::Lane(e, lane) - want) / want);
    }
  }
  EXPECT_LT(worst, 0x1p-50);
}

}  // namespace
