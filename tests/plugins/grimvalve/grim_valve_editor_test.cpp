// The Grim Valve editor form: layout, starting state, and the exchange with a connected engine.
#include "plugins/grimvalve/grim_valve_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "plugins/grimvalve/grim_valve.h"
#include "plugins/grimvalve/grim_valve_test_support.h"

namespace {

constexpr int kCount = tGrimValve::kParameterCount;

const std::array<const char*, kCount> kListNames = {
    "cbPreTreble",    "cbPreMidFreq",    "cbPreMid",      "cbPreBass",     "cbNoise",
    "cbHum",          "cbRailDecayTime", "cbRailDecay",   "cbPreClipSlew", "cbClipDrive",
    "cbPostClipSlew", "cbGainAdjust",    "cbCabinetSize", "cbResoFreq",    "cbResoAmount",
    "cbBuzz",         "cbPostTreble",    "cbPostMidFreq", "cbPostMid",     "cbPostBass"};

std::unique_ptr<TGrimValveEditForm> NewForm() {
  auto form = std::make_unique<TGrimValveEditForm>();
  form->FormCreate();
  return form;
}

TComboBox* List(const TGrimValveEditForm& form, int parameter) {
  return dynamic_cast<TComboBox*>(form.ParameterControl(parameter));
}

std::string Shown(const TGrimValveEditForm& form, int parameter) {
  const TComboBox* list = List(form, parameter);
  const int i = list->ItemIndex();
  return i >= 0 && i < static_cast<int>(list->Items.size()) ? list->Items[i] : std::string();
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(GrimValveEditorLayout, FormAndTitle) {
  auto form = NewForm();
  EXPECT_EQ(form->Name(), "GrimValveEditForm");
  EXPECT_EQ(form->Caption, "Grim Valve");
  EXPECT_EQ(form->ClientWidth, 748);
  EXPECT_EQ(form->ClientHeight, 155);
  ASSERT_NE(form->TitleLabel, nullptr);
  EXPECT_EQ(form->TitleLabel->Caption, "Grim Valve V1.1 (edition for the blind)");
  EXPECT_EQ(form->TitleLabel->Left, 7);
  EXPECT_EQ(form->TitleLabel->Top, 8);
  EXPECT_EQ(form->TitleLabel->Width, 470);
  struct Heading {
    const char* name;
    int left;
    const char* caption;
  };
  for (const Heading& h :
       {Heading{"Label21", 52, "Pre EQ"}, Heading{"Label22", 217, "Defects"},
        Heading{"Label23", 376, "Distortion"}, Heading{"Label24", 532, "Cabinet"},
        Heading{"Label25", 661, "Post EQ"}}) {
    auto* label = dynamic_cast<TLabel*>(form->FindControl(h.name));
    ASSERT_NE(label, nullptr) << h.name;
    EXPECT_EQ(label->Caption, h.caption);
    EXPECT_EQ(label->Left, h.left);
    EXPECT_EQ(label->Top, 32);
  }
}

TEST(GrimValveEditorLayout, ListsRunDownFiveColumnsInTabOrder) {
  auto form = NewForm();
  const int listLeft[5] = {52, 217, 376, 532, 661};
  const int labelLeft[5] = {8, 144, 304, 464, 616};
  const std::array<const char*, kCount> captions = {
      "Treble",        "Mid Freq",       "Mids",         "Bass",         "Noise",
      "Hum",           "Rail Dec. Time", "Rail Decay",   "Pre Slew Lim", "Clipping Drive",
      "Post Slew Lim", "Gain Adjust",    "Cabinet Size", "Reso Freq",    "Reso Amount",
      "Buz",           "Treble",         "Mid Freq",     "Mids",         "Bass"};
  const std::array<int, kCount> entries = {21, 9,  21, 21, 13, 13, 11, 9, 11, 9,
                                           11, 21, 11, 11, 9,  9,  21, 9, 21, 21};
  ASSERT_EQ(form->ParameterCount(), kCount);
  const std::vector<TControl*> order = form->TabOrderList();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kCount));
  for (int p = 0; p < kCount; ++p) {
    SCOPED_TRACE(p);
    TComboBox* list = List(*form, p);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Name(), kListNames[p]);
    EXPECT_EQ(order[p], list);
    EXPECT_EQ(list->TabOrder, p + 1);
    EXPECT_EQ(list->Left, listLeft[p / 4]);
    EXPECT_EQ(list->Top, 54 + 24 * (p % 4));
    EXPECT_EQ(list->Width, 73);
    EXPECT_EQ(list->Height, 21);
    EXPECT_EQ(list->ItemHeight, 13);
    EXPECT_EQ(list->Hint, "Depth");
    EXPECT_TRUE(list->ShowHint);
    EXPECT_EQ(static_cast<int>(list->Items.size()), entries[p]);
    ASSERT_NE(list->Label, nullptr);
    EXPECT_EQ(list->Label->Caption, captions[p]);
    EXPECT_EQ(list->Label->Left, labelLeft[p / 4]);
    EXPECT_EQ(list->Label->Top, 56 + 24 * (p % 4));
  }
  EXPECT_EQ(List(*form, 2)->Label->Name(), "Label5");
  EXPECT_EQ(List(*form, 4)->Label->Name(), "Label1");
  EXPECT_EQ(List(*form, 6)->Label->Name(), "Label7");
  EXPECT_EQ(List(*form, 19)->Label->Name(), "Label20");
}

