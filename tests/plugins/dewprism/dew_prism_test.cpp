#include "plugins/dewprism/dew_prism.h"

#include "framework/engine_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "dsp/iir.h"
#include "dsp/random_draw.h"
#include "framework/engine_probe.h"
#include "platform/message_box.h"
#include "support/same_bits.h"

namespace {

// N of the granularity the engine last applied, at its rate.
std::int32_t FrameSizeOf(const TDewPrism& e) {
  const auto& state = TEngineProbe::State(e);
  return TDewPrism::FrameSizeFor(state.granularity, state.rateMultiplier);
}

WaveFormatEx Format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits = 32) {
  return MakeWaveFormat(bits == 32 ? kWaveFormatIeeeFloat : kWaveFormatPcm, channels, rate, bits);
}

// Tones with a DC offset (which only the high-pass removes), different in each channel.
double Tone(int channel, long n, int rate) {
  const double t = static_cast<double>(n) / rate;
  const double w = 2.0 * std::numbers::pi;
  if (channel == 0)
    return 0.1 + 0.3 * std::sin(w * 440.0 * t) + 0.1 * std::sin(w * 3150.0 * t + 0.5);
  return -0.05 + 0.25 * std::sin(w * 660.0 * t) + 0.1 * std::sin(w * 97.0 * t);
}

// Tones plus a little broadband noise, so that a gate has something to remove.
double Rich(int channel, long n, int rate) {
  std::uint32_t s = static_cast<std::uint32_t>(n * 2 + channel) * 2654435761u;
  s ^= s >> 13;
  s *= 2246822519u;
  s ^= s >> 16;
  return Tone(channel, n, rate) + 0.05 * (s / 4294967296.0 - 0.5);
}

using SignalFn = double (*)(int, long, int);

