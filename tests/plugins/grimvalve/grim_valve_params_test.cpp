// Parameter store, settings derived from it, and which update each parameter triggers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

#include "framework/registration.h"
#include "plugins/grimvalve/grim_valve.h"
#include "plugins/grimvalve/grim_valve_editor.h"
#include "plugins/grimvalve/grim_valve_test_support.h"

namespace {

using namespace grimtest;

// Drives a real engine through its host-facing calls and reads the settings and history it keeps
// internally through State. EngineAt supplies an engine that already has a stream format, and Feed
// renders test signal so that filters, limiters, comb lines and hum phase hold something. Derived
// settings are compared with hand-worked figures and with the formula helpers. GroupShows then
// decides, group by group, whether SetParameter recomputed a setting or left it alone, and the
// GrimValveRunning tests check what such a recomputation does to a stream in progress. The last
// test builds the engine and its editor through the registration record.
constexpr int kCount = tGrimValve::kParameterCount;

// The format has to be set before rate-dependent settings are read or audio is run, because a bare
// engine reports a sample rate of 0.
std::unique_ptr<tGrimValve> EngineAt(std::uint32_t rate, std::uint16_t channels = 2) {
  auto e = std::make_unique<tGrimValve>();
  const WaveFormatEx f = FloatFormat(channels, rate);
  e->SetInputFormat(&f);
  return e;
}

// Runs n frames of the test signal through the engine, as the host would.
void Feed(tGrimValve& e, int n, int offset = 0) {
  // Two interleaved samples per frame, so the engine must have been given a stereo format. The
  // rendered block is dropped, since callers want only the state left behind in the engine.
  std::vector<float> block(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    block[2 * i] = Signal(offset + i, 0);
    block[2 * i + 1] = Signal(offset + i, 1);
  }
  e.TransformInPlace(block.data(), n);
}

// ---------------------------------------------------------------------------------------------
// Defaults

TEST(GrimValveDefaults, NewEngineStoresTheDefaultsAndIsDirty) {
  tGrimValve e;
  // -1 has every bit set, so a new engine counts all of its parameters as changed.
  EXPECT_EQ(e.GetParamsDirty(), -1);
  const std::array<float, kCount> expected = {0.5f,  0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.5f,
                                              0.15f, 0.1f, 0.5f, 0.1f, 0.5f, 0.5f, 0.5f,
                                              0.2f,  0.1f, 0.5f, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(e.GetParameter(i), expected[i]) << "index " << i;
  // 20 is the first index past the list and reads as 0 until something is stored beyond the list.
  EXPECT_EQ(e.GetParameter(20), 0.0f);
  EXPECT_EQ(e.GetAllowedChannels(), SetBit(1) | SetBit(2));
  EXPECT_EQ(e.GetAllowedFormats(), SetBit(sfFloat32) | SetBit(sfPcm16));
}

TEST(GrimValveDefaults, DerivedSettingsAt44100Hz) {
  auto e = EngineAt(44100);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    // The mid knob at 0.5 gives 400·2^(3·0.5) = 1131.37 Hz.
    EXPECT_NEAR(State(*e).preMid[c].frequency, 1131.37, 0.01);
    EXPECT_NEAR(State(*e).postMid[c].frequency, 1131.37, 0.01);
    EXPECT_EQ(State(*e).preMid[c].q, 0.5f);
    EXPECT_EQ(State(*e).preMid[c].filterType, ftPeaking);
    EXPECT_EQ(State(*e).preTreble[c].filterType, ftHighShelf);
    EXPECT_EQ(State(*e).preTreble[c].frequency, 5000.0f);
    // The tone stack gain is (p − 0.5)·40 dB, so the default 0.5 is flat.
    EXPECT_EQ(State(*e).preTreble[c].gainDb, 0.0f);
    EXPECT_EQ(State(*e).preBass[c].filterType, ftLowShelf);
    EXPECT_EQ(State(*e).preBass[c].frequency, 150.0f);
    EXPECT_EQ(State(*e).dcBlock[c].filterType, ftHighPass);
    EXPECT_EQ(State(*e).dcBlock[c].frequency, 15.0f);
    EXPECT_EQ(State(*e).dcBlock[c].q, 0.85f);
    // 1000 / (80·2^(6·(1 − 0.5))) = 1000 / 640 = 1.5625 ms.
    EXPECT_NEAR(State(*e).cabinet[c].delayMs, 1.5625, 1e-6);
    EXPECT_EQ(State(*e).cabinet[c].delay, 69);  // 68.9 samples
    EXPECT_NEAR(State(*e).cabinet[c].gain, 0.1, 1e-7);
    EXPECT_NEAR(State(*e).reso[c].frequency, 400.0, 1e-3);
    // Parameter 14 at 0.2 sets two things: the comb gain above, 0.5·0.2 = 0.1, and this boost,
    // 10^0.2 = 1.58489 dB.
    EXPECT_NEAR(State(*e).reso[c].gainDb, 1.58489, 1e-5);
    EXPECT_EQ(State(*e).reso[c].q, 0.65f);
    EXPECT_EQ(State(*e).buzzLowPass[c].filterType, ftLowPass);
    EXPECT_EQ(State(*e).buzzLowPass[c].frequency, 120.0f);
    EXPECT_EQ(State(*e).buzzLowPass[c].q, 0.75f);
    // Amount 0.1: 1950 and 27894.4 full scale per second.
    EXPECT_NEAR(State(*e).preSlew[c].step * 44100.0, 1950.0, 0.5);
    EXPECT_NEAR(State(*e).postSlew[c].step * 44100.0, 27894.4, 5.0);
  }
  // 2·10^((60·0.1 − 60)/20) = 2·10^−2.7 = 0.0039905. The hum level uses the same curve without the
  // factor 2.
  EXPECT_NEAR(State(*e).noiseLevel, 0.0039905, 1e-7);
  EXPECT_NEAR(State(*e).humLevel, 0.0019953, 1e-7);
  // 80 dB of range at half travel is 40 dB, a gain of 10^(40/20) = 100.
  EXPECT_NEAR(State(*e).driveGain, 100.0, 1e-4);
  EXPECT_EQ(State(*e).outputGain, 1.0f);
  // 10^((80·0.1 − 60)/20) = 10^−2.6 = 0.0025119.
  EXPECT_NEAR(State(*e).buzzLevel, 0.0025119, 1e-7);
  // The phase advance per sample of a 50 Hz hum: 2π·50 / 44100.
  EXPECT_NEAR(State(*e).humStep, 0.00712379, 1e-8);
  EXPECT_EQ(State(*e).rail.depth, 0.15f);
  EXPECT_TRUE(State(*e).noiseOn && State(*e).humOn && State(*e).preSlewOn && State(*e).postSlewOn &&
              State(*e).buzzOn);

  // The same figures exactly as their formulas give them, rounded once to float.
  EXPECT_EQ(State(*e).preMid[0].frequency, MidHz(0.5f));
  EXPECT_EQ(State(*e).noiseLevel, NoiseLevel(0.1f));
  EXPECT_EQ(State(*e).humLevel, HumLevel(0.1f));
  EXPECT_EQ(State(*e).humStep, HumStep(44100));
  EXPECT_EQ(State(*e).driveGain, DriveGain(0.5f));
  EXPECT_EQ(State(*e).cabinet[0].delayMs, CabinetDelayMs(0.5f));
  EXPECT_EQ(State(*e).cabinet[0].gain, CombGain(0.2f));
  EXPECT_EQ(State(*e).reso[0].frequency, ResoHz(0.5f));
  EXPECT_EQ(State(*e).reso[0].gainDb, ResoDb(0.2f));
  EXPECT_EQ(State(*e).buzzLevel, BuzzLevel(0.1f));
}

TEST(GrimValveDefaults, BeforeTheFormatTheRateDependentSettingsAreDegenerate) {
  tGrimValve e;
  EXPECT_EQ(e.GetSampleRate(), 0);
  // The step is 2π / (rate / 50), so a rate of 0 divides by zero and yields infinity.
  // SetInputFormat replaces it with a usable value.
  EXPECT_TRUE(std::isinf(State(e).humStep));
  EXPECT_EQ(State(e).preSlew[0].step, 0.0f);
  EXPECT_EQ(State(e).postSlew[1].step, 0.0f);
  // Rate-free settings are already in place.
  EXPECT_NEAR(State(e).driveGain, 100.0, 1e-4);
  EXPECT_EQ(State(e).cabinet[0].delayMs, CabinetDelayMs(0.5f));
}

TEST(GrimValveFormat, SetInputFormatRedesignsEverythingAtTheStreamRate) {
  auto e = EngineAt(48000);
  // Each entry is a two-element array that decays to a pointer to its left channel, so pair[0] and
  // pair[1] below are the two channels of one stage. A filter added to the engine has to be added
  // here to be covered.
  const tFilter* filters[] = {State(*e).preTreble,  State(*e).preMid,  State(*e).preBass,
                              State(*e).dcBlock,    State(*e).reso,    State(*e).buzzLowPass,
                              State(*e).postTreble, State(*e).postMid, State(*e).postBass};
  for (const tFilter* pair : filters)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(pair[c].sampleRate, 48000);
  EXPECT_EQ(State(*e).rail.lowPass.sampleRate, 48000);
  EXPECT_EQ(State(*e).rail.sampleRate, 48000);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(State(*e).cabinet[c].sampleRate, 48000);
    EXPECT_EQ(State(*e).cabinet[c].delay, 75);  // 1.5625 ms
    EXPECT_EQ(State(*e).preSlew[c].sampleRate, 48000);
    EXPECT_EQ(State(*e).postSlew[c].sampleRate, 48000);
    // The slope per second is the same 1950 as at 44100 Hz; only the step per sample shrinks.
    EXPECT_NEAR(State(*e).preSlew[c].step * 48000.0, 1950.0, 0.5);
  }
  EXPECT_EQ(State(*e).humStep, HumStep(48000));
  EXPECT_NEAR(State(*e).humStep, 2.0 * std::numbers::pi * 50.0 / 48000.0, 1e-9);
}

