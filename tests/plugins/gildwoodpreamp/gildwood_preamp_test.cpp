#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/vector_shaping.h"
#include "framework/ddx_exports.h"
#include "platform/instruction_set.h"

namespace {

constexpr double kOffset = 1e-20;
using Params = std::array<float, 6>;
const Params kDefaults = {0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f};

// ---------------------------------------------------------------------------------------------
// A reference preamp written straight from the formulas, with its own one-pole filters. Every
// value is rounded to float where the formulas store one; sums are carried in double.

struct ModelOnePole {
  float a = 0.0f, b = 0.0f, x1 = 0.0f, y1 = 0.0f;

  // k = arctan(π·f/fs), a = (1 − k)/(1 + k), b = (1 − a)/2; clears the history.
  void SetCutoff(int rateHz, float hz) {
    const float k = static_cast<float>(std::atan(std::numbers::pi * hz / rateHz));
    a = static_cast<float>((1.0 - k) / (1.0 + k));
    b = static_cast<float>((1.0 - a) * 0.5);
    x1 = y1 = 0.0f;
  }
  float Tick(float x) {
    const float y = static_cast<float>(double(b) * x + double(b) * x1 + double(a) * y1);
    x1 = x;
    y1 = y;
    return y;
  }
};

struct Cutoffs {
  float lowX, highX, lowSplit, midBand;
};

Cutoffs ModelCutoffs(const Params& p) {
  const float f = static_cast<float>(std::exp2(4.0 * p[1]) * 200.0);
  const float d = static_cast<float>(8.0 * p[2] + 1.0);
  float lowX = static_cast<float>(std::exp2(-0.5 * d) * f);
  float highX = static_cast<float>(std::exp2(0.5 * d) * f);
  lowX = std::max(lowX, 50.0f);
  highX = std::min(highX, 16000.0f);
  const float r = static_cast<float>(p[3] + 1.0);
  return {lowX, highX, static_cast<float>(double(r) * lowX), static_cast<float>((1.0 / r) * highX)};
}

struct Mix {
  bool saturate;
  float wet, dry;
};

Mix ModelMix(float drive) {
  if (drive < 0.3) {
    const float wet = static_cast<float>(drive / 0.3);
    return {drive > 0.02, wet, static_cast<float>(1.0 - wet)};
  }
  return {true, 1.0f, 0.0f};
}

float DbGain(float v) {
  return static_cast<float>(std::pow(10.0, (v - 0.5) * 40.0 / 20.0));
}

class ModelPreamp {
 public:
  explicit ModelPreamp(const Params& p) : params(p), mix(ModelMix(p[3])) {}

  // What the engine does whenever its cut-offs are recomputed.
  void Configure(int rate) {
    const Cutoffs c = ModelCutoffs(params);
    for (Channel& ch : channels) {
      ch.low.SetCutoff(rate, c.lowX);
      ch.split.SetCutoff(rate, c.lowSplit);
      ch.mid.SetCutoff(rate, c.midBand);
      ch.high.SetCutoff(rate, c.highX);
    }
  }
  void OverrideMix(const Mix& m) { mix = m; }

  float Tick(int channel, float sample) {
    Channel& ch = channels[static_cast<std::size_t>(channel)];
    const float gBass = DbGain(params[0]);
    const float gMid = DbGain(params[4]);
    const float gTreble = DbGain(params[5]);
    const float drive = static_cast<float>(std::pow(10.0, params[3] * 40.0 / 20.0));
    const float x = static_cast<float>(sample + kOffset);
    const float bass = static_cast<float>(ch.low.Tick(x) + kOffset);
    const float rest = static_cast<float>(double(x) - ch.split.Tick(x) + kOffset);
    float mid = static_cast<float>(ch.mid.Tick(rest) + kOffset);
    const float treble = static_cast<float>(double(rest) - ch.high.Tick(rest) + kOffset);
    if (mix.saturate) {
      const float driven = mid * drive;
      const float clipped = static_cast<float>(1.0 - 2.0 / (std::exp(double(driven)) + 1.0));
      mid = static_cast<float>(double(clipped) * mix.wet + double(mix.dry) * mid + kOffset);
    }
    return static_cast<float>(double(gBass) * bass + double(gMid) * mid + double(gTreble) * treble);
  }

