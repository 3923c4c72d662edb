/*
 * Checks the editing form of the effect from three sides: its registration, its layout and start
 * state, and the traffic between its controls and an engine. Values travel to the form when
 * ConnectEditor runs or the host calls SetParameter, and back to the engine when a test acts as
 * the user through UserSelect, SetChecked or SetFlag. The helpers turn the controls into plain
 * strings and a bool so that a whole form can be compared at once. Tests that connect an engine
 * detach the form again with ConnectEditor(nullptr) before their locals are destroyed.
 */
#include "plugins/dewprism/dew_prism_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/engine_probe.h"
#include "framework/registration.h"
#include "plugins/dewprism/dew_prism.h"
#include "support/blind_form_check.h"

namespace {

// The caller owns the returned form. The static_cast checks nothing at run time; it relies on the
// template argument naming the same form type.
std::unique_ptr<TDewPrismEditForm> NewForm() {
  return std::unique_ptr<TDewPrismEditForm>(
      static_cast<TDewPrismEditForm*>(CreateBlindForm<TDewPrismEditForm>()));
}

// The result is null when the name is unknown or belongs to another kind of control. The callers
// dereference it at once, so the name must be that of a list on the form.
TComboBox* List(const TForm& form, const char* name) {
  return dynamic_cast<TComboBox*>(form.FindControl(name));
}
TCheckBox* Box(const TForm& form) {
  return dynamic_cast<TCheckBox*>(form.FindControl("cbResiduals"));
}

// The entry each list shows, in parameter order, and the state of the box.
struct Shown {
  // Filled in the order of the loop in Read; Residuals has no entry here because it is a box.
  std::vector<std::string> entries;
  bool residuals;
};
Shown Read(const TForm& form) {
  Shown s;
  // This order fixes the positions in Shown::entries, so kDefaultEntries and the literal lists in
  // the tests must follow it.
  for (const char* name :
       {"cbNoise", "cbDistortion", "cbMode", "cbGranularity", "cbDepth", "cbContour", "cbGain"}) {
    const TComboBox* list = List(form, name);
    const int i = list->ItemIndex();
    // A list without a selection has a negative index, which would become a huge subscript after
    // the cast; the placeholder makes it show up as a readable mismatch instead.
    s.entries.push_back(i < 0 ? "(none)" : list->Items[static_cast<std::size_t>(i)]);
  }
  s.residuals = Box(form)->Checked();
  return s;
}
// These are the entries for the engine's default values: 0.5 on a list of 21 entries is index 10,
// shown as "10" for the depth and "0 db" for the gain, while 0.5 on the 11 contour entries is
// index 5.
const std::vector<std::string> kDefaultEntries = {"Off", "Off",      "Cut", "96 ms",
                                                  "10",  "5 (flat)", "0 db"};

TEST(TDewPrismEditorTest, RegistersTheEffectAndItsFormAtLoad) {
  // Stops the test here if nothing is registered, since everything below reads the registration.
  ASSERT_TRUE(EffectRegistered());
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Dew Prism");
  EXPECT_EQ(r.Description, "a plug-in for creating liquid, glassy sounds");
  EXPECT_EQ(r.HelpFile, "DewPrism.htm");
  EXPECT_EQ(r.PropertiesName, "DewPrism_Settings");
  EXPECT_EQ(r.EffectCLSID, "{501B9154-3BB6-45FF-A934-C0D39CE68DB9}");
  EXPECT_EQ(r.PropertiesCLSID, "{F26ADC16-AB3F-44FA-BDA0-5A0A529F78CE}");
  // EffectClass and EditorClass act as factories; the unique_ptrs take over the new objects and
  // delete them through their base classes.
  std::unique_ptr<TDelphiDirectXPluginBase> effect(r.EffectClass());
  EXPECT_NE(dynamic_cast<TDewPrism*>(effect.get()), nullptr);
  std::unique_ptr<TForm> form(r.EditorClass());
  // Fatal on failure, because the title is read through this pointer next.
  ASSERT_NE(dynamic_cast<TDewPrismEditForm*>(form.get()), nullptr);
  EXPECT_EQ(form->TitleLabel->Caption, "Dew Prism V2.3 (edition for the blind)");
}

const std::vector<std::string> kLevel = {"Off", "1",  "2",  "3",  "4",  "5",  "6",
                                         "7",   "8",  "9",  "10", "11", "12", "13",
                                         "14",  "15", "16", "17", "18", "19", "20 (max)"};

// Two columns of lists with the mode column in the middle; the Residuals box carries its own
// caption and has no label (there is no Label7).
const test_support::TExpectedForm kExpected = {
    .name = "DewPrismEditForm",
    .caption = "Dew Prism",
    .title = "Dew Prism V2.3 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 144,
    .titleWidth = 468,
    .controls =
        {
            {"cbNoise", 0, 56, 38, "Label1", "Noise", 8, 40, kLevel},
            {"cbDistortion", 1, 56, 62, "Label2", "Distortion", 8, 64, kLevel},
            {"cbMode",
             2,
             224,
             38,
             "Label3",
             "Mode",
             168,
             40,
             {"Cut", "Reduce"},
             TBlindKind::FlagList},
            {"cbGranularity",
             3,
             224,
             62,
             "Label4",
             "Granularity",
             168,
             64,
             {"3 ms", "6 ms", "12 ms", "24 ms", "48 ms", "96 ms"}},
            {"cbDepth", 4, 224, 86, "Label5", "Depth", 168, 88, {"0 (min)", "1",  "2",  "3",  "4",
                                                                 "5",       "6",  "7",  "8",  "9",
                                                                 "10",      "11", "12", "13", "14",
                                                                 "15",      "16", "17", "18", "19",
                                                                 "20 (max)"}},
            {"cbContour",
             5,
             224,
             110,
             "Label6",
             "Contour",
             168,
             112,
             {"0 (bass)", "1", "2", "3", "4", "5 (flat)", "6", "7", "8", "9", "10 (treble)"}},
            {"cbResiduals",
             6,
             320,
             39,
             nullptr,
             "Residuals",
             0,
             0,
             {},
             TBlindKind::CheckBox,
             69,
             17},
            {"cbGain", 7, 376, 62, "Label8", "Gain", 320, 64, {"-50 db", "-45 db", "-40 db",
                                                               "-35 db", "-30 db", "-25 db",
                                                               "-20 db", "-15 db", "-10 db",
                                                               "-5 db",  "0 db",   "+5 db",
                                                               "+10 db", "+15 db", "+20 db",
                                                               "+25 db", "+30 db", "+35 db",
                                                               "+40 db", "+45 db", "+50 db"}},
        },
    .tabOrder = {"cbNoise", "cbDistortion", "cbMode", "cbGranularity", "cbDepth", "cbContour",
                 "cbResiduals", "cbGain"},
    .startValues = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.5f},
    .startShown = {"Off", "Off", "Cut", "96 ms", "10", "5 (flat)", "not checked", "0 db"},
};

