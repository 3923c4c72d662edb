/*
 * Sets up the octaver for a sample rate, clears it, and runs whole blocks through it, alongside
 * the slower parts of its silence detector. A rate change derives the lengths first, then the
 * rings, then resets, and only then hands the rings to the heads, because each step uses the one
 * before. Blocks go through vector lanes when both heads exist and the filters allow it, otherwise
 * through Process sample by sample. Both routes share the same Step logic and member state, so
 * they can alternate between blocks.
 */
#include "playback/octaver.h"

#include <algorithm>
#include <bit>

#include "dsp/lanes.h"
#include "platform/fpu.h"
#include "playback/filter_run.h"

DDX_LANES_FILE

namespace {

std::int32_t Nearest(double v) {
  return static_cast<std::int32_t>(std::nearbyint(v));
}

}  // namespace

// Zeroes squares and sum together, since Process keeps sum by adding the new square and
// subtracting the one it replaces. loudSum needs no update: the squares are already divided by the
// window length, so the threshold suits every length.
void tRMSSilenceDetector::Setup(std::uint16_t newWindow) {
  squares.fill(0.0f);
  window = newWindow;
  windowMask = static_cast<std::uint16_t>(newWindow - 1);
  windowReciprocal = 1.0 / newWindow;
  sum = 0.0f;
  index = 0;
  wasLoud = false;
}

float tRMSSilenceDetector::LoudSum() {
  // Bisection over the bit patterns of the positive floats, which order like the floats.
  auto loud = [](std::uint32_t bits) {
    const float s = std::bit_cast<float>(bits);
    return static_cast<float>(std::sqrt(double(s)) + DenormalGuard) >= SilenceLevel;
  };
  std::uint32_t quiet = 0;                                      // 0 reads as silence
  std::uint32_t loudBits = std::bit_cast<std::uint32_t>(1.0f);  // level 1 is loud
  // The pattern in quiet always reads as silence and the one in loudBits as loud. About 30
  // halvings bring them next to each other, near 0.003² = 9e-6.
  while (loudBits - quiet > 1) {
    const std::uint32_t middle = quiet + (loudBits - quiet) / 2;
    if (loud(middle))
      loudBits = middle;
    else
      quiet = middle;
  }
  return std::bit_cast<float>(loudBits);
}

void tRMSSilenceDetector::CheckSum() {
  double total = 0.0;
  for (std::int32_t i = 0; i < window; ++i) total += squares[static_cast<std::size_t>(i)];
  constexpr double kTolerance = 0x1p-10;
  // Written as a negated comparison so that a NaN sum, for which every comparison is false, is
  // replaced too. With a total of 0.001 the tolerance is about 0.00000098, so a sum of 0.00102 is
  // replaced.
  if (!(std::fabs(double(sum) - total) <= kTolerance * total)) sum = static_cast<float>(total);
}

tOctaver::tOctaver(std::int32_t rateHz, bool halfEnabled, bool doubleEnabled)
    : keeper(rateHz), crossing(rateHz, 5), halfEnabled(halfEnabled), doubleEnabled(doubleEnabled) {
  MaskFloatingPointExceptions();
  SetSampleRate(rateHz);
}

