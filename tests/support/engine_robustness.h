// Shared checks that an engine serves every stream it accepts and recovers from what a host
// cannot prevent: a bad sample, a huge spike, a hostile parameter value. Each effect's test
// file runs them on its own engine class.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/buffers.h"
#include "platform/wave_format.h"

namespace robustness {

// An engine that counts how often its output guard had to clear its history: a stream it
// serves properly never makes it.
template <class Engine>
class Counted : public Engine {
 public:
  void ClearHistory() override {
    ++clears;
    Engine::ClearHistory();
  }
  int clears = 0;
};

inline constexpr std::uint32_t kSweepRates[] = {1000,  8000,   11025,  16000,  22050,
                                                24000, 32000,  44100,  48000,  88200,
                                                96000, 176400, 192000, 4000000};

inline std::string RateName(const testing::TestParamInfo<std::uint32_t>& info) {
  return std::to_string(info.param) + "Hz";
}

// A voice-like tone (150 Hz with falling harmonics, a slow vibrato) plus a little noise, or
// white noise, or nothing.
enum class Signal { Silence, Voice, Noise };

class Source {
 public:
  float Next(Signal kind, std::int64_t frame, int channel, std::uint32_t rate) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed / 4294967296.0 - 0.5);
    switch (kind) {
      case Signal::Silence:
        return 0.0f;
      case Signal::Noise:
        return 0.8f * noise;
      case Signal::Voice:
        break;
    }
    const double t = static_cast<double>(frame) / rate;
    const double phase =
        2 * std::numbers::pi * (150.0 * t + 0.3 * std::sin(2 * std::numbers::pi * 5 * t));
    double x = 0.02 * noise;
    for (int h = 1; h <= 6; ++h) x += 0.25 / h * std::sin(h * phase + 0.4 * h + channel);
    return static_cast<float>(x);
  }

 private:
  std::uint32_t seed = 12345;
};

// One host stream: its format and the interleaved block the host hands over.
class Host {
 public:
  static constexpr int kBlock = 512;

  Host(std::uint32_t rate, int channels, bool pcm16)
      : rate(rate), channels(channels), pcm16(pcm16) {
    format = MakeWaveFormat(pcm16 ? kWaveFormatPcm : kWaveFormatIeeeFloat,
                            static_cast<std::uint16_t>(channels), rate, pcm16 ? 16 : 32);
  }

  // Renders frames frames from first on. input(frame, channel) gives each input sample;
  // output(frame, channel, value) receives each output sample as a float (16-bit samples
  // scaled to full scale 1).
  template <class E, class In, class Out>
  void Render(E& engine, std::int64_t first, std::int64_t frames, In input, Out output) {
    for (std::int64_t at = 0; at < frames; at += kBlock) {
      const int n = static_cast<int>(frames - at < kBlock ? frames - at : kBlock);
      floats.assign(static_cast<std::size_t>(n * channels), 0.0f);
      shorts.assign(floats.size(), 0);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) {
          const float x = input(first + at + i, c);
          const std::size_t k = static_cast<std::size_t>(i * channels + c);
          floats[k] = x;
          shorts[k] = FloatToPcm16(x);
        }
      engine.TransformInPlace(pcm16 ? static_cast<void*>(shorts.data()) : floats.data(), n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) {
          const std::size_t k = static_cast<std::size_t>(i * channels + c);
          output(first + at + i, c, pcm16 ? shorts[k] / 32768.0f : floats[k]);
        }
    }
  }

  std::uint32_t rate;
  int channels;
  bool pcm16;
  WaveFormatEx format;

 private:
  std::vector<float> floats;
  std::vector<std::int16_t> shorts;
};

// The settings a sweep tries: the defaults, every parameter at 0, every one at 1, and random
// values.
inline std::vector<std::vector<float>> SweepSettings(int count) {
  std::vector<std::vector<float>> all = {
      {}, std::vector<float>(count, 0.0f), std::vector<float>(count, 1.0f)};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) {
    std::vector<float> p(static_cast<std::size_t>(count));
    for (float& v : p) v = unit(rng);
    all.push_back(p);
  }
  return all;
}

