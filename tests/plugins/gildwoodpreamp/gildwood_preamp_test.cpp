#include "plugins/gildwoodpreamp/gildwood_preamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/vector_shaping.h"
#include "framework/ddx_exports.h"
#include "framework/engine_probe.h"
#include "platform/instruction_set.h"
#include "support/reference_render.h"

namespace {

using Params = std::array<float, 6>;
const Params kDefaults = {0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f};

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

// Runs float samples through an engine in blocks of the given sizes (cycling), in the stream's
// format; 16-bit samples come back as integers.
std::vector<float> Run(tGildwoodPreamp& engine, const WaveFormatEx& format,
                       std::vector<float> samples, const std::vector<int>& blocks = {256}) {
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

struct Engine {
  explicit Engine(const Params& p, WaveFormatEx format) : format(format) {
    engine.SetInputFormat(&format);
    for (int i = 0; i < 6; ++i) engine.SetParameter(i, p[static_cast<std::size_t>(i)]);
  }
  std::vector<float> Run(const std::vector<float>& samples,
                         const std::vector<int>& blocks = {256}) {
    return ::Run(engine, format, samples, blocks);
  }

  WaveFormatEx format;
  tGildwoodPreamp engine;
};

void ExpectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < actual.size() && shown < 5; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "sample " << i << ": " << actual[i] << " vs " << expected[i];
      ++shown;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Figures

TEST(GildwoodPreampCrossoverTest, DefaultsGiveTheDocumentedBandEdges) {
  float lowEdgeHz = 0, highEdgeHz = 0;
  tGildwoodPreamp::CrossoverFrequencies(0.5f, 0.4f, lowEdgeHz, highEdgeHz);
  EXPECT_NEAR(lowEdgeHz, 186.607, 1e-3);
  EXPECT_NEAR(highEdgeHz, 3429.67, 1e-2);
  // The engine's filters at those edges, and the gaps of drive 0.4 (r = 1.4).
  tGildwoodPreamp engine;
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  engine.SetInputFormat(&format);
  const auto& state = TEngineProbe::State(engine);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(state.lowBand[c].frequency, lowEdgeHz);
    EXPECT_EQ(state.highSplit[c].frequency, highEdgeHz);
    EXPECT_NEAR(state.lowSplit[c].frequency, 261.249, 1e-3);
    EXPECT_NEAR(state.midBand[c].frequency, 2449.77, 1e-2);
  }
}

TEST(GildwoodPreampCrossoverTest, BandEdgesAreClampedTo50And16000Hz) {
  struct Case {
    float centre, width;
    double lowEdgeHz, highEdgeHz;
  };
  const std::vector<Case> cases = {
      {1.0f, 1.0f, 141.421, 16000.0},  // highEdgeHz 3200·2^4.5 = 72408 clamped
      {0.0f, 1.0f, 50.0, 4525.48},     // lowEdgeHz 12.5 clamped
      {0.0f, 0.0f, 141.421, 282.843},  // one octave around 200 Hz
      {1.0f, 0.0f, 2262.74, 4525.48}, {0.5f, 0.5f, 141.421, 4525.48},  // 5 octaves around 800 Hz
  };
  for (const Case& c : cases) {
    float lowEdgeHz = 0, highEdgeHz = 0;
    tGildwoodPreamp::CrossoverFrequencies(c.centre, c.width, lowEdgeHz, highEdgeHz);
    EXPECT_NEAR(lowEdgeHz, c.lowEdgeHz, c.lowEdgeHz * 1e-5) << c.centre << ", " << c.width;
    EXPECT_NEAR(highEdgeHz, c.highEdgeHz, c.highEdgeHz * 1e-5) << c.centre << ", " << c.width;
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
// Whole-engine renders against the chain's reference run and the bits recorded for them

struct RenderCase {
  const char* name;
  Params params;
  WaveFormatEx format;
  std::vector<int> blocks;
  std::uint64_t digest;  // of the host bytes of every block, recorded from the engine
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << c.name;
}

class GildwoodPreampRenderTest : public testing::TestWithParam<RenderCase> {};

// The engine picks its widest vector code at run time; every width must give the reference's
// bits, so the narrower one is checked on machines that have the wider one too.
void ExpectReference(const RenderCase& c) {
  const std::vector<float> input = Signal(3000, c.format.nChannels);
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "widest vectors" : "baseline vectors");
    instruction_set::AllowAvx2(wide);
    const auto render = [&](tGildwoodPreamp& e, std::vector<std::uint8_t>& out) {
      e.SetInputFormat(&c.format);
      for (int i = 0; i < 6; ++i) e.SetParameter(i, c.params[static_cast<std::size_t>(i)]);
      const std::vector<float> output = Run(e, c.format, input, c.blocks);
      for (float x : output) ASSERT_TRUE(std::isfinite(x));
      reference_render::Append(out, output.data(), output.size() * sizeof(float));
    };
    EXPECT_TRUE(reference_render::MatchesReference<tGildwoodPreamp>(render, c.digest)) << c.name;
    instruction_set::AllowAvx2(true);
  }
}

TEST_P(GildwoodPreampRenderTest, MatchesItsReferenceChainAndTheRecordedBits) {
  ExpectReference(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Renders, GildwoodPreampRenderTest,
                         testing::Values(RenderCase{"DefaultsStereoFloat",
                                                    kDefaults,
                                                    MakeWaveFormat(3, 2, 48000, 32),
                                                    {256},
                                                    0x57485157a2b755e3},
                                         // Histories carry over between blocks of any size.
                                         RenderCase{"DefaultsUnevenBlocks",
                                                    kDefaults,
                                                    MakeWaveFormat(3, 2, 44100, 32),
                                                    {1, 7, 300, 64},
                                                    0xde4fef38e7f257c3},
                                         RenderCase{"MonoFloat",
                                                    kDefaults,
                                                    MakeWaveFormat(3, 1, 48000, 32),
                                                    {500},
                                                    0x190c846eadf3c292},
                                         RenderCase{"StereoPcm16",
                                                    {0.3f, 0.7f, 0.2f, 0.6f, 0.8f, 0.1f},
                                                    MakeWaveFormat(1, 2, 48000, 16),
                                                    {128},
                                                    0xf05fa71bcd87251a},
                                         RenderCase{"MonoPcm16",
                                                    {0.9f, 0.25f, 0.9f, 1.0f, 0.55f, 0.5f},
                                                    MakeWaveFormat(1, 1, 22050, 16),
                                                    {1000},
                                                    0x894660e0e68c412d},
                                         RenderCase{"ExtremesClampedEdges",
                                                    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
                                                    MakeWaveFormat(3, 2, 96000, 32),
                                                    {4096},
                                                    0x4717cfb7e0a2acd3},
                                         RenderCase{"DriveOffWideBand",
                                                    {0.6f, 0.0f, 1.0f, 0.0f, 0.45f, 0.5f},
                                                    MakeWaveFormat(3, 2, 48000, 32),
                                                    {333},
                                                    0x64037c23124c91e0},
                                         // Cut-offs above half the rate still give stable filters.
                                         RenderCase{"LowRate",
                                                    {0.5f, 1.0f, 0.6f, 0.25f, 0.5f, 0.5f},
                                                    MakeWaveFormat(3, 2, 8000, 32),
                                                    {256},
                                                    0xfbfaf2a430054bbf}),
                         [](const testing::TestParamInfo<RenderCase>& info) {
                           return std::string(info.param.name);
                         });

// Filter histories persist across blocks and across StopTransform / StartTransform, and are
// cleared whenever the cut-offs are recomputed: on every parameter the host sets (even to the
// value it had, even at an index the engine does not use) and on every format.
// The band split runs a few frames skewed, so its first and last frames are special: blocks
// and chunk remainders of one, two and three frames must still give the reference's samples.
TEST(GildwoodPreampTest, BlocksOfOneTwoAndThreeFramesMatchTheReference) {
  ExpectReference({"ShortBlocks",
                   kDefaults,
                   MakeWaveFormat(3, 2, 48000, 32),
                   {2, 3, 1, 258, 259, 257},
                   0x57485157a2b755e3});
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
    // The change recomputed the crossovers, clearing the histories: the next block sounds as
    // from a new engine with the changed settings.
    Engine renewed(changed, format);
    ExpectSameSamples(engine.Run(second), renewed.Run(second));
  }
}

TEST(GildwoodPreampTest, HistoriesAreClearedOnlyByARecomputation) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 48000, 32);
  const std::vector<float> input = Signal(1200, 2);
  const auto part = [&](int from, int to) {
    return std::vector<float>(input.begin() + 2 * from, input.begin() + 2 * to);
  };
  // A stop and a start keep the histories: the run goes on as if nothing happened.
  Engine engine(kDefaults, format), unstopped(kDefaults, format);
  std::vector<float> actual = engine.Run(part(0, 300));
  EXPECT_EQ(engine.engine.StopTransform(), 0);
  EXPECT_EQ(engine.engine.StartTransform(), 0);
  for (float x : engine.Run(part(300, 600))) actual.push_back(x);
  ExpectSameSamples(actual, unstopped.Run(part(0, 600)));
  // A parameter set to the value it had, one at an index the engine does not use, and a
  // format each recompute the crossovers: the next part sounds as from a new engine.
  const std::function<void(tGildwoodPreamp&)> recomputations[] = {
      [](tGildwoodPreamp& e) { e.SetParameter(1, 0.5f); },
      [](tGildwoodPreamp& e) { e.SetParameter(9, 0.5f); },
      [&](tGildwoodPreamp& e) { e.SetInputFormat(&format); }};
  int from = 600;
  for (const auto& recompute : recomputations) {
    recompute(engine.engine);
    Engine fresh(kDefaults, format);
    ExpectSameSamples(engine.Run(part(from, from + 200)), fresh.Run(part(from, from + 200)));
    from += 200;
  }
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

