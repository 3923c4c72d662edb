// The Growl Fiend engine: defaults, block handling, stereo, parameter timing and stop.
#include "plugins/growlfiend/growl_fiend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/random_draw.h"
#include "framework/engine_probe.h"
#include "framework/registration.h"
#include "platform/wave_format.h"
#include "playback/voice_signal.h"

namespace {

// A voice-like test tone: 150 Hz with falling harmonics, slightly vibrating.
float Voice(int n, int rate, int channel = 0) {
  // The cast to double comes first: as integers, n / rate would be 0 for the whole first second.
  const double t = double(n) / rate;
  // The sine term bends the pitch: its derivative adds up to 0.3 · 2π · 5 ≈ 9.4 Hz, so the
  // fundamental swings between about 140.6 and 159.4 Hz, five times a second.
  const double phase =
      2 * std::numbers::pi * (150.0 * t + 0.3 * std::sin(2 * std::numbers::pi * 5 * t));
  double x = 0;
  // Adding channel shifts every harmonic of channel 1 by a full radian, so the two sides of a
  // stereo block really differ. The amplitudes sum to 0.3 · 2.45 = 0.735, which bounds the tone.
  for (int h = 1; h <= 6; ++h) x += 0.3 / h * std::sin(h * phase + 0.4 * h + channel);
  return static_cast<float>(x);
}

// Sets only the format, so a test that needs other than the default parameters has to set them
// itself.
std::unique_ptr<tGrowlFiend> NewEngine(int channels, int rate = 44100) {
  auto e = std::make_unique<tGrowlFiend>();
  const WaveFormatEx f = MakeWaveFormat(kWaveFormatIeeeFloat, std::uint16_t(channels), rate, 32);
  e->SetInputFormat(&f);
  return e;
}

TEST(GrowlFiendEngine, DefaultsAndRegistration) {
  tGrowlFiend e;
  EXPECT_EQ(e.ParamValue(0), 0.7f);
  EXPECT_EQ(e.ParamValue(1), 0.5f);
  EXPECT_EQ(e.ParamValue(2), 0.2f);
  // The dirty flag is -1 when set, not 1, and a new engine already has it set.
  EXPECT_EQ(e.GetParamsDirty(), -1);
  EXPECT_FALSE(TEngineProbe::State(e).shifter.headEnabled[1]);
  EXPECT_FALSE(TEngineProbe::State(e).shifter.headEnabled[2]);
  EXPECT_TRUE(TEngineProbe::State(e).shifter.fiendHeads);
  ASSERT_TRUE(EffectRegistered());
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Growl Fiend");
  EXPECT_EQ(r.Description, "A death-metal vocal effect");
  EXPECT_EQ(r.HelpFile, "GrowlFeind.htm");
  EXPECT_EQ(r.PropertiesName, "GrowlFiend_Settings");
  EXPECT_EQ(r.EffectCLSID, "{6917EC61-54B6-4812-BBC2-6DC82B353212}");
  EXPECT_EQ(r.PropertiesCLSID, "{B6725EA1-4CBF-4BA7-ACE6-B394E60AD73A}");
}

TEST(GrowlFiendEngine, FormantRatioPerBallsItem) {
  // The ratio falls in a straight line, 2.0 - 0.6 · balls: item 3 gives 2.0 - 0.18 = 1.82. The
  // check allows 1e-6 because tenths have no exact float form.
  const float expected[11] = {2.0f,  1.94f, 1.88f, 1.82f, 1.76f, 1.7f,
                              1.64f, 1.58f, 1.52f, 1.46f, 1.4f};
  for (int i = 0; i <= 10; ++i)
    EXPECT_NEAR(tGrowlFiend::FormantRatio(float(i) / 10.0f), expected[i], 1e-6) << i;
}

TEST(GrowlFiendEngine, BlockBeforeAnyFormatIsLeftUntouched) {
  tGrowlFiend e;
  std::vector<float> block(512);
  for (int i = 0; i < 512; ++i) block[i] = Voice(i, 44100);
  // The copy is what proves the block was left alone, as the return value is 0 even though nothing
  // was processed.
  const std::vector<float> before = block;
  EXPECT_EQ(e.TransformInPlace(block.data(), 512), 0);
  EXPECT_EQ(block, before);
  // So is a block in a refused format.
  const WaveFormatEx bad = MakeWaveFormat(kWaveFormatPcm, 1, 44100, 24);
  e.SetInputFormat(&bad);
  EXPECT_EQ(e.TransformInPlace(block.data(), 512), 0);
  EXPECT_EQ(block, before);
}

TEST(GrowlFiendEngine, StereoComesBackAsTheProcessedMonoMix) {
  const int frames = 512, blocks = 40;
  std::vector<float> stereoOut, monoOut;
  // Both runs start from the same point of the library's random sequence.
  ResetRandomSeed();
  {
    // The engine lives only in this scope, so it is gone before the seed is reset and the mono
    // engine is built.
    auto stereo = NewEngine(2);
    std::vector<float> s(2 * frames);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < frames; ++i) {
        s[2 * i] = Voice(b * frames + i, 44100, 0);
        s[2 * i + 1] = Voice(b * frames + i, 44100, 1);
      }
      stereo->TransformInPlace(s.data(), frames);
      for (int i = 0; i < frames; ++i) {
        // Exact equality is meant: both channels must carry the same bits, not merely close
        // values.
        ASSERT_EQ(s[2 * i], s[2 * i + 1]) << "block " << b << " frame " << i;
        stereoOut.push_back(s[2 * i]);
      }
    }
  }
  // Without this second reset, any draw by the mono engine would continue where the stereo run
  // left the sequence, and the exact comparison below could not hold.
  ResetRandomSeed();
  {
    auto mono = NewEngine(1);
    std::vector<float> m(frames);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < frames; ++i) {
        const int n = b * frames + i;
        // Sums and halves in double and rounds to float once. The outputs are compared bit for
        // bit, so a mix rounded in another way could differ in the last bit and fail.
        m[i] = static_cast<float>((double(Voice(n, 44100, 0)) + Voice(n, 44100, 1)) / 2.0);
      }
      mono->TransformInPlace(m.data(), frames);
      monoOut.insert(monoOut.end(), m.begin(), m.end());
    }
  }
  ASSERT_EQ(stereoOut.size(), monoOut.size());
  bool changed = false;
  for (std::size_t i = 0; i < monoOut.size(); ++i) {
    ASSERT_EQ(stereoOut[i], monoOut[i]) << "frame " << i;
    changed |= monoOut[i] != Voice(int(i), 44100);
  }
  EXPECT_TRUE(changed);
}