// Every stream at one rate (mono and stereo, float and 16-bit) with every sweep setting, over
// silence, then the voice, then noise: the output is finite and the guard never has to step
// in. At the default settings a voice and noise come out audibly.
template <class Engine>
void SweepRate(std::uint32_t rate, int parameterCount) {
  // At least 8192 frames of each signal (longer than any engine's latency), at most 0.1 s.
  const std::int64_t segment =
      std::max<std::int64_t>(8192, std::min<std::int64_t>(rate / 10, 19200));
  const auto settings = SweepSettings(parameterCount);
  for (int channels : {1, 2})
    for (bool pcm16 : {false, true})
      for (std::size_t s = 0; s < settings.size(); ++s) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch, "
                                        << (pcm16 ? "16-bit" : "float") << ", settings " << s);
        Host host(rate, channels, pcm16);
        Counted<Engine> engine;
        ASSERT_EQ(engine.CheckInputFormat(&host.format), -1);
        engine.SetInputFormat(&host.format);
        for (std::size_t i = 0; i < settings[s].size(); ++i)
          engine.SetParameter(static_cast<std::int32_t>(i), settings[s][i]);
        Source source;
        bool finite = true;
        double energy = 0.0;
        const Signal order[3] = {Signal::Silence, Signal::Voice, Signal::Noise};
        for (int k = 0; k < 3; ++k)
          host.Render(
              engine, k * segment, segment,
              [&](std::int64_t f, int c) { return source.Next(order[k], f, c, rate); },
              [&](std::int64_t, int, float y) {
                finite = finite && std::isfinite(y);
                energy += static_cast<double>(y) * y;
              });
        EXPECT_TRUE(finite);
        EXPECT_EQ(engine.clears, 0) << "a block came out non-finite";
        if (s == 0) {
          EXPECT_GT(energy / static_cast<double>(segment), 1e-4) << "silent output";
        }
      }
}

// Energy of the output over a window, and whether anything after a point went wrong.
struct Outcome {
  double energy = 0.0;        // over [windowStart, end)
  bool finiteAfter = true;    // every sample from recoveredBy on is finite
  int clearsAfter = 0;        // guard interventions from recoveredBy on
  std::int64_t lastBad = -1;  // last frame whose output was not finite
};

// One run of a 44.1 kHz float stream of the voice at a level (1: peaks near 0.6): fault(frame,
// channel, x) may replace an input sample, between(frame) runs before each block (to change
// parameters).
template <class Engine, class Fault, class Between>
Outcome Run(int channels, float level, const std::vector<float>& settings, std::int64_t frames,
            std::int64_t recoveredBy, std::int64_t windowStart, Fault fault, Between between) {
  constexpr std::uint32_t kRate = 44100;
  Host host(kRate, channels, false);
  Counted<Engine> engine;
  engine.SetInputFormat(&host.format);
  for (std::size_t i = 0; i < settings.size(); ++i)
    engine.SetParameter(static_cast<std::int32_t>(i), settings[i]);
  Source source;
  Outcome o;
  int clearsBefore = -1;  // the guard's count when the recovery time was up
  for (std::int64_t at = 0; at < frames; at += Host::kBlock) {
    between(at, engine);
    if (at >= recoveredBy && clearsBefore < 0) clearsBefore = engine.clears;
    host.Render(
        engine, at, std::min<std::int64_t>(Host::kBlock, frames - at),
        [&](std::int64_t f, int c) {
          return fault(f, c, level * source.Next(Signal::Voice, f, c, kRate));
        },
        [&](std::int64_t f, int, float y) {
          if (!std::isfinite(y)) {
            o.lastBad = f;
            if (f >= recoveredBy) o.finiteAfter = false;
          } else if (f >= windowStart) {
            o.energy += static_cast<double>(y) * y;
          }
        });
  }
  o.clearsAfter = clearsBefore < 0 ? 0 : engine.clears - clearsBefore;
  return o;
}

inline constexpr std::int64_t kRate = 44100;
// Output must be sound again this long after the input (or the parameter) is good again.
inline constexpr std::int64_t kRecovery = kRate / 4;