 private:
  struct Channel {
    ModelOnePole low, split, mid, high;
  };
  Params params;
  Mix mix;
  std::array<Channel, 2> channels;
};

std::int16_t ModelPcm16(float x) {
  if (!std::isfinite(x)) return 0;
  const double q = std::nearbyint(double(x) * 32767.0);
  return static_cast<std::int16_t>(std::clamp(q, -32768.0, 32767.0));
}

// ---------------------------------------------------------------------------------------------
// Driving the engine as a host does

// Two different test signals for left and right: tones around the three bands and a little
// pseudo-random noise, peaking near 0.9.
std::vector<float> Signal(int frames, int channels, double scale = 1.0) {
  std::vector<float> s(static_cast<std::size_t>(frames * channels));
  std::uint32_t seed = 12345;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / 16777216.0 - 0.5;
      const double t = i / 48000.0;
      const double v = 0.35 * std::sin(2 * std::numbers::pi * (90.0 + 40 * c) * t) +
                       0.3 * std::sin(2 * std::numbers::pi * (900.0 + 300 * c) * t) +
                       0.15 * std::sin(2 * std::numbers::pi * 7000.0 * t) + 0.1 * noise;
      s[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(scale * v);
    }
  }
  return s;
}

struct Engine {
  explicit Engine(const Params& p, WaveFormatEx format) : format(format) {
    engine.SetInputFormat(&format);
    for (int i = 0; i < 6; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
  }
  // Runs float samples through in blocks of the given sizes (cycling), in the stream's format.
  std::vector<float> Run(std::vector<float> samples, const std::vector<int>& blocks = {256}) {
    const int channels = format.nChannels;
    const int frames = static_cast<int>(samples.size()) / channels;
    std::vector<std::int16_t> pcm;
    if (format.wFormatTag == 1)
      for (float x : samples) pcm.push_back(static_cast<std::int16_t>(x * 32767.0f));
    for (int at = 0, b = 0; at < frames; ++b) {
      const int n = std::min(blocks[static_cast<std::size_t>(b) % blocks.size()], frames - at);
      void* data = format.wFormatTag == 1 ? static_cast<void*>(pcm.data() + at * channels)
                                          : static_cast<void*>(samples.data() + at * channels);
      EXPECT_EQ(engine.TransformInPlace(data, n), 0);
      at += n;
    }
    if (format.wFormatTag == 1) {
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = pcm[i];
    }
    return samples;
  }

  WaveFormatEx format;
  tGildwoodPreamp engine;
};

// The model's answer for the same samples; 16-bit streams go through the host's conversions.
std::vector<float> ModelRun(ModelPreamp& model, std::vector<float> samples, int channels,
                            bool pcm) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    float x = samples[i];
    if (pcm) x = static_cast<float>(static_cast<std::int16_t>(x * 32767.0f)) / 32768.0f;
    const float y = model.Tick(static_cast<int>(i % static_cast<std::size_t>(channels)), x);
    samples[i] = pcm ? static_cast<float>(ModelPcm16(y)) : y;
  }
  return samples;
}

void ExpectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < actual.size() && shown < 5; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "sample " << i << ": " << actual[i] << " vs model " << expected[i];
      ++shown;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Figures

TEST(GildwoodPreampCrossoverTest, DefaultsGiveTheDocumentedBandEdges) {
  float lowX = 0, highX = 0;
  tGildwoodPreamp::CrossoverFrequencies(0.5f, 0.4f, lowX, highX);
  EXPECT_NEAR(lowX, 186.607, 1e-3);
  EXPECT_NEAR(highX, 3429.67, 1e-2);
  const Cutoffs model = ModelCutoffs(kDefaults);
  EXPECT_EQ(model.lowX, lowX);
  EXPECT_EQ(model.highX, highX);
  // The gaps of drive 0.4 (r = 1.4); the renders below pin the engine to these.
  EXPECT_NEAR(model.lowSplit, 261.249, 1e-3);
  EXPECT_NEAR(model.midBand, 2449.77, 1e-2);
}