TEST(TDewPrismEditorTest, FormMatchesItsTable) {
  auto form = NewForm();
  test_support::ExpectFormMatches(*form, kExpected);
}

TEST(TDewPrismEditorTest, ShowsTheDefaultsBeforeAndAfterConnectingANewEngine) {
  auto form = NewForm();
  Shown s = Read(*form);
  EXPECT_EQ(s.entries, kDefaultEntries);
  EXPECT_FALSE(s.residuals);

  TDewPrism engine;
  // A new engine reports -1 here, so the flag is cleared first; otherwise a write from the form
  // could not be told from the initial state.
  engine.SetParamsDirty(0);
  engine.ConnectEditor(form.get());
  s = Read(*form);
  EXPECT_EQ(s.entries, kDefaultEntries);
  EXPECT_FALSE(s.residuals);
  EXPECT_EQ(engine.GetParamsDirty(), 0);  // filling the form writes nothing back
  engine.ConnectEditor(nullptr);
}

TEST(TDewPrismEditorTest, ConnectingShowsTheEngineValuesWithoutWritingThemBack) {
  TDewPrism engine;
  // The values are set before the form exists, so what it shows later can only have come from
  // ConnectEditor.
  engine.SetParameter(TDewPrism::pNoise, 0.49f);
  engine.SetParameter(TDewPrism::pMode, 0.7f);
  engine.SetParameter(TDewPrism::pGranularity, 0.29f);
  engine.SetParameter(TDewPrism::pResiduals, 0.7f);
  engine.SetParameter(TDewPrism::pGain, 1.0f);
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  const Shown s = Read(*form);
  // Traced: noise 0.49·20 = 9.8 gives entry 10, mode 0.7 is above 0.5 and so "Reduce", granularity
  // 0.29·5 = 1.45 gives entry 1 ("6 ms"), gain 1.0·20 gives the last entry.
  EXPECT_EQ(s.entries,
            (std::vector<std::string>{"10", "Off", "Reduce", "6 ms", "10", "5 (flat)", "+50 db"}));
  EXPECT_TRUE(s.residuals);
  // The form holds the rounded granularity and the flags; the engine keeps what the host sent.
  EXPECT_EQ(form->Value(TDewPrism::pGranularity), 0.2f);
  EXPECT_EQ(form->Value(TDewPrism::pMode), 1.0f);
  // Unlike granularity and the flags, the noise is held unrounded, even though its list can only
  // show the nearest entry.
  EXPECT_EQ(form->Value(TDewPrism::pNoise), 0.49f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGranularity), 0.29f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pMode), 0.7f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.7f);
  engine.ConnectEditor(nullptr);
}

