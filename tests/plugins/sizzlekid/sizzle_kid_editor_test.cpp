// The exciter's editor: its layout and entries, its starting and connected states, and the
// exchange of values with the engine in both directions.
#include "plugins/sizzlekid/sizzle_kid_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/ddx_exports.h"
#include "framework/registration.h"
#include "plugins/sizzlekid/sizzle_kid.h"
#include "support/blind_form_check.h"

namespace {

const std::vector<std::string> kLevels = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

const std::vector<std::string> kBassCutoff = {"50 Hz",  "80 Hz",  "100 Hz", "160 Hz", "200 Hz",
                                              "320 Hz", "400 Hz", "640 Hz", "800 Hz"};
const std::vector<std::string> kTrebleCutoff = {"1 KHz", "1.5 KHz", "2 KHz",  "3 KHz", "4 KHz",
                                                "6 KHz", "8 KHz",   "12 KHz", "16 KHz"};
const std::vector<std::string> kGain = {"-10 db", "-8 db", "-6 db", "-4 db", "-2 db", "0 db",
                                        "2 db",   "4 db",  "6 db",  "8 db",  "10 db"};

// Bass column, treble column, then mode and gain: the keyboard runs down the bass, then the
// treble column, then mode and gain. The mode caption has no name of its own; the form starts
// on the engine's defaults, the mode on "Clip".
const test_support::TExpectedForm kExpected = {
    .name = "SizzleKidEditForm",
    .caption = "Sizzle Kid",
    .title = "Sizzle Kid V1.1 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 136,
    .titleWidth = 474,
    .controls =
        {
            {"cbBassCutoff", 0, 80, 54, "Label3", "Bass Cutoff", 16, 56, kBassCutoff},
            {"cbBassDrive", 1, 80, 78, "Label4", "Bass Drive", 16, 80, kLevels},
            {"cbBassMix", 2, 80, 102, "Label5", "Bass Mix", 16, 104, kLevels},
            {"cbTrebleCutoff", 3, 240, 54, "Label1", "Treble Cutoff", 176, 56, kTrebleCutoff},
            {"cbTrebleDrive", 4, 240, 78, "Label2", "Treble Drive", 176, 80, kLevels},
            {"cbTrebleMix", 5, 240, 102, "Label6", "Treble Mix", 176, 104, kLevels},
            {"cbSquiggle",
             6,
             400,
             54,
             "",
             "Mode",
             336,
             56,
             {"Clip", "Squiggle"},
             TBlindKind::FlagList},
            {"cbGain", 7, 400, 78, "Label8", "Gain", 336, 80, kGain},
        },
    .tabOrder = {"cbBassCutoff", "cbBassDrive", "cbBassMix", "cbTrebleCutoff", "cbTrebleDrive",
                 "cbTrebleMix", "cbSquiggle", "cbGain"},
    .firstTabOrder = 1,
    .startValues = {0.4f, 0.3f, 0.4f, 0.6f, 0.3f, 0.4f, 0.0f, 0.4f},
    .startShown = {"160 Hz", "3", "4", "6 KHz", "3", "4", "Clip", "-2 db"},
};

std::unique_ptr<TSizzleKidEditForm> NewForm() {
  TForm* form = CreateBlindForm<TSizzleKidEditForm>();
  return std::unique_ptr<TSizzleKidEditForm>(static_cast<TSizzleKidEditForm*>(form));
}

TComboBox* List(const TForm& form, const char* name) {
  return dynamic_cast<TComboBox*>(form.FindControl(name));
}

std::string Shown(const TForm& form, const char* name) {
  const TComboBox* list = List(form, name);
  if (!list || list->ItemIndex() < 0) return "(none)";
  return list->Items[static_cast<std::size_t>(list->ItemIndex())];
}

std::vector<std::string> ShownAll(const TSizzleKidEditForm& form) {
  return test_support::ShownEntries(form);
}

TEST(SizzleKidEditor, FormMatchesItsTable) {
  auto form = NewForm();
  test_support::ExpectFormMatches(*form, kExpected);
}

// No caption repeats, so a screen reader announces each list by its caption alone.
TEST(SizzleKidEditor, ScreenReaderNamesAreTheCaptions) {
  auto form = NewForm();
  for (const test_support::TExpectedControl& c : kExpected.controls)
    EXPECT_EQ(form->AccessibleName(form->ParameterControl(c.parameter)), c.caption) << c.name;
}

// A fixture with an engine whose host has set values off the list positions and a mode of 0.7
// before the editor was connected.
class SizzleKidEditorConnected : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i) engine.SetParameter(i, hostValues[i]);
    form = NewForm();
    engine.ConnectEditor(form.get());
    engine.SetParamsDirty(0);
  }
  void TearDown() override { engine.ConnectEditor(nullptr); }

  const float hostValues[8] = {1.0f, 0.43f, 0.1f, 0.0f, 0.97f, 0.5f, 0.7f, 0.5f};
  tSizzleKid engine;
  std::unique_ptr<TSizzleKidEditForm> form;
};

TEST_F(SizzleKidEditorConnected, ShowsTheEngineValuesWithoutWritingBack) {
  EXPECT_EQ(form->Engine(), &engine);
  EXPECT_EQ(ShownAll(*form),
            (std::vector<std::string>{"800 Hz", "4", "1", "1 KHz", "10", "5", "Squiggle", "0 db"}));
  // The form keeps the exact values (and the flag); the engine is untouched.
  EXPECT_EQ(form->Value(1), 0.43f);
  EXPECT_EQ(form->Value(6), 1.0f);
  EXPECT_TRUE(form->Flag(6));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(engine.GetParameter(i), hostValues[i]) << i;
  EXPECT_EQ(engine.GetParamsDirty(), 0);
}