TEST(GildwoodPreampCrossoverTest, BandEdgesAreClampedTo50And16000Hz) {
  struct Case {
    float centre, width;
    double lowX, highX;
  };
  const std::vector<Case> cases = {
      {1.0f, 1.0f, 141.421, 16000.0},  // highX 3200·2^4.5 = 72408 clamped
      {0.0f, 1.0f, 50.0, 4525.48},     // lowX 12.5 clamped
      {0.0f, 0.0f, 141.421, 282.843},  // one octave around 200 Hz
      {1.0f, 0.0f, 2262.74, 4525.48}, {0.5f, 0.5f, 141.421, 4525.48},  // 5 octaves around 800 Hz
  };
  for (const Case& c : cases) {
    float lowX = 0, highX = 0;
    tGildwoodPreamp::CrossoverFrequencies(c.centre, c.width, lowX, highX);
    EXPECT_NEAR(lowX, c.lowX, c.lowX * 1e-5) << c.centre << ", " << c.width;
    EXPECT_NEAR(highX, c.highX, c.highX * 1e-5) << c.centre << ", " << c.width;
  }
}

TEST(GildwoodPreampTest, SoftClipIsTanhOfHalfAndBounded) {
  for (float x : {-40.0f, -3.0f, -0.5f, 0.0f, 0.25f, 1.0f, 7.0f, 100.0f}) {
    EXPECT_NEAR(tGildwoodPreamp::SoftClip(x), std::tanh(x / 2.0), 1e-7) << x;
    EXPECT_LE(std::fabs(tGildwoodPreamp::SoftClip(x)), 1.0f) << x;
  }
  EXPECT_EQ(tGildwoodPreamp::SoftClip(1e6f), 1.0f);
  EXPECT_EQ(tGildwoodPreamp::SoftClip(-1e6f), -1.0f);
}

// ---------------------------------------------------------------------------------------------
// Whole-engine renders against the model

struct RenderCase {
  const char* name;
  Params params;
  WaveFormatEx format;
  std::vector<int> blocks;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

class GildwoodPreampRenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(GildwoodPreampRenderTest, MatchesTheModelSampleForSample) {
  const RenderCase& c = GetParam();
  const int channels = c.format.nChannels;
  const std::vector<float> input = Signal(3000, channels);
  ModelPreamp model(c.params);
  model.Configure(static_cast<int>(c.format.nSamplesPerSec));
  const std::vector<float> expected = ModelRun(model, input, channels, c.format.wFormatTag == 1);
  // The engine picks its widest vector code at run time; every width must give the model's
  // samples, so the narrower fallback is checked on machines that have the wider one too.
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "widest vectors" : "baseline vectors");
    instruction_set::AllowAvx2(wide);
    Engine engine(c.params, c.format);
    const std::vector<float> actual = engine.Run(input, c.blocks);
    instruction_set::AllowAvx2(true);
    ExpectSameSamples(actual, expected);
    for (float x : actual) ASSERT_TRUE(std::isfinite(x));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Renders, GildwoodPreampRenderTest,
    testing::Values(
        RenderCase{"DefaultsStereoFloat", kDefaults, MakeWaveFormat(3, 2, 48000, 32), {256}},
        // Histories carry over between blocks of any size.
        RenderCase{
            "DefaultsUnevenBlocks", kDefaults, MakeWaveFormat(3, 2, 44100, 32), {1, 7, 300, 64}},
        RenderCase{"MonoFloat", kDefaults, MakeWaveFormat(3, 1, 48000, 32), {500}},
        RenderCase{"StereoPcm16",
                   {0.3f, 0.7f, 0.2f, 0.6f, 0.8f, 0.1f},
                   MakeWaveFormat(1, 2, 48000, 16),
                   {128}},
        RenderCase{"MonoPcm16",
                   {0.9f, 0.25f, 0.9f, 1.0f, 0.55f, 0.5f},
                   MakeWaveFormat(1, 1, 22050, 16),
                   {1000}},
        RenderCase{"ExtremesClampedEdges",
                   {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
                   MakeWaveFormat(3, 2, 96000, 32),
                   {4096}},
        RenderCase{"DriveOffWideBand",
                   {0.6f, 0.0f, 1.0f, 0.0f, 0.45f, 0.5f},
                   MakeWaveFormat(3, 2, 48000, 32),
                   {333}},
        // Cut-offs above half the rate still give stable filters.
        RenderCase{"LowRate",
                   {0.5f, 1.0f, 0.6f, 0.25f, 0.5f, 0.5f},
                   MakeWaveFormat(3, 2, 8000, 32),
                   {256}}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// Filter histories persist across blocks and across StopTransform / StartTransform, and are
// cleared whenever the cut-offs are recomputed: on every parameter the host sets (even to the
// value it had, even at an index the engine does not use) and on every format.
// The band split runs a few frames skewed, so its first and last frames are special: blocks
// and chunk remainders of one, two and three frames must still give the model's samples.
TEST(GildwoodPreampTest, BlocksOfOneTwoAndThreeFramesMatchTheModel) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  const std::vector<float> input = Signal(1200, 2);
  ModelPreamp model(kDefaults);
  model.Configure(48000);
  const std::vector<float> expected = ModelRun(model, input, 2, false);
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "widest vectors" : "baseline vectors");
    instruction_set::AllowAvx2(wide);
    Engine engine(kDefaults, format);
    const std::vector<float> actual = engine.Run(input, {2, 3, 1, 258, 259, 257});
    instruction_set::AllowAvx2(true);
    ExpectSameSamples(actual, expected);
  }
}

