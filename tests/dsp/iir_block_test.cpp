// The biquad's block routine and its fixed-response working copy (one lane and two) against
// Tick, bit for bit: every response, an invalid code, pieces of different lengths carrying the
// history across, in place and into a second array.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "dsp/iir.h"

namespace {

struct tDesign {
  std::uint8_t type;
  float frequencyHz;
  float quality;
  float gainDb;
};

// Every response with a gain, so that the coefficients the shared terms stand in for are not
// trivially equal, and invalid codes after a real design (their coefficients stay set).
constexpr tDesign kDesigns[] = {
    {ftGain, 0.0f, 1.0f, -6.0f},          {ftLowPass, 120.0f, 0.75f, 3.0f},
    {ftHighPass, 15.0f, 0.85f, 0.0f},     {ftBandPass, 1000.0f, 2.0f, -2.0f},
    {ftNotch, 3000.0f, 0.5f, 1.5f},       {ftLowShelf, 150.0f, 1.0f, 12.0f},
    {ftHighShelf, 5000.0f, 1.0f, -9.0f},  {ftPeaking, 800.0f, 0.65f, 8.0f},
    {ftPeaking + 1, 800.0f, 0.65f, 8.0f}, {200, 800.0f, 0.65f, 8.0f},
};

tFilter Designed(const tDesign& d) {
  tFilter f;
  f.Design(44100, ftPeaking, 440.0f, 0.7f, 5.0f);
  f.Design(44100, d.type, d.frequencyHz, d.quality, d.gainDb);
  return f;
}

// Tones, a loud stretch, silence (where the offset takes over), tiny values and zeros of both
// signs.
std::vector<float> Input() {
  std::vector<float> x(3000);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n);
    x[n] = static_cast<float>(0.6 * std::sin(0.05 * t) + 0.3 * std::cos(0.37 * t));
    if (n >= 500 && n < 700) x[n] *= 1000.0f;
    if (n >= 1200 && n < 1800) x[n] = 0.0f;
    if (n >= 1800 && n < 1900) x[n] = std::numeric_limits<float>::denorm_min() * float(n % 7);
    if (n >= 1900 && n < 1950) x[n] = n % 2 ? -0.0f : 0.0f;
  }
  return x;
}

void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want, const char* what,
                    int type) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
        << what << ", type " << type << ", sample " << i << ": " << got[i] << " vs " << want[i];
  }
}

void ExpectSameHistory(const tFilter& a, const tFilter& b, int type) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.x1), std::bit_cast<std::uint32_t>(b.x1)) << type;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.x2), std::bit_cast<std::uint32_t>(b.x2)) << type;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.y1), std::bit_cast<std::uint32_t>(b.y1)) << type;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.y2), std::bit_cast<std::uint32_t>(b.y2)) << type;
}

std::vector<float> TickedOutput(tFilter& f, const std::vector<float>& x) {
  std::vector<float> y;
  for (float v : x) y.push_back(f.Tick(v));
  return y;
}

// Tick's output for every design, as FNV-1a digests of the bits, recorded: the block forms are
// compared with Tick, and this holds Tick itself.
TEST(tFilterBlockTest, TickGivesTheRecordedBits) {
  constexpr std::uint64_t kDigests[std::size(kDesigns)] = {
      0x0bb110cced24f925, 0x359b49ee5c635a96, 0xa0fc1ec8ed576fcb, 0x8c430b532919ff69,
      0xe8b7a04fd02062d5, 0xae429ac6c47d9b96, 0xb0757fd7c6841290, 0x872bdf3eb7695b38,
      0x0e9154a5da464b85, 0x0e9154a5da464b85};
  const std::vector<float> x = Input();
  for (std::size_t d = 0; d < std::size(kDesigns); ++d) {
    tFilter f = Designed(kDesigns[d]);
    std::uint64_t digest = 14695981039346656037ull;
    for (float v : TickedOutput(f, x)) {
      digest ^= std::bit_cast<std::uint32_t>(v);
      digest *= 1099511628211ull;
    }
    EXPECT_EQ(digest, kDigests[d])
        << "type " << int(kDesigns[d].type) << std::hex << " digest 0x" << digest;
  }
}

