#include "dsp/vector_shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/instruction_set.h"
#include "support/same_bits.h"

DDX_LANES_FILE

namespace {

// The scalar soft clip, the reference of the vector lanes.
float ScalarSoftClip(float x) {
  return vector_shaping::SoftClip(static_cast<double>(x));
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
    const float want = ScalarSoftClip(in[i]);
    if (!SameBits(out[i], want)) {
      ++mismatches;
      ADD_FAILURE() << "input " << in[i] << ": " << out[i] << " != " << want;
    }
    // The curve itself: tanh(x/2).
    if (!std::isnan(in[i])) {
      EXPECT_NEAR(out[i], std::tanh(static_cast<double>(in[i]) / 2.0), 1e-7) << in[i];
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
      EXPECT_TRUE(SameBits(copy[i], ScalarSoftClip(data[i]))) << "length " << length << ", " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, VectorShapingSoftClip, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Wide") : std::string("Baseline");
                         });

// The lane primitives on V's lanes, over x (a whole number of vectors), into clip and sine.
template <class V>
DDX_VECTOR_INLINE void LanePrimitives(const std::vector<double>& x, std::vector<float>& clip,
                                      std::vector<float>& sine) {
  constexpr int kWidth = lanes::TLanes<V>::N;
  for (std::size_t i = 0; i + kWidth <= x.size(); i += kWidth) {
    V v;
    std::memcpy(&v, &x[i], sizeof v);
    const V c = vector_shaping::SoftClip(v);
    const V s = vector_shaping::ScaledSin(0.9, v);
    for (int lane = 0; lane < kWidth; ++lane) {
      clip[i + lane] = static_cast<float>(lanes::Lane(c, lane));
      sine[i + lane] = static_cast<float>(lanes::Lane(s, lane));
    }
  }
}
void BaselinePrimitives(const std::vector<double>& x, std::vector<float>& clip,
                        std::vector<float>& sine) {
  LanePrimitives<lanes::TPair<lanes::v2d>>(x, clip, sine);
}
#if DDX_HAVE_AVX2
DDX_TARGET_AVX2 void WidePrimitives(const std::vector<double>& x, std::vector<float>& clip,
                                    std::vector<float>& sine) {
  LanePrimitives<lanes::TPair<lanes::v4d>>(x, clip, sine);
}
#endif

// Arguments near zero, where the soft clip's result hangs on the last bit of e^x: magnitudes
// log-uniform from 1e-40 to 1 with random signs, products of two floats as the engines form
// them, 1 + x just beside a rounding boundary of its double on both sides of 1, zeros and
// subnormals.
std::vector<double> QuietArguments() {
  std::vector<double> x;
  std::uint32_t seed = 77;
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, -40.0 + 40.0 * Uniform(seed));
    x.push_back(Uniform(seed) < 0.5 ? -magnitude : magnitude);
    const float a = static_cast<float>(Uniform(seed) * 2000.0);
    const float b = static_cast<float>(std::pow(10.0, -25.0 + 22.0 * Uniform(seed)));
    x.push_back(static_cast<double>(a) * (Uniform(seed) < 0.5 ? -b : b));
  }
  for (int k = 0; k < 64; ++k)
    for (int j = -4; j <= 4; ++j) {
      x.push_back((k + 0.5) * 0x1p-52 + j * 0x1p-66);   // 1 + x next to a midpoint above 1
      x.push_back(-(k + 0.5) * 0x1p-53 + j * 0x1p-67);  // and below 1
      x.push_back(0x1p-54 + j * 0x1p-70);               // the boundary of 1 itself
      x.push_back(-0x1p-55 + j * 0x1p-71);
    }
  for (double s : {0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1p-1022, 0x1p-12, -0x1p-12,
                   std::nextafter(0x1p-12, 0.0), 0x1p-30, -0x1p-30})
    x.push_back(s);
  while (x.size() % 8 != 0) x.push_back(0.5);
  return x;
}

// SoftClip and ScaledSin on lanes give the scalar formulas' floats exactly for quiet arguments,
// on both vector widths (the wide one only where the processor has it).
TEST(VectorShapingTest, LanePrimitivesEqualTheFormulasNearZero) {
  const std::vector<double> x = QuietArguments();
  std::vector<float> clip(x.size()), sine(x.size());
  const auto check = [&](const char* width) {
    int mismatches = 0;
    for (std::size_t i = 0; i < x.size() && mismatches < 5; ++i) {
      const float wantClip = vector_shaping::SoftClip(x[i]);
      const float wantSine = static_cast<float>(0.9 * std::sin(x[i]));
      if (!SameBits(clip[i], wantClip) || !SameBits(sine[i], wantSine)) {
        ++mismatches;
        ADD_FAILURE() << width << " x = " << x[i] << ": " << clip[i] << " / " << wantClip << ", "
                      << sine[i] << " / " << wantSine;
      }
    }
  };
  BaselinePrimitives(x, clip, sine);
  check("baseline");
#if DDX_HAVE_AVX2
  if (instruction_set::ProcessorHasAvx2()) {
    WidePrimitives(x, clip, sine);
    check("wide");
  }
#endif
}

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

// sin(x) for 0 <= |x| < 8192, as a reference that stays accurate next to the multiples of π,
// where some platforms' library sine reduces with too short a π (x87's, for one): x is reduced
// by π held to 160 bits in parts of 26, whose products with k < 2^13 are exact, and the
// library sine is asked only of the small remainder.
double ReferenceSin(double x) {
  constexpr double kParts[6] = {0x1.921fb5p+1,  0x1.110b46p-25,   0x1.1a6263p-53,
                                0x1.8a2e03p-80, 0x1.c1cd128p-106, 0x1.024e088p-134};
  const double k = std::nearbyint(x / std::numbers::pi);
  double r = x;
  for (double part : kParts) r -= k * part;
  const double s = std::sin(r);
  return std::fmod(k, 2.0) == 0.0 ? s : -s;
}

// The same for the polynomial sine, relative to the reference, over its range and at the
// doubles next to the multiples of π, where the sine is smallest and r must stay accurate
// relative to itself.
TEST(VectorShapingTest, Sin8192StaysFarInsideTheMargin) {
  using V = vector_shaping::TPair<vector_shaping::v2d>;
  double worst = 0.0;
  const auto check = [&](double x) {
    const V s = vector_shaping::Sin8192(V{{x, -x}, {x * 0.5, x * 0.25}});
    const double args[4] = {x, -x, x * 0.5, x * 0.25};
    for (int lane = 0; lane < 4; ++lane) {
      const double want = ReferenceSin(args[lane]);
      worst = std::max(worst, std::fabs(vector_shaping::Lane(s, lane) - want) / std::fabs(want));
    }
  };
  for (double x = 0.0001; x < 8192.0; x += 0.00731) check(x);
  for (int k = 1; k * std::numbers::pi < 8192.0; ++k) {
    const double nearest = k * std::numbers::pi;
    for (double x : {std::nextafter(nearest, 0.0), nearest, std::nextafter(nearest, 8192.0)})
      check(x);
  }
  EXPECT_LT(worst, 0x1p-50);
}

}  // namespace