TEST(GrimValveFormat, CornersAtOrAboveHalfTheRateAreMovedIntoTheBand) {
  // At 8 kHz the 5 kHz treble shelves and a mid or resonance peak at or above 4 kHz would have
  // poles outside the unit circle; they are designed at 0.45 of the rate instead.
  auto low = EngineAt(8000);
  low->SetParameter(tGrimValve::pResoFreq, 5.0f / 6.0f);  // 50·2^5 = 1600 Hz: in band
  low->SetParameter(tGrimValve::pPostMidFreq, 1.0f);      // 3200 Hz: in band
  // 5000 Hz lies above the 4000 Hz limit, so the shelf is designed at 0.45·8000 = 3600 Hz.
  EXPECT_EQ(State(*low).preTreble[0].frequency, 3600.0f);
  EXPECT_EQ(State(*low).postTreble[1].frequency, 3600.0f);
  EXPECT_EQ(State(*low).reso[0].frequency, ResoHz(5.0f / 6.0f));
  EXPECT_EQ(State(*low).postMid[0].frequency, 3200.0f);
  auto lower = EngineAt(6000);
  lower->SetParameter(tGrimValve::pPreMidFreq, 1.0f);
  lower->SetParameter(tGrimValve::pResoFreq, 1.0f);
  // 3200 Hz is in band at 8 kHz but not here, where half the rate is 3000 Hz, so it becomes
  // 0.45·6000 = 2700 Hz.
  EXPECT_EQ(State(*lower).preMid[1].frequency, 2700.0f);
  EXPECT_EQ(State(*lower).reso[1].frequency, 2700.0f);
  // Below half the rate nothing moves: 5 kHz at 11025 Hz stays.
  auto e = EngineAt(11025);
  // 5000 Hz is under half the rate (5512.5) yet over 0.45 of it (4961.25). It staying put shows
  // that half the rate decides whether a corner moves, while 0.45 is only where it moves to.
  EXPECT_EQ(State(*e).preTreble[0].frequency, 5000.0f);

  // The stream stays finite, also in silence, where the runaway needs no input at all.
  for (float level : {0.0f, 0.5f}) {
    std::vector<float> block(2 * 4000);
    for (int i = 0; i < 4000; ++i) {
      block[2 * i] = level * Signal(i, 0);
      block[2 * i + 1] = level * Signal(i, 1);
    }
    low->TransformInPlace(block.data(), 4000);
    for (float y : block) ASSERT_TRUE(std::isfinite(y)) << level;
  }
}

