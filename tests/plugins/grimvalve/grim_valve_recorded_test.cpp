// Grim Valve renders against recorded digests of their output bits. The model renders build
// the chain from the library's own filters and dynamics blocks, so a change inside one of
// those blocks moves the model with it; these digests, recorded from the engine, hold the
// blocks' arithmetic as well. Every case runs on both instruction paths (the test binary runs
// a second time with DDX_SIMD=portable).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/random_draw.h"
#include "plugins/grimvalve/grim_valve.h"
#include "plugins/grimvalve/grim_valve_test_support.h"

namespace {

using namespace grimtest;

const Params kEveryStage = {0.7f, 0.3f, 0.6f, 0.4f, 0.5f, 0.5f, 0.7f, 1.0f, 0.5f, 0.6f,
                            0.5f, 0.5f, 0.8f, 0.4f, 0.8f, 0.6f, 0.4f, 0.6f, 0.7f, 0.3f};

enum class Input { kTone, kNoiseThenSilence };

struct RecordedCase {
  const char* name;
  Params params;
  std::uint32_t rate;
  std::uint16_t channels;
  Input input;
  std::int32_t blockFrames;  // every block this long, 5000 frames in all
  std::uint64_t digest;      // FNV-1a over the bits of every output sample, in order
};

void PrintTo(const RecordedCase& c, std::ostream* os) {
  *os << c.name;
}

const RecordedCase kCases[] = {
    {"StereoDefaults", Defaults(), 44100, 2, Input::kTone, 512, 0x42561067d5bacfd3},
    {"StereoEveryStage", kEveryStage, 44100, 2, Input::kTone, 512, 0x284b101a4f7f3be1},
    {"MonoEveryStage", kEveryStage, 48000, 1, Input::kTone, 333, 0x363f75afe119a369},
    {"StereoEveryStageShortBlocks", kEveryStage, 44100, 2, Input::kTone, 8, 0x37673e29054d6a53},
    {"StereoSilenceAfterNoise", kEveryStage, 44100, 2, Input::kNoiseThenSilence, 700,
     0x335b978fd3aaf1ae},
    {"MonoDefaultsSilenceAfterNoise", Defaults(), 22050, 1, Input::kNoiseThenSilence, 1,
     0xffcb3f7d8e7baac9},
};

class GrimValveRecorded : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(GrimValveRecorded, RendersTheRecordedBits) {
  const RecordedCase& rc = GetParam();
  tGrimValve engine;
  const WaveFormatEx f = FloatFormat(rc.channels, rc.rate);
  engine.SetInputFormat(&f);
  for (int i = 0; i < kCount; ++i) engine.SetParameter(i, rc.params[i]);
  ResetRandomSeed();

  constexpr std::int32_t kFrames = 5000;
  std::vector<float> host(static_cast<std::size_t>(kFrames) * rc.channels);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
  for (std::int32_t i = 0; i < kFrames; ++i) {
    for (int c = 0; c < rc.channels; ++c) {
      float x = Signal(i, c);
      if (rc.input == Input::kNoiseThenSilence) x = i < 1500 ? noise(rng) : 0.0f;
      host[static_cast<std::size_t>(i) * rc.channels + c] = x;
    }
  }
  for (std::int32_t at = 0; at < kFrames; at += rc.blockFrames) {
    const std::int32_t n = std::min(rc.blockFrames, kFrames - at);
    engine.TransformInPlace(host.data() + static_cast<std::size_t>(at) * rc.channels, n);
    if (at < 2500 && at + n >= 2500) engine.StopTransform();
  }
  std::uint64_t digest = 14695981039346656037ull;
  for (float v : host) {
    digest ^= std::bit_cast<std::uint32_t>(v);
    digest *= 1099511628211ull;
  }
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
  EXPECT_EQ(digest, rc.digest) << "digest " << text;
}

INSTANTIATE_TEST_SUITE_P(Settings, GrimValveRecorded, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
