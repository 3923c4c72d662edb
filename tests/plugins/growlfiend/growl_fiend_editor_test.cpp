// The Growl Fiend editor: layout, starting state, and the exchange with a connected engine.
#include "plugins/growlfiend/growl_fiend_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugins/growlfiend/growl_fiend.h"

namespace {

std::unique_ptr<TGrowlFiendEditForm> NewForm() {
  auto form = std::make_unique<TGrowlFiendEditForm>();
  form->FormCreate();
  return form;
}

TComboBox* List(const TGrowlFiendEditForm& form, int parameter) {
  return dynamic_cast<TComboBox*>(form.ParameterControl(parameter));
}

std::string Shown(const TGrowlFiendEditForm& form, int parameter) {
  const TComboBox* list = List(form, parameter);
  const int i = list->ItemIndex();
  return i >= 0 && i < static_cast<int>(list->Items.size()) ? list->Items[i] : std::string();
}

TEST(GrowlFiendEditor, LayoutAndStartingState) {
  auto form = NewForm();
  EXPECT_EQ(form->Caption, "Growl Fiend");
  EXPECT_EQ(form->ClientWidth, 489);
  EXPECT_EQ(form->ClientHeight, 119);
  ASSERT_NE(form->TitleLabel, nullptr);
  EXPECT_EQ(form->TitleLabel->Caption, "Growl Fiend V1.1 (edition for the blind)");
  EXPECT_EQ(form->TitleLabel->Width, 468);
  struct Row {
    const char *list, *label, *caption, *first, *lastItem;
    int top, labelTop;
  };
  const Row rows[3] = {
      {"cbBalls", "Label3", "Balls", "0 - Natural", "10 - Intimidating", 38, 40},
      {"cbThroat", "Label4", "Throat", "0 - Clear", "10 - Ragged", 62, 64},
      {"cbMuffling", "Label5", "Muffling", "0 - Gritty", "10 - Foggy", 86, 88},
  };
  for (int p = 0; p < 3; ++p) {
    const Row& r = rows[p];
    auto* list = dynamic_cast<TComboBox*>(form->FindControl(r.list));
    ASSERT_NE(list, nullptr) << r.list;
    EXPECT_EQ(list, List(*form, p));
    EXPECT_EQ(list->Left, 204);
    EXPECT_EQ(list->Top, r.top);
    EXPECT_EQ(list->Width, 97);
    EXPECT_EQ(list->Height, 21);
    EXPECT_EQ(list->TabOrder, p);
    EXPECT_EQ(list->Hint, "Depth");
    ASSERT_EQ(list->Items.size(), 11u);
    EXPECT_EQ(list->Items.front(), r.first);
    EXPECT_EQ(list->Items[5], "5");
    EXPECT_EQ(list->Items.back(), r.lastItem);
    auto* label = dynamic_cast<TLabel*>(form->FindControl(r.label));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption, r.caption);
    EXPECT_EQ(label->Left, 144);
    EXPECT_EQ(label->Top, r.labelTop);
    EXPECT_EQ(list->Label, label);
  }
  // The defaults, before any engine is connected.
  EXPECT_EQ(Shown(*form, 0), "7");
  EXPECT_EQ(Shown(*form, 1), "5");
  EXPECT_EQ(Shown(*form, 2), "2");
  EXPECT_EQ(form->Value(0), 0.7f);
  EXPECT_EQ(form->Value(1), 0.5f);
  EXPECT_EQ(form->Value(2), 0.2f);
  EXPECT_EQ(form->Engine(), nullptr);
}

TEST(GrowlFiendEditor, ConnectedFormShowsAndWritesTheEngine) {
  tGrowlFiend engine;
  engine.SetParameter(0, 0.1f);
  engine.SetParameter(1, 0.74f);
  engine.SetParameter(2, 0.75f);
  auto form = NewForm();
  engine.ConnectEditor(form.get());
  EXPECT_EQ(form->Engine(), &engine);
  EXPECT_EQ(Shown(*form, 0), "1");
  EXPECT_EQ(Shown(*form, 1), "7");  // round(7.4)
  EXPECT_EQ(Shown(*form, 2), "8");  // round(7.5), halves to even
  // Pushing from the engine does not write the form back.
  engine.SetParamsDirty(0);
  engine.SetParameter(1, 0.49f);
  EXPECT_EQ(Shown(*form, 1), "5");
  EXPECT_EQ(engine.ParamValue(1), 0.49f);
  EXPECT_EQ(engine.ParamValue(2), 0.75f);
  // A user's choice stores all three form values.
  engine.SetParamsDirty(0);
  ASSERT_TRUE(List(*form, 0)->UserSelect(10));
  EXPECT_EQ(engine.ParamValue(0), 1.0f);
  EXPECT_EQ(engine.ParamValue(1), 0.49f);
  EXPECT_EQ(engine.ParamValue(2), 0.75f);
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  EXPECT_EQ(tGrowlFiend::FormantRatio(engine.ParamValue(0)), 1.4f);
  ASSERT_TRUE(List(*form, 0)->UserSelect(0));
  EXPECT_EQ(tGrowlFiend::FormantRatio(engine.ParamValue(0)), 2.0f);
  ASSERT_TRUE(List(*form, 2)->UserSelect(3));
  EXPECT_EQ(engine.ParamValue(2), 0.3f);
  engine.ConnectEditor(nullptr);
}

}  // namespace
