// The Grim Valve signal chain: whole-engine renders against the chain's reference run and the
// bits recorded for them, the plain chain against its description, the noise sequence, output
// bounds and the transform's guards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "dsp/buffers.h"
#include "dsp/random_draw.h"
#include "framework/ddx_api.h"
#include "plugins/grimvalve/grim_valve.h"
#include "plugins/grimvalve/grim_valve_test_support.h"
#include "support/reference_render.h"

namespace {

using namespace grimtest;

// ---------------------------------------------------------------------------------------------
// Whole-engine renders

struct RenderCase {
  // Becomes the last part of the test's name through the generator at the instantiation, so it
  // must be unique in the table and hold only letters, digits and underscores.
  const char* name;
  // One value per parameter index. The render writes them in index order after the format is set
  // and before the first block.
  Params params;
  std::uint32_t rate;
  int channels;
  // Chooses which of the two host buffers is processed and recorded: 16-bit integers when true,
  // 32-bit floats when false.
  bool pcm16;
  bool stopMidway;       // a StopTransform between two blocks
  std::uint64_t digest;  // of the host bytes of every block, recorded from the engine
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenderCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

// Works on a copy of the defaults, so indices not listed keep their default value. If an index is
// listed twice the later pair wins. Indices are not range-checked.
Params With(std::initializer_list<std::pair<int, float>> changes) {
  Params p = Defaults();
  for (auto [i, v] : changes) p[i] = v;
  return p;
}

// The digests depend on the test signal, the block lengths and the order in which bytes are
// appended as much as on the engine, so changing any of these in the render below invalidates the
// recorded values.
const RenderCase kRenders[] = {
    {"Defaults", Defaults(), 44100, 2, false, false, 0x6d85e6b84d0b402d},
    {"EveryStageHard",
     {0.8f, 0.25f, 0.7f, 0.3f, 0.75f, 0.6f, 0.3f,  1.0f,   0.6f, 0.2f,
      0.5f, 0.7f,  0.8f, 0.4f, 0.9f,  0.8f, 0.35f, 0.875f, 0.2f, 0.65f},
     44100,
     2,
     false,
     true,
     0xfbda8788a151258d},
    // No defects, no sag, no slew, no drive, flat stacks and no feedback: the clipper, the DC
    // blocker, a 1 dB peak and the limiter.
    {"PlainChain",
     With({{4, 0.0f},
           {5, 0.0f},
           {15, 0.0f},
           {7, 0.0f},
           {8, 0.0f},
           {10, 0.0f},
           {9, 0.0f},
           {14, 0.0f}}),
     44100, 2, false, false, 0xd2202dfd32ad9542},
    {"MonoFullDrive", With({{9, 1.0f}, {4, 0.5f}, {7, 0.75f}, {15, 0.5f}}), 48000, 1, false, true,
     0xb8b6fc3a07039386},
    {"Pcm16Stereo", With({{9, 0.25f}, {5, 0.5f}, {12, 0.1f}}), 22050, 2, true, false,
     0xa58b66a5e26790fd},
    // Beyond about 3 MHz the hum cycle is not tabled: every value is computed as it goes.
    {"HumAtAVeryHighRate", With({{5, 0.6f}, {4, 0.0f}}), 4000000, 2, false, true,
     0x2ceb9ab2898cdd4c},
    {"OddSettings", With({{6, 1.0f}, {8, 1.0f}, {10, 1.0f}, {13, 1.0f}, {1, 0.0f}, {17, 1.0f}}),
     96000, 2, false, true, 0xe75ae1940de3af15},
};

// One instance runs per row of the table. The fixture holds no state of its own.
class GrimValveRender : public ::testing::TestWithParam<RenderCase> {};

// The engine gives the bits of its chain run frame by frame at double, over blocks shorter and
// longer than a chunk, through a stop, for both sample formats; and the bits recorded for the
// case.
TEST_P(GrimValveRender, MatchesItsReferenceChainAndTheRecordedBits) {
  const RenderCase& rc = GetParam();
  // The engine comes in as an argument and everything else is derived from the case, so the same
  // steps can be repeated on another engine and must then give comparable bytes.
  const auto render = [&](tGrimValve& engine, std::vector<std::uint8_t>& out) {
    const WaveFormatEx f =
        rc.pcm16 ? Format(kWaveFormatPcm, 16, static_cast<std::uint16_t>(rc.channels), rc.rate)
                 : FloatFormat(static_cast<std::uint16_t>(rc.channels), rc.rate);
    engine.SetInputFormat(&f);
    for (int i = 0; i < kCount; ++i) engine.SetParameter(i, rc.params[i]);
    // The blocks start at frames 0, 700, 701, 1213 and 3313 and end at 4300. The one-frame block
    // checks that history is carried across a border even when hardly anything is processed.
    const int blocks[] = {700, 1, 512, 2100, 987};
    int offset = 0;
    for (int b = 0; b < 5; ++b) {
      const int n = blocks[b];
      // The stop falls before the fourth block, at frame 1213. The input does not restart with it,
      // because offset runs on, so only the engine's own history is affected.
      if (rc.stopMidway && b == 3) engine.StopTransform();
      // Both buffers are filled whatever the format, which keeps the input loop free of a branch.
      // Only the one matching the format is transformed.
      std::vector<float> hostFloat(static_cast<std::size_t>(n) * rc.channels);
      std::vector<std::int16_t> hostPcm(hostFloat.size());
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < rc.channels; ++c) {
          const float x = Signal(offset + i, c);
          hostFloat[i * rc.channels + c] = x;
          // lrint rounds to the nearest integer where a cast would truncate. At this scale a
          // sample of 0.5 becomes 8000, and the 16-bit range is not left until the signal's
          // magnitude passes 2.
          hostPcm[i * rc.channels + c] = static_cast<std::int16_t>(std::lrint(x * 16000.0f));
        }
      }
      if (rc.pcm16) {
        engine.TransformInPlace(hostPcm.data(), n);
        // The processed bytes are appended block by block in the host's interleaved layout, so the
        // digest covers the whole stream and a difference in any block changes it.
        reference_render::Append(out, hostPcm.data(), hostPcm.size() * sizeof(std::int16_t));
      } else {
        engine.TransformInPlace(hostFloat.data(), n);
        reference_render::Append(out, hostFloat.data(), hostFloat.size() * sizeof(float));
      }
      // Advancing by the block length makes the input one continuous signal, independent of how it
      // is cut into blocks.
      offset += n;
    }
  };
  EXPECT_TRUE(reference_render::MatchesReference<tGrimValve>(render, rc.digest));
}

