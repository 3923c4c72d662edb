// Gildwood Preamp at every rate it accepts, and after bad samples and hostile parameter values.
#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include "support/engine_robustness.h"

namespace {

class GildwoodPreampEveryRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(GildwoodPreampEveryRate, FiniteForEveryStreamAndSetting) {
  robustness::SweepRate<tGildwoodPreamp>(GetParam(), tGildwoodPreamp::kParameterCount);
}

INSTANTIATE_TEST_SUITE_P(Rates, GildwoodPreampEveryRate, testing::ValuesIn(robustness::kSweepRates),
                         robustness::RateName);

TEST(GildwoodPreampRecovery, FromOneBadSample) {
  robustness::BadSamples<tGildwoodPreamp>(tGildwoodPreamp::kParameterCount);
}

TEST(GildwoodPreampRecovery, FromAHostileParameterValue) {
  robustness::HostileParameters<tGildwoodPreamp>(tGildwoodPreamp::kParameterCount);
}

}  // namespace