TEST(GrowlFiendEngine, Pcm16StereoAlsoComesBackWithIdenticalChannels) {
  auto e = std::make_unique<tGrowlFiend>();
  const WaveFormatEx f = MakeWaveFormat(kWaveFormatPcm, 2, 48000, 16);
  e->SetInputFormat(&f);
  std::vector<std::int16_t> block(2 * 512);
  for (int b = 0; b < 20; ++b) {
    for (int i = 0; i < 512; ++i) {
      // With the tone bounded by 0.735, the scaled peak stays below 14700, well inside 16 bits, so
      // the narrowing cannot wrap.
      block[2 * i] = std::int16_t(std::lrint(Voice(b * 512 + i, 48000, 0) * 20000));
      block[2 * i + 1] = std::int16_t(std::lrint(Voice(b * 512 + i, 48000, 1) * 20000));
    }
    e->TransformInPlace(block.data(), 512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(block[2 * i], block[2 * i + 1]);
  }
}

// A set value can be read back at once, but the shifter's heads take it over only when the next
// block is processed. The test looks at the head before, between and after to pin both halves of
// that rule.
TEST(GrowlFiendEngine, ParametersActAtTheNextBlock) {
  auto e = NewEngine(1);
  std::vector<float> block(256, 0.1f);
  e->TransformInPlace(block.data(), 256);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].formantRatio, tGrowlFiend::FormantRatio(0.7f));
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].roughness, 0.5f);
  e->SetParameter(0, 1.0f);
  e->SetParameter(1, 0.9f);
  EXPECT_EQ(e->GetParameter(0), 1.0f);
  // The store already returns 1.0 here, while the head still works with the ratio for 0.7, about
  // 1.58.
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].formantRatio, tGrowlFiend::FormantRatio(0.7f));
  e->TransformInPlace(block.data(), 256);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].formantRatio, 1.4f);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].roughness, 0.9f);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].lowFactor, 0.8f);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.heads[0].highLimit, 8000.0f);
}

