#include "dsp/peak_stepper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<float> Feed(tWavePeakStepper& s, const std::vector<float>& in) {
  std::vector<float> out;
  out.reserve(in.size());
  for (float x : in) out.push_back(s.Process(x));
  return out;
}

void ExpectSame(const std::vector<float>& out, const std::vector<float>& expected) {
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "sample " << i;
}

// Turning points of this input (each found on the sample after it): a trough at the opening 0,
// a peak at 0.5, a trough at -2 and a peak at 1; peaks and troughs of different sizes so that
// every mode gives a different output.
const std::vector<float> kZigZag = {0, 0.5f, 0, -2, 0, 1, 0};

struct SequenceCase {
  std::string name;
  std::uint8_t mode;
  bool acceptFlat;
  std::vector<float> input;
  std::vector<float> expected;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

class PeakStepperSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PeakStepperSequence, OutputsMatch) {
  const SequenceCase& c = GetParam();
  tWavePeakStepper s(c.mode);
  s.SetAcceptFlat(c.acceptFlat);
  ExpectSame(Feed(s, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PeakStepperSequence,
    ::testing::Values(
        // Mode 0: a peak at 1 outputs the previous trough (0), the trough at -1 the previous
        // peak (1).
        SequenceCase{"Mode0UpDown", 0, true, {0, 1, 0, -1, 0, 1}, {0, 0, 0, 0, 1, 1}},
        // Mode 1: 1 - 0 at the peak, -1 - 1 at the trough.
        SequenceCase{"Mode1UpDown", 1, true, {0, 1, 0, -1, 0, 1}, {0, 0, 1, 1, -2, -2}},
        SequenceCase{"Mode0ZigZag", 0, true, kZigZag, {0, 0, 0, 0, 0.5f, 0.5f, -2}},
        SequenceCase{"Mode1ZigZag", 1, true, kZigZag, {0, 0, 0.5f, 0.5f, -2.5f, -2.5f, 3}},
        // Mode 3: 0.5 * (0.5 - 0), 2 * (-2 - 0.5), 1 * (1 - -2).
        SequenceCase{"Mode3ZigZag", 3, true, kZigZag, {0, 0, 0.25f, 0.25f, -5, -5, 3}},
        // Mode 2: the first two turning points pass their own value; then
        // 0 + (0.5 - 0) * area((2,0),(3,0.5),(5,-2)) = 0.5 * 1.75 and
        // 0.5 + (-2 - 0.5) * area((3,0.5),(5,-2),(7,1)) = 0.5 - 2.5 * 5.5.
        SequenceCase{"Mode2ZigZag", 2, true, kZigZag, {0, 0, 0.5f, 0.5f, 0.875f, 0.875f, -13.25f}},
        SequenceCase{"Mode4HoldsZero", 4, true, kZigZag, {0, 0, 0, 0, 0, 0, 0}},
        SequenceCase{"Mode255HoldsZero", 255, true, kZigZag, {0, 0, 0, 0, 0, 0, 0}},
        SequenceCase{"ConstantMode1", 1, true, {0.7f, 0.7f, 0.7f, 0.7f}, {0, 0, 0, 0}},
        SequenceCase{"ConstantMode2", 2, true, {-0.3f, -0.3f, -0.3f}, {0, 0, 0}},
        SequenceCase{"HoldsAfterLastTurningPoint", 1, true, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1}},
        // A plateau counts once, on its last sample: one peak of 1 - 0, found at the fall.
        SequenceCase{"PlateauPeak", 1, true, {0, 1, 1, 0}, {0, 0, 0, 1}},
        SequenceCase{"LongPlateauPeak", 1, true, {0, 1, 1, 1, 0}, {0, 0, 0, 0, 1}},
        // Peak at the opening 0.5, then a flat trough at -1 ended by the rise: -1 - 0.5.
        SequenceCase{"PlateauTrough", 1, true, {0.5f, -1, -1, 0.25f}, {0, 0.5f, 0.5f, -1.5f}},
        // A plateau on a rise: with flat samples accepted its end is a trough (1 - 0) before
        // the peak at 2 (2 - 1); with them skipped the rise is one slope and the peak gives
        // 2 - 0.
        SequenceCase{"StairAcceptFlat", 1, true, {0, 1, 1, 2, 0}, {0, 0, 0, 1, 1}},
        SequenceCase{"StairSkipFlat", 1, false, {0, 1, 1, 2, 0}, {0, 0, 0, 0, 2}},
        // Rounding: |v| * (v - lastPeak) is worked out wider and rounded once; rounding the
        // difference to float first would give -0x1.1f105ep-2.
        SequenceCase{"Mode3RoundsOnce",
                     3,
                     true,
                     {0, 0x1.884ffp-1f, -0x1.14e9b6p-2f, 1},
                     {0, 0, 0x1.2c9a74p-1f, -0x1.1f105cp-2f}},
        // Rounding in mode 2: the area and the interpolation are each rounded once; float
        // arithmetic in the interpolation alone would give -0x1.c9c704p+0 at the last sample,
        // in the area alone -0x1.c9c70ap+0.
        SequenceCase{"Mode2RoundsOnce",
                     2,
                     true,
                     {0, 0x1.da3472p-1f, -0x1.e2347cp-1f, 0x1.8ae146p-4f, 0},
                     {0, 0, 0x1.da3472p-1f, 0x1.4b409p+0f, -0x1.c9c702p+0f}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

struct AreaCase {
  std::string name;
  float x0, y0, x1, y1, x2, y2;
  float expected;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.name;
}

class PeakStepperTriangleArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(PeakStepperTriangleArea, MatchesBoxMinusCorners) {
  const AreaCase& c = GetParam();
  EXPECT_EQ(tWavePeakStepper::TriangleArea(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Branches, PeakStepperTriangleArea,
    ::testing::Values(
        // One case per branch, each a true triangle area (peak or trough in the middle).
        AreaCase{"MiddleHighFirstLowest", 0, 0, 1, 2, 3, 1, 2.5f},
        AreaCase{"MiddleHighLastLowest", 0, 1, 1, 2, 3, 0, 2.0f},
        AreaCase{"MiddleLowFirstHighest", 0, 2, 1, 0, 3, 1, 2.5f},
        AreaCase{"MiddleLowLastHighest", 0, 1, 1, 0, 3, 2, 2.0f},
        AreaCase{"WiderSpacing", 3, 0.5f, 5, -2, 7, 1, 5.5f},
        // A monotonic fall is not a triangle the corners fit: the rule gives 6 + 0.5 - 1 - 3,
        // where the enclosed area would be 0.5.
        AreaCase{"MonotonicFall", 0, 2, 1, 1, 3, 0, 2.5f},
        // y1 = y2 takes the lower branch: 3 + 1 - 0 - 1.5 (the upper would give 0.5).
        AreaCase{"MiddleEqualsLast", 0, 0, 2, 1, 3, 1, 2.5f},
        AreaCase{"FlatIsZero", 0, 0.5f, 4, 0.5f, 9, 0.5f, 0.0f},
        // Rounded once at the end; all-float arithmetic would give 0x1.587908p+3.
        AreaCase{"RoundsOnce", 0, 0x1.79a718p-2f, 7, 0x1.4dc1d8p+0f, 19, -0x1.5a70f4p-3f,
                 0x1.58790ap+3f}),
    [](const ::testing::TestParamInfo<AreaCase>& info) { return info.param.name; });

// Reset: output back to 0, the search restarts from the next sample (which becomes both
// history samples), and the last peak and trough values survive.
TEST(PeakStepperReset, Mode0KeepsExtremeValues) {
  tWavePeakStepper s(0);
  ExpectSame(Feed(s, {0, 1, 0, -1, 0}), {0, 0, 0, 0, 1});
  s.Reset();
  // Without the restart, -0.5 after the rise to 0 would count as a peak at 0 (output -1).
  // After it, the rise from -0.5 is a trough that outputs the peak of 1 from before Reset,
  // and the next fall a peak that outputs the new trough.
  ExpectSame(Feed(s, {-0.5f, 0.5f, 0}), {0, 1, -0.5f});
}

TEST(PeakStepperReset, OutputIsZeroUntilNextTurningPoint) {
  tWavePeakStepper s(1);
  ExpectSame(Feed(s, {0, 1, 0}), {0, 0, 1});
  s.Reset();
  ExpectSame(Feed(s, {0.2f, 0.2f, 0.2f}), {0, 0, 0});
}

// Mode 2 keeps its turning-point list and the position counter through Reset: the first
// turning point after it is interpolated at once, -2 + (1 - -2) * area((5,-2),(7,1),(9,3)).
TEST(PeakStepperReset, Mode2KeepsTurningPointsAndCounter) {
  tWavePeakStepper s(2);
  Feed(s, kZigZag);
  s.Reset();
  ExpectSame(Feed(s, {3, 4}), {0, 31});
}

// Mode 2 positions come from a counter that wraps at 16384. Preceding the same shape by a
// constant run of any length (no turning points) must not change its outputs, including when
// its turning points straddle the wrap.
class PeakStepperCounterWrap : public ::testing::TestWithParam<int> {};

TEST_P(PeakStepperCounterWrap, Mode2IndependentOfPosition) {
  tWavePeakStepper s(2);
  const std::vector<float> prefix(static_cast<size_t>(GetParam()), 0.0f);
  ExpectSame(Feed(s, prefix), prefix);
  ExpectSame(Feed(s, {0.5f, 0, -2, 0, 1, 0}), {0, 0.5f, 0.5f, 0.875f, 0.875f, -13.25f});
}

// Turning points are found at counter values prefix + 1, + 2, + 4 and + 6.
INSTANTIATE_TEST_SUITE_P(PrefixLengths, PeakStepperCounterWrap,
                         ::testing::Values(1, 16377, 16379, 16380, 16381, 16382, 16383, 16384,
                                           3 * 16384 - 2));

// A periodic input gives a periodic mode-2 output, however many times the counter wraps. The
// run is long enough (over a thousand wraps) that positions left to grow would pass 2^24 and
// lose their exactness as floats, changing the areas.
TEST(PeakStepperCounterWrap, Mode2PeriodicOverManyWraps) {
  const std::vector<float> cycle = {0, 0.3f, 0.9f, 0.4f, -0.2f, -0.8f, -0.5f};
  const size_t period = cycle.size();
  const size_t total = 1100 * static_cast<size_t>(tWavePeakStepper::kCounterLength);
  tWavePeakStepper s(2);
  std::vector<float> previousCycle(period);
  for (size_t n = 0; n < total; ++n) {
    const float y = s.Process(cycle[n % period]);
    if (n >= 4 * period && y != previousCycle[n % period]) {
      FAIL() << "sample " << n << ": " << y << " after " << previousCycle[n % period];
    }
    previousCycle[n % period] = y;
  }
}

// Each object holds its own history: a stereo pair fed differently does not interfere.
TEST(PeakStepper, ChannelsAreIndependent) {
  tWavePeakStepper left(0);
  tWavePeakStepper right(0);
  std::vector<float> outLeft, outRight;
  const std::vector<float> inLeft = {0, 1, 0, -1, 0, 1};
  const std::vector<float> inRight = {0, -3, 0, 2, 0, -1};
  for (size_t i = 0; i < inLeft.size(); ++i) {
    outLeft.push_back(left.Process(inLeft[i]));
    outRight.push_back(right.Process(inRight[i]));
  }
  ExpectSame(outLeft, {0, 0, 0, 0, 1, 1});
  // A peak at the opening 0 (output: trough 0), a trough at -3 (output: peak 0), a peak at 2
  // (output: trough -3).
  ExpectSame(outRight, {0, 0, 0, 0, -3, -3});
}

}  // namespace
