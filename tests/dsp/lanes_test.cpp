// The lane helpers: rounding to the nearest integer as std::nearbyint does, at every lane
// width, gathers by integer index, and the sign-bit helpers.
#include "dsp/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/instruction_set.h"

DDX_LANES_FILE

namespace {

const double kValues[] = {0.0,
                          -0.0,
                          0.3,
                          -0.3,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          0.49999999999999994,
                          123.5,
                          124.5,
                          255.49999999999997,
                          1e-320,
                          -1e-320,
                          0x1p51 + 0.5,
                          0x1p52 - 0.5,
                          -(0x1p52 - 0.5),
                          0x1p52,
                          0x1p52 + 1.0,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

void ExpectNearbyint(double x, double got) {
  const double want = std::nearbyint(x);
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << x;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << x << " gave " << got;
  }
}

// NearestInteger of in[0 … 3] in the lanes of V, into out. The AVX2 routine hands it only
// pointers: a vector passed to a routine compiled for the baseline would change its ABI.
template <class V>
DDX_VECTOR_INLINE void NearestLanes(const double* in, double* out) {
  V x;
  std::memcpy(&x, in, sizeof x);
  const V r = lanes::NearestInteger(x);
  std::memcpy(out, &r, sizeof r);
}

#if DDX_HAVE_AVX2
DDX_TARGET_AVX2 void NearestInFours(const double* in, double* out) {
  NearestLanes<lanes::v4d>(in, out);
}
#endif

// Halves go to the even neighbour, the sign of x stays (a negative fraction rounds to -0), and
// from 2^52 up, as for an infinity or a NaN, x comes back as it is.
TEST(Lanes, NearestIntegerIsNearbyintAtEveryWidth) {
  for (const double x : kValues) {
    ExpectNearbyint(x, lanes::NearestInteger(x));
    const lanes::v2d pair = lanes::NearestInteger(lanes::v2d{x, -x});
    ExpectNearbyint(x, pair[0]);
    ExpectNearbyint(-x, pair[1]);
  }
#if DDX_HAVE_AVX2
  if (!instruction_set::ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 for four lanes";
  for (const double x : kValues) {
    const double in[4] = {x, -x, x + 0.25, x - 0.75};
    double out[4];
    NearestInFours(in, out);
    for (int l = 0; l < 4; ++l) ExpectNearbyint(in[l], out[l]);
  }
#endif
}

// Each lane reads the float at its own index (and offset), in lane order.
TEST(Lanes, GatherReadsEachLanesIndex) {
  std::vector<float> base(64);
  for (int i = 0; i < 64; ++i) base[std::size_t(i)] = 0.5f * float(i) - 3.0f;
  const lanes::v2i indices{17, 3};
  const lanes::v2d pair = lanes::Gather<lanes::v2d>(base.data(), indices, 1);
  EXPECT_EQ(pair[0], base[18]);
  EXPECT_EQ(pair[1], base[4]);
  const lanes::TPair<lanes::v2d> four = lanes::Gather<lanes::TPair<lanes::v2d>>(
      base.data(), lanes::TPair<lanes::v2i>{{40, 0}, {63, 9}});
  EXPECT_EQ(four.a[0], base[40]);
  EXPECT_EQ(four.a[1], base[0]);
  EXPECT_EQ(four.b[0], base[63]);
  EXPECT_EQ(four.b[1], base[9]);
  EXPECT_EQ(lanes::Gather<double>(base.data(), 5, 2), base[7]);
}

// FromLanes puts value(l) in lane l and Lane reads lane l back, for every lane type, its float
// and integer counterparts and their pairs (whose second half holds the upper lanes); Iota
// counts up from its start lane by lane; LaneSet and AnySet see a mask's one set lane wherever
// it is.
template <class V>
void ExpectLanesInOrder() {
  constexpr int kCount = int(sizeof(V) / sizeof(lanes::Lane(V{}, 0)));
  const V x = lanes::FromLanes<V>([](int l) { return 10 + 3 * l; });
  for (int l = 0; l < kCount; ++l) EXPECT_EQ(lanes::Lane(x, l), 10 + 3 * l) << l;
}
template <class V>
void ExpectIotaAndMasks() {
  constexpr int kCount = lanes::kLaneCount<V>;
  const V i = lanes::Iota<V>(7);
  for (int l = 0; l < kCount; ++l) EXPECT_EQ(lanes::Lane(i, l), 7.0 + l) << l;
  EXPECT_FALSE(lanes::AnySet(i < 7.0));
  for (int set = 0; set < kCount; ++set) {
    const auto mask = i == double(7 + set);
    EXPECT_TRUE(lanes::AnySet(mask)) << set;
    for (int l = 0; l < kCount; ++l) EXPECT_EQ(lanes::LaneSet(mask, l), l == set) << set << l;
  }
}

TEST(Lanes, FromLanesAndLaneKeepLaneOrder) {
  ExpectLanesInOrder<double>();
  ExpectLanesInOrder<lanes::v2d>();
  ExpectLanesInOrder<lanes::v4d>();
  ExpectLanesInOrder<lanes::v4f>();
  ExpectLanesInOrder<lanes::v2i>();
  ExpectLanesInOrder<lanes::TPair<lanes::v2d>>();
  ExpectLanesInOrder<lanes::TPair<lanes::v4f>>();
  ExpectLanesInOrder<lanes::TPair<lanes::TPair<lanes::v2i>>>();
  ExpectIotaAndMasks<double>();
  ExpectIotaAndMasks<lanes::v2d>();
  ExpectIotaAndMasks<lanes::v4d>();
  ExpectIotaAndMasks<lanes::TPair<lanes::v2d>>();
  ExpectIotaAndMasks<lanes::TPair<lanes::TPair<lanes::v2d>>>();
}

// Abs and CopySign touch only the sign bit, lane by lane, as std::fabs and std::copysign do:
// every pair of values, zeros, infinities and NaN included, in each lane of a vector and of a
// pair of vectors.
TEST(Lanes, AbsAndCopySignAreTheLibrarysInEveryLane) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (const double x : kValues) {
    EXPECT_EQ(bits(lanes::Abs(x)), bits(std::fabs(x))) << x;
    for (const double s : kValues) {
      const double want[4] = {std::copysign(x, s), std::copysign(s, x), std::copysign(-x, s),
                              std::copysign(x, -s)};
      EXPECT_EQ(bits(lanes::CopySign(x, s)), bits(want[0])) << x << ", " << s;
      const lanes::TPair<lanes::v2d> got = lanes::CopySign(
          lanes::TPair<lanes::v2d>{{x, s}, {-x, x}}, lanes::TPair<lanes::v2d>{{s, x}, {s, -s}});
      for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(bits(lanes::Lane(got, lane)), bits(want[lane]))
            << x << ", " << s << ", lane " << lane;
      }
      const lanes::v2d magnitudes = lanes::Abs(lanes::v2d{x, s});
      EXPECT_EQ(bits(magnitudes[0]), bits(std::fabs(x))) << x;
      EXPECT_EQ(bits(magnitudes[1]), bits(std::fabs(s))) << s;
    }
  }
}

}  // namespace
