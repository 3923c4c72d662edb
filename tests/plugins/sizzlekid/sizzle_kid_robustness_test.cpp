// Sizzle Kid at every rate it accepts, and after bad samples and hostile parameter values.
#include "plugins/sizzlekid/sizzle_kid.h"

#include "support/engine_robustness.h"

namespace {

class SizzleKidEveryRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(SizzleKidEveryRate, FiniteForEveryStreamAndSetting) {
  robustness::SweepRate<tSizzleKid>(GetParam(), tSizzleKid::kParameterCount);
}

INSTANTIATE_TEST_SUITE_P(Rates, SizzleKidEveryRate, testing::ValuesIn(robustness::kSweepRates),
                         robustness::RateName);

TEST(SizzleKidRecovery, FromOneBadSample) {
  robustness::BadSamples<tSizzleKid>(tSizzleKid::kParameterCount);
}

TEST(SizzleKidRecovery, FromAHostileParameterValue) {
  robustness::HostileParameters<tSizzleKid>(tSizzleKid::kParameterCount);
}

}  // namespace