TEST(GrimValveEditorLayout, EntriesReadAsSpoken) {
  auto form = NewForm();
  struct Ends {
    int parameter;
    const char* first;
    const char* middle;  // position 4
    const char* last;
  };
  const Ends cases[] = {
      {0, "-20db", "-12db", "+20db"},       {1, "200 Hz", "800 Hz", "3.2 KHz"},
      {4, "Off", "-40 db", "0 db"},         {5, "Off", "-40 db", "0 db"},
      {6, "5 sec", "2 sec", "0.5 sec"},     {7, "Off", "-6 db", "Total"},
      {8, "0 - Off", "4", "10 - Max"},      {9, "0 db", "40 db", "80 db"},
      {12, "0 - small", "4", "10 - large"}, {13, "100 Hz", "400 Hz", "3.2 KHz"},
      {14, "0 db", "+10 db", "+20 db"},     {15, "Off", "-20 db", "+20 db"},
      {17, "200 Hz", "800 Hz", "3.2 KHz"},  {19, "-20db", "-12db", "+20db"},
  };
  for (const Ends& c : cases) {
    const TComboBox* list = List(*form, c.parameter);
    EXPECT_EQ(list->Items.front(), c.first) << c.parameter;
    EXPECT_EQ(list->Items[4], c.middle) << c.parameter;
    EXPECT_EQ(list->Items.back(), c.last) << c.parameter;
  }
  EXPECT_EQ(List(*form, 8)->Items[5], "5 - Medium");
  EXPECT_EQ(List(*form, 12)->Items[5], "5 - medium");
  EXPECT_EQ(List(*form, 6)->Items[3], "2.2 sec");
  EXPECT_EQ(List(*form, 14)->Items[1], "+2.5 db");
}

TEST(GrimValveEditorLayout, ScreenReaderNamesCarryTheGroupWhereCaptionsRepeat) {
  auto form = NewForm();
  const std::array<const char*, kCount> names = {"Pre EQ, Treble",  "Pre EQ, Mid Freq",
                                                 "Pre EQ, Mids",    "Pre EQ, Bass",
                                                 "Noise",           "Hum",
                                                 "Rail Dec. Time",  "Rail Decay",
                                                 "Pre Slew Lim",    "Clipping Drive",
                                                 "Post Slew Lim",   "Gain Adjust",
                                                 "Cabinet Size",    "Reso Freq",
                                                 "Reso Amount",     "Buz",
                                                 "Post EQ, Treble", "Post EQ, Mid Freq",
                                                 "Post EQ, Mids",   "Post EQ, Bass"};
  for (int p = 0; p < kCount; ++p)
    EXPECT_EQ(form->AccessibleName(form->ParameterControl(p)), names[p]) << p;
}

// ---------------------------------------------------------------------------------------------
// Starting state

TEST(GrimValveEditor, StartsOnTheDefaultsWithoutAnEngine) {
  auto form = NewForm();
  const std::array<const char*, kCount> shown = {
      "0db",     "800 Hz", "0db",   "0db",    "-55 db", "-55 db",     "1.6 sec",
      "-1.6 db", "1",      "40 db", "1",      "0db",    "5 - medium", "640 Hz",
      "+5 db",   "-50 db", "0db",   "800 Hz", "0db",    "0db"};
  EXPECT_EQ(form->Engine(), nullptr);
  for (int p = 0; p < kCount; ++p) {
    EXPECT_EQ(Shown(*form, p), shown[p]) << p;
    EXPECT_EQ(form->Value(p), tGrimValve::kDefaults[p]) << p;
  }
}

TEST(GrimValveEditor, PaintInvalidatesEveryList) {
  auto form = NewForm();
  std::array<std::size_t, kCount> before;
  for (int p = 0; p < kCount; ++p) before[p] = List(*form, p)->Invalidations();
  form->Paint();
  for (int p = 0; p < kCount; ++p) EXPECT_EQ(List(*form, p)->Invalidations(), before[p] + 1);
}

// ---------------------------------------------------------------------------------------------
// Exchange with the engine

class GrimValveEditorConnected : public ::testing::Test {
 protected:
  void SetUp() override {
    const WaveFormatEx f = grimtest::FloatFormat(2, 44100);
    engine.SetInputFormat(&f);
    // Set by the host while no editor is connected.
    engine.SetParameter(tGrimValve::pResoAmount, 0.15f);
    engine.SetParameter(tGrimValve::pPreMid, 0.51f);
    form = NewForm();
    engine.ConnectEditor(form.get());
    engine.SetParamsDirty(0);
  }
  void TearDown() override { engine.ConnectEditor(nullptr); }

