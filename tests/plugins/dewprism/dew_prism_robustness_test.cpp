// Dew Prism at every rate it accepts, and after bad samples and hostile parameter values.
#include "plugins/dewprism/dew_prism.h"

#include "support/engine_robustness.h"

namespace {

class DewPrismEveryRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(DewPrismEveryRate, FiniteForEveryStreamAndSetting) {
  robustness::SweepRate<TDewPrism>(GetParam(), TDewPrism::kParameterCount);
}

INSTANTIATE_TEST_SUITE_P(Rates, DewPrismEveryRate, testing::ValuesIn(robustness::kSweepRates),
                         robustness::RateName);

TEST(DewPrismRecovery, FromOneBadSample) {
  robustness::BadSamples<TDewPrism>(TDewPrism::kParameterCount);
}

TEST(DewPrismRecovery, FromAHostileParameterValue) {
  robustness::HostileParameters<TDewPrism>(TDewPrism::kParameterCount);
}

}  // namespace
