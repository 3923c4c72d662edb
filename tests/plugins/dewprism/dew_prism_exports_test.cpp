// The effect as a host reaches it: through the exported entry points of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/ddx_exports.h"
#include "platform/host_window.h"

namespace {

TEST(TDewPrismExportsTest, IdentityEditorSizeAndABlockThroughTheExports) {
  char name[64];
  DelphiEffectName(name, 63);
  EXPECT_STREQ(name, "Dew Prism");
  std::uint8_t guid[16];
  DelphiEffectCLSID(guid);
  const std::uint8_t expected[16] = {0x54, 0x91, 0x1B, 0x50, 0xB6, 0x3B, 0xFF, 0x45,
                                     0xA9, 0x34, 0xC0, 0xD3, 0x9C, 0xE6, 0x8D, 0xB9};
  EXPECT_EQ(std::memcmp(guid, expected, 16), 0);
  std::int32_t width = 0, height = 0;
  DelphiGetEditorSize(&width, &height);
  EXPECT_EQ(width, 489);
  EXPECT_EQ(height, 144);

  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(DelphiGetParamsDirty(effect), -1);
  EXPECT_EQ(DelphiGetParameter(effect, 3), 1.0f);
  const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, 44100, 32);
  EXPECT_EQ(DelphiCheckInputFormat(effect, &format), -1);
  DelphiSetInputFormat(effect, &format);
  DelphiSetParameter(effect, 4, 0.0f);  // gate off
  DelphiStartTransform(effect);
  // A click at frame 100 of the first block comes out 1280 frames later, high-passed.
  std::vector<float> block(2 * 8192, 0.0f);
  block[200] = block[201] = 0.5f;
  EXPECT_EQ(DelphiTransformInPlace(effect, block.data(), 8192), 0);
  for (int i = 0; i < 2 * 1380; ++i) ASSERT_NEAR(block[static_cast<std::size_t>(i)], 0.0f, 1e-6);
  EXPECT_NEAR(block[2 * 1380], 0.5f, 0.01f);
  EXPECT_NEAR(block[2 * 1380 + 1], 0.5f, 0.01f);
  DelphiStopTransform(effect);
  DelphiFreeEffect(effect);
}

// A host asks the delay through the editor's window: the engine's delay for blocks of the
// length asked about, at the effect's rate and granularity (the accumulator's length is added
// for blocks no longer than it); -1 while no effect is connected, and for no block length.
TEST(TDewPrismExportsTest, TellsItsDelayThroughItsEditor) {
  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  void* window = nullptr;
  void* form = nullptr;
  ASSERT_EQ(DelphiCreateEditor(0, &host, &window, &form), 0);
  auto* editor = static_cast<DdxEditorWindow*>(window);
  ASSERT_NE(editor, nullptr);
  ASSERT_GE(editor->version, DDX_EDITOR_LATENCY_VERSION);
  EXPECT_EQ(editor->Latency(editor, 256), -1);
  void* effect = DelphiCreateEffect();
  DelphiConnectEditor(effect, form);
  const struct {
    std::uint32_t rateHz;
    float granularity;  // 0 for 3 ms … 1 for 96 ms
    std::int32_t blockFrames;
    std::int32_t delay;
  } cases[] = {
      {48000, 1.0f, 256, 6195},  {48000, 1.0f, 8192, 1280}, {48000, 0.0f, 256, 40},
      {48000, 0.0f, 154, 194},   {96000, 0.0f, 256, 387},   {96000, 0.0f, 512, 80},
      {44100, 0.6f, 1000, 1549},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateHz << " Hz, granularity " << c.granularity << ", "
                                    << c.blockFrames << " frames");
    const WaveFormatEx format = MakeWaveFormat(kWaveFormatIeeeFloat, 2, c.rateHz, 32);
    DelphiSetInputFormat(effect, &format);
    DelphiSetParameter(effect, 3, c.granularity);
    EXPECT_EQ(editor->Latency(editor, c.blockFrames), c.delay);
  }
  EXPECT_EQ(editor->Latency(editor, 0), -1);
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

}  // namespace