// Checks a run against a clean run with the same settings: finite and unguarded from
// kRecovery after the fault on, and in the last window about as loud (within 6 dB).
inline void ExpectRecovered(const Outcome& poisoned, const Outcome& clean) {
  EXPECT_TRUE(poisoned.finiteAfter) << "non-finite output until frame " << poisoned.lastBad;
  EXPECT_EQ(poisoned.clearsAfter, 0) << "still coming out non-finite";
  EXPECT_GT(poisoned.energy, clean.energy / 4) << "muted";
  EXPECT_LT(poisoned.energy, clean.energy * 4) << "too loud";
}

// One bad input sample in the left channel of a stereo stream, half a second in: into the
// voice at the default settings and at every parameter 1, and into a quiet voice (about
// -45 dB RMS) at the defaults.
template <class Engine>
void BadSamples(int parameterCount) {
  const float inf = std::numeric_limits<float>::infinity();
  const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), inf,    -inf,   1e20f,
                        std::numeric_limits<float>::max(),       -1e30f, 300.0f, 1e4f};
  struct Setting {
    float level;
    std::vector<float> values;  // empty: the defaults
  };
  const Setting settings[] = {
      {1.0f, {}}, {1.0f, std::vector<float>(parameterCount, 1.0f)}, {0.03f, {}}};
  constexpr std::int64_t at = kRate / 2;
  constexpr std::int64_t frames = 3 * kRate + at;
  constexpr std::int64_t window = frames - kRate;
  auto none = [](std::int64_t, auto&) {};
  for (const Setting& s : settings) {
    const Outcome clean = Run<Engine>(
        2, s.level, s.values, frames, at, window, [](std::int64_t, int, float x) { return x; },
        none);
    ASSERT_GT(clean.energy, 0.0);
    for (float bad : kBad) {
      SCOPED_TRACE(testing::Message() << "sample " << bad << " in a voice at " << s.level << ", "
                                      << (s.values.empty() ? "defaults" : "every parameter 1"));
      const Outcome poisoned = Run<Engine>(
          2, s.level, s.values, frames, at + 1 + kRecovery, window,
          [&](std::int64_t f, int c, float x) { return f == at && c == 0 ? bad : x; }, none);
      ExpectRecovered(poisoned, clean);
    }
  }
}

// Every parameter in turn set to a hostile value for half a second of a mono stream and then
// back to its default: the value reads back exactly while it is set, and the effect sounds as
// before soon after.
template <class Engine>
void HostileParameters(int parameterCount) {
  const float inf = std::numeric_limits<float>::infinity();
  const float kHostile[] = {
      std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 10.0f};
  constexpr std::int64_t from = kRate / 4;
  constexpr std::int64_t to = from + kRate / 2;
  constexpr std::int64_t frames = to + 3 * kRate / 4;
  constexpr std::int64_t window = frames - kRate / 2;
  auto identity = [](std::int64_t, int, float x) { return x; };
  const Outcome clean =
      Run<Engine>(1, 1.0f, {}, frames, to, window, identity, [](std::int64_t, auto&) {});
  ASSERT_GT(clean.energy, 0.0);
  for (std::int32_t index = 0; index < parameterCount; ++index)
    for (float hostile : kHostile) {
      SCOPED_TRACE(testing::Message() << "parameter " << index << " = " << hostile);
      float restored = 0.0f;
      const Outcome poisoned =
          Run<Engine>(1, 1.0f, {}, frames, to + kRecovery, window, identity,
                      [&](std::int64_t at, auto& engine) {
                        if (at <= from && from < at + Host::kBlock) {
                          restored = engine.GetParameter(index);
                          engine.SetParameter(index, hostile);
                          const float back = engine.GetParameter(index);
                          EXPECT_TRUE(std::isnan(hostile) ? std::isnan(back) : back == hostile);
                        }
                        if (at <= to && to < at + Host::kBlock)
                          engine.SetParameter(index, restored);
                      });
      ExpectRecovered(poisoned, clean);
    }
}

}  // namespace robustness