TEST(GrowlFiendEngine, StopClearsTheOctaverOnly) {
  auto e = NewEngine(1);
  std::vector<float> block(512);
  for (int b = 0; b < 20; ++b) {
    for (int i = 0; i < 512; ++i) block[i] = Voice(b * 512 + i, 44100);
    e->TransformInPlace(block.data(), 512);
  }
  // These two preconditions give the later checks their meaning: the octaver has something to lose
  // and the shifter something to keep. The 20 blocks are 10240 samples, roughly 35 cycles of the
  // 150 Hz tone.
  ASSERT_TRUE(TEngineProbe::State(*e).octaver.halfHead.active);
  ASSERT_TRUE(TEngineProbe::State(*e).shifter.points.ready);
  const std::int32_t shifterWrite = TEngineProbe::State(*e).shifter.writeIndex;
  EXPECT_EQ(e->StopTransform(), 0);
  EXPECT_FALSE(TEngineProbe::State(*e).octaver.halfHead.active);
  EXPECT_FALSE(TEngineProbe::State(*e).octaver.points.HasPoints());
  EXPECT_EQ(TEngineProbe::State(*e).octaver.writeIndex, 0);
  EXPECT_TRUE(TEngineProbe::State(*e).shifter.points.ready);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.writeIndex, shifterWrite);
}

TEST(GrowlFiendEngine, SameRateTwiceOnlyClearsThePeriodEstimate) {
  auto e = NewEngine(1);
  std::vector<float> block(512);
  for (int b = 0; b < 20; ++b) {
    for (int i = 0; i < 512; ++i) block[i] = Voice(b * 512 + i, 44100);
    e->TransformInPlace(block.data(), 512);
  }
  // The estimate must be non-zero first, or finding 0 after the second SetInputFormat would prove
  // nothing.
  ASSERT_GT(TEngineProbe::State(*e).octaver.period, 0);
  const std::int32_t octaverWrite = TEngineProbe::State(*e).octaver.writeIndex;
  const WaveFormatEx f = MakeWaveFormat(kWaveFormatIeeeFloat, 1, 44100, 32);
  e->SetInputFormat(&f);
  EXPECT_EQ(TEngineProbe::State(*e).octaver.period, 0);
  // An unchanged write index shows that the ring was not reset along with the period.
  EXPECT_EQ(TEngineProbe::State(*e).octaver.writeIndex, octaverWrite);
  EXPECT_TRUE(TEngineProbe::State(*e).shifter.points.ready);
  // A new rate reallocates and resets both.
  const WaveFormatEx g = MakeWaveFormat(kWaveFormatIeeeFloat, 1, 96000, 32);
  e->SetInputFormat(&g);
  EXPECT_EQ(TEngineProbe::State(*e).octaver.ringLength, 65536);
  EXPECT_EQ(TEngineProbe::State(*e).shifter.ringLength, 65536);
  EXPECT_FALSE(TEngineProbe::State(*e).shifter.points.HasPoints());
  EXPECT_EQ(TEngineProbe::State(*e).slew.sampleRate, 96000);
}

// Every filter the chain designs stays below half the rate: at low rates the octaver's 14 kHz
// and 9 kHz low-passes would otherwise run away and the output would be NaN from the first
// block, for silence as for a voice.
TEST(GrowlFiendEngine, LowRatesGiveFiniteOutput) {
  // Half of even the highest rate here, 13 kHz, lies below 14 kHz, so every rate tests that
  // low-pass; those up to 16000 Hz also have half their rate below 9 kHz.
  for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 26000}) {
    for (bool silence : {true, false}) {
      auto e = NewEngine(1, rate);
      std::vector<float> block(512);
      double energy = 0.0;
      // About one second, rounded down to whole blocks: 8000 / 512 gives 15 blocks, or 7680
      // samples.
      for (int b = 0; b < rate / 512; ++b) {
        for (int i = 0; i < 512; ++i) block[i] = silence ? 0.0f : Voice(b * 512 + i, rate);
        e->TransformInPlace(block.data(), 512);
        for (int i = 0; i < 512; ++i) {
          // FAIL returns from the test, so the first bad sample ends the run for the remaining
          // rates too.
          if (!std::isfinite(block[i])) {
            FAIL() << rate << " Hz, " << (silence ? "silence" : "voice") << ", block " << b;
          }
          energy += double(block[i]) * block[i];
        }
      }
      if (!silence) {
        // A loose floor: the input's mean square is about 0.067, so even 7680 samples of it sum to
        // roughly 500. Silence is exempt because zero output is right for it.
        EXPECT_GT(energy, 1.0) << rate << " Hz: the voice came out silent";
      }
    }
  }
}

