#include "plugins/dewprism/dew_prism_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/registration.h"
#include "plugins/dewprism/dew_prism.h"

namespace {

std::unique_ptr<TDewPrismEditForm> NewForm() {
  return std::unique_ptr<TDewPrismEditForm>(
      static_cast<TDewPrismEditForm*>(CreateBlindForm<TDewPrismEditForm>()));
}

TComboBox* List(const TForm& form, const char* name) {
  return dynamic_cast<TComboBox*>(form.FindControl(name));
}
TCheckBox* Box(const TForm& form) {
  return dynamic_cast<TCheckBox*>(form.FindControl("cbResiduals"));
}

// The entry each list shows, in parameter order, and the state of the box.
struct Shown {
  std::vector<std::string> entries;
  bool residuals;
};
Shown Read(const TForm& form) {
  Shown s;
  for (const char* name :
       {"cbNoise", "cbDistortion", "cbMode", "cbGranularity", "cbDepth", "cbContour", "cbGain"}) {
    const TComboBox* list = List(form, name);
    const int i = list->ItemIndex();
    s.entries.push_back(i < 0 ? "(none)" : list->Items[static_cast<std::size_t>(i)]);
  }
  s.residuals = Box(form)->Checked();
  return s;
}
const std::vector<std::string> kDefaultEntries = {"Off", "Off",      "Cut", "96 ms",
                                                  "10",  "5 (flat)", "0 db"};

TEST(TDewPrismEditorTest, RegistersTheEffectAndItsFormAtLoad) {
  ASSERT_TRUE(EffectRegistered());
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Dew Prism");
  EXPECT_EQ(r.Description, "a plug-in for creating liquid, glassy sounds");
  EXPECT_EQ(r.HelpFile, "DewPrism.htm");
  EXPECT_EQ(r.PropertiesName, "DewPrism_Settings");
  EXPECT_EQ(r.EffectCLSID, "{501B9154-3BB6-45FF-A934-C0D39CE68DB9}");
  EXPECT_EQ(r.PropertiesCLSID, "{F26ADC16-AB3F-44FA-BDA0-5A0A529F78CE}");
  std::unique_ptr<TDelphiDirectXPluginBase> effect(r.EffectClass());
  EXPECT_NE(dynamic_cast<TDewPrism*>(effect.get()), nullptr);
  std::unique_ptr<TForm> form(r.EditorClass());
  ASSERT_NE(dynamic_cast<TDewPrismEditForm*>(form.get()), nullptr);
  EXPECT_EQ(form->TitleLabel->Caption, "Dew Prism V2.3 (edition for the blind)");
}

TEST(TDewPrismEditorTest, FormLayout) {
  auto form = NewForm();
  EXPECT_EQ(form->Name(), "DewPrismEditForm");
  EXPECT_EQ(form->Caption, "Dew Prism");
  EXPECT_EQ(form->ClientWidth, 489);
  EXPECT_EQ(form->ClientHeight, 144);
  EXPECT_EQ(form->TitleLabel->Name(), "labTitle");
  EXPECT_EQ(form->TitleLabel->Left, 7);
  EXPECT_EQ(form->TitleLabel->Top, 8);
  EXPECT_EQ(form->TitleLabel->Width, 468);

  struct Control {
    const char* name;
    int left, top, tab;
    const char* label;
    const char* caption;
    int labelLeft, labelTop;
    std::size_t items;
    const char* first;
    const char* last;
  };
  const std::vector<Control> lists = {
      {"cbNoise", 56, 38, 0, "Label1", "Noise", 8, 40, 21, "Off", "20 (max)"},
      {"cbDistortion", 56, 62, 1, "Label2", "Distortion", 8, 64, 21, "Off", "20 (max)"},
      {"cbMode", 224, 38, 2, "Label3", "Mode", 168, 40, 2, "Cut", "Reduce"},
      {"cbGranularity", 224, 62, 3, "Label4", "Granularity", 168, 64, 6, "3 ms", "96 ms"},
      {"cbDepth", 224, 86, 4, "Label5", "Depth", 168, 88, 21, "0 (min)", "20 (max)"},
      {"cbContour", 224, 110, 5, "Label6", "Contour", 168, 112, 11, "0 (bass)", "10 (treble)"},
      {"cbGain", 376, 62, 7, "Label8", "Gain", 320, 64, 21, "-50 db", "+50 db"},
  };
  for (const Control& c : lists) {
    SCOPED_TRACE(c.name);
    const TComboBox* list = List(*form, c.name);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Left, c.left);
    EXPECT_EQ(list->Top, c.top);
    EXPECT_EQ(list->Width, 73);
    EXPECT_EQ(list->Height, 21);
    EXPECT_EQ(list->ItemHeight, 13);
    EXPECT_EQ(list->TabOrder, c.tab);
    EXPECT_EQ(list->Hint, "Depth");
    EXPECT_TRUE(list->ShowHint);
    EXPECT_FALSE(list->ParentShowHint);
    ASSERT_EQ(list->Items.size(), c.items);
    EXPECT_EQ(list->Items.front(), c.first);
    EXPECT_EQ(list->Items.back(), c.last);
    ASSERT_NE(list->Label, nullptr);
    EXPECT_EQ(list->Label->Name(), c.label);
    EXPECT_EQ(list->Label->Caption, c.caption);
    EXPECT_EQ(list->Label->Left, c.labelLeft);
    EXPECT_EQ(list->Label->Top, c.labelTop);
  }
  EXPECT_EQ(List(*form, "cbGain")->Items[10], "0 db");
  EXPECT_EQ(List(*form, "cbContour")->Items[5], "5 (flat)");
  EXPECT_EQ(List(*form, "cbDepth")->Items[10], "10");
  EXPECT_EQ(form->FindControl("Label7"), nullptr);

