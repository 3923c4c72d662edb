// The Growl Fiend editor: layout, starting state, and the exchange with a connected engine.
#include "plugins/growlfiend/growl_fiend_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugins/growlfiend/growl_fiend.h"
#include "support/blind_form_check.h"

namespace {

// FormCreate is called by hand because make_unique runs only the constructor, so each test begins
// with the form in its starting state and no engine connected.
std::unique_ptr<TGrowlFiendEditForm> NewForm() {
  auto form = std::make_unique<TGrowlFiendEditForm>();
  form->FormCreate();
  return form;
}

// The cast gives null when the parameter's control is not a combo box, and the callers use the
// result without a check.
TComboBox* List(const TGrowlFiendEditForm& form, int parameter) {
  return dynamic_cast<TComboBox*>(form.ParameterControl(parameter));
}

// An empty string stands for no selection or an index past the end of the list, so a bad index
// fails a comparison instead of reading outside Items.
std::string Shown(const TGrowlFiendEditForm& form, int parameter) {
  const TComboBox* list = List(form, parameter);
  const int i = list->ItemIndex();
  return i >= 0 && i < static_cast<int>(list->Items.size()) ? list->Items[i] : std::string();
}

const test_support::TExpectedForm kExpected = {
    .name = "GrowlFiendEditForm",
    .caption = "Growl Fiend",
    .title = "Growl Fiend V1.1 (edition for the blind)",
    .clientWidth = 489,
    .clientHeight = 119,
    .titleWidth = 468,
    .listWidth = 97,
    .controls =
        {
            {"cbBalls",
             0,
             204,
             38,
             "Label3",
             "Balls",
             144,
             40,
             {"0 - Natural", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Intimidating"}},
            {"cbThroat",
             1,
             204,
             62,
             "Label4",
             "Throat",
             144,
             64,
             {"0 - Clear", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Ragged"}},
            {"cbMuffling",
             2,
             204,
             86,
             "Label5",
             "Muffling",
             144,
             88,
             {"0 - Gritty", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 - Foggy"}},
        },
    .tabOrder = {"cbBalls", "cbThroat", "cbMuffling"},
    // The defaults, before any engine is connected.
    .startValues = {0.7f, 0.5f, 0.2f},
    .startShown = {"7", "5", "2"},
};

TEST(GrowlFiendEditor, FormMatchesItsTable) {
  auto form = NewForm();
  test_support::ExpectFormMatches(*form, kExpected);
}

TEST(GrowlFiendEditor, ConnectedFormShowsAndWritesTheEngine) {
  tGrowlFiend engine;
  // These values are stored before the form connects, so what the lists show below must have come
  // over with the connection.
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
  // 0.49 is shown at round(4.9) = 5, yet the engine must keep 0.49 and not the 0.5 that the entry
  // stands for.
  engine.SetParameter(1, 0.49f);
  EXPECT_EQ(Shown(*form, 1), "5");
  EXPECT_EQ(engine.ParamValue(1), 0.49f);
  EXPECT_EQ(engine.ParamValue(2), 0.75f);
  // A user's choice stores all three form values.
  engine.SetParamsDirty(0);
  // Position 10 of 0 to 10 is stored as 10/10 = 1.0.
  ASSERT_TRUE(List(*form, 0)->UserSelect(10));
  EXPECT_EQ(engine.ParamValue(0), 1.0f);
  // The form writes back the exact value it holds; if it wrote list positions, this would turn
  // into 0.5 and the next one into 0.8.
  EXPECT_EQ(engine.ParamValue(1), 0.49f);
  EXPECT_EQ(engine.ParamValue(2), 0.75f);
  // The flag was cleared just before the choice, so -1 here can only come from the choice itself.
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  // The ratio falls as the position rises, from 2.0 at the first entry to 1.4 at the last.
  EXPECT_EQ(tGrowlFiend::FormantRatio(engine.ParamValue(0)), 1.4f);
  ASSERT_TRUE(List(*form, 0)->UserSelect(0));
  EXPECT_EQ(tGrowlFiend::FormantRatio(engine.ParamValue(0)), 2.0f);
  ASSERT_TRUE(List(*form, 2)->UserSelect(3));
  EXPECT_EQ(engine.ParamValue(2), 0.3f);
  // The form is declared after the engine and so is destroyed first; disconnecting here keeps the
  // engine from holding on to a form that is gone.
  engine.ConnectEditor(nullptr);
}

}  // namespace