// Whether the mid band saturates and how much of it, at the edges of the drive's ranges: the
// blend the engine derives, against figures given here.
TEST(GildwoodPreampTest, SaturationThresholds) {
  struct Case {
    float drive;
    bool saturate;
    float wet, dry;
  };
  const std::vector<Case> cases = {
      {0.0f, false, 0.0f, 1.0f},
      // As a float, 0.02 lies just below 0.02: still off.
      {0.02f, false, 0.02f / 0.3f, 1.0f - 0.02f / 0.3f},
      {0.1f, true, 1.0f / 3.0f, 2.0f / 3.0f},
      {0.2f, true, 2.0f / 3.0f, 1.0f / 3.0f},
      // As a float, 0.3 lies just above 0.3: fully saturated.
      {0.3f, true, 1.0f, 0.0f},
      {1.0f, true, 1.0f, 0.0f},
  };
  const WaveFormatEx format = MakeWaveFormat(3, 1, 48000, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    Params p = kDefaults;
    p[3] = c.drive;
    Engine engine(p, format);
    const auto& state = TEngineProbe::State(engine.engine);
    EXPECT_EQ(state.saturate, c.saturate);
    EXPECT_FLOAT_EQ(static_cast<float>(state.blend.wet), c.wet);
    EXPECT_FLOAT_EQ(static_cast<float>(state.blend.dry), c.dry);
    EXPECT_FLOAT_EQ(static_cast<float>(state.blend.drive),
                    static_cast<float>(std::pow(10.0, 2.0 * c.drive)));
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
  // The same samples in blocks of 1000: a part of the long block left as it came in would
  // differ.
  Engine inPieces(kDefaults, format);
  ExpectSameSamples(engine.Run(input, {10000}), inPieces.Run(input, {1000}));
}

}  // namespace