// ---------------------------------------------------------------------------------------------
// Mappings and switches

TEST(GrimValveParameters, StagesSwitchOnOnlyAboveTheThreshold) {
  struct Case {
    float value;
    bool on;
  };
  // 1e-21 is off and 1e-19 is on, which places the threshold between them. −0.1 shows that the
  // signed value is compared, not its magnitude.
  const Case cases[] = {{0.0f, false},  {1e-21f, false}, {-0.1f, false},
                        {1e-19f, true}, {0.001f, true},  {1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh engine per case, so a switch cannot keep the position an earlier case gave it.
    auto e = EngineAt(44100);
    for (int index : {tGrimValve::pNoise, tGrimValve::pHum, tGrimValve::pPreClipSlew,
                      tGrimValve::pPostClipSlew, tGrimValve::pBuzz})
      e->SetParameter(index, c.value);
    EXPECT_EQ(State(*e).noiseOn, c.on);
    EXPECT_EQ(State(*e).humOn, c.on);
    EXPECT_EQ(State(*e).preSlewOn, c.on);
    EXPECT_EQ(State(*e).postSlewOn, c.on);
    EXPECT_EQ(State(*e).buzzOn, c.on);
  }
}

TEST(GrimValveParameters, MappingsAtTheEndsOfTheirRanges) {
  auto e = EngineAt(44100);
  for (int i = 0; i < kCount; ++i) e->SetParameter(i, 0.0f);
  EXPECT_EQ(State(*e).preTreble[0].gainDb, -20.0f);
  EXPECT_EQ(State(*e).preMid[0].frequency, 400.0f);
  EXPECT_EQ(State(*e).postBass[1].gainDb, -20.0f);
  EXPECT_EQ(State(*e).driveGain, 1.0f);
  // 10^((0 − 0.5)·40/20) = 0.1, so the output control spans −20 dB to +20 dB around unity at 0.5.
  EXPECT_NEAR(State(*e).outputGain, 0.1, 1e-7);
  EXPECT_NEAR(State(*e).cabinet[0].delayMs, 0.1953125, 1e-7);  // the smallest cabinet
  EXPECT_EQ(State(*e).cabinet[0].gain, 0.0f);
  EXPECT_EQ(State(*e).reso[0].frequency, 50.0f);
  // 10^0 = 1: the resonance keeps a 1 dB boost at zero, where the comb gain driven by the same
  // parameter is fully off.
  EXPECT_EQ(State(*e).reso[0].gainDb, 1.0f);
  // The same engine goes straight from one end to the other, so each figure below also shows that
  // the old setting was replaced.
  for (int i = 0; i < kCount; ++i) e->SetParameter(i, 1.0f);
  EXPECT_EQ(State(*e).preTreble[0].gainDb, 20.0f);
  EXPECT_EQ(State(*e).preMid[0].frequency, 3200.0f);
  EXPECT_NEAR(State(*e).noiseLevel, 2.0, 1e-6);
  EXPECT_NEAR(State(*e).humLevel, 1.0, 1e-6);
  // The full 80 dB: 10^(80/20) = 10000.
  EXPECT_NEAR(State(*e).driveGain, 10000.0, 1e-2);
  EXPECT_NEAR(State(*e).outputGain, 10.0, 1e-5);
  // 1000 / (80·2^0) = 12.5 ms, 64 times the delay at zero.
  EXPECT_NEAR(State(*e).cabinet[0].delayMs, 12.5, 1e-5);
  EXPECT_EQ(State(*e).cabinet[0].gain, 0.5f);
  EXPECT_EQ(State(*e).reso[0].frequency, 3200.0f);
  EXPECT_NEAR(State(*e).reso[0].gainDb, 10.0, 1e-5);
  EXPECT_NEAR(State(*e).buzzLevel, 10.0, 1e-5);
  EXPECT_EQ(State(*e).rail.depth, 1.0f);
}

TEST(GrimValveDrive, CrossfadeIsTheCubeOfTheUndrivenShare) {
  struct Case {
    float drive;
    float k;
  };
  const Case cases[] = {{0.0f, 1.0f},   {0.125f, 0.669921875f}, {0.25f, 0.421875f},
                        {0.5f, 0.125f}, {0.75f, 0.015625f},     {1.0f, 0.0f}};
  for (const Case& c : cases) {
    // Exact comparison works because these cubes fit in a float: (1 − 0.125)³ = 343/512 =
    // 0.669921875.
    EXPECT_EQ(tGrimValve::DriveCrossfade(c.drive), c.k) << c.drive;
    EXPECT_EQ(tGrimValve::DriveCrossfade(c.drive), Crossfade(c.drive)) << c.drive;
  }
  // A value that is not a list position: (1 − 0.3)³ rounded once.
  EXPECT_EQ(tGrimValve::DriveCrossfade(0.3f), Crossfade(0.3f));
}

// ---------------------------------------------------------------------------------------------
// Which group each index recomputes

enum Group { gPreEq, gDefects, gRail, gSlew, gDrive, gCabinet, gPostEq, gNone };

// Values that differ from the defaults in every setting they map to.
constexpr std::array<float, kCount> kAlt = {0.75f,  0.25f, 0.3f,  0.65f, 0.5f,  0.3f, 0.8f,
                                            0.625f, 0.4f,  0.25f, 0.7f,  0.6f,  0.3f, 0.7f,
                                            0.6f,   0.4f,  0.35f, 0.75f, 0.65f, 0.2f};

// True when every setting of group g equals the mapping of the values in p.
bool GroupShows(const tGrimValve& e, Group g, const std::array<float, kCount>& p) {
  bool ok = true;
  // Reads four consecutive values from first on: treble gain, mid frequency, mid gain, bass gain.
  // Both stacks use this order, the pre-clip one from index 0 and the post-clip one from 16.
  auto stack = [&](const tFilter* t, const tFilter* m, const tFilter* b, int first) {
    for (int c = 0; c < 2; ++c) {
      ok = ok && t[c].gainDb == StackDb(p[first]) && m[c].frequency == MidHz(p[first + 1]) &&
           m[c].gainDb == StackDb(p[first + 2]) && b[c].gainDb == StackDb(p[first + 3]);
    }
  };
  switch (g) {
    case gPreEq:
      stack(State(e).preTreble, State(e).preMid, State(e).preBass, 0);
      break;
    case gPostEq:
      stack(State(e).postTreble, State(e).postMid, State(e).postBass, 16);
      break;
    case gDefects:
      ok = State(e).noiseLevel == NoiseLevel(p[4]) && State(e).humLevel == HumLevel(p[5]);
      break;
    case gRail: {
      // The expected factors come from a limiter built with the same rate and values, not from a
      // formula written out here. A change inside tDecayRailLimiter therefore moves both sides and
      // is not noticed by this check.
      tDecayRailLimiter reference(e.GetSampleRate(), p[6], p[7]);
      ok = State(e).rail.depth == p[7] && State(e).rail.fallFactor == reference.fallFactor &&
           State(e).rail.riseFactor == reference.riseFactor;
      break;
    }
    case gSlew: {
      // The two slew amounts are parameters 8 and 10; 9 and 11 between them belong to the drive
      // group.
      const tSlewLimiter pre(e.GetSampleRate(), 3000.0f, 100.0f, p[8]);
      const tSlewLimiter post(e.GetSampleRate(), 50000.0f, 500.0f, p[10]);
      for (int c = 0; c < 2; ++c)
        ok = ok && State(e).preSlew[c].step == pre.step && State(e).postSlew[c].step == post.step;
      break;
    }
    case gDrive:
      ok = State(e).driveGain == DriveGain(p[9]) && State(e).outputGain == OutputGain(p[11]);
      break;
    case gCabinet:
      for (int c = 0; c < 2; ++c) {
        ok = ok && State(e).cabinet[c].delayMs == CabinetDelayMs(p[12]) &&
             State(e).cabinet[c].gain == CombGain(p[14]) &&
             State(e).reso[c].frequency == ResoHz(p[13]) &&
             State(e).reso[c].gainDb == ResoDb(p[14]);
      }
      ok = ok && State(e).buzzLevel == BuzzLevel(p[15]);
      break;
    case gNone:
      break;
  }
  return ok;
}

TEST(GrimValveParameters, SetParameterRecomputesOnlyTheGroupOfItsIndex) {
  // Indexed by parameter number, so it must stay in step with the parameter order and with the
  // p[...] indices in GroupShows.
  const Group groupOf[kCount] = {gPreEq,   gPreEq,   gPreEq,  gPreEq,  gDefects, gDefects, gRail,
                                 gRail,    gSlew,    gDrive,  gSlew,   gDrive,   gCabinet, gCabinet,
                                 gCabinet, gCabinet, gPostEq, gPostEq, gPostEq,  gPostEq};
  std::array<float, kCount> defaults;
  for (int i = 0; i < kCount; ++i) defaults[i] = tGrimValve::kDefaults[i];
  // Runs on to index 25 to cover indices past the list, for which every group must still show the
  // defaults.
  for (int index = 0; index <= kCount + 5; ++index) {
    SCOPED_TRACE(index);
    // Needs a new engine each time, because the previous one has already taken up the alternative
    // values for its group.
    auto e = EngineAt(44100);
    // Every value changes in the store; only the group of index may pick the changes up.
    for (int i = 0; i < kCount; ++i) e->StoreParam(i, kAlt[i]);
    // For a listed index the store already holds this very value, so the recomputation must not
    // depend on the value having changed.
    e->SetParameter(index, index < kCount ? kAlt[index] : 0.7f);
    const Group changed = index < kCount ? groupOf[index] : gNone;
    for (int g = gPreEq; g < gNone; ++g) {
      const Group group = static_cast<Group>(g);
      SCOPED_TRACE(g);
      EXPECT_TRUE(GroupShows(*e, group, group == changed ? kAlt : defaults));
    }
  }
}

TEST(GrimValveParameters, IndexOutsideTheListIsStoredAndChangesNothing) {
  auto e = EngineAt(44100);
  Feed(*e, 3000);
  const float phase = State(*e).humPhase;
  // One sample from inside the 69-sample delay line, filled by the 3000 frames above; a cabinet
  // recomputation would zero it.
  const float comb = State(*e).cabinet[0].buffer[10];
  // Clears the flags so that the −1 expected below can only come from SetParameter.
  e->SetParamsDirty(0);
  e->SetParameter(25, 0.625f);
  EXPECT_EQ(e->GetParameter(25), 0.625f);
  EXPECT_EQ(e->GetParamsDirty(), -1);
  EXPECT_EQ(State(*e).humPhase, phase);
  EXPECT_EQ(State(*e).cabinet[0].buffer[10], comb);
}

// ---------------------------------------------------------------------------------------------
// Side effects of a recomputation on the running stream

class GrimValveRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    e = EngineAt(44100);
    Feed(*e, 3000);
    // These assertions make sure there is history to lose. Without them, a test expecting a
    // cleared or kept value could pass on state that was zero all along. A failure here also keeps
    // the test body from running.
    ASSERT_NE(State(*e).humPhase, 0.0f);
    ASSERT_NE(State(*e).preSlew[0].last, 0.0f);
    ASSERT_NE(State(*e).postSlew[1].last, 0.0f);
    ASSERT_NE(State(*e).preTreble[0].y1, 0.0f);
    ASSERT_TRUE(CombHolds(0) && CombHolds(1));
  }
  // True as soon as one sample is non-zero, so a false result means the whole line of that channel
  // is clear.
  bool CombHolds(int c) const {
    for (float v : State(*e).cabinet[c].buffer)
      if (v != 0.0f) return true;
    return false;
  }
  std::unique_ptr<tGrimValve> e;
};