  const TCheckBox* box = Box(*form);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Caption, "Residuals");
  EXPECT_EQ(box->Left, 320);
  EXPECT_EQ(box->Top, 39);
  EXPECT_EQ(box->Width, 69);
  EXPECT_EQ(box->Height, 17);
  EXPECT_EQ(box->TabOrder, 6);

  std::vector<std::string> order;
  for (const TControl* c : form->TabOrderList()) order.push_back(c->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"cbNoise", "cbDistortion", "cbMode", "cbGranularity",
                                             "cbDepth", "cbContour", "cbResiduals", "cbGain"}));
}

TEST(TDewPrismEditorTest, ShowsTheDefaultsBeforeAndAfterConnectingANewEngine) {
  auto form = NewForm();
  Shown s = Read(*form);
  EXPECT_EQ(s.entries, kDefaultEntries);
  EXPECT_FALSE(s.residuals);

  TDewPrism engine;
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
  engine.SetParameter(TDewPrism::pNoise, 0.49f);
  engine.SetParameter(TDewPrism::pMode, 0.7f);
  engine.SetParameter(TDewPrism::pGranularity, 0.29f);
  engine.SetParameter(TDewPrism::pResiduals, 0.7f);
  engine.SetParameter(TDewPrism::pGain, 1.0f);
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  const Shown s = Read(*form);
  EXPECT_EQ(s.entries,
            (std::vector<std::string>{"10", "Off", "Reduce", "6 ms", "10", "5 (flat)", "+50 db"}));
  EXPECT_TRUE(s.residuals);
  // The form holds the rounded granularity and the flags; the engine keeps what the host sent.
  EXPECT_EQ(form->Value(TDewPrism::pGranularity), 0.2f);
  EXPECT_EQ(form->Value(TDewPrism::pMode), 1.0f);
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
    EXPECT_EQ(engine.GetParameter(c.index), c.value);  // nothing written back
  }
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.7f);
  engine.ConnectEditor(nullptr);
}

TEST(TDewPrismEditorTest, AChoiceStoresEveryFormValueWithTheFlagsAsOneOrZero) {
  TDewPrism engine;
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  engine.SetParameter(TDewPrism::pResiduals, 0.7f);
  engine.SetParameter(TDewPrism::pDepth, 0.33f);
  engine.SetParamsDirty(0);

  ASSERT_TRUE(List(*form, "cbMode")->UserSelect(1));  // "Reduce"
  EXPECT_EQ(engine.GetParameter(TDewPrism::pMode), 1.0f);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 1.0f);  // the form's flag, not 0.7
  EXPECT_EQ(engine.GetParameter(TDewPrism::pDepth), 0.33f);     // the form's own value
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGranularity), 1.0f);
  EXPECT_FALSE(engine.GranularityChanged());  // the granularity was stored unchanged
  EXPECT_EQ(engine.GetParamsDirty(), -1);

  ASSERT_TRUE(List(*form, "cbGranularity")->UserSelect(2));  // "12 ms"
  EXPECT_EQ(engine.GetParameter(TDewPrism::pGranularity), 0.4f);
  EXPECT_EQ(engine.GetGranularity(), 2);
  EXPECT_TRUE(engine.GranularityChanged());
  // Another choice before the next block keeps the renewal pending.
  ASSERT_TRUE(List(*form, "cbGain")->UserSelect(14));
  EXPECT_TRUE(engine.GranularityChanged());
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
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 1.0f);

  // A push from the engine ticks the box, clicks once, and stores nothing.
  engine.SetParamsDirty(0);
  engine.SetParameter(TDewPrism::pResiduals, 0.2f);
  engine.SetParamsDirty(0);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 4);
  EXPECT_EQ(engine.GetParameter(TDewPrism::pResiduals), 0.2f);
  engine.ConnectEditor(nullptr);
}

TEST(TDewPrismEditorTest, PaintingInvalidatesEveryControl) {
  auto form = NewForm();
  std::vector<std::size_t> before;
  const std::vector<std::string> names = {"cbNoise", "cbDistortion", "cbMode",      "cbGranularity",
                                          "cbDepth", "cbContour",    "cbResiduals", "cbGain"};
  for (const std::string& n : names) before.push_back(form->FindControl(n)->Invalidations());
  form->Paint();
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(form->FindControl(names[i])->Invalidations(), before[i] + 1) << names[i];
}

}  // namespace