void tOctaver::SetSampleRate(std::int32_t rateHz) {
  MaskFloatingPointExceptions();
  keeper.SetSampleRate(rateHz);
  crossing.SetSampleRate(rateHz);
  // Until a new estimate arrives, Step places cycle points on upward zero crossings of the keeper
  // state; the negative countdown lets the first estimate start the periodic ones.
  period = 0;
  countdown = -1;
  if (rateHz != sampleRate) {
    sampleRate = rateHz;
    const std::int32_t multiplier = rateHz > 100000 ? 4 : rateHz > 50000 ? 2 : 1;
    const std::int32_t maxFade = Nearest(rateHz * 0.001 * 1.25);
    // A power of two of at least 2 ms, at least 4 samples; the detector holds at most 2048.
    const std::int32_t target = Nearest(rateHz * 0.001 * 2.0);
    silenceWindow = 2;
    // At 44100 Hz the target is 88 samples and the window becomes 128.
    do {
      silenceWindow *= 2;
    } while (silenceWindow < target && silenceWindow < tRMSSilenceDetector::SilenceWindowMax);
    silence.Setup(static_cast<std::uint16_t>(silenceWindow));
    releaseLength = Nearest(rateHz * 0.001 * 10.0);
    releaseStep = 1.0 / releaseLength;
    // At 44100 Hz this is 1176 samples.
    forcedSpacing = Nearest(2.0 * rateHz / 75.0);
    const std::int32_t length = multiplier * 32768;
    // Going from 44100 to 48000 Hz keeps the 32768-sample rings, which Reset below then zeroes;
    // 96000 Hz needs new ones of 65536.
    if (length != ringLength) {
      halfRing.reset();
      doubleRing.reset();
      if (halfEnabled) halfRing = std::make_unique<float[]>(std::size_t(length));
      if (doubleEnabled) doubleRing = std::make_unique<float[]>(std::size_t(length));
      ringLength = length;
      mask = length - 1;
    }
    Reset();
    if (halfEnabled)
      halfHead.Setup(ringLength, maxFade, halfRing.get(), true, "Halfspeed playback head");
    if (doubleEnabled)
      doubleHead.Setup(ringLength, maxFade, doubleRing.get(), true, "Doublespeed playback head");
  }
  if (halfEnabled && !halfFilter) halfFilter = std::make_unique<tFilter>();
  if (doubleEnabled && !doubleFilter) doubleFilter = std::make_unique<tFilter>();
  // Below about 28 kHz (18 kHz for the 9 kHz one) a corner would reach half the rate.
  if (halfEnabled)
    halfFilter->Design(rateHz, ftLowPass, BelowHalfRate(14000.0f, rateHz), 1.0f, 0.0f);
  if (doubleEnabled)
    doubleFilter->Design(rateHz, ftLowPass, BelowHalfRate(9000.0f, rateHz), 1.0f, 0.0f);
}

template <class V>
DDX_VECTOR_INLINE void tOctaver::ProcessLanes(const float* in, float* out, std::int32_t count) {
  // Dereferences both low-passes, so ProcessBlock comes here only with both heads enabled.
  filter_run::tKeeperLanes<V> run(keeper.highPass, *doubleFilter, keeper.lowPass1, keeper.lowPass2);
  tBiquadRun<ftLowPass> halfLowPass(*halfFilter);
  filter_run::RunKeeperLanes(
      run, in, count,
      [&](std::int32_t i, float x, float band, float lowPassed) __attribute__((always_inline)) {
        out[i] = static_cast<float>(halfLowPass.Tick(Step(x, lowPassed, band)));
      });
  // The low-pass ran on a local copy; without this its next sample would continue from stale
  // history.
  halfLowPass.StoreHistory(*halfFilter);
  halfOut = out[count - 1];
}

void tOctaver::ProcessBlock(const float* in, float* out, std::int32_t count) {
  if (count <= 0) return;
  if (count < filter_run::kShortestLaneBlock || !halfEnabled || !doubleEnabled ||
      !filter_run::SharesTheLowPassSum(keeper.highPass) ||
      !filter_run::SharesTheLowPassSum(keeper.lowPass1) ||
      !filter_run::SharesTheLowPassSum(keeper.lowPass2) ||
      !filter_run::SharesTheLowPassSum(*doubleFilter) ||
      !filter_run::SharesTheLowPassSum(*halfFilter)) {
    // Each input is read before its output is written, so in and out may be the same array.
    for (std::int32_t i = 0; i < count; ++i) {
      Process(in[i]);
      out[i] = halfOut;
    }
    return;
  }
  // The cycle logic beside the filters is large and runs now and then: it stays out of line.
  // The loop's arguments are captured by value, so that it reads them from copies of its own
  // rather than through the caller's variables, whose address the out-of-line calls could use.
  lanes::Dispatch<lanes::TInlining::kBody>([ this, in, out, count ]<class D>() __attribute__((
      always_inline)) { ProcessLanes<lanes::TStack<D, 4>>(in, out, count); });
}

void tOctaver::ClearHistory() {
  Reset();
  keeper.ClearHistory();
  // A low-pass exists only for an enabled head.
  if (halfFilter) halfFilter->Reset();
  if (doubleFilter) doubleFilter->Reset();
}

void tOctaver::Reset() {
  MaskFloatingPointExceptions();
  if (halfRing) std::fill_n(halfRing.get(), ringLength, 0.0f);
  if (doubleRing) std::fill_n(doubleRing.get(), ringLength, 0.0f);
  points.Reset();
  crossing.Reset();
  silence.Reset();
  keeper.Reset();
  if (halfEnabled) halfHead.Reset();
  if (doubleEnabled) doubleHead.Reset();
  halfOut = 0.0f;
  doubleOut = 0.0f;
  writeIndex = 0;
  // Negative, so that a first state of zero or above counts as an upward crossing.
  previousState = -0.1f;
  // No write index is negative, so no point is forced until a first one has been placed.
  forcedPos = -1;
}
