#include "framework/plugin_base.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "dsp/buffers.h"
#include "platform/wave_format.h"
#include "platform/widgets.h"

namespace {

// A base object with the two editor hooks recorded; the transform is not under test here.
class ProbeEngine : public TDelphiDirectXPluginBase {
 public:
  void EditorConnected() override { ++connects; }
  void ParameterToEditor(std::int32_t index, float value) override {
    pushes.emplace_back(index, value);
  }
  std::int32_t TransformInPlace(void*, std::int32_t) override { return 0; }
  void ClearHistory() override { ++clears; }
  using TDelphiDirectXPluginBase::ConditionInput;
  using TDelphiDirectXPluginBase::GuardOutput;
  using TDelphiDirectXPluginBase::StreamAccepted;
  using TDelphiDirectXPluginBase::UseDefaults;

  int connects = 0;
  int clears = 0;
  std::vector<std::pair<std::int32_t, float>> pushes;
};

// An engine constructor's set-up: mono and stereo.
class StereoProbeEngine : public ProbeEngine {
 public:
  StereoProbeEngine() { SetAllowedChannels(SetBit(1) | SetBit(2)); }
};

WaveFormatEx Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t bits) {
  WaveFormatEx f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // Fields the plug-ins do not read carry nonsense, to show they are not read.
  f.nAvgBytesPerSec = 1;
  f.nBlockAlign = 0;
  f.cbSize = 0xFFFF;
  return f;
}

TEST(TDelphiDirectXPluginBaseTest, NewObjectState) {
  ProbeEngine e;
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(e.GetParameter(i), 0.0f) << i;
  EXPECT_EQ(e.GetParamsDirty(), 0);
  EXPECT_EQ(e.GetAllowedChannels(), SetBit(1));
  EXPECT_EQ(e.GetAllowedFormats(), SetBit(sfFloat32) | SetBit(sfPcm16));
  EXPECT_EQ(e.GetFormatKind(), sfUnknown);
  EXPECT_EQ(e.GetChannels(), 0);
  EXPECT_EQ(e.GetSampleRate(), 0);
  EXPECT_EQ(e.GetEditor(), nullptr);
  EXPECT_EQ(e.StartTransform(), 0);
  EXPECT_EQ(e.StopTransform(), 0);
}

TEST(TDelphiDirectXPluginBaseTest, DirtyFlagFollowsEveryStoreAndTheHostsFlag) {
  ProbeEngine e;
  e.StoreParam(3, 0.25f);
  EXPECT_EQ(e.GetParamsDirty(), -1);
  e.SetParamsDirty(0);
  EXPECT_EQ(e.GetParamsDirty(), 0);
  e.SetParamsDirty(5);
  EXPECT_EQ(e.GetParamsDirty(), -1);  // reported as true, not as the flag given
  e.SetParamsDirty(-7);
  EXPECT_EQ(e.GetParamsDirty(), -1);
  e.SetParamsDirty(0);
  EXPECT_EQ(e.SetParameter(4, 0.15f), 0);
  EXPECT_EQ(e.GetParamsDirty(), -1);
  // The stored value comes back exactly, as the float nearest 0.15.
  EXPECT_EQ(e.GetParameter(4), 0.15f);
  EXPECT_EQ(e.ParamValue(4), 0.15f);
  EXPECT_EQ(e.GetParameter(3), 0.25f);
}

