/*
 * Designs the filters of dsp/iir.h, feeds them known samples and reads back both the outputs and
 * the public fields. Frequency responses are measured with a cosine probe, delay lines with a unit
 * impulse, and state handling by comparing a used object with a copy or a fresh one. Comparisons
 * are exact where the test can repeat the arithmetic, and use a tolerance for closed-form values.
 * Call order matters: tFilter::Design keeps the history and skips unchanged settings, while
 * SetCutoff and SetDelay clear it even when nothing changed. The trap tests change the
 * floating-point environment and restore it afterwards.
 */
#include "dsp/iir.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// tFilter subtracts this offset in double before rounding to float. It vanishes beside a signal of
// ordinary size and shows up only where the rest of the sum is zero.
constexpr float kOffset = static_cast<float>(-1e-20);

// Steady-state magnitude of a filter at probeHz: a unit cosine runs through a copy for one
// second to settle, then the next second is correlated with the input. At 0 Hz and at half
// the rate the probe is ±1 and the signed gain is returned.
double MeasuredGain(tFilter filter, int rate, double probeHz) {
  const double w = 2.0 * std::numbers::pi * probeHz / rate;
  for (int n = 0; n < rate; ++n) filter.Tick(static_cast<float>(std::cos(w * n)));
  double sc = 0.0;
  double ss = 0.0;
  // n runs on from the settling loop, so the probe's phase has no jump that would start a new
  // transient. One second holds a whole number of cycles for a whole-number probeHz, which keeps
  // the two correlations independent of each other.
  for (int n = rate; n < 2 * rate; ++n) {
    const double y = filter.Tick(static_cast<float>(std::cos(w * n)));
    sc += y * std::cos(w * n);
    ss += y * std::sin(w * n);
  }
  if (probeHz == 0.0 || 2.0 * probeHz == rate) return sc / rate;
  // The squared cosine averages 1/2 over whole cycles, hence the factor 2, while at 0 Hz and half
  // the rate it is 1 on each sample. hypot joins the in-phase and quadrature parts, so phase shift
  // drops out: a gain of 2 at rate 48000 gives a hypot of 48000, and 2 * 48000 / 48000 = 2.
  return 2.0 * std::hypot(sc, ss) / rate;
}

// The comparison is exact, so it holds only if both designs went through the same arithmetic. A
// NaN on either side fails too, because NaN is not equal to itself.
void ExpectSameCoefficients(const tFilter& a, const tFilter& b) {
  EXPECT_EQ(a.a0Inv, b.a0Inv);
  EXPECT_EQ(a.a1, b.a1);
  EXPECT_EQ(a.a2, b.a2);
  EXPECT_EQ(a.b0, b.b0);
  EXPECT_EQ(a.b1, b.b1);
  EXPECT_EQ(a.b2, b.b2);
}

void ExpectSameHistory(const tFilter& a, const tFilter& b) {
  EXPECT_EQ(a.x1, b.x1);
  EXPECT_EQ(a.x2, b.x2);
  EXPECT_EQ(a.y1, b.y1);
  EXPECT_EQ(a.y2, b.y2);
}

// A short deterministic test signal.
float Signal(int n) {
  return static_cast<float>(0.6 * std::sin(0.05 * n) + 0.3 * std::cos(0.37 * n));
}

// ---------------------------------------------------------------------------------------------
// tFilter

