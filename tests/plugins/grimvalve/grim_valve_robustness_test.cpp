// Grim Valve at every rate it accepts, and after bad samples and hostile parameter values.
#include "plugins/grimvalve/grim_valve.h"

#include "support/engine_robustness.h"

namespace {

class GrimValveEveryRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(GrimValveEveryRate, FiniteForEveryStreamAndSetting) {
  robustness::SweepRate<tGrimValve>(GetParam(), tGrimValve::kParameterCount);
}

INSTANTIATE_TEST_SUITE_P(Rates, GrimValveEveryRate, testing::ValuesIn(robustness::kSweepRates),
                         robustness::RateName);

TEST(GrimValveRecovery, FromOneBadSample) {
  robustness::BadSamples<tGrimValve>(tGrimValve::kParameterCount);
}

TEST(GrimValveRecovery, FromAHostileParameterValue) {
  robustness::HostileParameters<tGrimValve>(tGrimValve::kParameterCount);
}

}  // namespace
