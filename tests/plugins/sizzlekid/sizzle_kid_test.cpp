// The exciter engine: its settings, its shaping curves, and whole renders against the chain's
// reference run and the bits recorded for them.
#include "plugins/sizzlekid/sizzle_kid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "framework/registration.h"
#include "platform/instruction_set.h"
#include "platform/wave_format.h"
#include "support/allocation_counter.h"
#include "support/reference_render.h"

namespace {

float F(double x) {
  return static_cast<float>(x);
}

WaveFormatEx FloatFormat(int channels, std::uint32_t rate = 44100) {
  return MakeWaveFormat(3, static_cast<std::uint16_t>(channels), rate, 32);
}
WaveFormatEx Pcm16Format(int channels, std::uint32_t rate = 44100) {
  return MakeWaveFormat(1, static_cast<std::uint16_t>(channels), rate, 16);
}

using Params = std::vector<float>;  // the eight parameter values, in index order
const Params kDefaults = {0.4f, 0.3f, 0.4f, 0.6f, 0.3f, 0.4f, 0.0f, 0.4f};

// ---------------------------------------------------------------------------------------------
// Test signals: tones in both bands, a little deterministic noise, and a level per block.

float Noise(std::uint32_t& seed) {
  seed = seed * 134775813u + 1u;
  return static_cast<float>(seed / 4294967296.0 * 2.0 - 1.0);
}

std::vector<float> Signal(int frames, int channel, int offset, float level, std::uint32_t& seed) {
  std::vector<float> s(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = (offset + i) / 44100.0;
    const double tone = 0.5 * std::sin(2 * std::numbers::pi * (90.0 + 40 * channel) * t) +
                        0.3 * std::sin(2 * std::numbers::pi * (6000.0 + 700 * channel) * t);
    s[static_cast<std::size_t>(i)] = F(level * (tone + 0.2 * Noise(seed)));
  }
  return s;
}

// One step of a run: either a block of frames at a level, a parameter change, or a stop.
struct Step {
  enum Kind { Block, Set, Stop } kind;
  int frames = 0;   // Block: frames; Set: parameter index
  float value = 0;  // Block: level; Set: value
};
Step BlockOf(int frames, float level = 1.0f) {
  return {Step::Block, frames, level};
}
Step SetTo(int index, float value) {
  return {Step::Set, index, value};
}
Step StopRun() {
  return {Step::Stop};
}

struct RenderCase {
  std::string name;
  int channels;
  bool pcm16;
  Params params;
  std::vector<Step> steps;
  std::uint64_t digest;          // of the host bytes of every block, recorded from the engine
  bool baselineVectors = false;  // run the SSE2 block routines instead of AVX2
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

// Interleaves the channels into a host block in the stream's format.
std::vector<std::uint8_t> HostBlock(const std::vector<float>* in, int channels, int frames,
                                    bool pcm16) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(frames * channels) * (pcm16 ? 2 : 4));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const float v = in[c][static_cast<std::size_t>(i)];
      const std::size_t k = static_cast<std::size_t>(i * channels + c);
      if (pcm16) {
        const auto s = static_cast<std::int16_t>(std::nearbyint(v * 32767.0));
        std::memcpy(block.data() + 2 * k, &s, 2);
      } else {
        std::memcpy(block.data() + 4 * k, &v, 4);
      }
    }
  }
  return block;
}

class SizzleKidRender : public ::testing::TestWithParam<RenderCase> {
 protected:
  void TearDown() override { instruction_set::AllowAvx2(true); }
};