  tGrimValve engine;
  std::unique_ptr<TGrimValveEditForm> form;
};

TEST_F(GrimValveEditorConnected, ConnectingShowsTheEngineValuesWithoutWritingBack) {
  EXPECT_EQ(form->Engine(), &engine);
  EXPECT_EQ(form->Value(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(Shown(*form, tGrimValve::pResoAmount), "+2.5 db");  // 1.2 rounds to 1
  EXPECT_EQ(Shown(*form, tGrimValve::pPreMid), "0db");          // 10.2 rounds to 10
  for (int p = 0; p < kCount; ++p) EXPECT_EQ(form->Value(p), engine.GetParameter(p)) << p;
  EXPECT_EQ(engine.GetParameter(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(engine.GetParamsDirty(), 0);
}

TEST_F(GrimValveEditorConnected, HostValuesAreShownAndKeptExactly) {
  engine.SetParameter(tGrimValve::pPreTreble, 0.49f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "0db");
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreTreble), 0.49f);
  engine.SetParameter(tGrimValve::pPreTreble, 0.51f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "0db");
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreTreble), 0.51f);
  EXPECT_EQ(engine.preTreble[0].gainDb, grimtest::StackDb(0.51f));
}

TEST_F(GrimValveEditorConnected, AHostChangeRefreshesEveryList) {
  // A value stored behind the form's back shows up with the next host change to any index.
  engine.StoreParam(tGrimValve::pRailDecay, 1.0f);
  engine.SetParameter(tGrimValve::pPreTreble, 0.25f);
  EXPECT_EQ(Shown(*form, tGrimValve::pRailDecay), "Total");
  EXPECT_EQ(form->Value(tGrimValve::pRailDecay), 1.0f);
  EXPECT_EQ(Shown(*form, tGrimValve::pPreTreble), "-10db");
  // Nothing was written back from the form.
  EXPECT_EQ(engine.rail.depth, 0.15f);
}

TEST_F(GrimValveEditorConnected, AUserChoiceStoresEveryFormValueAndRecomputesAll) {
  engine.StoreParam(tGrimValve::pHum, 0.9f);  // not in the form: overwritten by the choice
  ASSERT_TRUE(List(*form, tGrimValve::pNoise)->UserSelect(0));  // "Off"
  EXPECT_EQ(engine.GetParameter(tGrimValve::pNoise), 0.0f);
  EXPECT_FALSE(engine.noiseOn);
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  EXPECT_EQ(engine.GetParameter(tGrimValve::pHum), 0.1f);
  EXPECT_EQ(engine.GetParameter(tGrimValve::pResoAmount), 0.15f);
  EXPECT_EQ(engine.GetParameter(tGrimValve::pPreMid), 0.51f);
  EXPECT_EQ(engine.preMid[0].gainDb, grimtest::StackDb(0.51f));

  struct Choice {
    int parameter;
    int position;
    float stored;
  };
  const Choice choices[] = {{tGrimValve::pNoise, 1, 1.0f / 12.0f},
                            {tGrimValve::pRailDecay, 8, 1.0f},
                            {tGrimValve::pRailDecay, 1, 0.125f},
                            {tGrimValve::pClipDrive, 3, 0.375f},
                            {tGrimValve::pResoAmount, 4, 0.5f}};
  for (const Choice& c : choices) {
    ASSERT_TRUE(List(*form, c.parameter)->UserSelect(c.position));
    EXPECT_EQ(engine.GetParameter(c.parameter), c.stored) << c.parameter;
    EXPECT_EQ(form->Value(c.parameter), c.stored) << c.parameter;
  }
  EXPECT_TRUE(engine.noiseOn);
  EXPECT_EQ(engine.rail.depth, 0.125f);
  EXPECT_EQ(engine.driveGain, grimtest::DriveGain(0.375f));
  EXPECT_EQ(engine.reso[0].gainDb, grimtest::ResoDb(0.5f));
}

TEST_F(GrimValveEditorConnected, AChoiceRestartsTheHumAndClearsTheCabinet) {
  std::vector<float> block(2 * 2000);
  for (int i = 0; i < 2000; ++i) {
    block[2 * i] = grimtest::Signal(i, 0);
    block[2 * i + 1] = grimtest::Signal(i, 1);
  }
  engine.TransformInPlace(block.data(), 2000);
  ASSERT_NE(engine.humPhase, 0.0f);
  ASSERT_TRUE(List(*form, tGrimValve::pPostMid)->UserSelect(12));
  EXPECT_EQ(engine.humPhase, 0.0f);
  for (float v : engine.cabinet[1].buffer) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(engine.postMid[0].gainDb, grimtest::StackDb(PositionToValue(12, 21)));
  EXPECT_NEAR(engine.postMid[0].gainDb, 4.0, 1e-5);
}

}  // namespace