INSTANTIATE_TEST_SUITE_P(Settings, GrimValveRender, ::testing::ValuesIn(kRenders),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests the sound path against separately designed filters, so a mistake shared by the engine's
// fast and reference chains would still show here.
TEST(GrimValveChain, PlainChainIsClipperHighPassPeakAndLimiter) {
  // The description's own check, independent of the engine's chain: with everything neutral a
  // sample passes tanh(x/2), the 15 Hz high-pass, the comb without feedback, the 1 dB peak and
  // 2·tanh(y/4).
  tGrimValve engine;
  const WaveFormatEx f = FloatFormat(1, 44100);
  engine.SetInputFormat(&f);
  // The first pair names its type so that the braced list can be deduced and the others can stay
  // bare. The indices not listed stay at their defaults, which put the tone stacks at 0 dB.
  for (auto [i, v] : {std::pair{4, 0.0f},
                      {5, 0.0f},
                      {15, 0.0f},
                      {7, 0.0f},
                      {8, 0.0f},
                      {10, 0.0f},
                      {9, 0.0f},
                      {14, 0.0f}})
    engine.SetParameter(i, v);
  // hp and peak sit between the clipper and the second stack. t, m and b form the stack before the
  // clipper, t2, m2 and b2 the one after it.
  tFilter hp, peak, t, m, b, t2, m2, b2;
  hp.Design(44100, ftHighPass, 15.0f, 0.85f, 0.0f);
  peak.Design(44100, ftPeaking, 400.0f, 0.65f, 1.0f);
  t.Design(44100, ftHighShelf, 5000.0f, 1.0f, 0.0f);
  m.Design(44100, ftPeaking, MidHz(0.5f), 0.5f, 0.0f);
  b.Design(44100, ftLowShelf, 150.0f, 1.0f, 0.0f);
  // Copied before any sample has run, so the second stack has the same coefficients and an empty
  // history. Copying after the loop had started would carry over the first stack's history.
  t2 = t;
  m2 = m;
  b2 = b;
  std::vector<float> x(400);
  // The input is kept in x because the transform overwrites y in place.
  for (int i = 0; i < 400; ++i) x[i] = Signal(i, 0);
  std::vector<float> y = x;
  engine.TransformInPlace(y.data(), 400);
  for (int i = 0; i < 400; ++i) {
    // Filters and clipper do not commute, so the order matters: first stack, clipper, high-pass,
    // peak, second stack. The comb has no step, since without feedback it leaves the sample as it
    // is.
    float v = b.Tick(m.Tick(t.Tick(x[i])));
    v = static_cast<float>(std::tanh(v / 2.0));
    v = peak.Tick(hp.Tick(v));
    v = b2.Tick(m2.Tick(t2.Tick(v)));
    // The last stage is folded into the expected value: v = 1 gives 2·tanh(0.25), about 0.48984. A
    // tolerance is used instead of equal bits because this path rounds differently from the
    // engine. The assertion stops at the first miss, as later samples depend on the same filter
    // histories.
    ASSERT_NEAR(y[i], 2.0 * std::tanh(v / 4.0), 2e-6) << i;
  }
}

TEST(GrimValveChain, StereoLanesRenderAsTwoMonoStreams) {
  // Without noise (one shared sequence) and without sag (one rail for both), the channels are
  // independent: each lane of a stereo render must give the bits of a mono render of that
  // channel, on random input, over blocks of several lengths.
  const Params p = With({{tGrimValve::pNoise, 0.0f},
                         {tGrimValve::pRailDecay, 0.0f},
                         {tGrimValve::pHum, 0.7f},
                         {tGrimValve::pBuzz, 0.8f},
                         {tGrimValve::pPreClipSlew, 0.4f},
                         {tGrimValve::pPostClipSlew, 0.6f},
                         {tGrimValve::pClipDrive, 0.7f},
                         {tGrimValve::pPreTreble, 0.8f},
                         {tGrimValve::pPostBass, 0.2f}});
  // One mono engine per channel, because each must keep its own history over the whole series of
  // blocks.
  tGrimValve stereo, mono[2];
  const WaveFormatEx two = FloatFormat(2, 44100);
  const WaveFormatEx one = FloatFormat(1, 44100);
  stereo.SetInputFormat(&two);
  for (tGrimValve& m : mono) m.SetInputFormat(&one);
  for (int i = 0; i < kCount; ++i) {
    stereo.SetParameter(i, p[i]);
    for (tGrimValve& m : mono) m.SetParameter(i, p[i]);
  }
  // The fixed seed makes runs repeatable. The exact numbers may differ between standard libraries,
  // which is harmless here because both renders get the same input.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(-1.2f, 1.2f);
  // The engines are not reset between blocks, so a wrong value saved at the end of one block shows
  // up in the next.
  for (const int n : {300, 1, 257, 8, 1024}) {
    std::vector<float> interleaved(2 * static_cast<std::size_t>(n));
    std::vector<float> channel[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
      // The chained assignment draws once and stores that value in both layouts. Two separate
      // draws would give the renders different input.
      for (int c = 0; c < 2; ++c) channel[c][i] = interleaved[2 * i + c] = x(rng);
    }
    stereo.TransformInPlace(interleaved.data(), n);
    for (int c = 0; c < 2; ++c) mono[c].TransformInPlace(channel[c].data(), n);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        // Comparing bit patterns tells +0 from -0 and lets identical NaNs match, neither of which
        // a float comparison does.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(interleaved[2 * i + c]),
                  std::bit_cast<std::uint32_t>(channel[c][i]))
            << "block of " << n << ", frame " << i << ", channel " << c;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The noise sequence

TEST(GrimValveNoise, DrawsOncePerChannelAndSampleLeftFirst) {
  // drawsPerFrame is the expected use of the shared generator: one draw per channel while noise is
  // on, none at level 0.
  struct Case {
    int channels;
    float noise;
    int drawsPerFrame;
  };
  for (const Case& c : {Case{2, 0.1f, 2}, Case{1, 0.1f, 1}, Case{2, 0.0f, 0}}) {
    SCOPED_TRACE(c.channels);
    tGrimValve engine;
    const WaveFormatEx f = FloatFormat(static_cast<std::uint16_t>(c.channels), 44100);
    engine.SetInputFormat(&f);
    engine.SetParameter(tGrimValve::pNoise, c.noise);
    std::vector<float> block(static_cast<std::size_t>(c.channels) * 50, 0.0f);
    // Done after the setup and directly before the transform, so that the position in the sequence
    // afterwards depends on this block alone.
    ResetRandomSeed();
    engine.TransformInPlace(block.data(), 50);
    std::uint32_t seed = 0;
    // Steps the generator by hand, wrapping modulo 2^32, once past the draws of the block: 101
    // steps for noisy stereo, 51 for mono and 1 with noise off. The next draw must then be exactly
    // that value, so one draw too many or too few fails.
    for (int i = 0; i < 50 * c.drawsPerFrame + 1; ++i) seed = seed * 134775813u + 1u;
    EXPECT_EQ(RandomDraw(), seed / 4294967296.0);
  }
}

TEST(GrimValveNoise, EnginesShareOneSequenceThatAStopDoesNotRestart) {
  ResetRandomSeed();
  // From seed 0 the first step gives 0 · 134775813 + 1 = 1 and the second 134775814. Dividing by
  // 2^32 puts draws in the range from 0 up to but not including 1.
  EXPECT_EQ(RandomDraw(), 1.0 / 4294967296.0);
  EXPECT_EQ(RandomDraw(), (134775813.0 + 1.0) / 4294967296.0);
  ResetRandomSeed();
  tGrimValve a, b;
  const WaveFormatEx f = FloatFormat(1, 44100);
  a.SetInputFormat(&f);
  b.SetInputFormat(&f);
  std::vector<float> block(10, 0.0f);
  a.TransformInPlace(block.data(), 10);
  // Stopping one engine must leave the shared sequence where it is, so the other engine continues
  // from draw 11.
  a.StopTransform();
  b.TransformInPlace(block.data(), 10);
  std::uint32_t seed = 0;
  // Ten draws by the first engine, ten by the second and one for the check below make 21. Noise is
  // left at its default level, which is above zero.
  for (int i = 0; i < 21; ++i) seed = seed * 134775813u + 1u;
  EXPECT_EQ(RandomDraw(), seed / 4294967296.0);
}

// ---------------------------------------------------------------------------------------------
// Output bounds

TEST(GrimValveBounds, NoOutputLeavesPlusMinusTwoForAnySettingsOrInput) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
  // Magnitudes run from 1e-6 to 1e30, which stays below the largest float, so the conversion to
  // float does not itself create infinities.
  std::uniform_real_distribution<double> exponent(-6.0, 30.0);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    // Settings within the lists' range for two thirds of the trials, beyond it for the rest.
    const bool inRange = trial % 3 != 2;
    // The conditions run on different remainders so that they mix. Trial 4 has settings in range,
    // finite input and stereo at 96000 Hz. Trial 5 has settings beyond the range, NaN and infinite
    // samples and mono at 192000 Hz.
    const bool finiteInput = trial % 2 == 0;
    tGrimValve engine;
    const std::uint32_t rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    const std::uint16_t channels = trial % 5 == 0 ? 1 : 2;
    const WaveFormatEx f = FloatFormat(channels, rates[trial % 6]);
    engine.SetInputFormat(&f);
    for (int i = 0; i < kCount; ++i) {
      float v = inRange ? unit(rng) : wide(rng);
      if (trial % 7 == 0) v = std::round(v);  // the extremes of every list
      engine.SetParameter(i, v);
    }
    const int frames = 1024;
    std::vector<float> block(static_cast<std::size_t>(channels) * frames);
    // Three blocks go through the same engine, so the history left by extreme samples meets new
    // input.
    for (int b = 0; b < 3; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        const double magnitude = std::pow(10.0, exponent(rng));
        float x = static_cast<float>(unit(rng) < 0.5f ? -magnitude : magnitude);
        // About a third of the samples are replaced by the ordinary test signal, so that normal
        // levels follow directly on extreme ones.
        if (unit(rng) < 0.3f) x = Signal(static_cast<int>(i), 0);
        if (!finiteInput && unit(rng) < 0.02f) x = unit(rng) < 0.5f ? nan : (x > 0 ? inf : -inf);
        // Comes last and so overrides the choices above, including NaN. Multiples of 97 alternate
        // between even and odd, so the sign flips each time: -1e30 at 0, +1e30 at 97, -1e30 at
        // 194.
        if (i % 97 == 0) x = (i % 2 ? 1e30f : -1e30f);
        block[i] = x;
      }
      engine.TransformInPlace(block.data(), frames);
      for (std::size_t i = 0; i < block.size(); ++i) {
        // Written as a negation because comparisons with NaN are false: NaN passes this bound,
        // while an infinity fails it. NaN is ruled out separately below, where settings and input
        // give no reason for it.
        ASSERT_FALSE(std::fabs(block[i]) > 2.0f) << "sample " << i << " = " << block[i];
        if (inRange && finiteInput) {
          ASSERT_TRUE(std::isfinite(block[i])) << "sample " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The transform's guards, channel layout and the end of a stream

TEST(GrimValveTransform, ABlockEnteredWhileBusyOrInARefusedFormatPassesUntouched) {
  tGrimValve engine;
  const WaveFormatEx f = FloatFormat(2, 44100);
  engine.SetInputFormat(&f);
  std::vector<float> block(256);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = Signal(static_cast<int>(i), 0);
  const std::vector<float> original = block;
  TEngineProbe::SetBusy(engine, true);
  // The call returns 0 whether or not it processes, so only the samples show that the block was
  // skipped.
  EXPECT_EQ(engine.TransformInPlace(block.data(), 128), 0);
  EXPECT_EQ(block, original);
  TEngineProbe::SetBusy(engine, false);
  // The same call with the flag cleared must change the block. Otherwise the comparison above
  // would also hold for settings that do nothing.
  EXPECT_EQ(engine.TransformInPlace(block.data(), 128), 0);
  EXPECT_NE(block, original);

  // The block was just processed, so it is restored before the second guard is tested.
  block = original;
  const WaveFormatEx refused = Format(kWaveFormatIeeeFloat, 64, 2, 44100);
  engine.SetInputFormat(&refused);
  // 64 stereo frames of 64-bit samples take 1024 bytes, exactly the size of these 256 floats, so
  // the frame count fits the buffer in the refused format too.
  EXPECT_EQ(engine.TransformInPlace(block.data(), 64), 0);
  EXPECT_EQ(block, original);
}

TEST(GrimValveTransform, MonoRunsOnlyTheLeftObjects) {
  tGrimValve engine;
  const WaveFormatEx f = FloatFormat(1, 44100);
  engine.SetInputFormat(&f);
  engine.SetParameter(tGrimValve::pBuzz, 0.9f);
  std::vector<float> block(3000);
  for (int i = 0; i < 3000; ++i) block[i] = Signal(i, 0);
  engine.TransformInPlace(block.data(), 3000);
  EXPECT_FALSE(TEngineProbe::Buffer(engine).Stereo);
  // Each entry points to a pair of filters, left at index 0 and right at index 1.
  const tFilter* pairs[] = {
      State(engine).preTreble,  State(engine).preMid,  State(engine).preBass,
      State(engine).dcBlock,    State(engine).reso,    State(engine).buzzLowPass,
      State(engine).postTreble, State(engine).postMid, State(engine).postBass};
  for (const tFilter* pair : pairs) {
    // The left history must hold something, or zeros on the right would prove nothing. The right
    // one must be exactly zero, as a filter that never ran leaves it.
    EXPECT_NE(pair[0].x1, 0.0f);
    EXPECT_EQ(pair[1].x1, 0.0f);
    EXPECT_EQ(pair[1].y1, 0.0f);
  }
  EXPECT_NE(State(engine).preSlew[0].last, 0.0f);
  EXPECT_EQ(State(engine).preSlew[1].last, 0.0f);
  EXPECT_EQ(State(engine).cabinet[1].writeIndex, 0);
}

TEST(GrimValveTransform, StopClearsTheListedHistoryAndKeepsTheRest) {
  tGrimValve engine;
  const WaveFormatEx f = FloatFormat(2, 44100);
  engine.SetInputFormat(&f);
  engine.SetParameter(tGrimValve::pBuzz, 0.9f);
  engine.SetParameter(tGrimValve::pRailDecay, 1.0f);
  std::vector<float> block(2 * 3000);
  for (int i = 0; i < 3000; ++i) {
    // Three times the usual level, together with full rail decay, loads the rail enough to pull
    // its gain below 1.
    block[2 * i] = 3.0f * Signal(i, 0);
    block[2 * i + 1] = 3.0f * Signal(i, 1);
  }
  engine.TransformInPlace(block.data(), 3000);
  // A precondition for the later check: if the gain had never dropped, finding it at 1 after the
  // stop would not show a reset.
  ASSERT_LT(State(engine).rail.gain, 1.0f);
  const float preSlew = State(engine).preSlew[0].last;
  const float postSlew = State(engine).postSlew[1].last;
  const tFilter dc = State(engine).dcBlock[0];
  // A copy, and not const, because Process changes it. It stands for the differentiator's history
  // as it was before the stop.
  tWaveDifferentiator differentiator = State(engine).buzzDifferentiator[0];

  EXPECT_EQ(engine.StopTransform(), 0);
  const tFilter* cleared[] = {State(engine).preTreble,   State(engine).preMid,
                              State(engine).preBass,     State(engine).reso,
                              State(engine).buzzLowPass, State(engine).postTreble,
                              State(engine).postMid,     State(engine).postBass};
  for (const tFilter* pair : cleared) {
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(pair[c].x1, 0.0f);
      EXPECT_EQ(pair[c].x2, 0.0f);
      EXPECT_EQ(pair[c].y1, 0.0f);
      EXPECT_EQ(pair[c].y2, 0.0f);
    }
  }
  EXPECT_EQ(State(engine).humPhase, 0.0f);
  EXPECT_EQ(State(engine).rail.gain, 1.0f);
  EXPECT_EQ(State(engine).rail.lowPass.y1, 0.0f);
  EXPECT_EQ(State(engine).rail.compressor.level, 0.0f);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(State(engine).cabinet[c].writeIndex, 0);
    // Asserts rather than expects, so one stale cell ends the test instead of reporting every cell
    // of the buffer.
    for (float v : State(engine).cabinet[c].buffer) ASSERT_EQ(v, 0.0f);
    // A reset stepper holds 0 and takes its next sample as the start of a new search.
    EXPECT_EQ(State(engine).buzzStepper[c].Process(0.7f), 0.0f);
  }
  // Not reset: the slew limiters, the DC blockers and the differentiators.
  EXPECT_EQ(State(engine).preSlew[0].last, preSlew);
  EXPECT_EQ(State(engine).postSlew[1].last, postSlew);
  EXPECT_EQ(State(engine).dcBlock[0].x1, dc.x1);
  EXPECT_EQ(State(engine).dcBlock[0].y1, dc.y1);
  // The history is compared by behaviour: both objects get the same sample and must answer alike.
  // Each call also advances its object.
  EXPECT_EQ(State(engine).buzzDifferentiator[0].Process(0.25f), differentiator.Process(0.25f));
  // A step from 0.25 to 0.5 must give a nonzero output, so the equality above is not that of two
  // objects that return nothing but zero.
  EXPECT_NE(differentiator.Process(0.5f), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// The built library, loaded fresh: its own random sequence starts at seed 0.

template <class Fn>
Fn Symbol(void* library, const char* name) {
  // dlsym gives null for a name that is not exported, and the cast keeps it null. The caller
  // therefore checks the pointers before using them.
  return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(GrimValveLibrary, RendersLikeItsReferenceChainThroughTheExports) {
  // RTLD_NOW makes unresolved symbols fail here, with dlerror naming the cause, and not at the
  // first call. RTLD_LOCAL keeps the library's symbols out of the global scope, so they are
  // fetched by name.
  void* library = dlopen(DDX_PLUGIN_DIR "/GrimValveX11B.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto guid = Symbol<DelphiGuidFn>(library, "DelphiEffectCLSID");
  auto editorSize = Symbol<DelphiGetEditorSizeFn>(library, "DelphiGetEditorSize");
  auto create = Symbol<DelphiCreateEffectFn>(library, "DelphiCreateEffect");
  auto setFormat = Symbol<DelphiFormatFn>(library, "DelphiSetInputFormat");
  auto setParameter = Symbol<DelphiSetParameterFn>(library, "DelphiSetParameter");
  auto transform = Symbol<DelphiTransformInPlaceFn>(library, "DelphiTransformInPlace");
  auto freeEffect = Symbol<DelphiEffectFn>(library, "DelphiFreeEffect");
  ASSERT_TRUE(guid && editorSize && create && setFormat && setParameter && transform && freeEffect);

  std::uint8_t id[16];
  guid(id);
  const std::uint8_t expected[16] = {0x01, 0x30, 0x58, 0xC5, 0xC6, 0xEB, 0xCE, 0x4D,
                                     0x8F, 0x34, 0xC9, 0xC5, 0xB4, 0x01, 0x02, 0x03};
  EXPECT_EQ(std::memcmp(id, expected, 16), 0);
  std::int32_t width = 0, height = 0;
  editorSize(&width, &height);
  // The same size as the client area expected of the form in the editor test.
  EXPECT_EQ(width, 748);
  EXPECT_EQ(height, 155);

  void* effect = create();
  ASSERT_NE(effect, nullptr);
  const WaveFormatEx f = FloatFormat(2, 44100);
  setFormat(effect, &f);
  // With noise on, the output depends on where the random sequence starts, so the comparison also
  // covers the library's initial seed.
  const Params p = With({{tGrimValve::pNoise, 0.6f}, {tGrimValve::pClipDrive, 0.375f}});
  for (int i = 0; i < kCount; ++i) setParameter(effect, i, p[i]);
  const int n = 1500;
  std::vector<float> host(2 * n);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c) host[2 * i + c] = Signal(i, c);
  // Copied before the transform, which overwrites host in place.
  std::vector<float> reference = host;
  transform(effect, host.data(), n);
  // The same block through an engine of this process, on the reference chain and from the
  // start of the random sequence, as the freshly loaded library's is.
  tGrimValve engine;
  TEngineProbe::UseReferenceChain(engine, true);
  engine.SetInputFormat(&f);
  for (int i = 0; i < kCount; ++i) engine.SetParameter(i, p[i]);
  // Other tests in this process may have advanced the sequence. The library has its own, which
  // this call does not touch.
  ResetRandomSeed();
  engine.TransformInPlace(reference.data(), n);
  for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(host[i], reference[i]) << i;
  // Must come before dlclose, because the code that frees the effect lives in the library.
  freeEffect(effect);
  dlclose(library);
}

}  // namespace