// Indices outside the 32 slots are ignored: nothing is stored, the store stays clean, no
// editor hears of them, and they read back as 0.
TEST(TDelphiDirectXPluginBaseTest, IndicesOutsideTheStoreAreIgnored) {
  ProbeEngine e;
  TForm form("form");
  e.ConnectEditor(&form);
  for (std::int32_t index : {-1, 32, 33, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(e.SetParameter(index, 0.7f), 0) << index;
    e.StoreParam(index, 0.7f);
    EXPECT_EQ(e.GetParameter(index), 0.0f) << index;
    EXPECT_EQ(e.ParamValue(index), 0.0f) << index;
  }
  EXPECT_EQ(e.GetParamsDirty(), 0);
  EXPECT_TRUE(e.pushes.empty());
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(e.GetParameter(i), 0.0f) << i;
  // The edges of the store are real slots.
  e.SetParameter(0, 0.5f);
  e.SetParameter(31, 0.75f);
  EXPECT_EQ(e.GetParameter(0), 0.5f);
  EXPECT_EQ(e.GetParameter(31), 0.75f);
}

struct FormatCase {
  const char* name;
  WaveFormatEx format;
  bool stereoEngine;  // false: only the base constructor has run
  std::int32_t accepted;
  TSampleFormat kind;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class FormatTest : public testing::TestWithParam<FormatCase> {};

// CheckInputFormat judges; SetInputFormat records whatever it is given, and a block is only
// processed for a recorded format that CheckInputFormat accepts.
TEST_P(FormatTest, CheckJudgesAndSetRecordsAnyway) {
  const FormatCase& c = GetParam();
  StereoProbeEngine stereo;
  ProbeEngine mono;
  ProbeEngine& e = c.stereoEngine ? stereo : mono;
  EXPECT_EQ(e.CheckInputFormat(&c.format), c.accepted);
  EXPECT_EQ(e.SetInputFormat(&c.format), 0);
  EXPECT_EQ(e.GetFormatKind(), c.kind);
  EXPECT_EQ(e.GetChannels(), c.format.nChannels);
  EXPECT_EQ(e.GetSampleRate(), static_cast<std::int32_t>(c.format.nSamplesPerSec));
  EXPECT_EQ(e.StreamAccepted(), c.accepted == -1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    testing::Values(
        FormatCase{"FloatMono", Format(3, 1, 44100, 32), true, -1, sfFloat32},
        FormatCase{"FloatStereo", Format(3, 2, 48000, 32), true, -1, sfFloat32},
        FormatCase{"PcmMono", Format(1, 1, 8000, 16), true, -1, sfPcm16},
        FormatCase{"PcmStereo", Format(1, 2, 192000, 16), true, -1, sfPcm16},
        FormatCase{"OddRate", Format(1, 1, 12345, 16), true, -1, sfPcm16},
        FormatCase{"LowestRate", Format(1, 1, 1000, 16), true, -1, sfPcm16},
        FormatCase{"HighestRate", Format(3, 2, 4000000, 32), true, -1, sfFloat32},
        FormatCase{"RateZero", Format(3, 2, 0, 32), true, 0, sfFloat32},
        FormatCase{"BelowTheLowestRate", Format(1, 1, 999, 16), true, 0, sfPcm16},
        FormatCase{"AboveTheHighestRate", Format(3, 2, 4000001, 32), true, 0, sfFloat32},
        // Read as a signed rate this is -1 Hz.
        FormatCase{"LargestRateField", Format(3, 2, 4294967295u, 32), true, 0, sfFloat32},
        FormatCase{"Float64", Format(3, 2, 44100, 64), true, 0, sfUnknown},
        FormatCase{"Float16Bits", Format(3, 2, 44100, 16), true, 0, sfUnknown},
        FormatCase{"Pcm24", Format(1, 2, 44100, 24), true, 0, sfUnknown},
        FormatCase{"Pcm8", Format(1, 1, 44100, 8), true, 0, sfUnknown},
        FormatCase{"Pcm32Bits", Format(1, 2, 44100, 32), true, 0, sfUnknown},
        FormatCase{"Extensible", Format(0xFFFE, 2, 44100, 32), true, 0, sfUnknown},
        FormatCase{"TagZero", Format(0, 2, 44100, 16), true, 0, sfUnknown},
        FormatCase{"NoChannels", Format(3, 0, 44100, 32), true, 0, sfFloat32},
        FormatCase{"ThreeChannels", Format(3, 3, 44100, 32), true, 0, sfFloat32},
        FormatCase{"SixChannels", Format(1, 6, 44100, 16), true, 0, sfPcm16},
        FormatCase{"ChannelsBeyondTheSetByte", Format(1, 258, 44100, 16), true, 0, sfPcm16},
        FormatCase{"BaseOnlyMono", Format(3, 1, 44100, 32), false, -1, sfFloat32},
        FormatCase{"BaseOnlyStereo", Format(3, 2, 44100, 32), false, 0, sfFloat32},
        FormatCase{"BaseOnlyPcmStereo", Format(1, 2, 44100, 16), false, 0, sfPcm16}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Narrowing the allowed formats refuses a format even with an accepted channel count.
TEST(TDelphiDirectXPluginBaseTest, AllowedFormatsNarrowTheCheck) {
  StereoProbeEngine e;
  e.SetAllowedFormats(SetBit(sfFloat32));
  const WaveFormatEx pcm = Format(1, 2, 44100, 16);
  const WaveFormatEx flt = Format(3, 2, 44100, 32);
  EXPECT_EQ(e.CheckInputFormat(&pcm), 0);
  EXPECT_EQ(e.CheckInputFormat(&flt), -1);
  e.SetAllowedChannels(SetBit(1));
  EXPECT_EQ(e.CheckInputFormat(&flt), 0);
}

// What an engine derives from a value is the value limited to 0 … 1, the default for NaN;
// the store keeps exactly what was set, NaN included.
TEST(TDelphiDirectXPluginBaseTest, SettingValuesStayWithinTheRangeAndTheStoreKeepsTheValue) {
  static constexpr float kDefaults[3] = {0.25f, 0.5f, 0.75f};
  ProbeEngine e;
  e.UseDefaults(kDefaults, 3);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::int32_t index;
    float stored, used;
  };
  for (const Case& c :
       {Case{0, 0.0f, 0.0f}, Case{0, 0.3f, 0.3f}, Case{0, 1.0f, 1.0f}, Case{0, 1.0000001f, 1.0f},
        Case{1, 10.0f, 1.0f}, Case{1, 1e30f, 1.0f}, Case{1, inf, 1.0f}, Case{1, -1e-30f, 0.0f},
        Case{2, -inf, 0.0f}, Case{0, nan, 0.25f}, Case{2, -nan, 0.75f},
        // No default named for this index: NaN counts as 0.
        Case{5, nan, 0.0f}}) {
    SCOPED_TRACE(testing::Message() << c.index << " = " << c.stored);
    e.SetParameter(c.index, c.stored);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(e.GetParameter(c.index)),
              std::bit_cast<std::uint32_t>(c.stored));
    EXPECT_EQ(e.SettingValue(c.index), c.used);
  }
}

// The input guard turns NaN and the infinities into 0 and limits huge finite samples; the
// output guard silences what is not finite and clears the engine's history, and only then.
TEST(TDelphiDirectXPluginBaseTest, BlockGuards) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = std::numeric_limits<float>::max();
  tSmartBuffer block(true, 8);
  block.SetLength(6);
  const float left[6] = {0.5f, nan, -inf, 1e20f, -huge, -kInputLimit};
  const float right[6] = {inf, 3.0f, kInputLimit, -0.0f, 2e6f, -nan};
  for (int i = 0; i < 6; ++i) {
    block.Left[i] = left[i];
    block.Right[i] = right[i];
  }
  ProbeEngine::ConditionInput(block);
  const float conditionedLeft[6] = {0.5f, 0.0f, 0.0f, kInputLimit, -kInputLimit, -kInputLimit};
  const float conditionedRight[6] = {0.0f, 3.0f, kInputLimit, -0.0f, kInputLimit, 0.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(block.Left[i]),
              std::bit_cast<std::uint32_t>(conditionedLeft[i]))
        << "left " << i;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(block.Right[i]),
              std::bit_cast<std::uint32_t>(conditionedRight[i]))
        << "right " << i;
  }

  ProbeEngine e;
  EXPECT_FALSE(e.GuardOutput(block));  // finite, however large: left alone
  EXPECT_EQ(e.clears, 0);
  EXPECT_EQ(block.Left[3], kInputLimit);
  block.Right[5] = nan;
  block.Left[0] = -inf;
  EXPECT_TRUE(e.GuardOutput(block));
  EXPECT_EQ(e.clears, 1);
  EXPECT_EQ(block.Right[5], 0.0f);
  EXPECT_EQ(block.Left[0], 0.0f);
  EXPECT_EQ(block.Right[1], 3.0f);  // the finite samples stay
  // A mono buffer's missing right channel is not read.
  tSmartBuffer mono(false, 4);
  mono.SetLength(4);
  mono.Left[2] = inf;
  EXPECT_TRUE(e.GuardOutput(mono));
  EXPECT_EQ(mono.Left[2], 0.0f);
  EXPECT_EQ(e.clears, 2);
}

