#include "dsp/buffers.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<float> Samples(const float* p, int n) {
  return std::vector<float>(p, p + n);
}

void Fill(tSmartBuffer& b, float base) {
  for (int i = 0; i < b.Capacity; ++i) {
    b.Left[i] = base + static_cast<float>(i);
    if (b.Right) b.Right[i] = -(base + static_cast<float>(i));
  }
}

std::vector<std::uint32_t> Bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> bits;
  for (float x : v) bits.push_back(std::bit_cast<std::uint32_t>(x));
  return bits;
}

#if defined(__x86_64__) || defined(__i386__)
// A caller that left division by zero, invalid operations and overflow unmasked, with stale
// flags pending, finds every exception masked and the flags cleared after a load or a store on
// its own: the buffer applies the floating-point convention itself.
TEST(tSmartBufferConvertTest, LoadAndStoreApplyTheFloatingPointConvention) {
  const std::uint32_t saved = _mm_getcsr();
  const std::vector<float> block = {0.5f, -0.5f, 0.25f, -0.25f};
  std::vector<float> out(block.size());
  tSmartBuffer b(true, 2);
  using TCall = void (*)(tSmartBuffer&, const std::vector<float>&, std::vector<float>&);
  const TCall calls[] = {
      [](tSmartBuffer& buffer, const std::vector<float>& in, std::vector<float>&) {
        buffer.LoadInterleaved(in.data(), sfFloat32, 2, 2, true);
      },
      [](tSmartBuffer& buffer, const std::vector<float>&, std::vector<float>& to) {
        buffer.StoreInterleaved(to.data(), sfFloat32, 2, 2);
      },
  };
  for (std::size_t c = 0; c < std::size(calls); ++c) {
    SCOPED_TRACE(c == 0 ? "LoadInterleaved" : "StoreInterleaved");
    // Masks for invalid (bit 7), divide by zero (9) and overflow (10) off; flags 0..5 set.
    _mm_setcsr((saved & ~0x0680u) | 0x3Fu);
    calls[c](b, block, out);
    const std::uint32_t csr = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(csr & 0x1F80u, 0x1F80u);
    EXPECT_EQ(csr & 0x3Fu, 0u);
  }
}
#endif

// ---------------------------------------------------------------------------------------------
// Conversions from and to the host's interleaved blocks

// Float samples travel bit for bit, including a signed zero, a NaN payload and a denormal.
TEST(tSmartBufferConvertTest, StereoFloatBlockRoundTripsBitForBit) {
  const std::vector<float> block = {0.25f,  -0.0f, std::bit_cast<float>(0x7FC01234u),
                                    1e-42f, -3.5f, std::numeric_limits<float>::infinity()};
  tSmartBuffer b(false, 2);
  b.LoadInterleaved(block.data(), sfFloat32, 2, 3, true);
  EXPECT_TRUE(b.Stereo);
  EXPECT_EQ(b.Length, 3);
  EXPECT_GE(b.Capacity, 3);
  EXPECT_EQ(Bits(Samples(b.Left, 3)), Bits({block[0], block[2], block[4]}));
  EXPECT_EQ(Bits(Samples(b.Right, 3)), Bits({block[1], block[3], block[5]}));
  std::vector<float> out(6, 9.0f);
  b.StoreInterleaved(out.data(), sfFloat32, 2, 3);
  EXPECT_EQ(Bits(out), Bits(block));
}

// Longer blocks are split and joined several frames at a time, then frame by frame: every
// sample lands in its channel and slot, bit for bit (a signalling NaN stays signalling), in the
// frames taken together as well as in the remainder, and nothing past the block is written.
TEST(tSmartBufferConvertTest, LongStereoFloatBlocksSplitAndJoinBitForBit) {
  for (int frames : {4, 5, 11}) {
    SCOPED_TRACE(frames);
    std::vector<float> block;
    std::vector<float> left, right;
    for (int i = 0; i < frames; ++i) {
      // Distinct patterns per channel and frame, with a signalling NaN and a denormal among them.
      const std::uint32_t l = i == 1 ? 0x7F800001u : 0x3F000000u + static_cast<std::uint32_t>(i);
      const std::uint32_t r = i == 2 ? 0x80000001u : 0xBF000000u + static_cast<std::uint32_t>(i);
      left.push_back(std::bit_cast<float>(l));
      right.push_back(std::bit_cast<float>(r));
      block.push_back(left.back());
      block.push_back(right.back());
    }
    tSmartBuffer b(true, frames);
    b.LoadInterleaved(block.data(), sfFloat32, 2, frames, true);
    EXPECT_EQ(Bits(Samples(b.Left, frames)), Bits(left));
    EXPECT_EQ(Bits(Samples(b.Right, frames)), Bits(right));
    std::vector<float> out(block.size() + 2, 9.0f);
    b.StoreInterleaved(out.data(), sfFloat32, 2, frames);
    std::vector<float> expected = block;
    expected.push_back(9.0f);
    expected.push_back(9.0f);
    EXPECT_EQ(Bits(out), Bits(expected));
  }
}