TEST(tFilterBlockTest, BlockEqualsTickForEveryResponse) {
  const std::vector<float> x = Input();
  // Piece lengths, repeated until the input is used up; 0 must change nothing.
  const std::int32_t pieces[] = {1, 0, 2, 17, 256, 3, 511, 64};
  for (const tDesign& d : kDesigns) {
    tFilter ticked = Designed(d);
    const std::vector<float> want = TickedOutput(ticked, x);

    tFilter inPlace = Designed(d);
    tFilter apart = Designed(d);
    std::vector<float> got = x;
    std::vector<float> out(x.size(), 7.0f);
    std::size_t at = 0;
    for (std::size_t p = 0; at < x.size(); ++p) {
      const std::int32_t n =
          std::min<std::int32_t>(pieces[p % std::size(pieces)], std::int32_t(x.size() - at));
      inPlace.ProcessBlock(got.data() + at, got.data() + at, n);
      apart.ProcessBlock(x.data() + at, out.data() + at, n);
      at += static_cast<std::size_t>(n);
    }
    ExpectSameBits(got, want, "in place", d.type);
    ExpectSameBits(out, want, "into another array", d.type);
    ExpectSameHistory(inPlace, ticked, d.type);
    ExpectSameHistory(apart, ticked, d.type);
  }
}

// A second design of the same response for the other lane: another frequency and gain.
tFilter DesignedOther(const tDesign& d) {
  tFilter f;
  f.Design(44100, ftPeaking, 440.0f, 0.7f, 5.0f);
  f.Design(44100, d.type, d.frequencyHz * 1.7f + 30.0f, d.quality, d.gainDb - 4.0f);
  return f;
}

template <std::uint8_t Type>
void ExpectRunEqualsTick(const std::vector<float>& x) {
  for (const tDesign& d : kDesigns) {
    if (d.type != Type) continue;
    // One lane.
    tFilter ticked = Designed(d);
    tFilter fixed = Designed(d);
    const std::vector<float> want = TickedOutput(ticked, x);
    std::vector<float> got;
    tBiquadRun<Type> run(fixed);
    for (float v : x) got.push_back(static_cast<float>(run.Tick(v)));
    run.StoreHistory(fixed);
    ExpectSameBits(got, want, "tBiquadRun", d.type);
    ExpectSameHistory(fixed, ticked, d.type);

    // Two lanes, two designs, the right lane fed the input backwards.
    tFilter tickedPair[2] = {Designed(d), DesignedOther(d)};
    tFilter fixedPair[2] = {Designed(d), DesignedOther(d)};
    const std::vector<float> backwards(x.rbegin(), x.rend());
    const std::vector<float> wantLeft = TickedOutput(tickedPair[0], x);
    const std::vector<float> wantRight = TickedOutput(tickedPair[1], backwards);
    std::vector<float> left, right;
    tBiquadRun<Type, lanes::v2d> pair(fixedPair);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const lanes::v2d y = pair.Tick(lanes::v2d{x[i], backwards[i]});
      left.push_back(static_cast<float>(y[0]));
      right.push_back(static_cast<float>(y[1]));
    }
    pair.StoreHistory(fixedPair);
    ExpectSameBits(left, wantLeft, "two-lane tBiquadRun, left", d.type);
    ExpectSameBits(right, wantRight, "two-lane tBiquadRun, right", d.type);
    ExpectSameHistory(fixedPair[0], tickedPair[0], d.type);
    ExpectSameHistory(fixedPair[1], tickedPair[1], d.type);
  }
}

template <std::uint8_t... Types>
void ExpectRunEqualsTickFor(std::integer_sequence<std::uint8_t, Types...>,
                            const std::vector<float>& x) {
  (ExpectRunEqualsTick<Types>(x), ...);
}

TEST(tFilterBlockTest, FixedResponseRunEqualsTick) {
  ExpectRunEqualsTickFor(
      std::integer_sequence<std::uint8_t, ftGain, ftLowPass, ftHighPass, ftBandPass, ftNotch,
                            ftLowShelf, ftHighShelf, ftPeaking, ftPeaking + 1, 200>{},
      Input());
}

}  // namespace
