#include "dsp/fft.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/fft_plain.h"
#include "platform/instruction_set.h"
#include "support/allocation_counter.h"
#include "support/same_bits.h"

namespace {

using fft_kernel::Kernel;

constexpr double kPi = 3.14159265358979323846;
constexpr float kEps = 1.1920929e-7f;  // spacing of floats at 1.0

std::string KernelName(Kernel k) {
  switch (k) {
    case Kernel::kPortable:
      return "Portable";
    case Kernel::kAvx2:
      return "Avx2";
    case Kernel::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

// Test inputs. kUniform: uniform in [-1, 1]. kWideRange: random signs over 80 binades, so that
// the roundings of the wide intermediates are exercised at every magnitude. kSignedZeros: +0,
// -0 and a few +-1, where the exact signs of zero results show whether every product by a zero
// twiddle part was formed. kExtremes: subnormals, values near the float limits and infinities,
// which overflow to infinity and NaN along the way.
enum class Input { kUniform, kWideRange, kSignedZeros, kExtremes };

std::vector<float> RandomFloats(std::size_t count, std::uint32_t seed,
                                Input kind = Input::kUniform) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 7);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::vector<float> v(count);
  for (float& f : v) {
    const float u = uniform(rng);
    const int choice = pick(rng);
    switch (kind) {
      case Input::kUniform:
        f = u;
        break;
      case Input::kWideRange:
        f = std::ldexp(u, exponent(rng));
        break;
      case Input::kSignedZeros:
        f = choice == 0 ? std::copysign(1.0f, u) : std::copysign(0.0f, u);
        break;
      case Input::kExtremes: {
        const float extremes[] = {std::ldexp(u, -140), std::ldexp(u, -126), u * 3.4e38f,
                                  std::copysign(INFINITY, u), std::copysign(0.0f, u)};
        f = choice < 5 ? extremes[choice] : u;
        break;
      }
    }
  }
  return v;
}

// Bit for bit, except that any NaN matches any NaN: which input NaN's payload survives an
// operation on two NaNs is the processor's choice, not the routine's.
::testing::AssertionResult BitIdentical(const std::vector<float>& expected,
                                        const std::vector<float>& actual) {
  return test_support::SameSamples(expected, actual, test_support::NanPayload::kAny);
}

// ---------------------------------------------------------------------------------------------
// Bit-identity with the plain routine, every kernel, every size, both directions.

enum class Routine { kComplex, kReal };

struct IdentityCase {
  Routine routine;
  std::int32_t sign;
  std::int32_t maxN;  // largest n tested: sizes 1, 2, 4, ... maxN
};

std::string IdentityName(const ::testing::TestParamInfo<std::tuple<Kernel, IdentityCase>>& info) {
  const auto& [kernel, c] = info.param;
  std::string sign =
      c.sign < 0 ? "Minus" + std::to_string(-c.sign) : "Plus" + std::to_string(c.sign);
  return KernelName(kernel) + (c.routine == Routine::kComplex ? "_Complex_" : "_Real_") + sign;
}

class FftMatchesPlainRoutine : public ::testing::TestWithParam<std::tuple<Kernel, IdentityCase>> {};

// The kernels' vector loads and stores must take the caller's array at any float boundary and
// stay inside it, so each case also runs on an array whose start is not a multiple of 8 bytes,
// between guard floats that must come back untouched.
TEST_P(FftMatchesPlainRoutine, BitForBitAtEverySize) {
  const auto& [kernel, c] = GetParam();
  if (!fft_kernel::Available(kernel)) GTEST_SKIP() << KernelName(kernel) << " not available";
  const Input kinds[] = {Input::kUniform, Input::kWideRange, Input::kSignedZeros, Input::kExtremes};
  constexpr std::size_t kGuard = 17;  // floats on each side; the array starts at an odd float
  constexpr float kGuardValue = -1234.5f;
  for (std::int32_t n = 1; n <= c.maxN; n *= 2) {
    for (Input kind : kinds) {
      for (bool misaligned : {false, true}) {
        const auto seed = static_cast<std::uint32_t>(n) * 4 + static_cast<std::uint32_t>(kind);
        SCOPED_TRACE("n = " + std::to_string(n) + ", input kind " +
                     std::to_string(static_cast<int>(kind)) + (misaligned ? ", misaligned" : ""));
        const std::size_t count = 2 * static_cast<std::size_t>(n);
        const std::vector<float> input = RandomFloats(count, seed, kind);
        std::vector<float> expected = input;
        std::vector<float> buffer(misaligned ? count + 2 * kGuard : count, kGuardValue);
        float* actual = buffer.data() + (misaligned ? kGuard : 0);
        std::copy(input.begin(), input.end(), actual);
        if (c.routine == Routine::kComplex) {
          fft_plain::ComplexFFT(expected.data(), n, c.sign);
          fft_kernel::ComplexFFT(actual, n, c.sign, kernel);
        } else {
          fft_plain::RealFFT(expected.data(), n, c.sign);
          fft_kernel::RealFFT(actual, n, c.sign, kernel);
        }
        ASSERT_TRUE(BitIdentical(expected, std::vector<float>(actual, actual + count)));
        if (misaligned) {
          const auto untouched = [&](float f) { return f == kGuardValue; };
          ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kGuard, untouched));
          ASSERT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), untouched));
        }
      }
    }
  }
}