TEST(GrowlFiendEngine, OutputIsAnOctaveDown) {
  // A steady 110 Hz tone comes out at 55 Hz.
  auto e = NewEngine(1);
  e->SetParameter(1, 0.0f);  // no roughness, so the tone stays clean
  e->SetParameter(2, 0.0f);
  std::vector<float> out;
  std::vector<float> block(512);
  for (int b = 0; b < 200; ++b) {
    for (int i = 0; i < 512; ++i) {
      const double t = double(b * 512 + i) / 44100;
      block[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 110 * t));
    }
    e->TransformInPlace(block.data(), 512);
    // Drops the first 50 blocks, about 0.58 s, so the start-up does not count. The remaining 76800
    // samples hold some 95 cycles at 55 Hz.
    if (b >= 50) out.insert(out.end(), block.begin(), block.end());
  }
  int crossings = 0, first = -1, last = -1;
  bool below = false;
  for (int i = 0; i < int(out.size()); ++i) {
    // A rise counts only after the signal has been below -0.02, so small ripples around zero
    // cannot count one cycle twice.
    if (out[i] < -0.02f) below = true;
    if (below && out[i] > 0.02f) {
      below = false;
      // The first rise only marks the start. Crossings is therefore the number of whole periods
      // between first and last.
      if (first < 0)
        first = i;
      else
        ++crossings;
      last = i;
    }
  }
  // At least one counted period also means last > first, so the division below is defined.
  ASSERT_GT(crossings, 0);
  // At 55 Hz a period is about 801.8 samples, so 95 periods span some 76170 samples and give 55.0.
  // A tone left at 110 Hz would miss the 1 Hz tolerance by far.
  EXPECT_NEAR(crossings * 44100.0 / (last - first), 55.0, 1.0);
}

// Renders against recorded digests of their output bits, on the signals the effect exists for:
// a sung vowel, and a voice that glides, pauses, turns to noise, spikes and fades below the
// silence level. The digests were recorded from the engine; they hold every stage's arithmetic,
// the cycle analysis and the per-cycle transforms included, on both instruction paths (the
// test binary runs a second time with DDX_SIMD=portable).
enum class Input { kSungVowel, kVoice };

struct RecordedCase {
  const char* name;
  // The table fills these by position, and all three are floats, so a swapped pair would compile
  // and show up only as a wrong digest.
  float balls, throat, muffling;
  std::uint32_t rate;
  std::uint16_t channels;
  std::uint16_t tag;  // float or 16-bit PCM
  Input input;
  std::int32_t blockFrames;  // every block this long but the last
  bool stopHalfway;          // StopTransform in the middle of the signal
  std::uint64_t digest;      // FNV-1a over the bits of every output sample, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const RecordedCase& c, std::ostream* os) {
  *os << c.name;
}

// Block lengths of 1, 37 and 1000 put block edges at many places in a cycle. Each digest also
// depends on the input signals and on the PCM scaling in the test, so changing those invalidates
// it even when the engine is untouched.
const RecordedCase kRecorded[] = {
    {"VowelDefaults", 0.7f, 0.5f, 0.2f, 44100, 1, kWaveFormatIeeeFloat, Input::kSungVowel, 512,
     false, 0x200110050e12a049},
    {"VowelExtremes", 0.0f, 1.0f, 1.0f, 44100, 1, kWaveFormatIeeeFloat, Input::kSungVowel, 4096,
     false, 0x9b645c65f94ffee9},
    {"VoiceNoRoughness", 1.0f, 0.0f, 0.0f, 44100, 1, kWaveFormatIeeeFloat, Input::kVoice, 37, false,
     0xcf4169a93ac1738e},
    {"VoiceStereo48k", 0.33f, 0.77f, 0.5f, 48000, 2, kWaveFormatIeeeFloat, Input::kVoice, 512, true,
     0x1c2b807b5efee07b},
    {"VowelPcm16Stereo", 0.7f, 0.5f, 0.2f, 44100, 2, kWaveFormatPcm, Input::kSungVowel, 1000, false,
     0x7f41f3e58be24ef9},
    {"Voice96k", 0.5f, 0.9f, 0.1f, 96000, 1, kWaveFormatIeeeFloat, Input::kVoice, 2048, true,
     0x9a813fcefd501196},
    {"VowelOneFrameBlocks", 0.2f, 0.3f, 0.6f, 22050, 1, kWaveFormatIeeeFloat, Input::kSungVowel, 1,
     false, 0xdcb9d099b0b49273},
};

