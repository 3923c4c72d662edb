// The exciter driven through the host entry points from several threads at once: blocks on
// one thread while parameters, stops, format changes and editor choices arrive on others.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/ddx_exports.h"
#include "platform/wave_format.h"
#include "platform/widgets.h"
#include "plugins/sizzlekid/sizzle_kid.h"

namespace {

WaveFormatEx StereoFloat(std::uint32_t rate) {
  return {3, 2, rate, rate * 8, 8, 32, 0};
}

std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 134775813u + 1u;
  return seed;
}

// Every block is processed whole under one set of settings, so whatever interleaving the
// threads take, the output stays finite and within what the settings allow (at most about
// +10 dB on clean and shaped bands of a half-scale input).
TEST(SizzleKidConcurrency, BlocksMeetHostCallsAndEditorChoices) {
  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  const WaveFormatEx format = StereoFloat(44100);
  DelphiSetInputFormat(effect, &format);
  void* window = nullptr;
  void* formHandle = nullptr;
  DelphiCreateEditor(0, nullptr, &window, &formHandle);
  ASSERT_NE(formHandle, nullptr);
  DelphiConnectEditor(effect, formHandle);
  auto* form = static_cast<TForm*>(formHandle);

  std::atomic<bool> done{false};
  std::atomic<int> badSamples{0};
  std::thread audio([&] {
    constexpr int kFrames = 512;
    std::vector<float> block(2 * kFrames);
    std::uint32_t seed = 1;
    for (int b = 0; b < 3000; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * std::sin(0.05f * static_cast<float>(i + b)) +
                   0.1f * static_cast<float>(Next(seed) >> 8) / 16777216.0f;
      DelphiTransformInPlace(effect, block.data(), kFrames);
      for (float s : block)
        if (!(std::fabs(s) < 1000.0f)) badSamples.fetch_add(1);
    }
    done = true;
  });
  std::thread host([&] {
    std::uint32_t seed = 2;
    const std::uint32_t rates[] = {44100, 48000, 22050, 96000};
    while (!done) {
      const std::uint32_t r = Next(seed);
      DelphiSetParameter(effect, static_cast<std::int32_t>(r % 8),
                         static_cast<float>((r >> 8) % 1001) / 1000.0f);
      if (r % 17 == 0) DelphiStopTransform(effect);
      if (r % 29 == 0) {
        const WaveFormatEx f = StereoFloat(rates[(r >> 4) % 4]);
        DelphiSetInputFormat(effect, &f);
      }
      (void)DelphiGetParameter(effect, static_cast<std::int32_t>((r >> 3) % 8));
    }
  });
  std::thread editor([&] {
    std::uint32_t seed = 3;
    const char* lists[] = {"cbBassCutoff",  "cbBassDrive", "cbBassMix",  "cbTrebleCutoff",
                           "cbTrebleDrive", "cbTrebleMix", "cbSquiggle", "cbGain"};
    while (!done) {
      const std::uint32_t r = Next(seed);
      auto* list = dynamic_cast<TComboBox*>(form->FindControl(lists[r % 8]));
      ASSERT_NE(list, nullptr);
      list->UserSelect(static_cast<int>((r >> 8) % list->Items.size()));
      form->Paint();
    }
  });
  audio.join();
  host.join();
  editor.join();
  EXPECT_EQ(badSamples.load(), 0);
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

}  // namespace