std::vector<float> Interleaved(SignalFn signal, int channels, long frames, int rate) {
  std::vector<float> v(static_cast<std::size_t>(channels * frames));
  for (long i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(signal(c, i, rate));
  return v;
}

// Runs a whole interleaved stream through the engine in blocks of blockFrames.
template <class Sample>
std::vector<Sample> Render(TDewPrism& engine, std::vector<Sample> data, int channels,
                           long blockFrames) {
  const long frames = static_cast<long>(data.size()) / channels;
  for (long start = 0; start < frames; start += blockFrames) {
    const long n = std::min(blockFrames, frames - start);
    engine.TransformInPlace(data.data() + start * channels, static_cast<std::int32_t>(n));
  }
  return data;
}

// What the engine gives with the gate off: every channel delayed, scaled by gain and
// high-passed at 20 Hz. The high-pass's float recursion, with its poles close to 1, turns the
// transforms' rounding (about 1e-6) into differences of up to about 1e-4 at full scale, hence
// the tolerances below; a misplaced sample or a wrong delay is orders of magnitude larger.
std::vector<double> DelayedHighPassed(const std::vector<float>& in, int channels, int delay,
                                      int rate, double gain) {
  const long frames = static_cast<long>(in.size()) / channels;
  std::vector<double> out(in.size());
  for (int c = 0; c < channels; ++c) {
    tFilter hp;
    hp.Design(rate, ftHighPass, 20.0f, 1.0f, 0.0f);
    for (long i = 0; i < frames; ++i) {
      const double x = i < delay ? 0.0 : in[static_cast<std::size_t>((i - delay) * channels + c)];
      out[static_cast<std::size_t>(i * channels + c)] = hp.Tick(static_cast<float>(x * gain));
    }
  }
  return out;
}

template <class A, class B>
void ExpectClose(const std::vector<A>& actual, const std::vector<B>& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    ASSERT_NEAR(actual[i], expected[i], tolerance) << "interleaved sample " << i;
}

class TDewPrismTest : public testing::Test {
 protected:
  void SetUp() override {
    SetMessageSink([this](std::string_view text) { messages.emplace_back(text); });
  }
  void TearDown() override {
    SetMessageSink({});
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
  static void Open(TDewPrism& e, int channels, int rate = 44100, int bits = 32) {
    const WaveFormatEx f =
        Format(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
               static_cast<std::uint16_t>(bits));
    e.SetInputFormat(&f);
  }

  std::vector<std::string> messages;
};

TEST_F(TDewPrismTest, ConstructionStoresTheDefaultsAndTheDefaultFrameSetUp) {
  TDewPrism e;
  const float defaults[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e.GetParameter(i), defaults[i]) << i;
  EXPECT_EQ(e.GetParamsDirty(), -1);
  EXPECT_FALSE(e.IsReduce());
  EXPECT_FALSE(e.IsResiduals());
  EXPECT_EQ(e.GetGranularity(), 5);
  EXPECT_EQ(TEngineProbe::State(e).granularity, 5);
  EXPECT_FALSE(TEngineProbe::State(e).granularityChanged);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmUndecided);
  EXPECT_EQ(TEngineProbe::State(e).rateMultiplier, 1);
  EXPECT_EQ(TEngineProbe::State(e).accumulatorLength, 4915);
  EXPECT_EQ(FrameSizeOf(e), 4096);
  EXPECT_EQ(TEngineProbe::State(e).channel.Overlap(), 1536);
  EXPECT_EQ(TEngineProbe::State(e).channel.Fade(), 256);
  const WaveFormatEx stereo = Format(2, 44100), pcm = Format(1, 8000, 16),
                     wide = Format(2, 44100, 24);
  EXPECT_EQ(e.CheckInputFormat(&stereo), -1);
  EXPECT_EQ(e.CheckInputFormat(&pcm), -1);
  EXPECT_EQ(e.CheckInputFormat(&wide), 0);
}

TEST_F(TDewPrismTest, SampleRateSetsTheMultiplierAccumulatorAndFrameSize) {
  struct Case {
    int rate, multiplier, accumulator, frame;
  };
  for (const Case& c : std::vector<Case>{{44100, 1, 4915, 4096},
                                         {50000, 1, 4915, 4096},
                                         {50001, 2, 9830, 8192},
                                         {100000, 2, 9830, 8192},
                                         {100001, 4, 19661, 16384}}) {
    SCOPED_TRACE(c.rate);
    TDewPrism e;
    Open(e, 2, c.rate);
    EXPECT_EQ(TEngineProbe::State(e).rateMultiplier, c.multiplier);
    EXPECT_EQ(TEngineProbe::State(e).accumulatorLength, c.accumulator);
    EXPECT_EQ(FrameSizeOf(e), c.frame);
  }
  EXPECT_EQ(TDewPrism::FrameSizeFor(0, 1), 128);
  EXPECT_EQ(TDewPrism::FrameSizeFor(3, 2), 2048);
  EXPECT_EQ(TDewPrism::FrameSizeFor(0, 4), 512);
}

TEST_F(TDewPrismTest, GranularityIsRoundedLimitedAndAppliedAtTheNextBlock) {
  TDewPrism e;
  Open(e, 2);
  std::vector<float> block(2 * 1000, 0.0f);

  e.SetParameter(TDewPrism::pGranularity, 0.29f);  // 1.45 rounds to 1
  EXPECT_EQ(e.GetParameter(TDewPrism::pGranularity), 0.29f);
  EXPECT_EQ(e.GetGranularity(), 1);
  EXPECT_TRUE(TEngineProbe::State(e).granularityChanged);
  EXPECT_EQ(TEngineProbe::State(e).granularity, 5);  // not before the next block
  e.TransformInPlace(block.data(), 1000);
  EXPECT_FALSE(TEngineProbe::State(e).granularityChanged);
  EXPECT_EQ(TEngineProbe::State(e).granularity, 1);
  EXPECT_EQ(FrameSizeOf(e), 256);
  EXPECT_EQ(TEngineProbe::State(e).accumulatorLength, 307);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmDirect);  // 1000 > 307

  e.SetParameter(TDewPrism::pGranularity, 0.21f);  // 1.05: the same index
  EXPECT_EQ(e.GetParameter(TDewPrism::pGranularity), 0.21f);
  EXPECT_FALSE(TEngineProbe::State(e).granularityChanged);

  struct Case {
    float value;
    int index;
  };
  for (const Case& c : std::vector<Case>{{0.3f, 2},   // 1.5000000596 in double
                                         {0.5f, 2},   // 2.5: halves to even
                                         {0.7f, 3},   // 3.4999999: the float lies below 0.7
                                         {1.4f, 5},   // beyond the list: limited
                                         {-0.5f, 0},  // likewise
                                         {std::numeric_limits<float>::quiet_NaN(), 0},
                                         {1.0f, 5}}) {
    SCOPED_TRACE(c.value);
    e.SetParameter(TDewPrism::pGranularity, c.value);
    EXPECT_EQ(e.GetGranularity(), c.index);
    e.TransformInPlace(block.data(), 1000);
    EXPECT_EQ(TEngineProbe::State(e).granularity, c.index);
  }

  // The engine's own setter stores index/5, limited to the six granularities.
  e.SetGranularity(7);
  EXPECT_EQ(e.GetParameter(TDewPrism::pGranularity), 1.0f);
  e.SetGranularity(2);
  EXPECT_EQ(e.GetParameter(TDewPrism::pGranularity), 0.4f);
  e.TransformInPlace(block.data(), 1000);
  e.SetGranularity(2);  // the value already stored: no renewal
  EXPECT_FALSE(TEngineProbe::State(e).granularityChanged);
}