TEST_F(GrimValveRunning, CabinetGroupClearsTheCombLinesAndNothingElse) {
  // Copied by value: a reference would follow the engine and compare the state with itself.
  const tFilter treble = State(*e).preTreble[0];
  const tFilter reso = State(*e).reso[1];
  const float phase = State(*e).humPhase;
  e->SetParameter(tGrimValve::pResoFreq, 0.5f);  // even an unchanged value
  EXPECT_FALSE(CombHolds(0));
  EXPECT_FALSE(CombHolds(1));
  EXPECT_EQ(State(*e).cabinet[0].writeIndex, 0);
  EXPECT_EQ(State(*e).preTreble[0].x1, treble.x1);
  EXPECT_EQ(State(*e).preTreble[0].y1, treble.y1);
  EXPECT_EQ(State(*e).reso[1].y1, reso.y1);  // a redesign keeps the filter history
  EXPECT_EQ(State(*e).humPhase, phase);
}

TEST_F(GrimValveRunning, DefectsGroupRestartsTheHum) {
  for (int index : {tGrimValve::pNoise, tGrimValve::pHum}) {
    // Each pass resets the phase, so the hum has to run again before the next index can show a
    // reset.
    Feed(*e, 100);
    ASSERT_NE(State(*e).humPhase, 0.0f);
    // 0.1 is already the stored default of both parameters, so here too an unchanged value
    // triggers the restart.
    e->SetParameter(index, 0.1f);
    EXPECT_EQ(State(*e).humPhase, 0.0f) << index;
    EXPECT_TRUE(CombHolds(0));
  }
}

