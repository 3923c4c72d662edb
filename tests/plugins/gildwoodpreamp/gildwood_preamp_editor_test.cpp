#include "plugins/gildwoodpreamp/gildwood_preamp_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ddx_exports.h"
#include "platform/host_window.h"
#include "plugins/gildwoodpreamp/gildwood_preamp.h"
#include "support/blind_form_check.h"

namespace {

using test_support::TExpectedForm;

const std::vector<std::string> kGain = {
    "-20db", "-18db", "-16db", "-14db", "-12db", "-10db", "-8db",  "-6db",  "-4db",  "-2db", "0db",
    "+2db",  "+4db",  "+6db",  "+8db",  "+10db", "+12db", "+14db", "+16db", "+18db", "+20db"};
const std::vector<std::string> kCentre = {"200 Hz",   "320 Hz",  "400 Hz",   "640 Hz", "800 Hz",
                                          "1.28 KHz", "1.6 KHz", "2.56 KHz", "3.2 KHz"};
const std::vector<std::string> kWidth = {"1 Oct",   "1.5 Oct", "2 Oct",   "2.5 Oct", "3 Oct",
                                         "3.5 Oct", "4 Oct",   "4.5 Oct", "5 Oct",   "5.5 Oct",
                                         "6 Oct",   "6.5 Oct", "7 Oct"};
const std::vector<std::string> kDrive = {"Off", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// The form's lists in parameter order, as laid out. After the width list the keyboard goes to
// the treble list at the bottom, then back up. The form starts on values of its own.
const TExpectedForm kExpected = {
    .name = "GildwoodPreampEditForm",
    .caption = "Gildwood Preamp",
    .title = "Gildwood Preamp V1.0 (edition for the blind)",
    .clientWidth = 483,
    .clientHeight = 186,
    .titleWidth = 470,
    .controls =
        {
            {"cbBass", 0, 204, 30, "Label6", "Bass Gain", 120, 32, kGain},
            {"cbCentreFreq", 1, 204, 54, "Label4", "Mids Centre Freq", 120, 56, kCentre},
            {"cbWidthX", 2, 204, 78, "Label5", "Mids Width", 120, 80, kWidth},
            {"cbDrive", 3, 204, 102, "labLeftDrive", "Mids Drive", 120, 104, kDrive},
            {"cbGain", 4, 204, 126, "Label12", "Mids Gain", 120, 128, kGain},
            {"cbTreble", 5, 204, 150, "Label3", "Treble Gain", 120, 152, kGain},
        },
    .tabOrder = {"cbBass", "cbCentreFreq", "cbWidthX", "cbTreble", "cbDrive", "cbGain"},
    .startValues = {0.5f, 0.5f, 0.5f, 0.25f, 0.4f, 0.45f},
    .startShown = {"0db", "800 Hz", "4 Oct", "2", "-4db", "-2db"},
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
  for (const test_support::TExpectedControl& row : kExpected.controls) {
    for (int c = 0; c < w->ControlCount(w); ++c) {
      if (test_support::WindowText(w, c, ddxTextName) != row.name) continue;
      byName.push_back(test_support::WindowText(w, c, ddxTextValue));
    }
  }
  return byName;
}

TEST(GildwoodPreampEditorTest, FormMatchesItsTable) {
  auto form = NewForm();
  test_support::ExpectFormMatches(*form, kExpected);
}

TEST(GildwoodPreampEditorTest, SpokenNamesThroughTheWindow) {
  auto form = NewForm();
  DdxEditorWindow* w = form->Handle();
  const std::vector<std::string> spoken = {"Bass Gain",   "Mids Centre Freq", "Mids Width",
                                           "Treble Gain", "Mids Drive",       "Mids Gain"};
  ASSERT_EQ(w->ControlCount(w), 6);
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(test_support::WindowText(w, c, ddxTextLabel), spoken[static_cast<std::size_t>(c)]);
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
    const int n = static_cast<int>(kExpected.controls[static_cast<std::size_t>(p)].items.size());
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