TEST_F(TDewPrismTest, FlagSettersStoreOneOrZero) {
  TDewPrism e;
  e.SetMode(true);
  EXPECT_EQ(e.GetParameter(TDewPrism::pMode), 1.0f);
  EXPECT_TRUE(e.IsReduce());
  e.SetMode(false);
  EXPECT_EQ(e.GetParameter(TDewPrism::pMode), 0.0f);
  e.SetResiduals(true);
  EXPECT_EQ(e.GetParameter(TDewPrism::pResiduals), 1.0f);
  e.SetParameter(TDewPrism::pResiduals, 0.5f);  // only above 0.5 switches on
  EXPECT_FALSE(e.IsResiduals());
  e.SetParameter(TDewPrism::pMode, 0.51f);
  EXPECT_TRUE(e.IsReduce());
  EXPECT_EQ(e.GetParameter(TDewPrism::pMode), 0.51f);
}

// ---------------------------------------------------------------------------------------------
// The gate on single spectra.

struct Bin {
  int k;
  float re, im;
};

// A packed spectrum of N real samples (N + 2 floats) holding the given bins, all others 0.
std::vector<float> Packed(int n, const std::vector<Bin>& bins) {
  std::vector<float> x(static_cast<std::size_t>(n + 2), 0.0f);
  for (const Bin& b : bins) {
    if (b.k == 0) {
      x[0] = b.re;
    } else if (b.k == n / 2) {
      x[1] = b.re;
    } else {
      x[static_cast<std::size_t>(2 * b.k)] = b.re;
      x[static_cast<std::size_t>(2 * b.k + 1)] = b.im;
    }
  }
  return x;
}

void Bins(const std::vector<float>& x, int n, int k, double& re, double& im) {
  if (k == 0) {
    re = x[0];
    im = 0.0;
  } else if (k == n / 2) {
    re = x[1];
    im = 0.0;
  } else {
    re = x[static_cast<std::size_t>(2 * k)];
    im = x[static_cast<std::size_t>(2 * k + 1)];
  }
}

// An engine whose applied granularity is g and whose gate settings are as given.
void Configure(TDewPrism& e, int g, float depth, float contour, bool reduce) {
  const WaveFormatEx f = Format(1, 44100);
  e.SetInputFormat(&f);
  e.SetParameter(TDewPrism::pGranularity, g / 5.0f);
  std::vector<float> silence(1000, 0.0f);
  e.TransformInPlace(silence.data(), 1000);
  ASSERT_EQ(TEngineProbe::State(e).granularity, g);
  e.SetParameter(TDewPrism::pDepth, depth);
  e.SetParameter(TDewPrism::pContour, contour);
  e.SetMode(reduce);
}

// The level the gate works from: 10^(3t − 2)·N/70 with t = depth·(1.25 − 0.05·g).
double Level(int g, double depth) {
  const double t = depth * (1.25 - 0.05 * g);
  return std::pow(10.0, 3.0 * t - 2.0) * (128 << g) / 70.0;
}