// The guards find one bad sample wherever it lies: in either channel, in the part scanned
// several samples at a time and in the remainder after it, while the other channel is clean.
TEST(TDelphiDirectXPluginBaseTest, BlockGuardsFindOneBadSampleInEitherChannel) {
  constexpr int kFrames = 7;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int channel = 0; channel < 2; ++channel)
    for (int at = 0; at < kFrames; ++at) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << ", frame " << at);
      tSmartBuffer block(true, kFrames);
      block.SetLength(kFrames);
      for (int i = 0; i < kFrames; ++i) block.Left[i] = block.Right[i] = 0.25f;
      block.Channel[channel][at] = -2.0f * kInputLimit;
      ProbeEngine::ConditionInput(block);
      EXPECT_EQ(block.Channel[channel][at], -kInputLimit);

      ProbeEngine e;
      block.Channel[channel][at] = nan;
      EXPECT_TRUE(e.GuardOutput(block));
      EXPECT_EQ(e.clears, 1);
      EXPECT_EQ(block.Channel[channel][at], 0.0f);
      EXPECT_EQ(block.Channel[1 - channel][at], 0.25f);
    }
}

TEST(TDelphiDirectXPluginBaseTest, EditorHooksRunOnceAndOnlyWithAForm) {
  ProbeEngine e;
  e.SetParameter(2, 0.5f);
  EXPECT_TRUE(e.pushes.empty());  // no editor: no push

  EXPECT_EQ(e.ConnectEditor(nullptr), 0);
  EXPECT_EQ(e.connects, 0);

  TForm form("form");
  EXPECT_EQ(e.ConnectEditor(&form), 0);
  EXPECT_EQ(e.connects, 1);
  EXPECT_EQ(e.GetEditor(), &form);

  e.SetParamsDirty(0);
  e.SetParameter(7, 0.125f);
  ASSERT_EQ(e.pushes.size(), 1u);
  EXPECT_EQ(e.pushes[0], std::make_pair(7, 0.125f));
  EXPECT_EQ(e.GetParamsDirty(), -1);

  // Forgetting the form runs no hook, and later values stay with the engine.
  EXPECT_EQ(e.ConnectEditor(nullptr), 0);
  EXPECT_EQ(e.connects, 1);
  EXPECT_EQ(e.GetEditor(), nullptr);
  e.SetParameter(7, 0.25f);
  EXPECT_EQ(e.pushes.size(), 1u);
}

// FocusEditor repaints every control placed directly on the form, once; nothing without one.
TEST(TDelphiDirectXPluginBaseTest, FocusEditorInvalidatesEachDirectChildOnce) {
  ProbeEngine e;
  EXPECT_EQ(e.FocusEditor(), 0);

  TForm form("form");
  TControl* controls[] = {form.Add<TLabel>("labTitle"), form.Add<TComboBox>("cbA"),
                          form.Add<TCheckBox>("chkB"), form.Add<TLabel>("Label1")};
  e.ConnectEditor(&form);
  EXPECT_EQ(e.FocusEditor(), 0);
  for (TControl* c : controls) EXPECT_EQ(c->Invalidations(), 1u) << c->Name();
  EXPECT_EQ(form.Invalidations(), 0u);
}

}  // namespace