TEST_F(GrimValveRunning, AChangedSlewAmountZeroesThatLimiterOnly) {
  const float post = State(*e).postSlew[0].last;
  // Either slew amount recomputes both limiters, but a limiter loses its last value only when its
  // own amount differs.
  e->SetParameter(tGrimValve::pPreClipSlew, 0.1f);  // unchanged: both run on
  EXPECT_NE(State(*e).preSlew[0].last, 0.0f);
  EXPECT_EQ(State(*e).postSlew[0].last, post);
  e->SetParameter(tGrimValve::pPreClipSlew, 0.3f);
  EXPECT_EQ(State(*e).preSlew[0].last, 0.0f);
  EXPECT_EQ(State(*e).preSlew[1].last, 0.0f);
  EXPECT_EQ(State(*e).postSlew[0].last, post);
  // Gives the pre-clip limiter a last value again after the reset above, for the comparison at the
  // end.
  Feed(*e, 100);
  const float pre = State(*e).preSlew[1].last;
  e->SetParameter(tGrimValve::pPostClipSlew, 0.2f);
  EXPECT_EQ(State(*e).postSlew[0].last, 0.0f);
  EXPECT_EQ(State(*e).postSlew[1].last, 0.0f);
  EXPECT_EQ(State(*e).preSlew[1].last, pre);
}