TEST_F(TDewPrismTest, DefaultGateIsAFlatThresholdOfAbout18Point5) {
  TDewPrism e;
  Configure(e, 5, 0.5f, 0.5f, false);
  EXPECT_NEAR(Level(5, 0.5), 18.5038, 1e-4);
  // Just below and just above the threshold, at both ends of the spectrum and in between.
  auto x = Packed(4096, {{0, 18.49f, 0},
                         {1, 0, 18.52f},
                         {700, 13.07f, -13.07f},
                         {701, 13.1f, 13.1f},
                         {2047, -18.49f, 0},
                         {2048, -18.52f, 0}});
  e.ProcessSpectrum(x.data(), 4096);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[3], 18.52f);
  EXPECT_EQ(x[1400], 0.0f);
  EXPECT_EQ(x[1401], 0.0f);
  EXPECT_EQ(x[1402], 13.1f);
  EXPECT_EQ(x[1403], 13.1f);
  EXPECT_EQ(x[4094], 0.0f);
  EXPECT_EQ(x[1], -18.52f);  // half the sample rate, back in the packed slot
}

// Every energetic bin is compared with a threshold that starts at (1 − c)·level, moves by
// ((1 + c) − (1 − c))·level/(N/2 + 1) at each bin that carries energy, and ends near
// (1 + c)·level; Cut removes what lies below it, Reduce takes it off every magnitude.
TEST_F(TDewPrismTest, GateFollowsTheContourAcrossTheEnergeticBins) {
  struct Case {
    int g;
    float depth, contour;
    bool reduce;
  };
  const std::vector<Case> cases = {{5, 0.5f, 0.5f, false}, {5, 0.5f, 0.0f, false},
                                   {5, 0.7f, 1.0f, true},  {0, 0.3f, 0.2f, false},
                                   {0, 0.5f, 0.9f, true},  {3, 0.65f, 0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "g=" << c.g << " depth=" << c.depth
                                    << " contour=" << c.contour << " reduce=" << c.reduce);
    TDewPrism e;
    Configure(e, c.g, c.depth, c.contour, c.reduce);
    const int n = 128 << c.g;
    const double level = Level(c.g, c.depth);
    // Every third bin is silent (it must not move the threshold); the others have magnitudes
    // spread over 0 … 2.2·level and varied phases.
    std::vector<Bin> bins;
    for (int k = 0; k <= n / 2; ++k) {
      if (k % 3 == 2) continue;
      const double m = level * 2.2 * std::fmod(k * 0.61803398875, 1.0);
      const double phase = (k == 0 || k == n / 2) ? 0.0 : k * 0.7;
      bins.push_back(
          {k, static_cast<float>(m * std::cos(phase)), static_cast<float>(m * std::sin(phase))});
    }
    auto x = Packed(n, bins);
    e.ProcessSpectrum(x.data(), n);

    const double tilt = (2.0 * c.contour - 1.0) * 0.95;
    const double lo = (1.0 - tilt) * level, hi = (1.0 + tilt) * level;
    const double step = (hi - lo) / (n / 2 + 1);
    double threshold = lo;
    int checked = 0;
    for (const Bin& b : bins) {
      const double m = std::hypot(b.re, b.im);
      if (m * m <= 1e-10) continue;
      threshold += step;
      double re, im;
      Bins(x, n, b.k, re, im);
      if (std::fabs(m - threshold) < 1e-4 * level) continue;  // too close to call in float
      ++checked;
      const double kept = c.reduce ? std::max(0.0, (m - threshold) / m) : (m < threshold ? 0 : 1);
      ASSERT_NEAR(re, b.re * kept, 1e-4 * level) << "bin " << b.k;
      ASSERT_NEAR(im, b.im * kept, 1e-4 * level) << "bin " << b.k;
    }
    EXPECT_GT(checked, n / 4);
    // The silent bins stay silent.
    double re, im;
    Bins(x, n, 2, re, im);
    EXPECT_EQ(re, 0.0);
    EXPECT_EQ(im, 0.0);
  }
}