// How each channel layout is read, with and without adapting the buffer's shape.
TEST(tSmartBufferConvertTest, LoadLayouts) {
  struct Case {
    const char* name;
    TSampleFormat format;
    int channels;
    bool startStereo;
    bool adapt;
    bool stereoAfter;
    std::vector<float> left, right;
  };
  // Host data: float 0.5, -0.25, 0.125, 1.0 or 16-bit 16384, -8192, 4096, 32767.
  const std::vector<float> fdata = {0.5f, -0.25f, 0.125f, 1.0f};
  const std::vector<std::int16_t> sdata = {16384, -8192, 4096, 32767};
  const float top = 0.999969482421875f;
  const std::vector<Case> cases = {
      {"float 2ch stereo", sfFloat32, 2, true, true, true, {0.5f, 0.125f}, {-0.25f, 1.0f}},
      {"float 2ch into mono", sfFloat32, 2, false, false, false, {0.5f, 0.125f}, {}},
      {"float 1ch adapts to mono", sfFloat32, 1, true, true, false, {0.5f, -0.25f}, {}},
      {"float 1ch into stereo", sfFloat32, 1, true, false, true, {0.5f, -0.25f}, {0.5f, -0.25f}},
      {"float 1ch mono", sfFloat32, 1, false, true, false, {0.5f, -0.25f}, {}},
      {"float 2ch adapts to stereo",
       sfFloat32,
       2,
       false,
       true,
       true,
       {0.5f, 0.125f},
       {-0.25f, 1.0f}},
      // A channel count other than 1 or 2 reads as mono data.
      {"float 3ch into stereo", sfFloat32, 3, true, false, true, {0.5f, -0.25f}, {0.5f, -0.25f}},
      {"pcm 2ch stereo", sfPcm16, 2, true, true, true, {0.5f, 0.125f}, {-0.25f, top}},
      {"pcm 2ch into mono", sfPcm16, 2, false, false, false, {0.5f, 0.125f}, {}},
      {"pcm 1ch adapts to mono", sfPcm16, 1, true, true, false, {0.5f, -0.25f}, {}},
      {"pcm 1ch into stereo", sfPcm16, 1, true, false, true, {0.5f, -0.25f}, {0.5f, -0.25f}},
      {"pcm 5ch into mono", sfPcm16, 5, false, false, false, {0.5f, -0.25f}, {}},
      // Any code other than 16-bit PCM is read as float.
      {"unknown reads float", sfUnknown, 2, true, true, true, {0.5f, 0.125f}, {-0.25f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSmartBuffer b(c.startStereo, 8);
    const void* data = c.format == sfPcm16 ? static_cast<const void*>(sdata.data())
                                           : static_cast<const void*>(fdata.data());
    b.LoadInterleaved(data, c.format, c.channels, 2, c.adapt);
    EXPECT_EQ(b.Stereo, c.stereoAfter);
    EXPECT_EQ(b.Length, 2);
    EXPECT_EQ(Samples(b.Left, 2), c.left);
    if (c.stereoAfter) {
      ASSERT_NE(b.Right, nullptr);
      EXPECT_EQ(Samples(b.Right, 2), c.right);
    } else {
      EXPECT_EQ(b.Right, nullptr);
    }
    EXPECT_EQ(b.Channel[0], b.Left);
    EXPECT_EQ(b.Channel[1], b.Right);
  }
}

TEST(tSmartBufferConvertTest, Pcm16LoadsAsOneIn32768AndStoresAsTimes32767) {
  const std::vector<std::int16_t> in = {32767, 16384, -32768, 1, -1, 0, 16385, -16384};
  tSmartBuffer b(true, 8);
  b.LoadInterleaved(in.data(), sfPcm16, 1, 8, true);
  EXPECT_EQ(Samples(b.Left, 3), (std::vector<float>{0.999969482421875f, 0.5f, -1.0f}));
  std::vector<std::int16_t> out(8, 0);
  b.StoreInterleaved(out.data(), sfPcm16, 1, 8);
  // Magnitudes up to 16384 come back unchanged, larger ones one step closer to 0.
  EXPECT_EQ(out, (std::vector<std::int16_t>{32766, 16384, -32767, 1, -1, 0, 16384, -16384}));
}

// 16-bit output: x·32767 to nearest (0.5 is the one exact tie in range), saturated at both ends; a
// value that is not a number at all gives silence.
TEST(tSmartBufferConvertTest, Pcm16StoreRoundsTiesToEvenAndSaturates) {
  struct Case {
    float x;
    std::int16_t expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {1.0f, 32767},
      {-1.0f, -32767},
      {0.5f, 16384},  // 16383.5: the even neighbour
      {-0.5f, -16384},
      {2.4f / 32767.0f, 2},  // to nearest, not truncated or rounded up
      {2.6f / 32767.0f, 3},
      {-2.6f / 32767.0f, -3},
      {0.0f, 0},
      {-0.0f, 0},
      {1.5f, 32767},  // would wrap to -16386 without saturation
      {-1.5f, -32768},
      {1.00002f, 32767},    // 32767.66 rounds to 32768: saturates
      {-1.00002f, -32768},  // -32767.66 rounds to -32768: in range
      {-1.0001f, -32768},
      {1e30f, 32767},
      {-1e30f, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
      {inf, 0},
      {-inf, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToPcm16(c.x), c.expected) << c.x;
    tSmartBuffer b(false, 1);
    b.SetLength(1);
    b.Left[0] = c.x;
    std::int16_t out = 123;
    b.StoreInterleaved(&out, sfPcm16, 1, 1);
    EXPECT_EQ(out, c.expected) << c.x;
  }
}

// How each layout is written, and that only min(frames, Length) frames are touched.
TEST(tSmartBufferConvertTest, StoreLayouts) {
  struct Case {
    const char* name;
    TSampleFormat format;
    int channels;
    bool stereo;
    int frames;  // asked for; the buffer holds 2
    std::vector<float> expected;
  };
  const float k = 9.0f;  // the host's sample left in place
  const std::vector<Case> cases = {
      {"float stereo", sfFloat32, 2, true, 2, {0.5f, -0.5f, 0.25f, -0.25f, k, k}},
      {"float mono into 2ch", sfFloat32, 2, false, 2, {0.5f, 0.5f, 0.25f, 0.25f, k, k}},
      {"float stereo into 1ch", sfFloat32, 1, true, 2, {0.5f, 0.25f, k, k, k, k}},
      {"float more frames than Length", sfFloat32, 2, true, 3, {0.5f, -0.5f, 0.25f, -0.25f, k, k}},
      {"float fewer frames", sfFloat32, 2, true, 1, {0.5f, -0.5f, k, k, k, k}},
      {"float no frames", sfFloat32, 2, true, 0, {k, k, k, k, k, k}},
      {"float negative frames", sfFloat32, 1, true, -4, {k, k, k, k, k, k}},
      {"pcm stereo", sfPcm16, 2, true, 2, {16384, -16384, 8192, -8192, k, k}},
      {"pcm mono into 2ch", sfPcm16, 2, false, 2, {16384, 16384, 8192, 8192, k, k}},
      {"pcm 1ch", sfPcm16, 1, true, 3, {16384, 8192, k, k, k, k}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSmartBuffer b(c.stereo, 4);
    b.SetLength(2);
    b.Left[0] = 0.5f;
    b.Left[1] = 0.25f;
    if (c.stereo) {
      b.Right[0] = -0.5f;
      b.Right[1] = -0.25f;
    }
    // Extra storage beyond Length must never reach the host.
    b.Left[2] = b.Left[3] = 7.0f;
    if (c.format == sfPcm16) {
      std::vector<std::int16_t> out(6, 9);
      b.StoreInterleaved(out.data(), c.format, c.channels, c.frames);
      EXPECT_EQ(std::vector<float>(out.begin(), out.end()), c.expected);
    } else {
      std::vector<float> out(6, k);
      b.StoreInterleaved(out.data(), c.format, c.channels, c.frames);
      EXPECT_EQ(out, c.expected);
    }
  }
}

// A host may pass a block at any address: 1 to 3 bytes off its samples' natural alignment it
// loads and stores exactly as an aligned one does, and nothing outside it is touched. 37
// frames run both the four-frame steps and the frames after them.
TEST(tSmartBufferConvertTest, MisalignedBlocksConvertLikeAlignedOnes) {
  struct Layout {
    const char* name;
    TSampleFormat format;
    int channels;
  };
  const Layout layouts[] = {{"float stereo", sfFloat32, 2},
                            {"float mono", sfFloat32, 1},
                            {"pcm stereo", sfPcm16, 2},
                            {"pcm mono", sfPcm16, 1}};
  constexpr int kFrames = 37;
  constexpr std::size_t kGuard = 8;
  for (const Layout& l : layouts) {
    const std::size_t bytes =
        static_cast<std::size_t>(kFrames * l.channels) * (l.format == sfPcm16 ? 2 : 4);
    std::vector<std::uint8_t> block(bytes);
    for (std::size_t i = 0; i < bytes; i += l.format == sfPcm16 ? 2 : 4) {
      if (l.format == sfPcm16) {
        const auto v = static_cast<std::int16_t>(static_cast<int>(i * 877 % 60000) - 30000);
        std::memcpy(&block[i], &v, 2);
      } else {
        const float v = static_cast<float>(static_cast<int>(i * 877 % 2001) - 1000) / 1024.0f;
        std::memcpy(&block[i], &v, 4);
      }
    }
    // Both channel counts of the buffer, so that a stereo block also loads into mono and back.
    for (const bool adapt : {true, false}) {
      tSmartBuffer aligned(true, 4);
      aligned.LoadInterleaved(block.data(), l.format, l.channels, kFrames, adapt);
      std::vector<std::uint8_t> expected(bytes, 0x5A);
      aligned.StoreInterleaved(expected.data(), l.format, l.channels, kFrames);
      for (std::size_t offset = 1; offset < 4; ++offset) {
        SCOPED_TRACE(std::string(l.name) + (adapt ? "" : ", buffer kept stereo") + ", " +
                     std::to_string(offset) + " bytes off");
        std::vector<std::uint8_t> storage(offset + bytes + kGuard, 0xA5);
        std::memcpy(storage.data() + offset, block.data(), bytes);
        tSmartBuffer b(true, 4);
        b.LoadInterleaved(storage.data() + offset, l.format, l.channels, kFrames, adapt);
        ASSERT_EQ(b.Stereo, aligned.Stereo);
        EXPECT_EQ(Bits(Samples(b.Left, kFrames)), Bits(Samples(aligned.Left, kFrames)));
        if (b.Stereo) {
          EXPECT_EQ(Bits(Samples(b.Right, kFrames)), Bits(Samples(aligned.Right, kFrames)));
        }
        std::fill(storage.begin(), storage.end(), std::uint8_t{0x5A});
        b.StoreInterleaved(storage.data() + offset, l.format, l.channels, kFrames);
        EXPECT_EQ(std::vector<std::uint8_t>(storage.begin() + static_cast<std::ptrdiff_t>(offset),
                                            storage.end() - kGuard),
                  expected);
        for (std::size_t i = 0; i < offset; ++i) EXPECT_EQ(storage[i], 0x5A) << "before";
        for (std::size_t i = offset + bytes; i < storage.size(); ++i)
          EXPECT_EQ(storage[i], 0x5A) << "after";
      }
    }
  }
}

TEST(tSmartBufferConvertTest, LoadOfNoFramesConvertsNothing) {
  tSmartBuffer b(true, 4);
  b.SetLength(4);
  Fill(b, 1.0f);
  const float data[2] = {5.0f, 6.0f};
  b.LoadInterleaved(data, sfFloat32, 2, 0, true);
  EXPECT_EQ(b.Length, 0);
  EXPECT_EQ(b.Left[0], 1.0f);
  EXPECT_EQ(b.Right[0], -1.0f);
}

// A block longer than the storage grows it; the new samples are all read.
TEST(tSmartBufferConvertTest, LoadGrowsTheStorageForALongerBlock) {
  std::vector<float> block(2 * 100);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i);
  tSmartBuffer b(true, 8);
  b.LoadInterleaved(block.data(), sfFloat32, 2, 100, true);
  EXPECT_GE(b.Capacity, 100);
  EXPECT_EQ(b.Length, 100);
  EXPECT_EQ(b.Left[99], 198.0f);
  EXPECT_EQ(b.Right[99], 199.0f);
}

// ---------------------------------------------------------------------------------------------
// Shape

TEST(tSmartBufferShapeTest, ConstructionAndCapacityOnlyGrow) {
  tSmartBuffer empty(true, 0);
  EXPECT_EQ(empty.Capacity, 0);
  EXPECT_EQ(empty.Left, nullptr);
  EXPECT_EQ(empty.Right, nullptr);  // none while no storage is held, even when stereo

  tSmartBuffer b(true, 8);
  EXPECT_EQ(b.Length, 0);
  EXPECT_EQ(b.Capacity, 8);
  EXPECT_EQ(Samples(b.Left, 8), std::vector<float>(8, 0.0f));  // fresh storage is zero
  EXPECT_EQ(Samples(b.Right, 8), std::vector<float>(8, 0.0f));
  Fill(b, 1.0f);
  float* left = b.Left;
  b.SetCapacity(4);  // smaller: storage and contents kept
  EXPECT_EQ(b.Capacity, 8);
  EXPECT_EQ(b.Left, left);
  EXPECT_EQ(b.Left[7], 8.0f);
  b.SetLength(6);  // within the capacity: contents kept
  EXPECT_EQ(b.Length, 6);
  EXPECT_EQ(b.Left[5], 6.0f);

  b.SetCapacity(16);  // larger: fresh zeroed storage, earlier contents lost
  EXPECT_EQ(b.Capacity, 16);
  EXPECT_EQ(Samples(b.Left, 16), std::vector<float>(16, 0.0f));
  EXPECT_EQ(Samples(b.Right, 16), std::vector<float>(16, 0.0f));
  EXPECT_EQ(b.Length, 6);
  EXPECT_EQ(b.Channel[0], b.Left);
  EXPECT_EQ(b.Channel[1], b.Right);

  b.FreeStorage();  // Length survives
  EXPECT_EQ(b.Capacity, 0);
  EXPECT_EQ(b.Left, nullptr);
  EXPECT_EQ(b.Right, nullptr);
  EXPECT_EQ(b.Channel[0], nullptr);
  EXPECT_EQ(b.Channel[1], nullptr);
  EXPECT_EQ(b.Length, 6);
}

TEST(tSmartBufferShapeTest, SetStereoKeepsContentsOnlyWhenUnchanged) {
  tSmartBuffer b(true, 8);
  b.SetLength(5);
  Fill(b, 1.0f);
  b.SetStereo(true);
  EXPECT_EQ(b.Left[3], 4.0f);
  EXPECT_EQ(b.Right[3], -4.0f);

  b.SetStereo(false);
  EXPECT_FALSE(b.Stereo);
  EXPECT_EQ(b.Capacity, 8);
  EXPECT_EQ(b.Length, 5);
  EXPECT_EQ(b.Right, nullptr);
  EXPECT_EQ(b.Channel[1], nullptr);
  EXPECT_EQ(Samples(b.Left, 8), std::vector<float>(8, 0.0f));

  b.Left[0] = 3.0f;
  b.SetStereo(true);
  ASSERT_NE(b.Right, nullptr);
  EXPECT_EQ(b.Capacity, 8);
  EXPECT_EQ(b.Left[0], 0.0f);
  EXPECT_EQ(Samples(b.Right, 8), std::vector<float>(8, 0.0f));
  EXPECT_EQ(b.Channel[1], b.Right);
}

TEST(tSmartBufferShapeTest, MatchShapeTakesChannelsCapacityAndLengthButNoContents) {
  tSmartBuffer source(true, 32);
  source.SetLength(20);
  Fill(source, 1.0f);

  tSmartBuffer small(false, 8);
  small.MatchShape(source);
  EXPECT_TRUE(small.Stereo);
  EXPECT_EQ(small.Capacity, 32);
  EXPECT_EQ(small.Length, 20);
  EXPECT_EQ(small.Left[0], 0.0f);
  ASSERT_NE(small.Right, nullptr);

  // Already stereo and larger: storage and contents stay, only Length follows.
  tSmartBuffer large(true, 64);
  Fill(large, 100.0f);
  float* left = large.Left;
  large.MatchShape(source);
  EXPECT_EQ(large.Capacity, 64);
  EXPECT_EQ(large.Left, left);
  EXPECT_EQ(large.Length, 20);
  EXPECT_EQ(large.Left[1], 101.0f);

  // Large enough but of the other shape: fresh storage of the source's capacity.
  tSmartBuffer mono(false, 64);
  mono.MatchShape(source);
  EXPECT_TRUE(mono.Stereo);
  EXPECT_EQ(mono.Capacity, 32);
}

TEST(tSmartBufferShapeTest, ClearZeroesOnlyTheFirstLengthSamples) {
  tSmartBuffer b(true, 8);
  Fill(b, 1.0f);
  b.SetLength(3);
  b.Clear();
  EXPECT_EQ(Samples(b.Left, 5), (std::vector<float>{0, 0, 0, 4, 5}));
  EXPECT_EQ(Samples(b.Right, 5), (std::vector<float>{0, 0, 0, -4, -5}));

  tSmartBuffer none(true, 0);
  none.Clear();  // no storage: nothing to do
  EXPECT_EQ(none.Capacity, 0);
}

// ---------------------------------------------------------------------------------------------
// LoadFrom

// Source 0..19 on the left and -0..-19 on the right, Length 20; destination shown as its
// first 16 samples, filled with 100.. / -100.. beforehand.
struct LoadFromCase {
  const char* name;
  int channel;
  int fromPos, count, toPos;
  bool extend;
  int destLength;  // Length of the destination before the copy (capacity 16)
  int copied;      // samples expected to arrive
  int lengthAfter;
};

void PrintTo(const LoadFromCase& c, std::ostream* os) {
  *os << c.name;
}

class tSmartBufferLoadFromTest : public testing::TestWithParam<LoadFromCase> {};

TEST_P(tSmartBufferLoadFromTest, ClipsToSourceAndDestination) {
  const LoadFromCase& c = GetParam();
  tSmartBuffer source(true, 20);
  source.SetLength(20);
  for (int i = 0; i < 20; ++i) {
    source.Left[i] = static_cast<float>(i);
    source.Right[i] = -static_cast<float>(i);
  }
  tSmartBuffer dest(true, 16);
  Fill(dest, 100.0f);
  dest.SetLength(c.destLength);

  dest.LoadFrom(source, c.channel, c.fromPos, c.count, c.toPos, c.extend);

  EXPECT_EQ(dest.Length, c.lengthAfter);
  EXPECT_EQ(dest.Capacity, 16);
  for (int i = 0; i < 16; ++i) {
    const bool arrived = i >= c.toPos && i < c.toPos + c.copied;
    const float from = static_cast<float>(c.fromPos + (i - c.toPos));
    const float left = arrived ? (c.channel == 1 ? -from : from) : 100.0f + static_cast<float>(i);
    const float right =
        arrived ? (c.channel == 0 ? from : -from) : -(100.0f + static_cast<float>(i));
    EXPECT_EQ(dest.Left[i], left) << "left " << i;
    EXPECT_EQ(dest.Right[i], right) << "right " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, tSmartBufferLoadFromTest,
    testing::Values(LoadFromCase{"WithinBoth", 2, 2, 4, 1, false, 10, 4, 10},
                    LoadFromCase{"ClippedToLength", 2, 0, 5, 8, false, 10, 2, 10},
                    LoadFromCase{"ExtendedWithinCapacity", 2, 0, 5, 8, true, 10, 5, 13},
                    LoadFromCase{"ExtendedClippedToCapacity", 2, 0, 12, 8, true, 10, 8, 16},
                    LoadFromCase{"ExtendCanShorten", 2, 0, 2, 1, true, 10, 2, 3},
                    LoadFromCase{"ClippedToSource", 2, 17, 10, 0, false, 10, 3, 10},
                    LoadFromCase{"FromBeyondSource", 2, 20, 3, 0, true, 10, 0, 10},
                    LoadFromCase{"ToBeyondLength", 2, 0, 3, 10, false, 10, 0, 10},
                    LoadFromCase{"ToBeyondCapacity", 2, 0, 3, 16, true, 10, 0, 10},
                    LoadFromCase{"ZeroCountExtends", 2, 0, 0, 4, true, 10, 0, 4},
                    LoadFromCase{"NegativeCount", 2, 0, -3, 4, false, 10, 0, 10},
                    LoadFromCase{"LeftIntoBoth", 0, 3, 4, 0, false, 10, 4, 10},
                    LoadFromCase{"RightIntoBoth", 1, 3, 4, 0, false, 10, 4, 10}),
    [](const testing::TestParamInfo<LoadFromCase>& info) { return info.param.name; });

TEST(tSmartBufferLoadFromOtherTest, NegativePositionsRaiseWithTheirValueAndChangeNothing) {
  tSmartBuffer source(true, 8);
  source.SetLength(8);
  tSmartBuffer dest(true, 8);
  dest.SetLength(4);
  Fill(dest, 1.0f);
  struct Case {
    int fromPos, toPos;
    std::string message;
  };
  const std::vector<Case> cases = {
      {-1, 0, "tSmartBuffer.LoadFrom called with aFromPos = -1"},
      {-70000, -2, "tSmartBuffer.LoadFrom called with aFromPos = -70000"},
      {0, -2, "tSmartBuffer.LoadFrom called with aToPos = -2"},
  };
  for (const Case& c : cases) {
    try {
      dest.LoadFrom(source, 2, c.fromPos, 4, c.toPos, true);
      ADD_FAILURE() << "no error for " << c.fromPos << ", " << c.toPos;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(dest.Length, 4);
    EXPECT_EQ(dest.Left[0], 1.0f);
  }
}

TEST(tSmartBufferLoadFromOtherTest, MonoSourceFillsBothChannelsAndMonoDestTakesTheLeft) {
  tSmartBuffer mono(false, 4);
  mono.SetLength(4);
  for (int i = 0; i < 4; ++i) mono.Left[i] = static_cast<float>(i + 1);
  tSmartBuffer stereo(true, 4);
  stereo.SetLength(4);
  stereo.LoadFrom(mono, 0, 4, 0, false);
  EXPECT_EQ(Samples(stereo.Left, 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Samples(stereo.Right, 4), (std::vector<float>{1, 2, 3, 4}));

  for (int i = 0; i < 4; ++i) stereo.Right[i] = -10.0f * static_cast<float>(i + 1);
  tSmartBuffer dest(false, 4);
  dest.SetLength(4);
  dest.LoadFrom(stereo, 2, 0, 4, 0, false);  // matching channels: left only
  EXPECT_EQ(Samples(dest.Left, 4), (std::vector<float>{1, 2, 3, 4}));
  dest.LoadFrom(stereo, 1, 0, 4, 0, false);  // the right channel chosen
  EXPECT_EQ(Samples(dest.Left, 4), (std::vector<float>{-10, -20, -30, -40}));
}

// A copy within one buffer is right for ranges that overlap in either direction.
TEST(tSmartBufferLoadFromOtherTest, OverlappingCopyWithinOneBuffer) {
  tSmartBuffer b(true, 8);
  b.SetLength(8);
  for (int i = 0; i < 8; ++i) {
    b.Left[i] = static_cast<float>(i);
    b.Right[i] = static_cast<float>(10 + i);
  }
  b.LoadFrom(b, 0, 5, 2, false);  // forwards
  EXPECT_EQ(Samples(b.Left, 8), (std::vector<float>{0, 1, 0, 1, 2, 3, 4, 7}));
  EXPECT_EQ(Samples(b.Right, 8), (std::vector<float>{10, 11, 10, 11, 12, 13, 14, 17}));
  b.LoadFrom(b, 3, 5, 0, false);  // backwards
  EXPECT_EQ(Samples(b.Left, 8), (std::vector<float>{1, 2, 3, 4, 7, 3, 4, 7}));
}

}  // namespace