TEST(TDewPrismEditorTest, HostChangesReachTheFormOnly) {
  TDewPrism engine;
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  struct Case {
    std::int32_t index;
    float value;
    const char* control;
    int position;  // -1 for the box: ticked
  };
  // The values sit around the rounding limits: 0.95·5 = 4.75 goes up to 5, 1.4 is limited to the
  // last entry, and 0.5·5 = 2.5 goes to the even 2. Gains of 0.49 and 0.51 (9.8 and 10.2 steps)
  // meet at entry 10.
  for (const Case& c : std::vector<Case>{{TDewPrism::pResiduals, 0.7f, "cbResiduals", -1},
                                         {TDewPrism::pMode, 0.3f, "cbMode", 0},
                                         {TDewPrism::pMode, 0.51f, "cbMode", 1},
                                         {TDewPrism::pGranularity, 0.29f, "cbGranularity", 1},
                                         {TDewPrism::pGranularity, 0.95f, "cbGranularity", 5},
                                         {TDewPrism::pGranularity, 1.4f, "cbGranularity", 5},
                                         {TDewPrism::pGranularity, 0.5f, "cbGranularity", 2},
                                         {TDewPrism::pContour, 0.0f, "cbContour", 0},
                                         {TDewPrism::pGain, 0.49f, "cbGain", 10},
                                         {TDewPrism::pGain, 0.51f, "cbGain", 10}}) {
    SCOPED_TRACE(testing::Message() << c.control << " " << c.value);
    engine.SetParameter(c.index, c.value);
    if (c.position < 0)
      EXPECT_TRUE(Box(*form)->Checked());
    else
      EXPECT_EQ(List(*form, c.control)->ItemIndex(), c.position);
    // Compared exactly: a write from the form would replace 0.29, for instance, with the rounded
    // 0.2.
    EXPECT_EQ(engine.GetParameter(c.index), c.value);  // nothing written back
  }
  // The first case set this; the pushes to other parameters since then must not have made the form
  // store its own flag of 1.
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.7f);
  engine.ConnectEditor(nullptr);
}

TEST(TDewPrismEditorTest, AChoiceStoresEveryFormValueWithTheFlagsAsOneOrZero) {
  TDewPrism engine;
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  engine.SetParameter(TDewPrism::pResiduals, 0.7f);
  engine.SetParameter(TDewPrism::pDepth, 0.33f);
  // Cleared so that the -1 expected below comes from the user's choice and not from the setup.
  engine.SetParamsDirty(0);

  ASSERT_TRUE(List(*form, "cbMode")->UserSelect(1));  // "Reduce"
  EXPECT_EQ(engine.GetParameter(TDewPrism::pMode), 1.0f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 1.0f);  // the form's flag, not 0.7
  EXPECT_EQ(engine.GetParameter(TDewPrism::pDepth), 0.33f);     // the form's own value
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGranularity), 1.0f);
  EXPECT_FALSE(
      TEngineProbe::State(engine).granularityChanged);  // the granularity was stored unchanged
  EXPECT_EQ(engine.GetParamsDirty(), -1);

  ASSERT_TRUE(List(*form, "cbGranularity")->UserSelect(2));  // "12 ms"
  // Index 2 of the steps 0 to 5 is stored as 2/5.
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGranularity), 0.4f);
  EXPECT_EQ(engine.GetGranularity(), 2);
  EXPECT_TRUE(TEngineProbe::State(engine).granularityChanged);
  // Another choice before the next block keeps the renewal pending.
  ASSERT_TRUE(List(*form, "cbGain")->UserSelect(14));
  EXPECT_TRUE(TEngineProbe::State(engine).granularityChanged);
  // Entry 14 of the steps 0 to 20 is 14/20, the entry "+20 db".
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGain), 0.7f);

  ASSERT_TRUE(List(*form, "cbMode")->UserSelect(0));  // "Cut"
  EXPECT_EQ(engine.GetParameter(TDewPrism::pMode), 0.0f);
  engine.ConnectEditor(nullptr);
}

// Ticking the box through the form's own control reports a click like a user's; the setter
// it runs ticks the box again, which changes nothing and reports nothing more.
TEST(TDewPrismEditorTest, TickingResidualsStoresOneAndDoesNotLoop) {
  TDewPrism engine;
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  TCheckBox* box = Box(*form);
  int clicks = 0;
  // The form's handler is copied before it is replaced, and the wrapper passes the click on to it.
  // Without that call the clicks would be counted but the engine would never receive the value.
  const auto formHandler = box->OnClick;
  box->OnClick = [&clicks, formHandler](TControl* sender) {
    ++clicks;
    formHandler(sender);
  };

  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->Value(TDewPrism::pResiduals), 1.0f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 1.0f);
  EXPECT_TRUE(engine.IsResiduals());

  box->SetChecked(false);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.0f);

  // The form's setter goes the same way round.
  form->SetFlag(TDewPrism::pResiduals, true);
  // SetFlag changes the box, and the box reports the click, so the count rises by one just as it
  // does for a user's tick.
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 1.0f);

  // A push from the engine ticks the box, clicks once, and stores nothing.
  engine.SetParamsDirty(0);
  // 0.2 is not above 0.5 and so counts as off. The box was ticked, which makes this a real change
  // and explains the fourth click.
  engine.SetParameter(TDewPrism::pResiduals, 0.2f);
  engine.SetParamsDirty(0);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 4);
  // Had that click been stored, the engine would hold the form's flag of 0 instead of 0.2.
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.2f);
  engine.ConnectEditor(nullptr);
}

}  // namespace
