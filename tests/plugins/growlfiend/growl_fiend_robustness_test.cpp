// Growl Fiend at every rate it accepts, and after bad samples and hostile parameter values.
#include "plugins/growlfiend/growl_fiend.h"

#include "support/engine_robustness.h"

namespace {

class GrowlFiendEveryRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(GrowlFiendEveryRate, FiniteForEveryStreamAndSetting) {
  robustness::SweepRate<tGrowlFiend>(GetParam(), tGrowlFiend::kParameterCount);
}

INSTANTIATE_TEST_SUITE_P(Rates, GrowlFiendEveryRate, testing::ValuesIn(robustness::kSweepRates),
                         robustness::RateName);

TEST(GrowlFiendRecovery, FromOneBadSample) {
  robustness::BadSamples<tGrowlFiend>(tGrowlFiend::kParameterCount);
}

TEST(GrowlFiendRecovery, FromAHostileParameterValue) {
  robustness::HostileParameters<tGrowlFiend>(tGrowlFiend::kParameterCount);
}

}  // namespace