class GrowlFiendRecorded : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(GrowlFiendRecorded, RendersTheRecordedBits) {
  const RecordedCase& rc = GetParam();
  const int rate = static_cast<int>(rc.rate);
  const std::vector<float> mono = rc.input == Input::kSungVowel
                                      ? test_signal::SungVowel(rate, 2 * rate)
                                      : test_signal::Voice(rate);
  const std::size_t frames = mono.size();
  // The right channel a little quieter and later, so that the mix differs from either.
  std::vector<float> in(frames * rc.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    in[i * rc.channels] = mono[i];
    // The right channel lags by 7 frames; the first 7 repeat mono[0] instead of reading before the
    // start.
    if (rc.channels == 2) in[i * 2 + 1] = 0.8f * mono[i >= 7 ? i - 7 : 0];
  }

  tGrowlFiend engine;
  const WaveFormatEx f =
      MakeWaveFormat(rc.tag, rc.channels, rc.rate, rc.tag == kWaveFormatPcm ? 16 : 32);
  engine.SetInputFormat(&f);
  engine.SetParameter(tGrowlFiend::pBalls, rc.balls);
  engine.SetParameter(tGrowlFiend::pThroat, rc.throat);
  engine.SetParameter(tGrowlFiend::pMuffling, rc.muffling);
  // Comes after construction and settings, so numbers drawn up to here cannot shift the sequence
  // the blocks see.
  ResetRandomSeed();

  // The FNV 64-bit starting value; the multiplier in add is the matching prime, and the product
  // wraps modulo 2^64.
  std::uint64_t digest = 14695981039346656037ull;
  auto add = [&](std::uint32_t bits) {
    // Folds in a whole sample at once, not byte by byte, so a bytewise FNV-1a over the same data
    // gives another number.
    digest ^= bits;
    digest *= 1099511628211ull;
  };
  std::vector<float> floats;
  std::vector<std::int16_t> pcm;
  // Starting as true when no stop is wanted keeps the halfway branch below from running.
  bool stopped = !rc.stopHalfway;
  for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(rc.blockFrames)) {
    // The last block takes what is left: 2500 frames in blocks of 1000 go as 1000, 1000, 500.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(rc.blockFrames), frames - at);
    // Positions count frames, while the buffer holds interleaved samples, hence the factor.
    const float* block = in.data() + at * rc.channels;
    const std::size_t count = n * rc.channels;
    if (rc.tag == kWaveFormatPcm) {
      pcm.resize(count);
      // Clamps before rounding, since a value beyond the 16-bit range would not survive the
      // narrowing: 2.1 · 16000 = 33600 becomes 32767.
      for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(
            std::lrint(std::clamp(block[i] * 16000.0f, -32768.0f, 32767.0f)));
      engine.TransformInPlace(pcm.data(), static_cast<std::int32_t>(n));
      // Going through the unsigned type prevents sign extension: -1 enters the digest as 0xFFFF,
      // not 0xFFFFFFFF.
      for (std::int16_t v : pcm) add(static_cast<std::uint16_t>(v));
    } else {
      floats.assign(block, block + count);
      engine.TransformInPlace(floats.data(), static_cast<std::int32_t>(n));
      // Takes the raw bits, so even 0.0 and -0.0, which compare equal, give different digests.
      for (float v : floats) add(std::bit_cast<std::uint32_t>(v));
    }
    // The stop falls between blocks, after the one that reaches the middle: for 48000 frames in
    // blocks of 512, after frame 24064. Moving it changes the digest.
    if (!stopped && at + n >= frames / 2) {
      engine.StopTransform();
      stopped = true;
    }
  }
  // Shows the digest in hexadecimal, the form used in the table, so that a failure can be compared
  // with its entry directly.
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
  EXPECT_EQ(digest, rc.digest) << "digest " << text;
}

// The case name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Settings, GrowlFiendRecorded, ::testing::ValuesIn(kRecorded),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