// The engine gives the bits of its chain run frame by frame at double, block after block:
// through parameter changes (redesigns that keep the filter histories), stops (the biquads
// restart from silence, the differentiators do not), blocks shorter and longer than a chunk,
// quiet and loud passages, and for 16-bit streams through the sample conversions; and the bits
// recorded for the case.
TEST_P(SizzleKidRender, MatchesItsReferenceChainAndTheRecordedBits) {
  const RenderCase& c = GetParam();
  instruction_set::AllowAvx2(!c.baselineVectors);
  const auto render = [&](tSizzleKid& engine, std::vector<std::uint8_t>& out) {
    const WaveFormatEx format = c.pcm16 ? Pcm16Format(c.channels) : FloatFormat(c.channels);
    engine.SetInputFormat(&format);
    for (int i = 0; i < tSizzleKid::kParameterCount; ++i)
      engine.SetParameter(i, c.params[static_cast<std::size_t>(i)]);
    std::uint32_t seed = 12345;
    int offset = 0;
    for (const Step& step : c.steps) {
      if (step.kind == Step::Set) {
        engine.SetParameter(step.frames, step.value);
        continue;
      }
      if (step.kind == Step::Stop) {
        engine.StopTransform();
        continue;
      }
      const int n = step.frames;
      std::vector<float> in[2];
      for (int ch = 0; ch < c.channels; ++ch) in[ch] = Signal(n, ch, offset, step.value, seed);
      offset += n;
      std::vector<std::uint8_t> block = HostBlock(in, c.channels, n, c.pcm16);
      ASSERT_EQ(engine.TransformInPlace(block.data(), n), 0);
      reference_render::Append(out, block.data(), block.size());
    }
  };
  EXPECT_TRUE(reference_render::MatchesReference<tSizzleKid>(render, c.digest));
}

const std::vector<Step> kRun = {
    BlockOf(1),          BlockOf(255),    BlockOf(256),       BlockOf(257),   SetTo(0, 0.7f),
    BlockOf(600),        SetTo(5, 0.15f), BlockOf(7),         StopRun(),      BlockOf(300),
    BlockOf(512, 1e-5f), SetTo(4, 0.9f),  BlockOf(512, 0.9f), SetTo(3, 0.2f), BlockOf(1000)};

// For 16-bit streams: quieter blocks and mixes that keep the output within full scale.
const std::vector<Step> kQuietRun = {BlockOf(300, 0.3f),  SetTo(0, 0.7f),     BlockOf(600, 0.3f),
                                     StopRun(),           BlockOf(257, 0.3f), SetTo(4, 0.9f),
                                     BlockOf(512, 1e-3f), BlockOf(1000, 0.3f)};
const Params kQuietParams = {0.4f, 0.3f, 0.15f, 0.6f, 0.3f, 0.2f, 0.0f, 0.0f};