// Complex sizes 1 ... 16384 values; real sizes 2 ... 16384 samples (n = 1 ... 8192). The real
// transform treats every sign but 1 as the inverse; the complex one accepts any sign.
INSTANTIATE_TEST_SUITE_P(
    Kernels, FftMatchesPlainRoutine,
    ::testing::Combine(::testing::Values(Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512),
                       ::testing::Values(IdentityCase{Routine::kComplex, 1, 16384},
                                         IdentityCase{Routine::kComplex, -1, 16384},
                                         IdentityCase{Routine::kComplex, 2, 1024},
                                         IdentityCase{Routine::kReal, 1, 8192},
                                         IdentityCase{Routine::kReal, -1, 8192},
                                         IdentityCase{Routine::kReal, 0, 256},
                                         IdentityCase{Routine::kReal, 7, 256})),
    IdentityName);

// The split pass adds the values of each bin and its mirror. Where such a sum leaves the float
// range but its half does not, the result is still the plain routine's: spectra of one bin pair
// near the largest float, real or imaginary parts, at every position of the wide steps. Most
// such spectra overflow later, in the complex stages, but where two mirrored cosines meet, some
// of the plain routine's results stay finite; those spectra must have been among the cases.
TEST(FftSplitNearFloatLimit, SumsBeyondTheFloatRangeMatchPlainRoutine) {
  constexpr float kBig = 0.75f * FLT_MAX;
  for (Kernel kernel : {Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512}) {
    if (!fft_kernel::Available(kernel)) continue;
    int withFiniteResults = 0;
    for (std::int32_t n : {16, 64}) {
      for (std::int32_t k = 1; k < n / 2; ++k) {
        for (std::size_t part : {0, 1}) {
          SCOPED_TRACE(KernelName(kernel) + ", n = " + std::to_string(n) + ", bin " +
                       std::to_string(k) + (part == 0 ? ", real parts" : ", imaginary parts"));
          std::vector<float> input(2 * static_cast<std::size_t>(n), 0.0f);
          input[2 * static_cast<std::size_t>(k) + part] = kBig;
          input[2 * static_cast<std::size_t>(n - k) + part] = kBig;
          std::vector<float> expected = input;
          std::vector<float> actual = input;
          fft_plain::RealFFT(expected.data(), n, -1);
          fft_kernel::RealFFT(actual.data(), n, -1, kernel);
          ASSERT_TRUE(BitIdentical(expected, actual));
          if (std::any_of(expected.begin(), expected.end(),
                          [](float f) { return std::isfinite(f) && f != 0.0f; }))
            ++withFiniteResults;
        }
      }
    }
    EXPECT_GT(withFiniteResults, 0) << KernelName(kernel);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// A host may run with flush-to-zero or denormals-are-zero set. The kernels form some values in
// float where the plain routine forms them in double and rounds; under either flag they must
// still flush exactly where the plain routine does. Subnormal and near-subnormal inputs, every
// kernel, both real directions and the complex transform.
TEST(FftFlushToZero, KernelsMatchPlainRoutineUnderEveryFlushMode) {
  struct Mode {
    const char* name;
    std::uint32_t bits;  // MXCSR bit 15: flush to zero; bit 6: denormals are zero
  };
  const Mode modes[] = {
      {"flush to zero", 0x8000u}, {"denormals are zero", 0x0040u}, {"both", 0x8040u}};
  const std::uint32_t saved = _mm_getcsr();
  for (const Mode& mode : modes) {
    for (Kernel kernel : {Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512}) {
      if (!fft_kernel::Available(kernel)) continue;
      for (std::int32_t n = 2; n <= 2048; n *= 4) {
        for (Routine routine : {Routine::kReal, Routine::kComplex}) {
          for (std::int32_t sign : {1, -1}) {
            SCOPED_TRACE(std::string(mode.name) + ", " + KernelName(kernel) + ", n = " +
                         std::to_string(n) + (routine == Routine::kReal ? ", real" : ", complex") +
                         ", sign " + std::to_string(sign));
            // Inputs around the smallest normal float, where a flush bites.
            std::vector<float> input = RandomFloats(2 * static_cast<std::size_t>(n),
                                                    static_cast<std::uint32_t>(n), Input::kUniform);
            for (std::size_t i = 0; i < input.size(); ++i)
              input[i] = std::ldexp(input[i], -120 - static_cast<int>(i % 16));
            std::vector<float> expected = input;
            std::vector<float> actual = input;
            _mm_setcsr(saved | mode.bits);
            if (routine == Routine::kReal) {
              fft_plain::RealFFT(expected.data(), n, sign);
              fft_kernel::RealFFT(actual.data(), n, sign, kernel);
            } else {
              fft_plain::ComplexFFT(expected.data(), n, sign);
              fft_kernel::ComplexFFT(actual.data(), n, sign, kernel);
            }
            _mm_setcsr(saved);
            ASSERT_TRUE(BitIdentical(expected, actual));
          }
        }
      }
    }
  }
}
#endif

// The public routines dispatch to one of the kernels; they must give the plain results too.
TEST(FftPublicRoutines, MatchPlainRoutineAtAnalysisFrameSizes) {
  for (std::int32_t N : {32, 128, 4096, 16384}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const std::vector<float> input = RandomFloats(static_cast<std::size_t>(N), 11);
    std::vector<float> expected = input;
    std::vector<float> actual = input;
    fft_plain::RealFFT(expected.data(), N / 2, 1);
    RealFFT(actual.data(), N / 2, 1);
    ASSERT_TRUE(BitIdentical(expected, actual));
    fft_plain::RealFFT(expected.data(), N / 2, -1);
    RealFFT(actual.data(), N / 2, -1);
    ASSERT_TRUE(BitIdentical(expected, actual));
    fft_plain::ComplexFFT(expected.data(), N / 2, -1);
    ComplexFFT(actual.data(), N / 2, -1);
    ASSERT_TRUE(BitIdentical(expected, actual));
  }
}

// ---------------------------------------------------------------------------------------------
// Small transforms with known results.

struct KnownCase {
  std::string name;
  Routine routine;
  std::int32_t n;
  std::int32_t sign;
  std::vector<float> input;
  std::vector<float> expected;
  float tolerance;  // 0: exact
};

class FftKnownResult : public ::testing::TestWithParam<KnownCase> {};

TEST_P(FftKnownResult, Matches) {
  const KnownCase& c = GetParam();
  std::vector<float> x = c.input;
  if (c.routine == Routine::kComplex) {
    ComplexFFT(x.data(), c.n, c.sign);
  } else {
    RealFFT(x.data(), c.n, c.sign);
  }
  ASSERT_EQ(x.size(), c.expected.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (c.tolerance == 0.0f) {
      EXPECT_EQ(x[i], c.expected[i]) << "index " << i;
    } else {
      EXPECT_NEAR(x[i], c.expected[i], c.tolerance) << "index " << i;
    }
  }
}

std::vector<float> SineCycle(int N) {
  std::vector<float> s(static_cast<std::size_t>(N));
  for (int j = 0; j < N; ++j) s[j] = static_cast<float>(std::sin(2.0 * kPi * j / N));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FftKnownResult,
    ::testing::Values(
        KnownCase{"RealForward1234", Routine::kReal, 2, 1, {1, 2, 3, 4}, {10, -2, -2, -2}, 0},
        KnownCase{"RealInverse1234", Routine::kReal, 2, -1, {10, -2, -2, -2}, {2, 4, 6, 8}, 0},
        KnownCase{"RealForwardTwoSamples", Routine::kReal, 1, 1, {3, 5}, {8, -2}, 0},
        KnownCase{"RealInverseTwoSamples", Routine::kReal, 1, -1, {8, -2}, {3, 5}, 0},
        // Unit impulse, N = 8: 1 at DC, at half the rate and in every real part, 0 elsewhere.
        KnownCase{"RealImpulse",
                  Routine::kReal,
                  4,
                  1,
                  {1, 0, 0, 0, 0, 0, 0, 0},
                  {1, 1, 1, 0, 1, 0, 1, 0},
                  0},
        // Positive exponent: sin(2 pi j/8) puts +N/2 in the imaginary part of bin 1.
        KnownCase{"RealSineSignConvention",
                  Routine::kReal,
                  4,
                  1,
                  SineCycle(8),
                  {0, 0, 0, 4, 0, 0, 0, 0},
                  1e-6f},
        KnownCase{"ComplexForwardShift",
                  Routine::kComplex,
                  4,
                  1,
                  {0, 0, 1, 0, 0, 0, 0, 0},
                  {1, 0, 0, 1, -1, 0, 0, -1},
                  1e-7f},
        KnownCase{"ComplexInverseShift",
                  Routine::kComplex,
                  4,
                  -1,
                  {0, 0, 1, 0, 0, 0, 0, 0},
                  {1, 0, 0, -1, -1, 0, 0, 1},
                  1e-7f},
        KnownCase{"ComplexSingleValue", Routine::kComplex, 1, 1, {2.5f, -1}, {2.5f, -1}, 0}),
    [](const ::testing::TestParamInfo<KnownCase>& info) { return info.param.name; });

// A cosine at bin k puts N/2 into the real part of bin k (N into x[0] for k = 0 and into x[1]
// for k = N/2) and nothing elsewhere; a sine at bin k puts +N/2 into its imaginary part.
TEST(FftKnownSpectra, CosineAndSineAtBinK) {
  for (int N : {16, 256, 4096}) {
    for (int k : {0, 1, 3, N / 4, N / 2 - 1, N / 2}) {
      for (bool sine : {false, true}) {
        if (sine && (k == 0 || k == N / 2)) continue;  // a sine there is all zero
        SCOPED_TRACE("N = " + std::to_string(N) + ", k = " + std::to_string(k) +
                     (sine ? ", sine" : ", cosine"));
        std::vector<float> x(static_cast<std::size_t>(N));
        for (int j = 0; j < N; ++j) {
          const double phase = 2.0 * kPi * static_cast<double>((static_cast<long>(j) * k) % N) / N;
          x[j] = static_cast<float>(sine ? std::sin(phase) : std::cos(phase));
        }
        RealFFT(x.data(), N / 2, 1);
        std::vector<float> expected(static_cast<std::size_t>(N), 0.0f);
        if (k == 0) {
          expected[0] = static_cast<float>(N);
        } else if (k == N / 2) {
          expected[1] = static_cast<float>(N);
        } else {
          expected[2 * k + (sine ? 1 : 0)] = static_cast<float>(N / 2);
        }
        // Rounding of the input samples, of log2 N butterfly stages and the drift of the
        // recurrence's twiddles along a stage: measured worst 2.5e-7 * N (at N = 4096, k =
        // N/2 - 1, where the drift is largest).
        const float tolerance = 2e-6f * static_cast<float>(N);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], expected[i], tolerance) << "index " << i;
      }
    }
  }
}