TEST(tFilterTest, NewFilterIsUndesignedAndOutputsOnlyTheOffset) {
  tFilter f;
  EXPECT_EQ(f.sampleRate, 44100);
  EXPECT_EQ(f.filterType, ftGain);
  EXPECT_EQ(f.b0, 0.0f);
  // The constructed settings: this design changes nothing, so b0 stays 0.
  f.Design(44100, ftGain, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(f.b0, 0.0f);
  // With b0 at 0 the input is multiplied away. Had the design above been computed, 0 dB would have
  // made b0 equal to 1 and these outputs would follow x.
  for (float x : {0.0f, 1.0f, -0.5f, 100.0f}) EXPECT_EQ(f.Tick(x), kOffset) << x;
}

TEST(tFilterTest, LowPassExampleCoefficients) {
  tFilter f;
  f.Design(44100, ftLowPass, 1000.0f, 1.0f, 0.0f);
  // Worked by hand: w = 2π * 1000 / 44100 = 0.142476 and alpha = sin(w) / 2 = 0.070997, so a0Inv =
  // 1 / 1.070997. Then a1 = -2 cos(w) * a0Inv, a2 = (1 - alpha) * a0Inv and b1 = (1 - cos(w)) *
  // a0Inv.
  EXPECT_NEAR(f.a0Inv, 0.933709, 5e-7);
  EXPECT_NEAR(f.a1, -1.848497, 5e-7);
  EXPECT_NEAR(f.a2, 0.867419, 5e-7);
  EXPECT_NEAR(f.b1, 0.00946086, 5e-9);
  EXPECT_NEAR(f.b0, 0.00473043, 5e-9);
  EXPECT_EQ(f.b0, f.b1 * 0.5f);  // b0 is derived from the stored b1
  EXPECT_EQ(f.b2, 0.0f);         // not written; Tick reads b0 in its place
  EXPECT_EQ(f.frequency, 1000.0f);
  EXPECT_EQ(f.q, 1.0f);
  EXPECT_EQ(f.gainDb, 0.0f);
  EXPECT_EQ(f.filterType, ftLowPass);
  EXPECT_EQ(f.sampleRate, 44100);

  // The first outputs of an impulse follow the difference equation with b2 = b0.
  const double y0 = double(f.b0) - 1e-20;
  // Past outputs enter rounded to float, as Tick returned them, while the products and the sum
  // stay in double and are rounded once at the end. Rounding at another point could move the last
  // bit and break the exact comparisons below.
  const double y1 = double(f.b1) - double(f.a1) * float(y0) - 1e-20;
  const double y2 = double(f.b0) - double(f.a1) * float(y1) - double(f.a2) * float(y0) - 1e-20;
  EXPECT_EQ(f.Tick(1.0f), float(y0));
  EXPECT_EQ(f.Tick(0.0f), float(y1));
  EXPECT_EQ(f.Tick(0.0f), float(y2));
}

// Frequency and q vary between the rows although expectedB0 follows from gainDb alone: 10^(6/20) =
// 1.99526 and 10^(-6/20) = 0.501187.
struct GainCase {
  float frequency;
  float q;
  float gainDb;
  float expectedB0;
};

TEST(tFilterTest, GainOnlyScalesAndSubtractsTheOffset) {
  const std::vector<GainCase> cases = {
      {1000.0f, 1.0f, 0.0f, 1.0f},      {5.0f, 0.1f, 0.0f, 1.0f},
      {20000.0f, 30.0f, 0.0f, 1.0f},    {1000.0f, 1.0f, 6.0f, 1.99526f},
      {300.0f, 0.5f, -6.0f, 0.501187f},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "f " << c.frequency << " q " << c.q << " dB " << c.gainDb);
    tFilter f;
    f.Design(44100, ftGain, c.frequency, c.q, c.gainDb);
    EXPECT_NEAR(f.b0, c.expectedB0, 5e-6);
    // At 0 dB the tolerance above is not enough: b0 must be exactly 1, or a flat gain stage would
    // alter the samples that pass through it.
    if (c.gainDb == 0.0f) {
      EXPECT_EQ(f.b0, 1.0f);
    }
    for (float x : {0.25f, -0.75f, 0.0f, 3.0f}) {
      EXPECT_EQ(f.Tick(x), static_cast<float>(double(f.b0) * x - 1e-20)) << x;
    }
    // Gain only: no history enters the output.
    EXPECT_EQ(f.Tick(0.0f), kOffset);
  }
}

struct ResponseCase {
  // Becomes the test's suffix through the name generator below, so it must be unique and made of
  // letters and digits, as GoogleTest requires.
  const char* name;
  std::uint8_t type;
  float q;
  float gainDb;
  double probeHz;
  double expected;  // signed at 0 Hz and half the rate, a magnitude elsewhere
};

class tFilterResponseTest : public testing::TestWithParam<ResponseCase> {};