// A gain or the drive set by the host between two blocks shapes the very next block: the
// engine keeps the block settings it derived and must notice every change, in either
// direction across the saturation thresholds.
TEST(GildwoodPreampTest, ABlendSettingChangedBetweenBlocksAppliesToTheNextBlock) {
  struct Change {
    int index;
    float value;
  };
  for (const Change c : {Change{0, 0.9f}, Change{3, 0.0f}, Change{3, 0.1f}, Change{3, 0.7f},
                         Change{4, 0.2f}, Change{5, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " to " << c.value);
    const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
    Engine engine(kDefaults, format);
    const std::vector<float> input = Signal(512, 2);
    const std::vector<float> first(input.begin(), input.begin() + 512);
    const std::vector<float> second(input.begin() + 512, input.end());
    engine.Run(first);
    engine.engine.SetParameter(c.index, c.value);
    Params changed = kDefaults;
    changed[static_cast<std::size_t>(c.index)] = c.value;
    ModelPreamp model(changed);
    model.Configure(48000);  // the change recomputed the crossovers, clearing the histories
    ExpectSameSamples(engine.Run(second), ModelRun(model, second, 2, false));
  }
}

TEST(GildwoodPreampTest, HistoriesAreClearedOnlyByARecomputation) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  const std::vector<float> input = Signal(1200, 2);
  const auto part = [&](int from, int to) {
    return std::vector<float>(input.begin() + 2 * from, input.begin() + 2 * to);
  };
  Engine engine(kDefaults, format);
  ModelPreamp model(kDefaults);
  model.Configure(48000);

  std::vector<float> actual = engine.Run(part(0, 300));
  std::vector<float> expected = ModelRun(model, part(0, 300), 2, false);
  EXPECT_EQ(engine.engine.StopTransform(), 0);
  EXPECT_EQ(engine.engine.StartTransform(), 0);
  for (float x : engine.Run(part(300, 600))) actual.push_back(x);
  for (float x : ModelRun(model, part(300, 600), 2, false)) expected.push_back(x);

  engine.engine.SetParameter(1, 0.5f);  // unchanged value
  model.Configure(48000);
  for (float x : engine.Run(part(600, 800))) actual.push_back(x);
  for (float x : ModelRun(model, part(600, 800), 2, false)) expected.push_back(x);

  engine.engine.SetParameter(9, 0.5f);
  model.Configure(48000);
  for (float x : engine.Run(part(800, 1000))) actual.push_back(x);
  for (float x : ModelRun(model, part(800, 1000), 2, false)) expected.push_back(x);

  engine.engine.SetInputFormat(&format);
  model.Configure(48000);
  for (float x : engine.Run(part(1000, 1200))) actual.push_back(x);
  for (float x : ModelRun(model, part(1000, 1200), 2, false)) expected.push_back(x);
  ExpectSameSamples(actual, expected);
}