TEST_F(TDewPrismTest, ThresholdOnlyMovesAtBinsThatCarryEnergy) {
  // Contour 0: the threshold falls from 1.95·level. A lone bin high up meets it near its start,
  // not near the 0.05·level it would have fallen to had every bin moved it.
  TDewPrism e;
  Configure(e, 5, 0.5f, 0.0f, false);
  const float level = 18.5038f;
  auto x = Packed(4096, {{2000, 1.5f * level, 0}, {2001, 1.96f * level, 0}});
  e.ProcessSpectrum(x.data(), 4096);
  EXPECT_EQ(x[4000], 0.0f);
  EXPECT_EQ(x[4002], 1.96f * level);
}

TEST_F(TDewPrismTest, DepthZeroOnlyClearsBinsWithoutMeasurableEnergy) {
  for (bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    TDewPrism e;
    Configure(e, 5, 0.0f, 0.0f, reduce);
    // Powers 1e-12 and 2e-10: the first is cleared, the second passes.
    auto x = Packed(4096, {{10, 1e-6f, 0}, {11, 1e-5f, 1e-5f}, {12, 0.25f, -0.5f}, {0, 3.0f, 0}});
    e.ProcessSpectrum(x.data(), 4096);
    EXPECT_EQ(x[20], 0.0f);
    EXPECT_NEAR(x[22], 1e-5f, 1e-9);
    EXPECT_NEAR(x[23], 1e-5f, 1e-9);
    EXPECT_EQ(x[24], 0.25f);
    EXPECT_EQ(x[25], -0.5f);
    EXPECT_EQ(x[0], 3.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// Whole blocks.

// With the gate off the output is the input delayed by 5N/16 samples, plus the accumulator in
// the accumulating mode, and high-passed at 20 Hz.
TEST_F(TDewPrismTest, DepthZeroPassesTheInputDelayedAndHighPassed) {
  struct Case {
    const char* name;
    int channels, rate;
    long block;
    std::uint8_t mode;
    int latency;
    double tolerance = 2e-4;  // larger at high rates, where the high-pass poles lie closer to 1
  };
  const std::vector<Case> cases = {
      {"stereo, 8192-frame blocks: direct", 2, 44100, 8192, TDewPrism::bmDirect, 1280},
      {"stereo, 4916-frame blocks: direct", 2, 44100, 4916, TDewPrism::bmDirect, 1280},
      {"mono, 8192-frame blocks: direct", 1, 44100, 8192, TDewPrism::bmDirect, 1280},
      {"stereo, 4915-frame blocks: accumulating", 2, 44100, 4915, TDewPrism::bmAccumulating, 6195},
      {"stereo, 512-frame blocks: accumulating", 2, 44100, 512, TDewPrism::bmAccumulating, 6195},
      {"mono, 441-frame blocks: accumulating", 1, 44100, 441, TDewPrism::bmAccumulating, 6195},
      {"stereo at 96 kHz, 16384-frame blocks: direct", 2, 96000, 16384, TDewPrism::bmDirect, 2560},
      {"mono at 192 kHz, 4096-frame blocks: accumulating", 1, 192000, 4096,
       TDewPrism::bmAccumulating, 19661 + 5120, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDewPrism e;
    Open(e, c.channels, c.rate);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    const long frames = 8 * c.block > 60000 ? 8 * c.block : c.block * (60000 / c.block + 1);
    const auto in = Interleaved(&Tone, c.channels, frames, c.rate);
    const auto out = Render(e, in, c.channels, c.block);
    EXPECT_EQ(TEngineProbe::State(e).blockMode, c.mode);
    ExpectClose(out, DelayedHighPassed(in, c.channels, c.latency, c.rate, 1.0), c.tolerance);
  }
}

// Without noise (whose draws the channels share) each channel of a stereo stream is processed
// on its own: the same bits as two mono streams, gate and high-pass included, in both modes
// and at every block length, however the channels are run side by side.
TEST_F(TDewPrismTest, StereoChannelsComeOutAsTwoMonoStreamsBitForBit) {
  for (const long block : {7L, 512L, 8192L}) {
    SCOPED_TRACE(block);
    const long frames = 40000;
    const auto in = Interleaved(&Rich, 2, frames, 44100);
    TDewPrism stereo;
    Open(stereo, 2);
    stereo.SetParameter(TDewPrism::pGranularity, 0.6f);
    stereo.SetParameter(TDewPrism::pDistortion, 0.3f);
    const auto out = Render(stereo, in, 2, block);
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(c);
      std::vector<float> mono(static_cast<std::size_t>(frames)), expected(mono.size());
      for (long i = 0; i < frames; ++i) {
        mono[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(2 * i + c)];
        expected[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(2 * i + c)];
      }
      TDewPrism single;
      Open(single, 1);
      single.SetParameter(TDewPrism::pGranularity, 0.6f);
      single.SetParameter(TDewPrism::pDistortion, 0.3f);
      EXPECT_TRUE(test_support::SameSamples(expected, Render(single, mono, 1, block)));
    }
  }
}

TEST_F(TDewPrismTest, SixteenBitStreamsPassThroughTheSameWay) {
  TDewPrism e;
  Open(e, 2, 44100, 16);
  e.SetParameter(TDewPrism::pDepth, 0.0f);
  const auto tones = Interleaved(&Tone, 2, 8 * 8192, 44100);
  std::vector<std::int16_t> in(tones.size());
  std::vector<float> loaded(tones.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<std::int16_t>(std::lround(tones[i] * 32767.0));
    loaded[i] = in[i] / 32768.0f;
  }
  const auto out = Render(e, in, 2, 8192);
  const auto expected = DelayedHighPassed(loaded, 2, 1280, 44100, 1.0);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i] * 32767.0, 8.0) << i;
}

TEST_F(TDewPrismTest, GainScalesTheOutputFromMinus25ToPlus25Decibels) {
  struct Case {
    float value;
    double gain;
  };
  for (const Case& c : std::vector<Case>{{0.0f, 0.0562341}, {0.25f, 0.237137}, {1.0f, 17.7828}}) {
    SCOPED_TRACE(c.value);
    TDewPrism e;
    Open(e, 2);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    e.SetParameter(TDewPrism::pGain, c.value);
    const auto in = Interleaved(&Tone, 2, 6 * 8192, 44100);
    const auto out = Render(e, in, 2, 8192);
    ExpectClose(out, DelayedHighPassed(in, 2, 1280, 44100, c.gain), 2e-4 * c.gain);
  }
}

TEST_F(TDewPrismTest, ResidualsWithDepthZeroAreSilent) {
  for (long block : {8192L, 1024L}) {
    SCOPED_TRACE(block);
    TDewPrism e;
    Open(e, 2);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    e.SetResiduals(true);
    const auto in = Interleaved(&Tone, 2, 8 * 8192, 44100);
    const auto out = Render(e, in, 2, block);
    ExpectClose(out, std::vector<double>(out.size(), 0.0), 1e-6);
  }
}

// Whatever the gate does, what it keeps and what it removes add up to the input: the residue
// path sees the same instants as the gated path, across frames and blocks.
TEST_F(TDewPrismTest, ResidueAndGatedOutputAddUpToTheInput) {
  struct Case {
    long block;
    bool reduce;
    float granularity;
  };
  for (const Case& c : std::vector<Case>{
           {8192, false, 1.0f}, {700, true, 1.0f}, {1000, false, 0.4f}, {100, true, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.block << " " << c.reduce << " " << c.granularity);
    TDewPrism kept, removed;
    for (TDewPrism* e : {&kept, &removed}) {
      Open(*e, 2);
      e->SetParameter(TDewPrism::pDepth, 0.75f);
      e->SetParameter(TDewPrism::pContour, 0.3f);
      e->SetParameter(TDewPrism::pGranularity, c.granularity);
      e->SetMode(c.reduce);
    }
    removed.SetResiduals(true);
    const auto in = Interleaved(&Rich, 2, 10 * 8192, 44100);
    const auto a = Render(kept, in, 2, c.block);
    const auto b = Render(removed, in, 2, c.block);
    const int n = TDewPrism::FrameSizeFor(TEngineProbe::State(kept).granularity, 1);
    const int latency =
        5 * n / 16 + (TEngineProbe::State(kept).blockMode == TDewPrism::bmAccumulating
                          ? TEngineProbe::State(kept).accumulatorLength
                          : 0);
    const auto expected = DelayedHighPassed(in, 2, latency, 44100, 1.0);
    double gated = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_NEAR(a[i] + b[i], expected[i], 2e-4) << i;
      gated += std::fabs(b[i]);
    }
    EXPECT_GT(gated / a.size(), 0.01);  // the gate did remove something
  }
}

TEST_F(TDewPrismTest, DistortionDrivesAndLimitsTheInputBeforeTheGate) {
  TDewPrism e;
  Open(e, 2);
  e.SetParameter(TDewPrism::pDepth, 0.0f);
  e.SetParameter(TDewPrism::pDistortion, 1.0f);
  const auto in = Interleaved(&Tone, 2, 6 * 8192, 44100);
  std::vector<float> driven(in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    driven[i] = std::clamp(static_cast<float>(11.0 * in[i]), -0.8f, 0.8f);
  const auto out = Render(e, in, 2, 8192);
  ExpectClose(out, DelayedHighPassed(driven, 2, 1280, 44100, 1.0), 2e-4);
}

// Noise comes from the library sequence, drawn for all of channel 0 of a block, then for all
// of channel 1; it is never negative and is limited to 0.8 like the drive.
TEST_F(TDewPrismTest, NoiseAddsTheLibrarySequenceChannelByChannel) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    TDewPrism e;
    Open(e, channels);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    e.SetParameter(TDewPrism::pNoise, 1.0f);
    constexpr long kBlock = 8192, kBlocks = 5;
    std::vector<float> noise(static_cast<std::size_t>(channels * kBlock * kBlocks));
    std::uint32_t seed = 0;
    for (long b = 0; b < kBlocks; ++b)
      for (int c = 0; c < channels; ++c)
        for (long i = 0; i < kBlock; ++i) {
          seed = seed * 134775813u + 1u;
          noise[static_cast<std::size_t>((b * kBlock + i) * channels + c)] =
              std::min(static_cast<float>(seed / 4294967296.0), 0.8f);
        }
    ResetRandomSeed();
    const std::vector<float> silence(noise.size(), 0.0f);
    const auto out = Render(e, silence, channels, kBlock);
    ExpectClose(out, DelayedHighPassed(noise, channels, 1280, 44100, 1.0), 2e-4);
  }
}