TEST_F(SizzleKidEditorConnected, HostModeShowsSquiggleAndStaysAsSent) {
  engine.SetParameter(tSizzleKid::pMode, 0.2f);
  EXPECT_EQ(Shown(*form, "cbSquiggle"), "Clip");
  engine.SetParameter(tSizzleKid::pMode, 0.7f);
  EXPECT_EQ(Shown(*form, "cbSquiggle"), "Squiggle");
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pMode), 0.7f);
  // A host value between two positions is shown at the nearest one and kept exactly.
  engine.SetParameter(tSizzleKid::pBassCutoff, 0.49f);
  EXPECT_EQ(Shown(*form, "cbBassCutoff"), "200 Hz");
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pBassCutoff), 0.49f);
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pBassDrive), 0.43f);
}

struct ChoiceCase {
  const char* list;
  int position;
  int parameter;
  float stored;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.list << " position " << c.position;
}

class SizzleKidEditorChoice : public SizzleKidEditorConnected,
                              public ::testing::WithParamInterface<ChoiceCase> {};

// A choice stores every form value in the engine (the chosen one as i/(n − 1), the others as the
// form holds them, the mode as 1.0 or 0.0) and marks the store dirty.
TEST_P(SizzleKidEditorChoice, StoresAllValuesAndMarksDirty) {
  const ChoiceCase& c = GetParam();
  ASSERT_TRUE(List(*form, c.list)->UserSelect(c.position));
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  EXPECT_EQ(engine.GetParameter(c.parameter), c.stored);
  for (int i = 0; i < 8; ++i) {
    if (i == c.parameter) continue;
    const float expected = i == tSizzleKid::pMode ? 1.0f : hostValues[i];  // 0.7 became a flag
    EXPECT_EQ(engine.GetParameter(i), expected) << "parameter " << i;
  }
  EXPECT_EQ(form->Value(c.parameter), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SizzleKidEditorChoice,
    ::testing::Values(ChoiceCase{"cbBassCutoff", 3, 0, 0.375f},
                      ChoiceCase{"cbBassDrive", 10, 1, 1.0f}, ChoiceCase{"cbBassMix", 0, 2, 0.0f},
                      ChoiceCase{"cbTrebleCutoff", 8, 3, 1.0f},
                      ChoiceCase{"cbTrebleDrive", 1, 4, 0.1f},
                      ChoiceCase{"cbTrebleMix", 7, 5, 0.7f}, ChoiceCase{"cbSquiggle", 0, 6, 0.0f},
                      ChoiceCase{"cbSquiggle", 1, 6, 1.0f}, ChoiceCase{"cbGain", 2, 7, 0.2f}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      return std::string(info.param.list) + "_" + std::to_string(info.param.position);
    });

TEST_F(SizzleKidEditorConnected, ChoiceRedesignsTheFiltersForTheEngine) {
  const WaveFormatEx mono = {3, 1, 44100, 44100 * 4, 4, 32, 0};
  engine.SetInputFormat(&mono);
  // "160 Hz" is position 3: a corner of 50·2^1.5 = 141.4 Hz (the host had set 800 Hz).
  ASSERT_TRUE(List(*form, "cbBassCutoff")->UserSelect(3));
  EXPECT_NEAR(tSizzleKid::BassCorner(engine.GetParameter(tSizzleKid::pBassCutoff)), 141.421f, 1e-3);
  // The engine renders with the new settings at once: an engine given the same values by the
  // host produces the same block.
  tSizzleKid reference;
  reference.SetInputFormat(&mono);
  for (int i = 0; i < 8; ++i) reference.SetParameter(i, engine.GetParameter(i));
  std::vector<float> a(512), b(512);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = 0.001f * static_cast<float>(i % 97);
  engine.TransformInPlace(a.data(), 512);
  reference.TransformInPlace(b.data(), 512);
  EXPECT_EQ(a, b);
}

TEST(SizzleKidEditor, NothingReachesAnEngineBeforeItConnects) {
  tSizzleKid engine;
  engine.SetParamsDirty(0);
  auto form = NewForm();
  ASSERT_TRUE(List(*form, "cbGain")->UserSelect(10));
  EXPECT_EQ(form->Value(7), 1.0f);
  EXPECT_EQ(engine.GetParameter(tSizzleKid::pGain), 0.4f);
  EXPECT_EQ(engine.GetParamsDirty(), 0);
}

TEST(SizzleKidEditor, HostIsToldTheClientSize) {
  std::int32_t width = 0, height = 0;
  EXPECT_EQ(DelphiGetEditorSize(&width, &height), 0);
  EXPECT_EQ(width, 489);
  EXPECT_EQ(height, 136);
}

TEST(SizzleKidEditor, IsTheRegisteredEditorClass) {
  ASSERT_NE(EffectRegistration().EditorClass, nullptr);
  std::unique_ptr<TForm> form(EffectRegistration().EditorClass());
  auto* sizzle = dynamic_cast<TSizzleKidEditForm*>(form.get());
  ASSERT_NE(sizzle, nullptr);
  EXPECT_EQ(Shown(*sizzle, "cbTrebleCutoff"), "6 KHz");  // the creation handler has run
}

}  // namespace