TEST_F(GrimValveRunning, ToneStackAndDriveChangesKeepAllHistory) {
  const float phase = State(*e).humPhase;
  const tFilter mid = State(*e).preMid[1];
  // One parameter each from the pre-clip stack, the post-clip stack and the drive group, all moved
  // away from their default of 0.5.
  for (int index : {tGrimValve::pPreMid, tGrimValve::pPostBass, tGrimValve::pClipDrive})
    e->SetParameter(index, 0.7f);
  EXPECT_EQ(State(*e).humPhase, phase);
  EXPECT_EQ(State(*e).preMid[1].x1, mid.x1);
  EXPECT_EQ(State(*e).preMid[1].y2, mid.y2);
  // The changed coefficient proves that the filter was redesigned, so the kept history is not just
  // the result of nothing having happened.
  EXPECT_NE(State(*e).preMid[1].b0, mid.b0);
  EXPECT_TRUE(CombHolds(0));
}

// ---------------------------------------------------------------------------------------------
// Registration

TEST(GrimValveRegistration, TheLibraryRegistersTheEngineAndItsEditor) {
  // Fatal on failure, because everything below reads the registration record.
  ASSERT_TRUE(EffectRegistered());
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Grim Valve");
  EXPECT_EQ(r.Description, "Vacuum Tube amplifier construction kit");
  EXPECT_EQ(r.HelpFile, "GrimValve.htm");
  EXPECT_EQ(r.PropertiesName, "GrimValve_Settings");
  EXPECT_EQ(r.EffectCLSID, "{C5583001-EBC6-4DCE-8F34-C9C5B4010203}");
  EXPECT_EQ(r.PropertiesCLSID, "{AB500D00-F9C6-4570-A9B8-216384968549}");
  // Both entries are called as factories below, so a null one has to stop the test first.
  ASSERT_NE(r.EffectClass, nullptr);
  ASSERT_NE(r.EditorClass, nullptr);
  // The factory returns a base pointer that the test owns; the cast then checks which engine was
  // actually built.
  std::unique_ptr<TDelphiDirectXPluginBase> effect(r.EffectClass());
  EXPECT_NE(dynamic_cast<tGrimValve*>(effect.get()), nullptr);
  std::unique_ptr<TForm> form(r.EditorClass());
  EXPECT_NE(dynamic_cast<TGrimValveEditForm*>(form.get()), nullptr);
  EXPECT_EQ(form->ClientWidth, 748);
  EXPECT_EQ(form->ClientHeight, 155);
}

}  // namespace