// Left and right run through their own filters: swapping the inputs swaps the outputs.
TEST(GildwoodPreampTest, ChannelsAreIndependent) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  std::vector<float> input = Signal(800, 2);
  std::vector<float> swapped = input;
  for (std::size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  Engine a(kDefaults, format);
  Engine b(kDefaults, format);
  const std::vector<float> out = a.Run(input);
  std::vector<float> outSwapped = b.Run(swapped);
  for (std::size_t i = 0; i < outSwapped.size(); i += 2)
    std::swap(outSwapped[i], outSwapped[i + 1]);
  ExpectSameSamples(outSwapped, out);
}

// Whether the mid band saturates and how much of it, at the edges of the drive's ranges. The
// expected mix is given here, not derived, and the engine must sound like the model run with
// it. Where the other decision would sound different, that is checked too, so the row can fail.
TEST(GildwoodPreampTest, SaturationThresholds) {
  struct Case {
    float drive;
    Mix expected;
    Mix otherwise;  // the mix a wrong threshold would give
    bool distinguishable;
  };
  const std::vector<Case> cases = {
      {0.0f, {false, 0.0f, 1.0f}, {true, 0.0f, 1.0f}, false},  // a wet share of 0 is silent
      // As a float, 0.02 lies just below 0.02: still off.
      {0.02f, {false, 0.0f, 1.0f}, {true, 0.02f / 0.3f, 1.0f - 0.02f / 0.3f}, true},
      {0.1f, {true, 1.0f / 3.0f, 2.0f / 3.0f}, {true, 1.0f, 0.0f}, true},
      {0.2f, {true, 2.0f / 3.0f, 1.0f / 3.0f}, {true, 1.0f, 0.0f}, true},
      // As a float, 0.3 lies just above 0.3: fully saturated.
      {0.3f, {true, 1.0f, 0.0f}, {true, 1.0f, 0.0f}, false},
      {1.0f, {true, 1.0f, 0.0f}, {false, 0.0f, 1.0f}, true},
  };
  const WaveFormatEx format = MakeWaveFormat(3, 1, 48000, 32);
  const std::vector<float> input = Signal(1500, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    Params p = kDefaults;
    p[3] = c.drive;
    Engine engine(p, format);
    const std::vector<float> actual = engine.Run(input);

    ModelPreamp model(p);
    model.Configure(48000);
    model.OverrideMix(c.expected);
    const std::vector<float> expected = ModelRun(model, input, 1, false);
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_NEAR(actual[i], expected[i], 2e-7) << "sample " << i;

    if (!c.distinguishable) continue;
    ModelPreamp other(p);
    other.Configure(48000);
    other.OverrideMix(c.otherwise);
    const std::vector<float> wrong = ModelRun(other, input, 1, false);
    double largest = 0.0;
    for (std::size_t i = 0; i < wrong.size(); ++i)
      largest = std::max(largest, std::fabs(double(wrong[i]) - expected[i]));
    EXPECT_GT(largest, 1e-4);
  }
}

// With no drive both splits are complementary and nothing saturates, so with the three gains
// at 0 dB the preamp gives back its input up to float rounding, for any band placement.
TEST(GildwoodPreampTest, DriveOffAtUnityGainsIsTransparent) {
  struct Case {
    float centre, width;
  };
  const std::vector<Case> cases = {{0.5f, 0.4f}, {0.0f, 0.0f}, {1.0f, 1.0f},
                                   {0.0f, 1.0f}, {0.8f, 0.1f}, {0.3f, 0.65f}};
  for (int rate : {44100, 8000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.centre << ", " << c.width);
      Engine engine({0.5f, c.centre, c.width, 0.0f, 0.5f, 0.5f}, MakeWaveFormat(3, 2, rate, 32));
      const std::vector<float> input = Signal(2000, 2);
      const std::vector<float> output = engine.Run(input);
      for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[i], input[i], 1e-6) << "sample " << i;
    }
  }
}