// Rate 48000, corner or centre 1000 Hz.
TEST_P(tFilterResponseTest, MatchesTheResponseType) {
  const ResponseCase& c = GetParam();
  tFilter f;
  f.Design(48000, c.type, 1000.0f, c.q, c.gainDb);
  // The tolerance is absolute because several rows expect 0, where a relative one would leave no
  // room for rounding or a remaining transient.
  EXPECT_NEAR(MeasuredGain(f, 48000, c.probeHz), c.expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, tFilterResponseTest,
    testing::Values(
        ResponseCase{"LowPassDc", ftLowPass, 0.707f, 0.0f, 0.0, 1.0},
        ResponseCase{"LowPassCorner", ftLowPass, 2.0f, 0.0f, 1000.0, 2.0},  // |H| = q at f0
        ResponseCase{"LowPassNyquist", ftLowPass, 0.707f, 0.0f, 24000.0, 0.0},
        ResponseCase{"LowPassGainScalesDc", ftLowPass, 1.0f, 6.0f, 0.0, 1.99526},
        ResponseCase{"HighPassDc", ftHighPass, 0.707f, 0.0f, 0.0, 0.0},
        ResponseCase{"HighPassCorner", ftHighPass, 2.0f, 0.0f, 1000.0, 2.0},
        ResponseCase{"HighPassNyquist", ftHighPass, 0.707f, 0.0f, 24000.0, 1.0},
        ResponseCase{"HighPassGainScalesNyquist", ftHighPass, 1.0f, 6.0f, 24000.0, 1.99526},
        ResponseCase{"BandPassPeakIs0Db", ftBandPass, 3.0f, 0.0f, 1000.0, 1.0},
        ResponseCase{"BandPassDc", ftBandPass, 3.0f, 0.0f, 0.0, 0.0},
        ResponseCase{"BandPassNyquist", ftBandPass, 3.0f, 0.0f, 24000.0, 0.0},
        ResponseCase{"BandPassGainScalesPeak", ftBandPass, 3.0f, 6.0f, 1000.0, 1.99526},
        ResponseCase{"NotchCentre", ftNotch, 1.0f, 0.0f, 1000.0, 0.0},
        ResponseCase{"NotchDc", ftNotch, 1.0f, 0.0f, 0.0, 1.0},
        ResponseCase{"NotchNyquist", ftNotch, 1.0f, 0.0f, 24000.0, 1.0},
        ResponseCase{"NotchGainScalesDc", ftNotch, 1.0f, -6.0f, 0.0, 0.501187},
        ResponseCase{"LowShelfBoostDc", ftLowShelf, 1.0f, 12.0f, 0.0, 3.98107},
        ResponseCase{"LowShelfBoostNyquist", ftLowShelf, 1.0f, 12.0f, 24000.0, 1.0},
        ResponseCase{"LowShelfCutDc", ftLowShelf, 1.0f, -6.0f, 0.0, 0.501187},
        ResponseCase{"HighShelfBoostDc", ftHighShelf, 1.0f, 12.0f, 0.0, 1.0},
        ResponseCase{"HighShelfBoostNyquist", ftHighShelf, 1.0f, 12.0f, 24000.0, 3.98107},
        ResponseCase{"HighShelfCutNyquist", ftHighShelf, 1.0f, -6.0f, 24000.0, 0.501187},
        ResponseCase{"PeakingBoostCentre", ftPeaking, 2.0f, 6.0f, 1000.0, 1.99526},
        ResponseCase{"PeakingCutCentre", ftPeaking, 2.0f, -12.0f, 1000.0, 0.251189},
        ResponseCase{"PeakingDc", ftPeaking, 2.0f, 6.0f, 0.0, 1.0},
        ResponseCase{"PeakingNyquist", ftPeaking, 2.0f, 6.0f, 24000.0, 1.0}),
    [](const testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

TEST(tFilterTest, ShelvesIgnoreQ) {
  for (std::uint8_t type : {ftLowShelf, ftHighShelf}) {
    for (float gainDb : {-9.0f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " dB " << gainDb);
      tFilter narrow;
      tFilter wide;
      // Both filters are new, so neither design can be skipped as unchanged, and equal
      // coefficients can only mean that q had no effect.
      narrow.Design(44100, type, 2500.0f, 0.3f, gainDb);
      wide.Design(44100, type, 2500.0f, 8.0f, gainDb);
      ExpectSameCoefficients(narrow, wide);
    }
  }
}

TEST(tFilterTest, TypeAboveSevenIsSilentAndKeepsCoefficients) {
  for (std::uint8_t type : {std::uint8_t(8), std::uint8_t(100), std::uint8_t(255)}) {
    SCOPED_TRACE(int(type));
    tFilter f;
    // Starting from a real design with a running history makes "unchanged" distinguishable from
    // "zeroed" in the checks below.
    f.Design(44100, ftLowShelf, 500.0f, 1.0f, 6.0f);
    for (int n = 0; n < 50; ++n) f.Tick(Signal(n));
    const tFilter before = f;
    f.Design(44100, type, 800.0f, 2.0f, 3.0f);
    // The new settings are stored even though no coefficients are computed for them, so the next
    // valid design is seen as a change.
    EXPECT_EQ(f.filterType, type);
    EXPECT_EQ(f.frequency, 800.0f);
    ExpectSameCoefficients(f, before);
    // History is untouched by the design.
    ExpectSameHistory(f, before);

    EXPECT_EQ(f.Tick(0.5f), 0.0f);
    EXPECT_EQ(f.Tick(-0.25f), 0.0f);
    // A silent Tick still shifts the history: after 0.5 and then -0.25, the newest input is in x1
    // and the one before in x2. Two zero outputs have also pushed the old low-shelf outputs out of
    // y1 and y2.
    EXPECT_EQ(f.x1, -0.25f);
    EXPECT_EQ(f.x2, 0.5f);
    EXPECT_EQ(f.y1, 0.0f);
    EXPECT_EQ(f.y2, 0.0f);

    // A valid design brings the filter back.
    f.Design(44100, ftGain, 800.0f, 2.0f, 0.0f);
    // The result is exactly the input: b0 is 1, the history of the silent phase does not enter,
    // and 1e-20 is far too small to change 0.5.
    EXPECT_EQ(f.Tick(0.5f), 0.5f);
  }
}

TEST(tFilterTest, RedesignKeepsHistoryAndResetClearsOnlyHistory) {
  tFilter f;
  f.Design(44100, ftPeaking, 1000.0f, 1.0f, 6.0f);
  for (int n = 0; n < 100; ++n) f.Tick(Signal(n));
  const tFilter running = f;
  // Guards the history check below, which would also pass for a Design that cleared the history if
  // it were zero here.
  ASSERT_NE(running.y1, 0.0f);

  f.Design(44100, ftLowPass, 3000.0f, 0.7f, -3.0f);
  ExpectSameHistory(f, running);
  // Shows that the second design really was computed, so the kept history is not just the result
  // of a skipped call.
  EXPECT_NE(f.a1, running.a1);

  const tFilter designed = f;
  f.Reset();
  EXPECT_EQ(f.x1, 0.0f);
  EXPECT_EQ(f.x2, 0.0f);
  EXPECT_EQ(f.y1, 0.0f);
  EXPECT_EQ(f.y2, 0.0f);
  // Reset must leave coefficients and settings alone together. If it cleared only the
  // coefficients, a following Design with the same settings would be skipped and the filter would
  // stay without a design.
  ExpectSameCoefficients(f, designed);
  EXPECT_EQ(f.frequency, 3000.0f);
  EXPECT_EQ(f.filterType, ftLowPass);

  // After Reset the output is that of a fresh filter with the same design.
  tFilter fresh;
  fresh.Design(44100, ftLowPass, 3000.0f, 0.7f, -3.0f);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(f.Tick(Signal(n)), fresh.Tick(Signal(n))) << n;
}

TEST(tFilterTest, IdenticalDesignContinuesTheSequence) {
  tFilter a;
  tFilter b;
  a.Design(44100, ftBandPass, 700.0f, 2.0f, 3.0f);
  b.Design(44100, ftBandPass, 700.0f, 2.0f, 3.0f);
  for (int n = 0; n < 200; ++n) {
    // Repeats the design at samples 0, 16, 32 and so on, as a caller would that designs once per
    // block. The second filter is designed once, so a cleared history or a changed coefficient
    // would make the two outputs differ.
    if (n % 16 == 0) a.Design(44100, ftBandPass, 700.0f, 2.0f, 3.0f);
    ASSERT_EQ(a.Tick(Signal(n)), b.Tick(Signal(n))) << n;
  }
}

// Each row used below differs from the base settings in exactly one field, so a field left out of
// Design's comparison is named by its own row.
struct ChangeCase {
  const char* what;
  std::int32_t rate;
  std::uint8_t type;
  float frequency;
  float q;
  float gainDb;
};

// Only a change of one of the five settings recomputes: a hand-altered coefficient survives an
// identical design and is restored by any differing one.
TEST(tFilterTest, DesignRecomputesOnlyWhenASettingChanges) {
  const ChangeCase base = {"none", 44100, ftLowPass, 1000.0f, 1.0f, 0.0f};
  const std::vector<ChangeCase> changes = {
      {"rate", 48000, ftLowPass, 1000.0f, 1.0f, 0.0f},
      {"type", 44100, ftHighPass, 1000.0f, 1.0f, 0.0f},
      {"frequency", 44100, ftLowPass, 1000.5f, 1.0f, 0.0f},
      {"q", 44100, ftLowPass, 1000.0f, 1.001f, 0.0f},
      {"gain", 44100, ftLowPass, 1000.0f, 1.0f, 0.01f},
  };
  for (const ChangeCase& c : changes) {
    SCOPED_TRACE(c.what);
    tFilter f;
    f.Design(base.rate, base.type, base.frequency, base.q, base.gainDb);
    // A marker that none of these designs produces. It survives the identical call only if Design
    // returns early, and the changed call must overwrite it.
    f.b0 = 123.0f;
    f.Design(base.rate, base.type, base.frequency, base.q, base.gainDb);
    EXPECT_EQ(f.b0, 123.0f);
    f.Design(c.rate, c.type, c.frequency, c.q, c.gainDb);
    tFilter reference;
    reference.Design(c.rate, c.type, c.frequency, c.q, c.gainDb);
    EXPECT_EQ(f.b0, reference.b0);
  }
}

// Enables the divide-by-zero, invalid and overflow traps for the duration of a test, so that
// a design that forgot to mask them would kill the test with SIGFPE.
class tFilterTrapTest : public testing::Test {
 protected:
  // Under glibc the saved environment includes the trap mask, so TearDown undoes both the traps
  // armed here and the masking done by Design, and later tests run as before.
  void SetUp() override { fegetenv(&saved); }
  void TearDown() override { fesetenv(&saved); }
  // Every design masks the traps again, so re-arm them before each call under test.
  static void ArmTraps() {
    // The flags are cleared before the traps are enabled, since an exception flag left from
    // earlier arithmetic can fire on x87 as soon as its trap is unmasked.
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  }
  fenv_t saved{};
};

TEST_F(tFilterTrapTest, RateZeroNeitherTrapsNorSurvivesTheRealDesign) {
  // The loop runs up to 8, a type without a design, so that storing rate 0 is covered on that path
  // as well.
  for (std::uint8_t type = ftGain; type <= 8; ++type) {
    SCOPED_TRACE(int(type));
    tFilter f;
    ArmTraps();
    f.Design(0, type, 1000.0f, 0.7f, 6.0f);
    ArmTraps();
    f.Design(0, type, 0.0f, 0.0f, 6.0f);  // 0/0 in every intermediate
    EXPECT_EQ(f.sampleRate, 0);
    // No infinity or NaN from the division by the rate may stay in the coefficients, because the
    // feedback terms would carry it into later outputs.
    EXPECT_TRUE(std::isfinite(f.b0) && std::isfinite(f.a1) && std::isfinite(f.a2));

    f.Design(44100, type, 1000.0f, 0.7f, 6.0f);
    tFilter reference;
    reference.Design(44100, type, 1000.0f, 0.7f, 6.0f);
    ExpectSameCoefficients(f, reference);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(f.Tick(Signal(n)), reference.Tick(Signal(n)));
  }
}

// q = 0 divides by zero in alpha; Design masks the traps first, so the result is a
// non-finite or degenerate design instead of a crash, and the traps stay masked.
TEST_F(tFilterTrapTest, BadSettingsDoNotTrap) {
  // Only types whose design divides by q are listed. The shelves and the plain gain do not depend
  // on it.
  for (std::uint8_t type : {ftLowPass, ftHighPass, ftBandPass, ftNotch, ftPeaking}) {
    SCOPED_TRACE(int(type));
    tFilter f;
    ArmTraps();
    f.Design(44100, type, 1000.0f, 0.0f, 0.0f);
    EXPECT_EQ(fegetexcept(), 0);
    EXPECT_EQ(f.a0Inv, 0.0f);  // 1/(1 + infinity)
  }
}

TEST_F(tFilterTrapTest, RateZeroAfterARealDesignIsReplacedByTheNextOne) {
  tFilter f;
  f.Design(44100, ftPeaking, 1000.0f, 1.0f, 6.0f);
  ArmTraps();
  f.Design(0, ftPeaking, 1000.0f, 1.0f, 6.0f);
  // Same settings as the first call, so it is computed only because the call in between stored
  // rate 0. If that rate had not been stored, this call would look unchanged and be skipped.
  f.Design(44100, ftPeaking, 1000.0f, 1.0f, 6.0f);
  EXPECT_EQ(f.sampleRate, 44100);
  tFilter reference;
  reference.Design(44100, ftPeaking, 1000.0f, 1.0f, 6.0f);
  ExpectSameCoefficients(f, reference);
}

// ---------------------------------------------------------------------------------------------
// tFirstOrderIIR

struct CutoffCase {
  const char* what;
  std::int32_t rate;
  float frequency;
  float a;
  float b;
};

TEST(tFirstOrderIIRTest, SetCutoffCoefficients) {
  const std::vector<CutoffCase> cases = {
      {"defaults", 44100, 100.0f, 0.985853f, 0.00707328f},
      // arctan(π/2) = 1.00388: a tangent warp would put the pole at -1 here.
      {"half the rate", 44100, 22050.0f, -0.00193863f, 0.500969f},
      // arctan of an infinite argument is π/2.
      {"rate 0", 0, 100.0f, -0.222031f, 0.611015f},
  };
  // The expected values come from k = arctan(π * frequency / rate), a = (1 - k) / (1 + k) and b =
  // (1 - a) / 2. At half the rate, k = 1.00388 gives a = -0.00388 / 2.00388 = -0.00194 and b =
  // 0.50097. With rate 0, k = π/2 gives a = -0.22203.
  for (const CutoffCase& c : cases) {
    SCOPED_TRACE(c.what);
    tFirstOrderIIR f;
    f.SetCutoff(c.rate, c.frequency);
    EXPECT_EQ(f.sampleRate, c.rate);
    EXPECT_EQ(f.frequency, c.frequency);
    // The extra 1e-8 is for the half-rate row: there a is the small difference of two numbers near
    // 1, so its rounding error is large compared with its own size.
    EXPECT_NEAR(f.a, c.a, std::abs(c.a) * 2e-6 + 1e-8);
    EXPECT_NEAR(f.b, c.b, c.b * 2e-6);
  }
}

TEST(tFirstOrderIIRTest, DefaultsAre44100And100Hz) {
  tFirstOrderIIR f;
  EXPECT_EQ(f.sampleRate, 44100);
  EXPECT_EQ(f.frequency, 100.0f);
  EXPECT_NEAR(f.a, 0.985853, 5e-7);
  EXPECT_NEAR(f.b, 0.00707328, 5e-9);
  // k = (1 - a)/(1 + a).
  EXPECT_NEAR((1.0 - f.a) / (1.0 + f.a), 0.00712367, 5e-8);
  // b is formed from the stored, already rounded a. That keeps 2b / (1 - a), the gain at 0 Hz, at
  // 1 up to the rounding of b itself.
  EXPECT_EQ(f.b, static_cast<float>((1.0 - f.a) * 0.5));
}

TEST(tFirstOrderIIRTest, ImpulseResponseFollowsTheDifferenceEquation) {
  tFirstOrderIIR f;
  f.SetCutoff(48000, 1000.0f);
  const float y0 = f.Tick(1.0f);
  EXPECT_EQ(y0, f.b);
  const float y1 = f.Tick(0.0f);
  // The input is 0 here, so b multiplies the previous input of 1 and a multiplies the previous
  // output. One step later the impulse has left the input history and only the feedback term
  // remains. Unlike tFilter, no offset is subtracted.
  EXPECT_EQ(y1, static_cast<float>(double(f.b) + double(f.a) * y0));
  EXPECT_EQ(f.Tick(0.0f), static_cast<float>(double(f.a) * y1));
}

TEST(tFirstOrderIIRTest, UnityAtDcAndZeroAtHalfTheRate) {
  tFirstOrderIIR dc;
  tFirstOrderIIR nyquist;
  float yDc = 0.0f;
  float yNyquist = 0.0f;
  // With a near 0.986 the start-up transient is long gone after 20000 steps. In the alternating
  // signal each sample cancels the one before it, so only the decaying first output is left.
  for (int n = 0; n < 20000; ++n) {
    yDc = dc.Tick(1.0f);
    yNyquist = nyquist.Tick(n % 2 ? -1.0f : 1.0f);
  }
  EXPECT_NEAR(yDc, 1.0f, 1e-5);  // b is rounded to float
  EXPECT_NEAR(yNyquist, 0.0f, 1e-6);
}

TEST(tFirstOrderIIRTest, SetCutoffAndResetClearHistory) {
  tFirstOrderIIR f;
  for (int n = 0; n < 10; ++n) f.Tick(1.0f);
  // These are the settings the filter already has, yet the history is cleared. This differs from
  // tFilter::Design, which leaves a running filter alone.
  f.SetCutoff(44100, 100.0f);
  EXPECT_EQ(f.x1, 0.0f);
  EXPECT_EQ(f.y1, 0.0f);
  EXPECT_EQ(f.Tick(0.0f), 0.0f);

  for (int n = 0; n < 10; ++n) f.Tick(1.0f);
  const float a = f.a;
  f.Reset();
  EXPECT_EQ(f.x1, 0.0f);
  EXPECT_EQ(f.y1, 0.0f);
  EXPECT_EQ(f.a, a);
  EXPECT_EQ(f.Tick(1.0f), f.b);
}

TEST(tFirstOrderIIRTest, ProcessIsTick) {
  tFirstOrderIIR direct;
  tFirstOrderIIR viaBase;
  tFilterBase& base = viaBase;
  // Two objects are needed because each call advances the history: running Process and Tick on the
  // same one would compare different samples.
  for (int n = 0; n < 50; ++n) EXPECT_EQ(base.Process(Signal(n)), direct.Tick(Signal(n)));
}

// ---------------------------------------------------------------------------------------------
// tAllPass and tCombFilter

struct DelayCase {
  std::int32_t rate;
  float delayMs;
  std::int32_t expected;
};

TEST(tAllPassTest, DelayRoundsToNearestEven) {
  const std::vector<DelayCase> cases = {
      {44100, 10.0f, 441}, {1000, 2.5f, 2},       {1000, 3.5f, 4},
      {48000, 0.01f, 0},   {1000, 4101.0f, 4101},
  };
  // The delay is rate * delayMs / 1000, and halves go to the even neighbour: 2.5 gives 2 and 3.5
  // gives 4. 48000 * 0.01 / 1000 = 0.48 gives 0, and 4101 is stored as it is although it exceeds
  // the line length.
  for (const DelayCase& c : cases) {
    tAllPass ap(c.rate, c.delayMs, 0.5f);
    EXPECT_EQ(ap.delay, c.expected) << c.rate << " Hz " << c.delayMs << " ms";
    EXPECT_EQ(ap.sampleRate, c.rate);
    EXPECT_EQ(ap.delayMs, c.delayMs);
    EXPECT_EQ(ap.gain, 0.5f);
  }
}

// Impulse response of n samples through the given step.
template <typename Step>
std::vector<float> Impulse(int n, Step step) {
  // step is a callable, so Tick and TickComb can share this helper. The lambdas capture the filter
  // by reference, and its state therefore stays advanced after the run.
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(step(i == 0 ? 1.0f : 0.0f));
  return out;
}

TEST(tAllPassTest, CombImpulseDecaysByTheGainEveryDelay) {
  tCombFilter comb(1000, 5.0f, 0.1f);  // 5 samples
  const std::vector<float> y = Impulse(21, [&](float x) { return comb.TickComb(x); });
  for (int n = 0; n < 21; ++n) {
    // The input passes at full level and comes back multiplied by the gain once per trip: y[0] =
    // 1, y[5] = 0.1, y[10] = 0.01. The loop multiplies floats while pow works in double, hence the
    // comparison within a few units in the last place.
    const float expected = n % 5 ? 0.0f : static_cast<float>(std::pow(0.1, n / 5));
    EXPECT_FLOAT_EQ(y[n], expected) << n;
  }
}

TEST(tAllPassTest, AllPassImpulseResponse) {
  for (float g : {0.5f, -0.3f, 0.7f}) {
    SCOPED_TRACE(g);
    tAllPass ap(1000, 7.0f, g);  // 7 samples
    const std::vector<float> y = Impulse(3000, [&](float x) { return ap.Tick(x); });
    // For g = 0.5 the outputs are -0.5, then 0.75, 0.375 and 0.1875 at multiples of 7. The energy
    // is g² + (1 - g²)² / (1 - g²) = 0.25 + 0.75 = 1, and 3000 samples leave a negligible tail
    // even for g = 0.7.
    EXPECT_FLOAT_EQ(y[0], -g);
    EXPECT_FLOAT_EQ(y[7], 1.0f - g * g);
    EXPECT_FLOAT_EQ(y[14], g * (1.0f - g * g));
    EXPECT_FLOAT_EQ(y[21], g * g * (1.0f - g * g));
    for (int n : {1, 6, 8, 13, 15}) EXPECT_EQ(y[n], 0.0f) << n;
    // An all-pass keeps the energy of its input.
    double energy = 0.0;
    for (float v : y) energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-5);
  }
}

struct WrapCase {
  const char* what;
  float delayMs;  // at 1000 Hz, so 1 ms is one sample
  // Index of the first echo, the delay modulo the line length: 4101 - 4096 = 5 and 12291 - 3 *
  // 4096 = 3. Remainder 0 gives the full length, not an immediate echo.
  int echoAt;
};

TEST(tAllPassTest, DelayWrapsModuloTheLineLength) {
  const std::vector<WrapCase> cases = {
      {"0 samples acts as a full line", 0.0f, AllPassBufferSize},
      {"4096 samples", 4096.0f, AllPassBufferSize},
      {"4101 samples", 4101.0f, 5},
      {"12291 samples", 12291.0f, 3},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.what);
    tCombFilter comb(1000, c.delayMs, 0.5f);
    const std::vector<float> y =
        Impulse(AllPassBufferSize + 2, [&](float x) { return comb.TickComb(x); });
    EXPECT_EQ(y[0], 1.0f);
    // Silence up to the first echo, which carries the loop gain.
    for (int n = 1; n < c.echoAt; ++n) ASSERT_EQ(y[n], 0.0f) << n;
    EXPECT_EQ(y[c.echoAt], 0.5f);
    // The run is two steps longer than the line, so the write position has passed the end and must
    // have wrapped to a valid index.
    EXPECT_GE(comb.writeIndex, 0);
    EXPECT_LT(comb.writeIndex, AllPassBufferSize);
  }
}

TEST(tAllPassTest, SetDelayAlwaysClearsTheLine) {
  tAllPass ap(1000, 5.0f, 0.5f);
  ap.Tick(1.0f);
  ap.Tick(0.25f);
  // The arguments match the constructor's, so this call must clear the line without any change of
  // settings. Otherwise the two samples fed above would come back as echoes in the loop below.
  ap.SetDelay(1000, 5.0f, 0.5f);
  EXPECT_EQ(ap.writeIndex, 0);
  for (float v : ap.buffer) ASSERT_EQ(v, 0.0f);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(ap.Tick(0.0f), 0.0f) << n;
}

TEST(tAllPassTest, ResetClearsTheLineAndKeepsTheDelay) {
  tCombFilter comb(1000, 3.0f, 0.5f);
  comb.TickComb(1.0f);
  tFilterBase& base = comb;
  base.Reset();
  EXPECT_EQ(comb.writeIndex, 0);
  // The delay has to survive, since Reset takes no settings from which it could be worked out
  // again.
  EXPECT_EQ(comb.delay, 3);
  for (float v : comb.buffer) ASSERT_EQ(v, 0.0f);
}

TEST(tAllPassTest, ProcessRunsTheClassStep) {
  tAllPass ap(1000, 4.0f, 0.6f);
  tCombFilter comb(1000, 4.0f, 0.6f);
  tAllPass apDirect(1000, 4.0f, 0.6f);
  tCombFilter combDirect(1000, 4.0f, 0.6f);
  tFilterBase& apBase = ap;
  tFilterBase& combBase = comb;
  // Forty steps at a delay of 4 send the signal round the line about ten times, so feedback is
  // compared too. The same base call must lead to Tick for one class and to TickComb for the
  // other.
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(apBase.Process(Signal(n)), apDirect.Tick(Signal(n))) << n;
    EXPECT_EQ(combBase.Process(Signal(n)), combDirect.TickComb(Signal(n))) << n;
  }
}

}  // namespace
