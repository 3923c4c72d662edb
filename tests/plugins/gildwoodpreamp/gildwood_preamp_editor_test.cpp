#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ddx_exports.h"
#include "platform/host_window.h"
#include "plugins/gildwoodpreamp/gildwood_preamp.h"

namespace {

const std::vector<std::string> kGain = {
    "-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",  "-6db",  "-4db",  "-2db", "0db",
    "+2db",  "+4db",  "+6db",  "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};

// The form's lists in parameter order, as laid out.
struct ListRow {
  const char* name;
  int top;
  int tabOrder;
  const char* labelName;
  const char* caption;
  std::vector<std::string> items;
};
const std::vector<ListRow> kLists = {
    {"cbBass", 30, 0, "Label6", "Bass Gain", kGain},
    {"cbCentreFreq",
     54,
     1,
     "Label4",
     "Mids Centre Freq",
     {"200 Hz", "320 Hz", "400 Hz", "640 Hz", "800 Hz", "1.28 KHz", "1.6 KHz", "2.56 KHz",
      "3.2 KHz"}},
    {"cbWidthX",
     78,
     2,
     "Label5",
     "Mids Width",
     {"1 Oct", "1.5 Oct", "2 Oct", "2.5 Oct", "3 Oct", "3.5 Oct", "4 Oct", "4.5 Oct", "5 Oct",
      "5.5 Oct", "6 Oct", "6.5 Oct", "7 Oct"}},
    {"cbDrive",
     102,
     4,
     "labLeftDrive",
     "Mids Drive",
     {"Off", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    {"cbGain", 126, 5, "Label12", "Mids Gain", kGain},
    {"cbTreble", 150, 3, "Label3", "Treble Gain", kGain},
};

std::unique_ptr<TGildwoodPreampEditForm> NewForm() {
  return std::unique_ptr<TGildwoodPreampEditForm>(
      static_cast<TGildwoodPreampEditForm*>(CreateBlindForm<TGildwoodPreampEditForm>()));
}

// The entry each list shows, read through the window as a screen reader would, in parameter
// order.
std::vector<std::string> Shown(TForm& form) {
  DdxEditorWindow* w = form.Handle();
  std::vector<std::string> byName;
  for (const ListRow& row : kLists) {
    for (int c = 0; c < w->ControlCount(w); ++c) {
      char name[32], value[32];
      w->ControlText(w, c, ddxTextName, name, 31);
      if (std::string(name) != row.name) continue;
      w->ControlText(w, c, ddxTextValue, value, 31);
      byName.push_back(value);
    }
  }
  return byName;
}

TEST(GildwoodPreampEditorTest, FormLayout) {
  auto form = NewForm();
  EXPECT_EQ(form->Name(), "GildwoodPreampEditForm");
  EXPECT_EQ(form->Caption, "Gildwood Preamp");
  EXPECT_EQ(form->ClientWidth, 483);
  EXPECT_EQ(form->ClientHeight, 186);
  EXPECT_TRUE(form->BorderNone);
  EXPECT_FALSE(form->Scaled);
  EXPECT_FALSE(form->HorzScrollBarVisible);
  EXPECT_FALSE(form->VertScrollBarVisible);
  EXPECT_EQ(form->Color, TColor::clBtnFace);
  EXPECT_EQ(form->FontName, "MS Sans Serif");
  EXPECT_EQ(form->FontHeight, -11);
  ASSERT_NE(form->TitleLabel, nullptr);
  EXPECT_EQ(form->TitleLabel->Name(), "labTitle");
  EXPECT_EQ(form->TitleLabel->Caption, "Gildwood Preamp V1.0 (edition for the blind)");
  EXPECT_EQ(form->TitleLabel->Left, 7);
  EXPECT_EQ(form->TitleLabel->Top, 8);
  EXPECT_EQ(form->TitleLabel->Width, 470);
  EXPECT_EQ(form->ControlCount(), 13u);  // the title, six captions, six lists

  for (std::size_t p = 0; p < kLists.size(); ++p) {
    const ListRow& row = kLists[p];
    SCOPED_TRACE(row.name);
    auto* list = dynamic_cast<TComboBox*>(form->FindControl(row.name));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(form->ParameterControl(static_cast<int>(p)), list);
    EXPECT_EQ(list->Left, 204);
    EXPECT_EQ(list->Top, row.top);
    EXPECT_EQ(list->Width, 73);
    EXPECT_EQ(list->Height, 21);
    EXPECT_EQ(list->ItemHeight, 13);
    EXPECT_EQ(list->TabOrder, row.tabOrder);
    EXPECT_EQ(list->Hint, "Depth");
    EXPECT_TRUE(list->ShowHint);
    EXPECT_FALSE(list->ParentShowHint);
    EXPECT_EQ(list->Items, row.items);
    auto* label = dynamic_cast<TLabel*>(form->FindControl(row.labelName));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(list->Label, label);
    EXPECT_EQ(label->Caption, row.caption);
    EXPECT_EQ(label->Left, 120);
    EXPECT_EQ(label->Top, row.top + 2);
    EXPECT_EQ(label->Height, 13);
  }
}

// After the width list the keyboard goes to the treble list at the bottom, then back up.
TEST(GildwoodPreampEditorTest, TabOrderAndSpokenNamesThroughTheWindow) {
  auto form = NewForm();
  DdxEditorWindow* w = form->Handle();
  const std::vector<std::string> names = {"cbBass",   "cbCentreFreq", "cbWidthX",
                                          "cbTreble", "cbDrive",      "cbGain"};
  const std::vector<std::string> spoken = {"Bass Gain",   "Mids Centre Freq", "Mids Width",
                                           "Treble Gain", "Mids Drive",       "Mids Gain"};
  const std::vector<int> parameter = {0, 1, 2, 5, 3, 4};
  ASSERT_EQ(w->ControlCount(w), 6);
  for (int c = 0; c < 6; ++c) {
    char text[64];
    w->ControlText(w, c, ddxTextName, text, 63);
    EXPECT_EQ(text, names[static_cast<std::size_t>(c)]);
    w->ControlText(w, c, ddxTextLabel, text, 63);
    EXPECT_EQ(text, spoken[static_cast<std::size_t>(c)]);
    w->ControlText(w, c, ddxTextHint, text, 63);
    EXPECT_STREQ(text, "Depth");
    EXPECT_EQ(w->ControlKind(w, c), ddxKindList);
    EXPECT_EQ(w->ControlTag(w, c), parameter[static_cast<std::size_t>(c)]);  // what it sets
  }
  char title[64];
  w->Title(w, title, 63);
  EXPECT_STREQ(title, "Gildwood Preamp V1.0 (edition for the blind)");
}

TEST(GildwoodPreampEditorTest, StartingStateBeforeAnyEngine) {
  auto form = NewForm();
  EXPECT_EQ(form->Engine(), nullptr);
  EXPECT_EQ(Shown(*form),
            (std::vector<std::string>{"0db", "800 Hz", "4 Oct", "2", "-4db", "-2db"}));
  const std::vector<float> start = {0.5f, 0.5f, 0.5f, 0.25f, 0.4f, 0.45f};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(form->Value(p), start[static_cast<std::size_t>(p)]) << p;
}

class GildwoodPreampEditorExchangeTest : public testing::Test {
 protected:
  GildwoodPreampEditorExchangeTest() : form(NewForm()) {}
  ~GildwoodPreampEditorExchangeTest() override { DelphiFreeEffect(effect); }

  void Connect() { DelphiConnectEditor(effect, form.get()); }
  // Chooses an entry of the list at a tab position, as a user does.
  void Choose(int tab, int item) {
    DdxEditorWindow* w = form->Handle();
    ASSERT_EQ(w->Choose(w, tab, item), 0);
  }
  float Param(int index) { return DelphiGetParameter(effect, index); }

  void* effect = new tGildwoodPreamp();
  std::unique_ptr<TGildwoodPreampEditForm> form;
};

TEST_F(GildwoodPreampEditorExchangeTest, ConnectedToANewEngineShowsItsDefaults) {
  DelphiSetParamsDirty(effect, 0);
  Connect();
  EXPECT_EQ(form->Engine(), effect);
  EXPECT_EQ(Shown(*form),
            (std::vector<std::string>{"0db", "800 Hz", "3.5 Oct", "4", "0db", "-4db"}));
  EXPECT_EQ(form->Value(2), 0.4f);             // shown as 3.5 Oct, kept as 0.4
  EXPECT_EQ(DelphiGetParamsDirty(effect), 0);  // connecting writes nothing back
}

// Every position of every list stores i/(n − 1) at its parameter, together with all other
// form values, and marks the store dirty.
TEST_F(GildwoodPreampEditorExchangeTest, ChoicesStoreAllSixValuesAndMarkDirty) {
  Connect();
  // Tab position of each parameter's list.
  const int tabOf[6] = {0, 1, 2, 4, 5, 3};
  for (int p = 0; p < 6; ++p) {
    const int n = static_cast<int>(kLists[static_cast<std::size_t>(p)].items.size());
    for (int i = 0; i < n; ++i) {
      DelphiSetParamsDirty(effect, 0);
      Choose(tabOf[p], i);
      EXPECT_EQ(Param(p), static_cast<float>(static_cast<double>(i) / (n - 1))) << p << "/" << i;
      EXPECT_EQ(DelphiGetParamsDirty(effect), -1);
      for (int q = 0; q < 6; ++q) EXPECT_EQ(Param(q), form->Value(q)) << p << "/" << i;
    }
  }
}

TEST_F(GildwoodPreampEditorExchangeTest, DriveOffAndTenAreTheEnds) {
  Connect();
  Choose(4, 0);
  EXPECT_EQ(Param(3), 0.0f);
  Choose(4, 10);
  EXPECT_EQ(Param(3), 1.0f);
  Choose(4, 1);
  EXPECT_EQ(Param(3), 0.1f);
}

// A host value between positions (the default width 0.4) survives a choice in another list.
TEST_F(GildwoodPreampEditorExchangeTest, HostValuesSurviveChoicesElsewhere) {
  Connect();
  DelphiSetParameter(effect, 5, 0.37f);  // between "-6db" and "-4db"
  EXPECT_EQ(Shown(*form)[5], "-6db");
  Choose(0, 12);
  EXPECT_EQ(Param(0), 0.6f);
  EXPECT_EQ(Param(2), 0.4f);
  EXPECT_EQ(Param(5), 0.37f);
  DelphiSetParameter(effect, 6, 0.9f);  // no list: the form stays as it was
  EXPECT_EQ(Shown(*form),
            (std::vector<std::string>{"+4db", "800 Hz", "3.5 Oct", "4", "0db", "-6db"}));
}

TEST_F(GildwoodPreampEditorExchangeTest, FocusRepaintsEveryControlAndPaintEveryList) {
  Connect();
  DelphiFocusEditor(effect);
  for (std::size_t i = 0; i < form->ControlCount(); ++i)
    EXPECT_EQ(form->Control(i)->Invalidations(), 1u) << form->Control(i)->Name();
  DdxEditorWindow* w = form->Handle();
  w->Paint(w);
  for (std::size_t i = 0; i < form->ControlCount(); ++i) {
    TControl* c = form->Control(i);
    EXPECT_EQ(c->Invalidations(), dynamic_cast<TComboBox*>(c) ? 2u : 1u) << c->Name();
  }
}

// Freeing an effect whose editor is still connected cuts the form's link first; the form
// outlives it and a later choice only changes the form.
TEST_F(GildwoodPreampEditorExchangeTest, FreeingTheEffectDisconnectsItsForm) {
  Connect();
  DelphiFreeEffect(effect);
  effect = nullptr;
  EXPECT_EQ(form->Engine(), nullptr);
  Choose(0, 3);
  EXPECT_EQ(form->Value(0), 0.15f);
  EXPECT_EQ(Shown(*form)[0], "-14db");
}

TEST_F(GildwoodPreampEditorExchangeTest, DestroyingTheEditorUnlinksIt) {
  Connect();
  form.release();  // the export frees it
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(static_cast<tGildwoodPreamp*>(effect)->GetEditor(), nullptr);
  DelphiSetParameter(effect, 0, 0.7f);  // must not reach the freed form
  EXPECT_EQ(Param(0), 0.7f);
}

}  // namespace