// Heavy drive confines the mid band to ±1 before its gain. The bass and treble bands are
// linear, so doubling a loud input doubles them; what remains of out(2x) − 2·out(x) is the mid
// band's gMid·(m(2x) − 2·m(x)), at most 3·gMid in size if the band is bounded, and about
// gMid when it saturates rather than passing through.
TEST(GildwoodPreampTest, HeavyDriveBoundsTheMidBand) {
  const Params p = {0.0f, 0.5f, 0.4f, 1.0f, 1.0f, 0.0f};  // bass, treble −20 dB; mids +20 dB
  const float gMid = 10.0f;
  const WaveFormatEx format = MakeWaveFormat(3, 1, 48000, 32);
  Engine once(p, format);
  Engine twice(p, format);
  const std::vector<float> x = once.Run(Signal(4000, 1, 1000.0));
  const std::vector<float> x2 = twice.Run(Signal(4000, 1, 2000.0));
  double largest = 0.0;
  double loudest = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    largest = std::max(largest, std::fabs(double(x2[i]) - 2.0 * x[i]));
    loudest = std::max(loudest, std::fabs(double(x[i])));
  }
  EXPECT_GT(loudest, 3.0 * gMid);  // the linear bands alone exceed the bound
  EXPECT_LE(largest, 3.0 * gMid * (1 + 1e-4) + 1e-3);
  EXPECT_GE(largest, 0.5 * gMid);
}

// Parameters beyond the six are stored for the host but do not change the sound.
TEST(GildwoodPreampTest, ParametersBeyondTheSixOnlyStore) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  Engine plain(kDefaults, format);
  Engine extra(kDefaults, format);
  for (int i = 6; i < 32; ++i) extra.engine.SetParameter(i, 0.9f);
  EXPECT_EQ(extra.engine.GetParameter(6), 0.9f);
  EXPECT_EQ(extra.engine.GetParameter(31), 0.9f);
  const std::vector<float> input = Signal(1000, 2);
  ExpectSameSamples(extra.Run(input), plain.Run(input));
}

TEST(GildwoodPreampTest, NewEngineState) {
  tGildwoodPreamp engine;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(engine.GetParameter(i), kDefaults[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(engine.GetParameter(6), 0.0f);
  EXPECT_EQ(engine.GetParamsDirty(), -1);  // defaults went through the store
  EXPECT_EQ(engine.GetAllowedChannels(), SetBit(1) | SetBit(2));
  EXPECT_EQ(engine.GetAllowedFormats(), SetBit(sfFloat32) | SetBit(sfPcm16));
  EXPECT_EQ(engine.StopTransform(), 0);
}

// A stream whose recorded format the engine refuses is not touched: its bytes may not even be
// samples of the kind the buffer could read.
TEST(GildwoodPreampTest, BlocksOfARefusedFormatPassUntouched) {
  const std::vector<WaveFormatEx> refused = {
      MakeWaveFormat(3, 2, 48000, 64), MakeWaveFormat(1, 2, 48000, 24),
      MakeWaveFormat(3, 3, 48000, 32), MakeWaveFormat(0xFFFE, 2, 48000, 32),
      MakeWaveFormat(1, 0, 48000, 16)};
  for (const WaveFormatEx& format : refused) {
    tGildwoodPreamp engine;
    EXPECT_EQ(engine.CheckInputFormat(&format), 0);
    engine.SetInputFormat(&format);
    std::vector<float> block = Signal(64, 4);
    const std::vector<float> before = block;
    EXPECT_EQ(engine.TransformInPlace(block.data(), 64), 0);
    EXPECT_EQ(block, before) << format.wFormatTag << "/" << format.wBitsPerSample << "/"
                             << format.nChannels;
  }
  // Before any format a new engine has nothing to process either.
  tGildwoodPreamp fresh;
  std::vector<float> block = Signal(64, 2);
  const std::vector<float> before = block;
  fresh.TransformInPlace(block.data(), 64);
  EXPECT_EQ(block, before);
}

// Blocks longer than the initial 8192 frames grow the working buffer and are still processed
// whole.
TEST(GildwoodPreampTest, LongBlockIsProcessedWhole) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  const std::vector<float> input = Signal(10000, 2);
  Engine engine(kDefaults, format);
  ModelPreamp model(kDefaults);
  model.Configure(48000);
  ExpectSameSamples(engine.Run(input, {10000}), ModelRun(model, input, 2, false));
}

}  // namespace
