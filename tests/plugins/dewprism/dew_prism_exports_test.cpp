// The effect as a host reaches it: through the exported entry points of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/ddx_exports.h"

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

}  // namespace