// A new granularity restarts the frames from silence at the next block; in the accumulating
// mode the collected input and the output still to be played are dropped too, a gap of M
// samples. The high-pass runs on.
TEST_F(TDewPrismTest, GranularityChangeRestartsFromSilence) {
  const long before = 4 * 8192, after = 4 * 8192;
  const auto in = Interleaved(&Tone, 2, before + after, 44100);
  const std::vector<float> first(in.begin(), in.begin() + 2 * before);
  const std::vector<float> second(in.begin() + 2 * before, in.end());
  // What the frames give, before the high-pass: the input delayed by 5N/16, silence before.
  auto framed = [&in](long start, long a, int delay) {
    return a < delay ? 0.0f : in[static_cast<std::size_t>((start + a - delay) * 2)];
  };

  {
    SCOPED_TRACE("direct: 8192-frame blocks");
    TDewPrism e;
    Open(e, 2);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    auto out = Render(e, first, 2, 8192);
    e.SetParameter(TDewPrism::pGranularity, 0.4f);  // "12 ms": N = 512, M = 614
    const auto rest = Render(e, second, 2, 8192);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(TEngineProbe::State(e).granularity, 2);
    EXPECT_EQ(TEngineProbe::State(e).accumulatorLength, 614);
    EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmDirect);
    // Left channel: the high-pass runs over the output, 1280 samples late up to the change,
    // then silence for 160 samples, then 160 samples late.
    std::vector<double> expected, actual;
    tFilter hp;
    hp.Design(44100, ftHighPass, 20.0f, 1.0f, 0.0f);
    for (long n = 0; n < before + after; ++n) {
      expected.push_back(
          hp.Tick(n < before ? framed(0, n, 1280) : framed(before, n - before, 160)));
      actual.push_back(out[static_cast<std::size_t>(2 * n)]);
    }
    ExpectClose(actual, expected, 2e-4);
  }
  {
    SCOPED_TRACE("accumulating: 512-frame blocks");
    TDewPrism e;
    Open(e, 2);
    e.SetParameter(TDewPrism::pDepth, 0.0f);
    auto out = Render(e, first, 2, 512);
    e.SetParameter(TDewPrism::pGranularity, 0.4f);
    const auto rest = Render(e, second, 2, 512);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(TEngineProbe::State(e).accumulatorLength, 614);
    EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmAccumulating);
    // The high-pass runs over whole accumulators: six of 4915 samples before the change (the
    // seventh, incomplete one is dropped), then accumulators of 614. Each is played out one
    // accumulator later; the cleared store plays silence first.
    tFilter hp;
    hp.Design(44100, ftHighPass, 20.0f, 1.0f, 0.0f);
    std::vector<double> firstRun, secondRun;
    for (long a = 0; a < 6 * 4915; ++a) firstRun.push_back(hp.Tick(framed(0, a, 1280)));
    for (long a = 0; a < after; ++a) secondRun.push_back(hp.Tick(framed(before, a, 160)));
    std::vector<double> expected, actual;
    for (long n = 0; n < before + after; ++n) {
      double y = 0.0;
      if (n < before && n >= 4915) y = firstRun[static_cast<std::size_t>(n - 4915)];
      if (n >= before + 614) y = secondRun[static_cast<std::size_t>(n - before - 614)];
      expected.push_back(y);
      actual.push_back(out[static_cast<std::size_t>(2 * n)]);
    }
    ExpectClose(actual, expected, 2e-4);
  }
}

