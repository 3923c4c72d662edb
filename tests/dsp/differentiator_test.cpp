#include "dsp/differentiator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<float> Feed(tWaveDifferentiator& d, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(d.Process(x));
  return out;
}

// The difference of two float samples, worked out in double and rounded once to float.
float Diff(float a, float b) {
  return static_cast<float>(static_cast<double>(a) - static_cast<double>(b));
}

struct SequenceCase {
  std::string name;
  std::vector<float> input;
  std::vector<float> expected;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

class DifferentiatorSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(DifferentiatorSequence, OutputsMatch) {
  const SequenceCase& c = GetParam();
  tWaveDifferentiator d;
  const std::vector<float> out = Feed(d, c.input);
  ASSERT_EQ(out.size(), c.expected.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DifferentiatorSequence,
    ::testing::Values(
        SequenceCase{
            "RisingThenFalling", {0.5f, 0.7f, 0.4f}, {0.0f, Diff(0.7f, 0.5f), Diff(0.4f, 0.7f)}},
        // The first output is 0 whatever the first sample, not the sample itself.
        SequenceCase{"LargeFirstSampleGivesNoSpike", {1000.0f, 1000.0f, 999.0f}, {0, 0, -1}},
        SequenceCase{"NegativeFirstSample", {-0.25f, 0.25f}, {0.0f, 0.5f}},
        SequenceCase{"ConstantGivesZeros", {0.3f, 0.3f, 0.3f, 0.3f}, {0, 0, 0, 0}},
        // A step becomes a single spike of the step's height.
        SequenceCase{"StepBecomesOneSpike", {0, 0, 1, 1, 1, 0}, {0, 0, 1, 0, 0, -1}},
        // The difference is rounded to float: 2^-30 - 1 is not representable and becomes -1.
        SequenceCase{"DifferenceRoundedToFloat", {1.0f, 0x1p-30f}, {0.0f, -1.0f}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(Differentiator, FiguresOfTheRisingThenFallingCase) {
  tWaveDifferentiator d;
  EXPECT_EQ(d.Process(0.5f), 0.0f);
  EXPECT_NEAR(d.Process(0.7f), 0.2f, 1e-7f);
  EXPECT_NEAR(d.Process(0.4f), -0.3f, 1e-7f);
}

// The engines never reset the differentiator: a stream stop between two runs must not make
// the first sample of the next run a spike. Splitting the input into runs at any point gives
// the same outputs as one continuous run.
TEST(Differentiator, CarriesLastInputAcrossRuns) {
  std::vector<float> input;
  for (int i = 0; i < 64; ++i) input.push_back(0.8f * std::sin(0.3f * static_cast<float>(i)));

  tWaveDifferentiator continuous;
  const std::vector<float> reference = Feed(continuous, input);

  for (size_t split : {size_t{1}, size_t{17}, size_t{63}}) {
    tWaveDifferentiator d;
    std::vector<float> out =
        Feed(d, std::vector<float>(input.begin(), input.begin() + static_cast<long>(split)));
    const std::vector<float> second =
        Feed(d, std::vector<float>(input.begin() + static_cast<long>(split), input.end()));
    out.insert(out.end(), second.begin(), second.end());
    EXPECT_EQ(out, reference) << "split at " << split;
    // The first sample of the second run is differenced against the last of the first.
    EXPECT_EQ(second.front(), Diff(input[split], input[split - 1])) << "split at " << split;
  }
}

// Each object holds its own history: two channels fed differently do not interfere.
TEST(Differentiator, ChannelsAreIndependent) {
  tWaveDifferentiator left;
  tWaveDifferentiator right;
  EXPECT_EQ(left.Process(1.0f), 0.0f);
  EXPECT_EQ(right.Process(-2.0f), 0.0f);
  EXPECT_EQ(left.Process(1.5f), 0.5f);
  EXPECT_EQ(right.Process(-1.0f), 1.0f);
}

}  // namespace
