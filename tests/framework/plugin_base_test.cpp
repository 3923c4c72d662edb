#include "framework/plugin_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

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
  using TDelphiDirectXPluginBase::StreamAccepted;

  int connects = 0;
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
    testing::Values(FormatCase{"FloatMono", Format(3, 1, 44100, 32), true, -1, sfFloat32},
                    FormatCase{"FloatStereo", Format(3, 2, 48000, 32), true, -1, sfFloat32},
                    FormatCase{"PcmMono", Format(1, 1, 8000, 16), true, -1, sfPcm16},
                    FormatCase{"PcmStereo", Format(1, 2, 192000, 16), true, -1, sfPcm16},
                    FormatCase{"AnyRateEvenZero", Format(3, 2, 0, 32), true, -1, sfFloat32},
                    FormatCase{"OddRate", Format(1, 1, 12345, 16), true, -1, sfPcm16},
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
                    FormatCase{"ChannelsBeyondTheSetByte", Format(1, 258, 44100, 16), true, 0,
                               sfPcm16},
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