TEST_F(TDewPrismTest, StopTransformLetsTheNextBlockChooseTheModeAgain) {
  TDewPrism e;
  Open(e, 2);
  std::vector<float> small(2 * 512, 0.1f), large(2 * 8192, 0.1f);
  e.TransformInPlace(small.data(), 512);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmAccumulating);
  e.TransformInPlace(large.data(), 8192);  // the mode stays
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmAccumulating);
  EXPECT_EQ(e.StopTransform(), 0);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmUndecided);
  e.TransformInPlace(large.data(), 8192);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmDirect);

  // After the stop the channel starts from silence: with the gate off, the first 1280 output
  // samples carry only the transforms' rounding of the frame they share with the signal.
  e.SetParameter(TDewPrism::pDepth, 0.0f);
  e.StopTransform();
  for (int i = 0; i < 20; ++i) {  // let it ring out
    std::vector<float> quiet(2 * 8192, 0.0f);
    e.TransformInPlace(quiet.data(), 8192);
  }
  e.StopTransform();
  auto block = Interleaved(&Tone, 2, 8192, 44100);
  e.TransformInPlace(block.data(), 8192);
  for (int i = 0; i < 2 * 1280; ++i) ASSERT_NEAR(block[static_cast<std::size_t>(i)], 0.0f, 1e-6);
  EXPECT_GT(std::fabs(block[2 * 1400]), 0.01f);
}

class TNestingDewPrism : public TDewPrism {
 public:
  // Enters a block the way TransformInPlace does, then runs another one inside it.
  std::int32_t Nested(void* data, std::int32_t frames) {
    TTransformScope outer(*this);
    return TransformInPlace(data, frames);
  }
};

TEST_F(TDewPrismTest, ANestedBlockAndABlockInARefusedFormatPassUntouched) {
  TNestingDewPrism e;
  Open(e, 2);
  auto block = Interleaved(&Tone, 2, 8192, 44100);
  const auto original = block;
  EXPECT_EQ(e.Nested(block.data(), 8192), 0);
  EXPECT_EQ(block, original);
  EXPECT_EQ(TEngineProbe::State(e).blockMode, TDewPrism::bmUndecided);

  const WaveFormatEx wide = Format(2, 44100, 24);
  e.SetInputFormat(&wide);
  EXPECT_EQ(e.TransformInPlace(block.data(), 8192), 0);
  EXPECT_EQ(block, original);
}

}  // namespace
