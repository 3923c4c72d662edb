#include "framework/blind_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/engine_base.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Value ↔ position

TEST(BlindMappingTest, ValueToPositionRoundsToNearestWithTiesToEven) {
  struct Case {
    float value;
    int n;
    int position;
  };
  const std::vector<Case> cases = {
      {0.5f, 21, 10},  {0.15f, 9, 1},   {0.0625f, 9, 0},  // 0.5: to even
      {0.1875f, 9, 2},                                    // 1.5: to even
      {0.3125f, 9, 2},                                    // 2.5: to even
      {0.4375f, 9, 4},                                    // 3.5: to even
      {0.1f, 13, 1},   {0.4f, 13, 5},   {0.25f, 11, 2},   // 2.5: to even
      {0.49f, 21, 10}, {0.51f, 21, 10}, {0.0f, 9, 0},    {1.0f, 9, 8},
      {1.0f, 2, 1},    {0.5f, 2, 0},    {0.51f, 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValueToPosition(c.value, c.n), c.position) << c.value << " of " << c.n;
}

// A value far enough outside 0 … 1 to round outside the list gives a position outside it,
// whatever the list's size, without overflowing into a valid position. (A value that rounds
// onto an end, like −0.5 of a 2-entry list, is shown at that end.)
TEST(BlindMappingTest, ValuesOutsideTheRangeGivePositionsOutsideTheList) {
  const float inf = std::numeric_limits<float>::infinity();
  for (int n : {2, 9, 21}) {
    for (float v : {1.5f, 2.0f, 1e9f, 3e38f, inf})
      EXPECT_GT(ValueToPosition(v, n), n - 1) << v << " of " << n;
    for (float v : {-0.75f, -1.0f, -1e9f, -3e38f, -inf})
      EXPECT_LT(ValueToPosition(v, n), 0) << v << " of " << n;
    const int nan = ValueToPosition(std::numeric_limits<float>::quiet_NaN(), n);
    EXPECT_TRUE(nan < 0 || nan > n - 1) << nan;
  }
  EXPECT_EQ(ValueToPosition(-0.5f, 2), 0);
  EXPECT_EQ(ValueToPosition(-0.0625f, 9), 0);
  EXPECT_EQ(ValueToPosition(1.0625f, 9), 8);
}

TEST(BlindMappingTest, PositionToValueAndBackIsTheIdentity) {
  EXPECT_EQ(PositionToValue(1, 9), 0.125f);
  EXPECT_EQ(PositionToValue(3, 9), 0.375f);
  EXPECT_EQ(PositionToValue(1, 13), static_cast<float>(1.0 / 12.0));
  EXPECT_NEAR(PositionToValue(1, 13), 0.0833333, 5e-8);
  EXPECT_EQ(PositionToValue(10, 21), 0.5f);
  EXPECT_EQ(PositionToValue(1, 2), 1.0f);
  for (int n : {2, 3, 9, 11, 13, 21, 101}) {
    EXPECT_EQ(PositionToValue(0, n), 0.0f);
    EXPECT_EQ(PositionToValue(n - 1, n), 1.0f);
    for (int i = 0; i < n; ++i) {
      const float v = PositionToValue(i, n);
      EXPECT_EQ(v, static_cast<float>(static_cast<double>(i) / (n - 1))) << i << " of " << n;
      EXPECT_EQ(ValueToPosition(v, n), i) << i << " of " << n;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The form and the exchange with its engine

// Four parameters: lists of 21, 9 and 13 entries and a check box, created in that order.
std::vector<std::string> Entries(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back("e" + std::to_string(i));
  return items;
}

const float kStart[] = {0.5f, 0.0625f, 0.4f, 1.0f};

const TBlindFormLayout kLayout = {
    .formName = "TestEditForm",
    .caption = "Test Effect",
    .title = "Test Effect V2.0 (edition for the blind)",
    .clientWidth = 300,
    .clientHeight = 120,
    .titleWidth = 280,
    .headings = {{"labGroup", 10, 20, "Group", {3}}},
    .controls =
        {
            {"cbGain", 0, 100, 30, "Label1", "Gain", 20, Entries(21)},
            {"cbFreq", 1, 100, 54, "Label2", "Freq", 20, Entries(9)},
            {"cbWidth", 2, 100, 78, "Label3", "Width", 20, Entries(13)},
            {"chkMode", 3, 100, 100, nullptr, "Mode", 0, {}, TBlindKind::CheckBox, 90, 17},
        },
    .tabOrder = {1, 0, 2, 3},
    .startValues = kStart,
};

class TestEditForm : public TBlindEditForm {
 public:
  TestEditForm() : TBlindEditForm(kLayout) {}
};

class TestEngine : public TEngineBase {
 public:
  std::int32_t TransformInPlace(void*, std::int32_t) override { return 0; }
  void ProcessBuffer(tSmartBuffer&) override {}
  void UpdateAll() override { ++updates; }
  int updates = 0;
};

class BlindExchangeTest : public testing::Test {
 protected:
  BlindExchangeTest() {
    form.FormCreate();
    gain = dynamic_cast<TComboBox*>(form.ParameterControl(0));
    freq = dynamic_cast<TComboBox*>(form.ParameterControl(1));
    width = dynamic_cast<TComboBox*>(form.ParameterControl(2));
    mode = dynamic_cast<TCheckBox*>(form.ParameterControl(3));
  }

  // Connects with engine values 0.25, 0.5, 0.4, 0 and a clean store.
  void Connect() {
    engine.StoreParam(0, 0.25f);
    engine.StoreParam(1, 0.5f);
    engine.StoreParam(2, 0.4f);
    engine.StoreParam(3, 0.0f);
    engine.SetParamsDirty(0);
    engine.ConnectEditor(&form);
  }

  TestEngine engine;
  TestEditForm form;
  TComboBox* gain;
  TComboBox* freq;
  TComboBox* width;
  TCheckBox* mode;
};

TEST_F(BlindExchangeTest, FormCreateShowsTheStartingValuesBeforeAnyEngine) {
  EXPECT_EQ(form.TitleLabel->Caption, "Test Effect V2.0 (edition for the blind)");
  EXPECT_EQ(form.Caption, "Test Effect");
  EXPECT_EQ(form.Engine(), nullptr);
  EXPECT_EQ(gain->ItemIndex(), 10);
  EXPECT_EQ(freq->ItemIndex(), 0);   // 0.5 to even
  EXPECT_EQ(width->ItemIndex(), 5);  // 4.8
  EXPECT_TRUE(mode->Checked());
  EXPECT_EQ(form.Value(2), 0.4f);
  EXPECT_EQ(form.Value(3), 1.0f);
  EXPECT_TRUE(form.Flag(3));
  EXPECT_EQ(engine.updates, 0);
  EXPECT_EQ(form.Left, 0);
  EXPECT_EQ(form.Top, 0);
}

TEST_F(BlindExchangeTest, ControlsAreBuiltFromTheTable) {
  EXPECT_EQ(form.ParameterCount(), 4);
  EXPECT_EQ(form.Kind(3), TBlindKind::CheckBox);
  EXPECT_EQ(form.ParameterControl(4), nullptr);
  EXPECT_EQ(form.ParameterControl(-1), nullptr);
  EXPECT_EQ(form.Value(4), 0.0f);
  EXPECT_EQ(gain->Items.size(), 21u);
  EXPECT_EQ(gain->Hint, "Depth");
  EXPECT_TRUE(gain->ShowHint);
  EXPECT_FALSE(gain->ParentShowHint);
  EXPECT_EQ(gain->Width, 73);
  EXPECT_EQ(gain->Height, 21);
  EXPECT_EQ(mode->Width, 90);
  EXPECT_EQ(mode->Height, 17);
  EXPECT_EQ(mode->Caption, "Mode");
  ASSERT_NE(gain->Label, nullptr);
  EXPECT_EQ(gain->Label->Caption, "Gain");
  EXPECT_EQ(form.AccessibleName(mode), "Mode");
  const std::vector<TControl*> order = form.TabOrderList();
  EXPECT_EQ(order, (std::vector<TControl*>{freq, gain, width, mode}));
  // Each control is tagged with the parameter it sets, so a host can map tab order to index.
  DdxEditorWindow* w = form.Handle();
  EXPECT_EQ(w->ControlTag(w, 0), 1);
  EXPECT_EQ(w->ControlTag(w, 1), 0);
  EXPECT_EQ(w->ControlTag(w, 2), 2);
  EXPECT_EQ(w->ControlTag(w, 3), 3);
}

TEST_F(BlindExchangeTest, ConnectingFillsTheFormWithoutWritingBack) {
  Connect();
  EXPECT_EQ(form.Engine(), &engine);
  EXPECT_EQ(gain->ItemIndex(), 5);
  EXPECT_EQ(freq->ItemIndex(), 4);
  EXPECT_EQ(width->ItemIndex(), 5);
  EXPECT_FALSE(mode->Checked());  // a program change of the box clicks: still no write-back
  EXPECT_EQ(form.Value(0), 0.25f);
  EXPECT_EQ(form.Value(2), 0.4f);  // unquantised
  EXPECT_EQ(engine.updates, 0);
  EXPECT_EQ(engine.GetParamsDirty(), 0);
}

// A user's pick stores i/(n − 1) in the form and hands all of the form's values to the engine,
// which marks its store dirty and recomputes once.
TEST_F(BlindExchangeTest, AUsersChoiceStoresEveryFormValueInTheEngine) {
  Connect();
  ASSERT_TRUE(freq->UserSelect(3));
  EXPECT_EQ(form.Value(1), 0.375f);
  EXPECT_EQ(engine.GetParameter(1), 0.375f);
  EXPECT_EQ(engine.GetParameter(0), 0.25f);
  EXPECT_EQ(engine.GetParameter(2), 0.4f);
  EXPECT_EQ(engine.GetParameter(3), 0.0f);
  EXPECT_EQ(engine.GetParamsDirty(), -1);
  EXPECT_EQ(engine.updates, 1);

  // Ticking the box is a choice as well: the flag arrives as 1.0.
  DdxEditorWindow* w = form.Handle();
  ASSERT_EQ(w->Choose(w, 3, 1), 0);
  EXPECT_EQ(engine.GetParameter(3), 1.0f);
  EXPECT_EQ(engine.updates, 2);
}

// A host value is shown at its nearest position but kept exactly, in the form and the engine,
// until the user picks in that very list; a pick elsewhere writes the exact value back.
TEST_F(BlindExchangeTest, HostValuesBetweenPositionsStayUnquantisedUntilTheUserPicks) {
  Connect();
  engine.SetParameter(0, 0.49f);
  EXPECT_EQ(gain->ItemIndex(), 10);
  engine.SetParameter(0, 0.51f);
  EXPECT_EQ(gain->ItemIndex(), 10);
  EXPECT_EQ(form.Value(0), 0.51f);
  EXPECT_EQ(engine.GetParameter(0), 0.51f);
  EXPECT_EQ(engine.updates, 0);  // the host's value is not echoed back

  ASSERT_TRUE(freq->UserSelect(8));
  EXPECT_EQ(engine.GetParameter(0), 0.51f);
  EXPECT_EQ(engine.GetParameter(2), 0.4f);
  EXPECT_EQ(engine.GetParameter(1), 1.0f);

  ASSERT_TRUE(gain->UserSelect(10));
  EXPECT_EQ(engine.GetParameter(0), 0.5f);
}

// Values the host stored while no editor was connected reach the form at connection and are
// then all written back by the first choice, together with the changed one.
TEST_F(BlindExchangeTest, TheFirstChoiceOverwritesEveryEngineValueWithTheForms) {
  engine.SetParameter(2, 0.7f);
  engine.SetParameter(3, 0.9f);  // a flag: shown checked, stored in the form as 1.0
  engine.SetParameter(0, 0.33f);
  engine.ConnectEditor(&form);
  EXPECT_TRUE(mode->Checked());
  EXPECT_EQ(engine.GetParameter(3), 0.9f);  // connecting writes nothing back
  EXPECT_EQ(engine.updates, 0);

  ASSERT_TRUE(freq->UserSelect(2));
  EXPECT_EQ(engine.GetParameter(0), 0.33f);
  EXPECT_EQ(engine.GetParameter(1), 0.25f);
  EXPECT_EQ(engine.GetParameter(2), 0.7f);
  EXPECT_EQ(engine.GetParameter(3), 1.0f);
}

// A host change of the check box clicks it like a user would; the engine's updatingEditor
// guard keeps that click from writing the form back.
TEST_F(BlindExchangeTest, HostChangeOfTheCheckBoxIsNotEchoed) {
  Connect();
  engine.SetParameter(3, 0.75f);
  EXPECT_TRUE(mode->Checked());
  EXPECT_EQ(form.Value(3), 1.0f);
  EXPECT_EQ(engine.GetParameter(3), 0.75f);
  engine.SetParameter(3, 0.25f);
  EXPECT_FALSE(mode->Checked());
  EXPECT_EQ(engine.updates, 0);
  // Indices without a control reach nothing.
  engine.SetParameter(4, 0.5f);
  engine.SetParameter(31, 0.5f);
  EXPECT_EQ(engine.updates, 0);
}

TEST_F(BlindExchangeTest, ValuesOutsideTheRangeShowNoEntryButStillReachTheEngine) {
  Connect();
  engine.SetParameter(1, 1.5f);
  EXPECT_EQ(freq->ItemIndex(), -1);
  engine.SetParameter(2, -0.25f);
  EXPECT_EQ(width->ItemIndex(), -1);
  ASSERT_TRUE(gain->UserSelect(0));
  EXPECT_EQ(engine.GetParameter(1), 1.5f);
  EXPECT_EQ(engine.GetParameter(2), -0.25f);
  EXPECT_EQ(engine.GetParameter(0), 0.0f);
}

TEST_F(BlindExchangeTest, AFormWithoutEngineOrDisconnectedKeepsItsChoicesToItself) {
  ASSERT_TRUE(width->UserSelect(12));
  EXPECT_EQ(form.Value(2), 1.0f);
  Connect();
  engine.ConnectEditor(nullptr);  // the engine forgets the form; the form still names it
  ASSERT_TRUE(width->UserSelect(0));
  EXPECT_EQ(engine.GetParameter(2), 0.4f);  // no editor connected: the engine ignores it
  EXPECT_EQ(engine.updates, 0);
  form.SetEngine(nullptr);
  ASSERT_TRUE(width->UserSelect(3));
  EXPECT_EQ(form.Value(2), 0.25f);
}

// A form serves one engine at a time: while it is linked, another engine's connection is
// refused, and that engine neither shows its values in the form nor receives the form's.
TEST_F(BlindExchangeTest, AFormLinkedToAnEngineIsRefusedByAnother) {
  Connect();
  TestEngine other;
  other.ConnectEditor(&form);
  EXPECT_EQ(other.GetEditor(), nullptr);
  EXPECT_EQ(form.Engine(), &engine);
  other.SetParameter(0, 1.0f);
  EXPECT_EQ(gain->ItemIndex(), 5);
  other.SetParamsDirty(0);
  ASSERT_TRUE(freq->UserSelect(1));
  EXPECT_EQ(engine.GetParameter(1), 0.125f);
  EXPECT_EQ(other.GetParameter(1), 0.0f);
  EXPECT_EQ(other.GetParamsDirty(), 0);

  // Once unlinked, the form may go to the other engine.
  form.Unlink();
  EXPECT_EQ(engine.GetEditor(), nullptr);
  other.ConnectEditor(&form);
  EXPECT_EQ(form.Engine(), &other);
  EXPECT_EQ(gain->ItemIndex(), 20);
  other.ConnectEditor(nullptr);
  form.SetEngine(nullptr);
}

TEST_F(BlindExchangeTest, FormPaintInvalidatesEachParameterControlOnce) {
  form.Paint();
  for (int p = 0; p < form.ParameterCount(); ++p)
    EXPECT_EQ(form.ParameterControl(p)->Invalidations(), 1u) << p;
  EXPECT_EQ(form.TitleLabel->Invalidations(), 0u);
  EXPECT_EQ(form.FindControl("Label1")->Invalidations(), 0u);
  EXPECT_EQ(form.FindControl("labGroup")->Invalidations(), 0u);
}

}  // namespace