// Random signals against a direct double-precision DFT with the positive exponent.
TEST(FftKnownSpectra, RandomSignalMatchesDirectDft) {
  for (int N : {2, 8, 64, 512, 2048}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const std::vector<float> s = RandomFloats(static_cast<std::size_t>(N), 5);
    std::vector<float> x = s;
    RealFFT(x.data(), N / 2, 1);
    double energy = 0.0;
    for (float v : s) energy += static_cast<double>(v) * v;
    // Relative to the spectrum's rms size sqrt(N * energy), float rounding over log2 N stages
    // and the recurrence's drift give a measured worst of 5e-8 at every size tested here.
    const double tolerance = 4e-7 * std::sqrt(N * energy);
    for (int k = 0; k <= N / 2; ++k) {
      double re = 0.0;
      double im = 0.0;
      for (int j = 0; j < N; ++j) {
        const double phase = 2.0 * kPi * static_cast<double>((static_cast<long>(j) * k) % N) / N;
        re += s[j] * std::cos(phase);
        im += s[j] * std::sin(phase);
      }
      if (k == 0) {
        EXPECT_NEAR(x[0], re, tolerance);
      } else if (k == N / 2) {
        EXPECT_NEAR(x[1], re, tolerance);
      } else {
        EXPECT_NEAR(x[2 * k], re, tolerance) << "bin " << k;
        EXPECT_NEAR(x[2 * k + 1], im, tolerance) << "bin " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Round trips and the spectrum packing.

// The spectral-edit sequence of the engines at every real size from 2 to 16384 samples:
// forward, unpack, pack, inverse, scale by 1/(N/2).
TEST(FftRoundTrip, RestoresInputAtEverySize) {
  for (int N = 2; N <= 16384; N *= 2) {
    SCOPED_TRACE("N = " + std::to_string(N));
    const std::vector<float> s = RandomFloats(static_cast<std::size_t>(N), 21);
    std::vector<float> x(static_cast<std::size_t>(N) + 2, 0.0f);
    std::copy(s.begin(), s.end(), x.begin());
    RealFFT(x.data(), N / 2, 1);
    const float nyquist = x[1];
    UnpackRealSpectrum(x.data(), N);
    PackRealSpectrum(x.data(), N);
    EXPECT_EQ(x[1], nyquist);
    EXPECT_EQ(x[N], nyquist);
    EXPECT_EQ(x[N + 1], 0.0f);
    RealFFT(x.data(), N / 2, -1);
    const float scale = 1.0f / static_cast<float>(N / 2);
    // Each butterfly stage of either direction rounds every value once, adding up to about
    // one float step of a value of magnitude 1 per stage; the recurrence's twiddles drift a
    // little along the longest stages. For inputs of magnitude <= 1 the worst seen over 20
    // random inputs per size, up to 32768 samples, is 2.6 float steps per stage; allow 4.
    const float tolerance = 4.0f * kEps * static_cast<float>(std::log2(N) + 1);
    float worst = 0.0f;
    for (int j = 0; j < N; ++j) worst = std::max(worst, std::fabs(x[j] * scale - s[j]));
    EXPECT_LE(worst, tolerance);
  }
}

TEST(FftRoundTrip, ComplexForwardThenInverseRestoresInput) {
  for (int n = 1; n <= 16384; n *= 2) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<float> z = RandomFloats(2 * static_cast<std::size_t>(n), 23);
    std::vector<float> x = z;
    ComplexFFT(x.data(), n, 1);
    ComplexFFT(x.data(), n, -1);
    const float tolerance = 4.0f * kEps * static_cast<float>(std::log2(n) + 1);  // as above
    float worst = 0.0f;
    for (std::size_t j = 0; j < x.size(); ++j) {
      worst = std::max(worst, std::fabs(x[j] / static_cast<float>(n) - z[j]));
    }
    EXPECT_LE(worst, tolerance);
  }
}

TEST(FftSpectrumPacking, UnpackAndPackMoveOnlyTheHalfRateValue) {
  const int N = 8;
  std::vector<float> x = {10, -3, 1, 2, 3, 4, 5, 6, 77, 88};  // packed spectrum, two spare slots
  UnpackRealSpectrum(x.data(), N);
  EXPECT_EQ(x, (std::vector<float>{10, 0, 1, 2, 3, 4, 5, 6, -3, 0}));
  x[N] = -5;  // an edit of the half-rate bin
  PackRealSpectrum(x.data(), N);
  EXPECT_EQ(x, (std::vector<float>{10, -5, 1, 2, 3, 4, 5, 6, -5, 0}));
}

// ---------------------------------------------------------------------------------------------
// Sizes the routines cannot transform, set-up, allocation and threads.

// A size that is not a power of two would make the butterflies index past the array; such a
// call, and n <= 0, leaves the array untouched.
TEST(FftInvalidSize, LeavesArrayUntouched) {
  for (std::int32_t n : {0, -4, 3, 6, 100}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<float> input = RandomFloats(400, 3);
    std::vector<float> x = input;
    ComplexFFT(x.data(), n, 1);
    RealFFT(x.data(), n, 1);
    RealFFT(x.data(), n, -1);
    PrepareFFT(n);
    EXPECT_EQ(x, input);
  }
}

// Shows that the counting operator new is the one in use, so that a count of zero means
// something. The volatile pointer keeps the compiler from dropping the new/delete pair.
bool AllocationsAreCounted() {
  return AllocationsDuring([] {
           int* volatile probe = new int(0);
           delete probe;
         }) > 0;
}

// Each of the tests below uses a size no other test uses, so that its tables start unbuilt
// (in a single run of the program).

// Threads meet an unbuilt size at the same moment, in both directions of both transforms; each
// must get the plain routine's result while the shared tables are built under them.
TEST(FftThreads, ConcurrentFirstUseGivesPlainResults) {
  const std::int32_t n = 1 << 15;
  struct Job {
    Routine routine;
    std::int32_t sign;
  };
  const Job jobs[] = {{Routine::kComplex, 1},  {Routine::kReal, 1},    {Routine::kComplex, -1},
                      {Routine::kReal, -1},    {Routine::kComplex, 1}, {Routine::kReal, 1},
                      {Routine::kComplex, -1}, {Routine::kReal, -1}};
  constexpr int kThreads = 8;
  const std::vector<float> input = RandomFloats(2 * static_cast<std::size_t>(n), 8);
  std::vector<std::vector<float>> results(kThreads, input);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      if (jobs[t].routine == Routine::kComplex) {
        ComplexFFT(results[t].data(), n, jobs[t].sign);
      } else {
        RealFFT(results[t].data(), n, jobs[t].sign);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE("job " + std::to_string(t));
    std::vector<float> expected = input;
    if (jobs[t].routine == Routine::kComplex) {
      fft_plain::ComplexFFT(expected.data(), n, jobs[t].sign);
    } else {
      fft_plain::RealFFT(expected.data(), n, jobs[t].sign);
    }
    EXPECT_TRUE(BitIdentical(expected, results[t]));
    EXPECT_TRUE(BitIdentical(expected, results[t + 4]));
  }
}

TEST(FftAllocation, NothingAllocatedOnceASizeIsPrepared) {
  const std::int32_t n = 1 << 16;
  PrepareFFT(n);
  std::vector<float> x = RandomFloats(2 * static_cast<std::size_t>(n) + 2, 4);
  ASSERT_TRUE(AllocationsAreCounted());
  EXPECT_EQ(AllocationsDuring([&] {
              RealFFT(x.data(), n, 1);
              RealFFT(x.data(), n, -1);
              ComplexFFT(x.data(), n, 1);
              ComplexFFT(x.data(), n, -1);
            }),
            0);
}

// The first transform at the largest size sets up every smaller size too, so that an engine
// that later switches to a smaller frame still allocates nothing; and it sets up every kernel
// the processor has, so that turning the instruction-set switch afterwards allocates nothing
// either.
TEST(FftAllocation, NothingAllocatedAtAnySizeAfterTheFirstCallAtTheLargest) {
  const std::int32_t largest = 1 << 17;
  std::vector<float> x = RandomFloats(2 * static_cast<std::size_t>(largest), 6);
  ASSERT_TRUE(AllocationsAreCounted());
  instruction_set::AllowAvx2(false);
  RealFFT(x.data(), largest, 1);  // the first use at this size builds its tables
  for (bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2 ? "AVX2 allowed" : "portable");
    instruction_set::AllowAvx2(avx2);
    const long count = AllocationsDuring([&] {
      for (std::int32_t n = largest; n >= 1; n /= 2) {
        RealFFT(x.data(), n, 1);
        RealFFT(x.data(), n, -1);
        ComplexFFT(x.data(), n, 1);
        ComplexFFT(x.data(), n, -1);
      }
    });
    EXPECT_EQ(count, 0);
  }
  instruction_set::AllowAvx2(true);
}

}  // namespace