Params With(Params p, int index, float value) {
  p[static_cast<std::size_t>(index)] = value;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizzleKidRender,
    ::testing::Values(
        RenderCase{"StereoFloatClipDefaults", 2, false, kDefaults, kRun, 0xec7ca0607ebfad7d},
        RenderCase{"StereoFloatSquiggle", 2, false, With(kDefaults, 6, 1.0f), kRun,
                   0x63af7fcb7feaf35a},
        RenderCase{"MonoFloatClip", 1, false, kDefaults, kRun, 0xa9ff733ede8795fb},
        RenderCase{"MonoFloatSquiggle", 1, false, With(kDefaults, 6, 0.7f), kRun,
                   0xe24c25ab735d7e08},
        // Full drive pushes the clipper far into saturation and the sine round many turns.
        RenderCase{"StereoFloatClipFullDrive",
                   2,
                   false,
                   {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.2f, 0.0f, 0.5f},
                   kRun,
                   0xe0b59808caa210f4},
        RenderCase{"StereoFloatSquiggleFullDrive",
                   2,
                   false,
                   {1.0f, 1.0f, 0.1f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                   kRun,
                   0xbad3b0331d573fdf},
        RenderCase{"StereoFloatBaselineVectors", 2, false, With(kDefaults, 1, 0.8f), kRun,
                   0x581410b22866c6ba, true},
        RenderCase{"StereoFloatSquiggleBaselineVectors",
                   2,
                   false,
                   {0.2f, 0.9f, 0.3f, 0.5f, 1.0f, 0.6f, 1.0f, 0.45f},
                   kRun,
                   0x61d0ce7329195c92,
                   true},
        RenderCase{"StereoPcm16Clip", 2, true, kQuietParams, kQuietRun, 0x6bdbb57e3e626def},
        RenderCase{"MonoPcm16Squiggle", 1, true, With(kQuietParams, 6, 1.0f), kQuietRun,
                   0xfdaf60e62cde5017},
        RenderCase{"StereoPcm16SquiggleBaselineVectors", 2, true, With(kQuietParams, 6, 1.0f),
                   kQuietRun, 0x8e2f35afa205149a, true}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------

TEST(SizzleKidEngine, RegistersTheSizzleKidRow) {
  ASSERT_TRUE(EffectRegistered());
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Sizzle Kid");
  EXPECT_EQ(r.Description, "A aural exciter/enhancer that goes too far");
  EXPECT_EQ(r.HelpFile, "SizzleKid.htm");
  EXPECT_EQ(r.PropertiesName, "SizzleKid_Settings");
  EXPECT_EQ(r.EffectCLSID, "{3F564570-20C2-4C9D-B897-ACB47F0DA31C}");
  EXPECT_EQ(r.PropertiesCLSID, "{47C75771-D307-4356-9E70-EE1BD79C8ADC}");
  ASSERT_NE(r.EffectClass, nullptr);
  TDelphiDirectXPluginBase* effect = r.EffectClass();
  EXPECT_NE(dynamic_cast<tSizzleKid*>(effect), nullptr);
  delete effect;
}

TEST(SizzleKidEngine, NewEngineHoldsTheDefaultsAndIsDirty) {
  tSizzleKid engine;
  for (int i = 0; i < tSizzleKid::kParameterCount; ++i)
    EXPECT_EQ(engine.GetParameter(i), kDefaults[static_cast<std::size_t>(i)]) << "index " << i;
  EXPECT_FALSE(engine.IsSquiggle());
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  EXPECT_EQ(engine.GetAllowedChannels(), SetBit(1) | SetBit(2));
  EXPECT_EQ(engine.GetAllowedFormats(), SetBit(sfFloat32) | SetBit(sfPcm16));
}

struct MixCase {
  float m;
  float dry;
  float wet;
};

void PrintTo(const MixCase& c, std::ostream* os) {
  *os << "m = " << c.m;
}

class SizzleKidMixWeights : public ::testing::TestWithParam<MixCase> {};

TEST_P(SizzleKidMixWeights, DryAndWet) {
  const MixCase& c = GetParam();
  const tSizzleKid::TMixWeights w = tSizzleKid::MixWeights(c.m);
  EXPECT_FLOAT_EQ(w.dry, c.dry) << "m = " << c.m;
  EXPECT_FLOAT_EQ(w.wet, c.wet) << "m = " << c.m;
}

// Below 0.2 a crossfade at unity wet gain; a stored 0.2 is a float just above 0.2 and is fully
// wet at 0 dB; from there +2 dB per 0.1 up to +16 dB.
INSTANTIATE_TEST_SUITE_P(Cases, SizzleKidMixWeights,
                         ::testing::Values(MixCase{0.0f, 1.0f, 0.0f}, MixCase{0.1f, 0.5f, 0.5f},
                                           MixCase{0.15f, 0.25f, 0.75f},
                                           MixCase{0.19f, 0.05f, 0.95f}, MixCase{0.2f, 0.0f, 1.0f},
                                           MixCase{0.21f, 0.0f, 1.023293f},
                                           MixCase{0.3f, 0.0f, 1.2589254f},
                                           MixCase{0.4f, 0.0f, 1.5848932f},
                                           MixCase{1.0f, 0.0f, 6.3095737f}));

TEST(SizzleKidEngine, MixJustBelowPointTwoStillKeepsSomeCleanBand) {
  const tSizzleKid::TMixWeights below = tSizzleKid::MixWeights(std::nextafter(0.2f, 0.0f));
  EXPECT_GT(below.dry, 0.0f);
  EXPECT_LT(below.wet, 1.0f);
  EXPECT_EQ(tSizzleKid::MixWeights(0.2f).dry, 0.0f);
}

struct CornerCase {
  float v;
  float bassHz;
  float trebleHz;
};

void PrintTo(const CornerCase& c, std::ostream* os) {
  *os << "v = " << c.v;
}

class SizzleKidCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(SizzleKidCorners, FollowTheCutoffSetting) {
  const CornerCase& c = GetParam();
  EXPECT_NEAR(tSizzleKid::BassCorner(c.v), c.bassHz, c.bassHz * 1e-5);
  EXPECT_NEAR(tSizzleKid::TrebleCorner(c.v), c.trebleHz, c.trebleHz * 1e-5);
}

// Editor positions i/8 give 50·2^(i/2) and 1000·2^(i/2) Hz; 0.4 and 0.6 are the defaults.
INSTANTIATE_TEST_SUITE_P(Cases, SizzleKidCorners,
                         ::testing::Values(CornerCase{0.0f, 50.0f, 1000.0f},
                                           CornerCase{0.375f, 141.421f, 2828.43f},
                                           CornerCase{0.4f, 151.572f, 3031.43f},
                                           CornerCase{0.6f, 263.902f, 5278.03f},
                                           CornerCase{1.0f, 800.0f, 16000.0f}));

TEST(SizzleKidEngine, SoftClipIsTanhOfHalfItsArgument) {
  for (double x : {-30.0, -3.0, -0.5, -1e-3, 0.0, 1e-3, 0.25, 1.0, 2.0, 7.0})
    EXPECT_NEAR(tSizzleKid::SoftClip(x), std::tanh(x / 2), 1e-7) << "x = " << x;
  EXPECT_EQ(tSizzleKid::SoftClip(1e6), 1.0f);
  EXPECT_EQ(tSizzleKid::SoftClip(-1e6), -1.0f);
  EXPECT_EQ(tSizzleKid::SoftClip(std::numeric_limits<double>::infinity()), 1.0f);
  EXPECT_EQ(tSizzleKid::SoftClip(-std::numeric_limits<double>::infinity()), -1.0f);
}

// The block shaping must give the float of the per-sample formula at double exactly, whatever
// the value: tiny values (where the clipper's formula cancels), values next to float rounding
// boundaries, deep saturation, many turns of the sine, zeros of either sign, subnormals,
// infinities, NaN. Checked on both vector widths and with lengths that leave a tail.
class SizzleKidShapeBand : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { instruction_set::AllowAvx2(true); }
};

TEST_P(SizzleKidShapeBand, EqualsTheScalarFormulaForEverySample) {
  instruction_set::AllowAvx2(GetParam());
  std::vector<float> in;
  std::uint32_t seed = 99;
  for (int i = 0; i < 200000; ++i) {
    // Log-uniform magnitudes from 1e-12 to 10 with random signs.
    const double u = (Noise(seed) + 1.0) / 2.0;
    const double magnitude = std::pow(10.0, -12.0 + 13.0 * u);
    in.push_back(F(Noise(seed) < 0 ? -magnitude : magnitude));
  }
  for (int i = 0; i < 100000; ++i) {
    // The resting values of the bands after loud input: 1e-30 to 1e-12.
    const double u = (Noise(seed) + 1.0) / 2.0;
    const double magnitude = std::pow(10.0, -30.0 + 18.0 * u);
    in.push_back(F(Noise(seed) < 0 ? -magnitude : magnitude));
  }
  const float specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::min(),
                            1e-30f,
                            20.0f,
                            -20.0f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1.0f,
                            -1.0f,
                            0.5f};
  for (float s : specials) in.push_back(s);
  in.push_back(0.25f);  // an odd length leaves a tail after the vectors
  for (bool squiggle : {false, true}) {
    for (float drive : {1.0f, 2.0f, 15.886564f, 63.0957f, 1000.0f, 2000.0f}) {
      std::vector<float> out(in.size());
      tSizzleKid::ShapeBand(squiggle, drive, in.data(), out.data(),
                            static_cast<std::int32_t>(in.size()));
      int mismatches = 0;
      for (std::size_t i = 0; i < in.size() && mismatches < 5; ++i) {
        const float want = tSizzleKid::ShapeSample(squiggle, drive, in[i]);
        if (std::memcmp(&out[i], &want, 4) != 0) {
          ++mismatches;
          ADD_FAILURE() << (squiggle ? "squiggle" : "clip") << " drive " << drive << " input "
                        << in[i] << ": " << out[i] << " != " << want;
        }
        // The curve itself: 0.9·sin(drive·v), or 0.9·tanh(drive·v/2) for the clipper.
        const double a = double(drive) * in[i];
        if (std::isfinite(a) && std::fabs(a) < 1e4) {
          const double curve = 0.9 * (squiggle ? std::sin(a) : std::tanh(a / 2.0));
          EXPECT_NEAR(out[i], curve, 1e-6) << "input " << in[i];
        }
        // The shaped bands never leave ±0.9.
        if (!std::isnan(out[i])) {
          EXPECT_LE(std::fabs(out[i]), 0.9f);
        }
      }
    }
  }
}

TEST_P(SizzleKidShapeBand, MayShapeInPlace) {
  instruction_set::AllowAvx2(GetParam());
  // Tiny values force the exact per-sample path inside a vector, which must read the input
  // before the vector's results are stored.
  std::vector<float> data = {1e-9f, 0.3f, -2e-10f, 0.7f, 0.1f, 1e-12f, -0.4f, 3.0f, 1e-8f, -1.0f};
  for (bool squiggle : {false, true}) {
    std::vector<float> copy = data;
    tSizzleKid::ShapeBand(squiggle, 2.0f, copy.data(), copy.data(),
                          static_cast<std::int32_t>(copy.size()));
    for (std::size_t i = 0; i < data.size(); ++i)
      EXPECT_EQ(copy[i], tSizzleKid::ShapeSample(squiggle, 2.0f, data[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SizzleKidShapeBand, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Wide") : std::string("Baseline");
                         });

// Renders one block of the test signal through the engine; returns the output and the input.
void RenderStereo(tSizzleKid& engine, int frames, std::vector<float>& in, std::vector<float>& out,
                  std::uint32_t seed = 7) {
  in.resize(static_cast<std::size_t>(2 * frames));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) {
      const double t = i / 44100.0;
      in[static_cast<std::size_t>(2 * i + c)] =
          F(0.4 * std::sin(2 * std::numbers::pi * (70 + 30 * c) * t) +
            0.3 * std::sin(2 * std::numbers::pi * 3000 * t) + 0.1 * Noise(seed));
    }
  out = in;
  engine.TransformInPlace(out.data(), frames);
}

struct SplitCase {
  std::string name;
  Params params;
  float gain;  // the linear output gain the setting stands for
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SizzleKidBandSplit : public ::testing::TestWithParam<SplitCase> {};

// With both mixes at 0 only the clean bands are heard: bass + rest + treble is the input, so the
// output is the input times the output gain (to float rounding), whatever drive, cutoff or mode.
TEST_P(SizzleKidBandSplit, SumsBackToTheInput) {
  const SplitCase& c = GetParam();
  tSizzleKid engine;
  const WaveFormatEx format = FloatFormat(2);
  engine.SetInputFormat(&format);
  for (int i = 0; i < tSizzleKid::kParameterCount; ++i)
    engine.SetParameter(i, c.params[static_cast<std::size_t>(i)]);
  std::vector<float> in, out;
  RenderStereo(engine, 2048, in, out);
  double worst = 0;
  for (std::size_t i = 0; i < in.size(); ++i)
    worst = std::max(worst, std::fabs(out[i] - double(c.gain) * in[i]));
  EXPECT_LT(worst, 4e-7 * c.gain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizzleKidBandSplit,
    ::testing::Values(
        SplitCase{"UnityGain", {0.4f, 0.3f, 0.0f, 0.6f, 0.3f, 0.0f, 0.0f, 0.5f}, 1.0f},
        SplitCase{"FullDriveSquiggle", {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f}, 1.0f},
        SplitCase{"PlusTenDb", {0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 3.1622777f},
        SplitCase{"MinusTenDb", {0.7f, 0.0f, 0.0f, 0.3f, 0.9f, 0.0f, 1.0f, 0.0f}, 0.31622776f}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// With the bass fully wet at drive 0 dB and the treble clean, the output is the rest of the
// signal plus the shaped bass: 0.9·sin(bass) in squiggle mode but 0.9·tanh(bass) in clip mode
// (the clipper is tanh of half its argument, so its drive is doubled).
TEST(SizzleKidEngine, SquiggleShapesBySineAndClipByTanhOfTheDrive) {
  for (bool squiggle : {false, true}) {
    tSizzleKid engine;
    const WaveFormatEx format = FloatFormat(1);
    engine.SetInputFormat(&format);
    const Params p = {0.5f, 0.0f, 0.2f, 0.6f, 0.0f, 0.0f, squiggle ? 1.0f : 0.0f, 0.5f};
    for (int i = 0; i < 8; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
    // The bands, from the library's filters at the corners the settings name.
    tFilter bassBand, trebleBand;
    bassBand.Design(44100, ftLowPass, tSizzleKid::BassCorner(0.5f), 1.0f, 0.0f);
    trebleBand.Design(44100, ftHighPass, tSizzleKid::TrebleCorner(0.6f), 1.0f, 0.0f);
    std::vector<float> block(1024);
    std::uint32_t seed = 3;
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = F(1.2 * std::sin(2 * std::numbers::pi * 60 * i / 44100.0) + 0.05 * Noise(seed));
    std::vector<float> in = block;
    engine.TransformInPlace(block.data(), static_cast<std::int32_t>(block.size()));
    for (std::size_t i = 0; i < block.size(); ++i) {
      const float bass = bassBand.Tick(in[i]);
      const float treble = trebleBand.Tick(in[i]);
      const double rest = double(in[i]) - bass - treble;
      const double shaped = 0.9 * (squiggle ? std::sin(bass) : std::tanh(bass));
      ASSERT_NEAR(block[i], rest + treble + shaped, 1e-6)
          << (squiggle ? "squiggle " : "clip ") << i;
    }
  }
}

struct ModeCase {
  float sent;
  bool squiggle;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << "sent " << c.sent;
}

class SizzleKidModeFromHost : public ::testing::TestWithParam<ModeCase> {};

// The host's value is stored as sent; above 0.5 it means the sine.
TEST_P(SizzleKidModeFromHost, StoredAsSentAndReadAsAFlag) {
  const ModeCase& c = GetParam();
  tSizzleKid engine;
  engine.SetParameter(tSizzleKid::pMode, c.sent);
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pMode), c.sent);
  EXPECT_EQ(engine.IsSquiggle(), c.squiggle);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizzleKidModeFromHost,
                         ::testing::Values(ModeCase{0.0f, false}, ModeCase{0.3f, false},
                                           ModeCase{0.5f, false},
                                           ModeCase{std::nextafter(0.5f, 1.0f), true},
                                           ModeCase{0.7f, true}, ModeCase{1.0f, true}));

TEST(SizzleKidEngine, SetSquiggleStoresOneOrZero) {
  tSizzleKid engine;
  engine.SetParameter(tSizzleKid::pMode, 0.7f);
  engine.SetParamsDirty(0);
  engine.SetSquiggle(false);
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pMode), 0.0f);
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  engine.SetSquiggle(true);
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pMode), 1.0f);
}

// After a stop the biquads start from silence, but the differentiators difference the first
// new treble sample against the last one of the previous run, not against itself.
TEST(SizzleKidEngine, DifferentiatorCarriesItsLastInputAcrossAStop) {
  const Params p = {0.4f, 0.5f, 0.0f, 0.6f, 0.5f, 1.0f, 0.0f, 0.5f};  // treble fully wet
  const WaveFormatEx format = FloatFormat(1);
  const auto engineWith = [&](tSizzleKid& engine) {
    engine.SetInputFormat(&format);
    for (int i = 0; i < 8; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
  };
  // After a run and a stop the biquads are as new, the differentiator is not: the next run
  // matches a new engine's from its second sample on, but not at the first, where the new
  // engine's differentiator has nothing to difference against.
  tSizzleKid stopped, fresh;
  engineWith(stopped);
  engineWith(fresh);
  std::vector<float> dc(4000, 0.5f);
  stopped.TransformInPlace(dc.data(), 4000);
  EXPECT_EQ(stopped.StopTransform(), 0);
  std::vector<float> carried(4, 0.5f), restarted(4, 0.5f);
  stopped.TransformInPlace(carried.data(), 4);
  fresh.TransformInPlace(restarted.data(), 4);
  EXPECT_NE(carried[0], restarted[0]);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(carried[i], restarted[i]) << i;
}

// The very first sample has nothing to difference against: no treble spike, however loud.
TEST(SizzleKidEngine, FirstSampleEverHasNoShapedTreble) {
  const Params p = {0.4f, 0.3f, 0.0f, 0.6f, 1.0f, 1.0f, 1.0f, 0.5f};  // treble wet +16 dB
  tSizzleKid engine;
  const WaveFormatEx format = FloatFormat(1);
  engine.SetInputFormat(&format);
  for (int i = 0; i < 8; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
  float x = 0.8f;
  engine.TransformInPlace(&x, 1);
  // Bass and rest only: with the treble dry weight 0 the result is x − treble.
  tFilter treble;
  treble.Design(44100, ftHighPass, tSizzleKid::TrebleCorner(0.6f), 1.0f, 0.0f);
  EXPECT_NEAR(x, 0.8 - treble.Tick(0.8f), 1e-6);
}

struct RefusedCase {
  std::string name;
  WaveFormatEx format;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class SizzleKidRefusedFormat : public ::testing::TestWithParam<RefusedCase> {};

// A stream the effect does not take is left exactly as it is.
TEST_P(SizzleKidRefusedFormat, LeavesTheBlockUntouched) {
  tSizzleKid engine;
  const RefusedCase& c = GetParam();
  EXPECT_EQ(engine.CheckInputFormat(&c.format), 0);
  engine.SetInputFormat(&c.format);
  std::vector<std::uint8_t> block(4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<std::uint8_t> before = block;
  EXPECT_EQ(engine.TransformInPlace(block.data(), 128), 0);
  EXPECT_EQ(block, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizzleKidRefusedFormat,
    ::testing::Values(RefusedCase{"Float64", MakeWaveFormat(3, 2, 44100, 64)},
                      RefusedCase{"Pcm24", MakeWaveFormat(1, 2, 44100, 24)},
                      RefusedCase{"Extensible", MakeWaveFormat(0xFFFE, 2, 44100, 32)},
                      RefusedCase{"ThreeChannels", MakeWaveFormat(3, 3, 44100, 32)}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(SizzleKidEngine, AcceptsFloatAndPcm16MonoAndStereoAtCommonRates) {
  tSizzleKid engine;
  for (int channels : {1, 2})
    for (std::uint32_t rate : {8000u, 44100u, 192000u}) {
      const WaveFormatEx f = FloatFormat(channels, rate);
      const WaveFormatEx p = Pcm16Format(channels, rate);
      EXPECT_EQ(engine.CheckInputFormat(&f), -1);
      EXPECT_EQ(engine.CheckInputFormat(&p), -1);
    }
}

// Corners at or above half the stream rate would make the cookbook biquads unstable (the
// treble reaches 16 kHz, so any rate below 32 kHz is exposed). They are held below: the filter
// at the named corner runs away, the engine stays bounded.
TEST(SizzleKidEngine, CornersAboveHalfTheRateStayStable) {
  struct LowRate {
    std::uint32_t rate;
    float trebleCutoff;
  };
  for (const LowRate& c : {LowRate{22050, 1.0f}, LowRate{22050, 0.9f}, LowRate{8000, 0.6f}}) {
    const Params p = {0.4f, 0.3f, 0.4f, c.trebleCutoff, 0.3f, 0.4f, 0.0f, 0.5f};
    // The treble high-pass designed at the corner the setting names runs away.
    tFilter unlimited;
    unlimited.Design(static_cast<std::int32_t>(c.rate), ftHighPass,
                     tSizzleKid::TrebleCorner(c.trebleCutoff), 1.0f, 0.0f);
    std::uint32_t seed = 5;
    std::vector<float> noise(static_cast<std::size_t>(c.rate));
    for (float& s : noise) s = 0.5f * Noise(seed);
    bool ranAway = false;
    for (float s : noise) ranAway = ranAway || !(std::fabs(unlimited.Tick(s)) < 100.0f);
    EXPECT_TRUE(ranAway) << c.rate << " Hz: the case does not show the fault";

    tSizzleKid engine;
    const WaveFormatEx format = FloatFormat(1, c.rate);
    engine.SetInputFormat(&format);
    for (int i = 0; i < 8; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
    std::vector<float> out = noise;
    engine.TransformInPlace(out.data(), static_cast<std::int32_t>(out.size()));
    for (float s : out) ASSERT_LT(std::fabs(s), 10.0f) << c.rate << " Hz";
  }
  EXPECT_EQ(tSizzleKid::CornerLimit(22050), 9922.5f);
}

// Once a block of the largest size has been seen, further blocks allocate nothing, in either
// mode and for shorter blocks; parameter changes and stops do not allocate either.
TEST(SizzleKidEngine, SteadyBlocksAllocateNothing) {
  tSizzleKid engine;
  const WaveFormatEx format = FloatFormat(2);
  engine.SetInputFormat(&format);
  std::vector<float> block(2 * 10000, 0.25f);
  engine.TransformInPlace(block.data(), 10000);
  EXPECT_EQ(AllocationsDuring([&] {
              for (int round = 0; round < 3; ++round) {
                engine.SetParameter(tSizzleKid::pMode, round % 2 ? 1.0f : 0.0f);
                engine.SetParameter(tSizzleKid::pTrebleCutoff, 0.1f * round);
                engine.TransformInPlace(block.data(), 10000);
                engine.TransformInPlace(block.data(), 333);
                engine.StopTransform();
              }
            }),
            0);
}

}  // namespace
