// Every engine held to the same promises, one table over the five effects: it serves every rate
// it accepts and recovers from a bad sample and a hostile parameter value; it processes the
// block it is handed; and its chain gives the bits of the chain's reference run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/buffers.h"
#include "framework/engine_probe.h"
#include "platform/wave_format.h"
#include "plugins/dewprism/dew_prism.h"
#include "plugins/gildwoodpreamp/gildwood_preamp.h"
#include "plugins/grimvalve/grim_valve.h"
#include "plugins/growlfiend/growl_fiend.h"
#include "plugins/sizzlekid/sizzle_kid.h"
#include "support/engine_robustness.h"
#include "support/reference_render.h"

namespace {

// A stereo float stream at 44.1 kHz of the voice of the robustness checks at every parameter
// set to value (or the defaults for a negative value), in blocks of the given lengths (cycling)
// up to frames frames, with a stop a third of the way in.
template <class Engine>
void RenderVoice(Engine& engine, float value, const std::vector<int>& blocks, int frames,
                 std::vector<std::uint8_t>& out) {
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  engine.SetInputFormat(&format);
  if (value >= 0.0f)
    for (int i = 0; i < Engine::kParameterCount; ++i) engine.SetParameter(i, value);
  robustness::Source source;
  bool stopped = false;
  for (int at = 0, b = 0; at < frames; ++b) {
    const int n = std::min(blocks[static_cast<std::size_t>(b) % blocks.size()], frames - at);
    if (!stopped && at >= frames / 3) {
      engine.StopTransform();
      stopped = true;
    }
    std::vector<float> block(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c)
        block[2 * static_cast<std::size_t>(i) + c] =
            source.Next(robustness::Signal::Voice, at + i, c, 44100);
    engine.TransformInPlace(block.data(), n);
    reference_render::Append(out, block.data(), block.size() * sizeof(float));
    at += n;
  }
}

// The engine's processing routine on a block of the test's own: it must process that block,
// as the transform processes the working buffer it loads, and leave the working buffer alone.
template <class Engine>
void ProcessesTheBlockItIsHanded() {
  constexpr int kFrames = 8192;  // longer than Dew Prism's accumulator: processed directly
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  Engine host, handed;
  host.SetInputFormat(&format);
  handed.SetInputFormat(&format);
  robustness::Source source;
  std::vector<float> interleaved(2 * kFrames);
  tSmartBuffer own(true, kFrames);
  own.SetLength(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float x = source.Next(robustness::Signal::Voice, i, c, 44100);
      interleaved[2 * static_cast<std::size_t>(i) + c] = x;
      own.Channel[c][i] = x;
    }
  }
  const std::vector<float> input = interleaved;
  ResetRandomSeed();
  host.TransformInPlace(interleaved.data(), kFrames);
  ResetRandomSeed();
  handed.ProcessBuffer(own);
  EXPECT_EQ(TEngineProbe::Buffer(handed).Length, 0) << "the working buffer was used";
  bool changed = false;
  for (int i = 0; i < kFrames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float y = interleaved[2 * static_cast<std::size_t>(i) + c];
      ASSERT_EQ(own.Channel[c][i], y) << "frame " << i << ", channel " << c;
      changed = changed || y != input[2 * static_cast<std::size_t>(i) + c];
    }
  }
  EXPECT_TRUE(changed) << "the case does not show processing";
}

// One host stream, on the engine at full speed and on its reference chain: the same bits, and
// those recorded for the effect.
template <class Engine>
void MatchesItsReferenceChain(std::uint64_t digest) {
  const auto render = [](Engine& engine, std::vector<std::uint8_t>& out) {
    RenderVoice(engine, -1.0f, {1, 300, 4096, 257}, 20000, out);
  };
  EXPECT_TRUE(reference_render::MatchesReference<Engine>(render, digest));
}

struct TEffect {
  const char* name;
  void (*sweepRate)(std::uint32_t rate);
  void (*badSamples)();
  void (*hostileParameters)();
  void (*handedBlock)();
  void (*reference)(std::uint64_t digest);
  std::uint64_t referenceDigest;  // of MatchesItsReferenceChain's stream, recorded
};

template <class Engine>
TEffect EffectOf(const char* name, std::uint64_t digest) {
  return {name,
          [](std::uint32_t rate) { robustness::SweepRate<Engine>(rate, Engine::kParameterCount); },
          [] { robustness::BadSamples<Engine>(Engine::kParameterCount); },
          [] { robustness::HostileParameters<Engine>(Engine::kParameterCount); },
          &ProcessesTheBlockItIsHanded<Engine>,
          &MatchesItsReferenceChain<Engine>,
          digest};
}

const TEffect kEffects[] = {
    EffectOf<tGildwoodPreamp>("GildwoodPreamp", 0x145184c53e8915b4),
    EffectOf<tSizzleKid>("SizzleKid", 0xaf0ba8d7f763517c),
    EffectOf<tGrimValve>("GrimValve", 0xed0666bff3901f12),
    EffectOf<TDewPrism>("DewPrism", 0x458e7cd94616c85f),
    EffectOf<tGrowlFiend>("GrowlFiend", 0x3f7aa2b198222f17),
};

std::string EffectName(const testing::TestParamInfo<TEffect>& info) {
  return info.param.name;
}

class EveryEngine : public testing::TestWithParam<TEffect> {};

TEST_P(EveryEngine, RecoversFromOneBadSample) {
  GetParam().badSamples();
}

TEST_P(EveryEngine, RecoversFromAHostileParameterValue) {
  GetParam().hostileParameters();
}

TEST_P(EveryEngine, ProcessesTheBlockItIsHanded) {
  GetParam().handedBlock();
}

TEST_P(EveryEngine, MatchesItsReferenceChainAndTheRecordedBits) {
  GetParam().reference(GetParam().referenceDigest);
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEngine, testing::ValuesIn(kEffects), EffectName);

class EveryEngineAtEveryRate : public testing::TestWithParam<std::tuple<TEffect, std::uint32_t>> {};

TEST_P(EveryEngineAtEveryRate, FiniteForEveryStreamAndSetting) {
  std::get<0>(GetParam()).sweepRate(std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Effects, EveryEngineAtEveryRate,
    testing::Combine(testing::ValuesIn(kEffects), testing::ValuesIn(robustness::kSweepRates)),
    [](const testing::TestParamInfo<std::tuple<TEffect, std::uint32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param)) + "Hz";
    });

}  // namespace
