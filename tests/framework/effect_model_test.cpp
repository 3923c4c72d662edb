// The effect model: read off the registered effect's own editor form (names as announced,
// groups, flags, entries, the default each control shows and the value each entry stores, the
// latency), the reading's refusals, and how a host's value becomes an entry.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/blind_editor.h"
#include "framework/effect_model.h"
#include "framework/engine_base.h"
#include "framework/form_model.h"
#include "framework/registration.h"

namespace {

// Entries(0) returns an empty list, which the refusal test uses for a control without entries.
std::vector<std::string> Entries(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back("e" + std::to_string(i));
  return items;
}

// Two lists whose labels read the same under two headings, a list carrying a flag and a check
// box; the keyboard visits the flag first.
const TBlindFormLayout kLayout = {
    .formName = "ModelForm",
    .caption = "Model Test",
    .title = "Model Test V1.0 (edition for the blind)",
    .clientWidth = 300,
    .clientHeight = 120,
    .titleWidth = 280,
    .headings = {{"labPre", 10, 10, "Pre", {0}}, {"labPost", 150, 10, "Post", {1}}},
    .controls =
        {
            {"cbPreDrive", 0, 60, 30, "Label1", "Drive", 10, Entries(9)},
            {"cbPostDrive", 1, 200, 30, "Label2", "Drive", 150, Entries(9)},
            {"cbMode", 2, 60, 60, "Label3", "Mode", 10, {"Clip", "Fold"}, TBlindKind::FlagList},
            {"chkBright", 3, 60, 90, nullptr, "Bright", 0, {}, TBlindKind::CheckBox},
        },
    .tabOrder = {2, 0, 1, 3},
};

// 0.3 lies between entries 2 and 3 of a 9-entry list (0.25 and 0.375).
const float kDefaults[] = {0.3f, 1.0f, 1.0f, 0.0f};

class ModelForm : public TBlindEditForm {
 public:
  ModelForm() : TBlindEditForm(kLayout) {}
};

class ModelEngine : public TEngineBase {
 public:
  ModelEngine() : TEngineBase(kDefaults) {}
  std::int32_t TransformInPlace(void*, std::int32_t) override { return 0; }
  void ProcessBuffer(tSmartBuffer&) override {}
  void UpdateAll() override {}
  // Any reading of this engine's delay gives 64 frames, which is why the model is expected to have
  // its latency flag set.
  std::int32_t LatencyFrames() const override { return 64; }
};

// Registration runs as this constant is initialized, after kLayout and kDefaults above it in the
// same file, so the effect is in place before a test asks for its model. The lambda returns true
// only to give the constant a value.
const bool kRegistered = [] {
  RegisterEffect(
      "Model Test", "a test of the model", "ModelTest.htm", "ModelTest_Settings",
      "{01020304-0506-0708-090A-0B0C0D0E0F10}", "{A1A2A3A4-B1B2-C1C2-D1D2-E1E2E3E4E5E6}",
      +[]() -> TDelphiDirectXPluginBase* { return new ModelEngine(); },
      &CreateBlindForm<ModelForm>);
  return true;
}();

// The expected values come from PositionToValue itself because the test compares floats exactly.
// With nine entries, position 2 gives 0.25 and position 8 gives 1.0.
std::vector<float> Steps(int n) {
  std::vector<float> values;
  for (int i = 0; i < n; ++i) values.push_back(PositionToValue(i, n));
  return values;
}

// Controls are expected in the tab order {2, 0, 1, 3}, so cbMode comes first although its
// parameter is 2. A default between two entries shows the nearer one: 0.3 * 8 = 2.4, hence entry 2
// for cbPreDrive, while 1.0 gives entry 8 for cbPostDrive.
TEST(EffectModelTest, ReadOffTheRegisteredEffectsForm) {
  ASSERT_TRUE(kRegistered);
  const TEffectModel& model = EffectModel();
  EXPECT_EQ(model.name, "Model Test");
  EXPECT_EQ(model.description, "a test of the model");
  EXPECT_TRUE(model.latency);
  // Must stop the test on a mismatch, since the loop below runs to the model's size and indexes
  // the four-element expected array with it.
  ASSERT_EQ(model.controls.size(), 4u);

  struct Expected {
    const char* objectName;
    const char* name;
    const char* group;
    int parameter;
    // The two flags differ for a list that carries a flag: cbMode is a toggle but no check box,
    // while chkBright is both.
    bool toggle, checkBox;
    std::vector<std::string> entries;
    std::vector<float> values;
    int defaultEntry;
  };
  const Expected expected[] = {
      {"cbMode", "Mode", "", 2, true, false, {"Clip", "Fold"}, {0.0f, 1.0f}, 1},
      {"cbPreDrive", "Pre, Drive", "Pre", 0, false, false, Entries(9), Steps(9), 2},
      {"cbPostDrive", "Post, Drive", "Post", 1, false, false, Entries(9), Steps(9), 8},
      {"chkBright", "Bright", "", 3, true, true, {"not checked", "checked"}, {0.0f, 1.0f}, 0},
  };
  for (std::size_t i = 0; i < model.controls.size(); ++i) {
    const TEffectControl& c = model.controls[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.objectName);
    EXPECT_EQ(c.objectName, e.objectName);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.group, e.group);
    EXPECT_EQ(c.parameter, e.parameter);
    EXPECT_EQ(c.toggle, e.toggle);
    EXPECT_EQ(c.checkBox, e.checkBox);
    EXPECT_EQ(c.entries, e.entries);
    EXPECT_EQ(c.values, e.values);
    EXPECT_EQ(c.defaultEntry, e.defaultEntry);
  }
  // Compares addresses, not contents: a second call must return the same object.
  EXPECT_EQ(&EffectModel(), &model);  // built once
}

TEST(EffectModelTest, ControlsAndEntriesAreFoundWithoutRegardToCase) {
  const TEffectModel& model = EffectModel();
  ASSERT_NE(model.FindControl("post, DRIVE"), nullptr);
  EXPECT_EQ(model.FindControl("post, DRIVE")->objectName, "cbPostDrive");
  EXPECT_EQ(model.FindControl("Drive"), nullptr);  // the announced name, not the label
  // The first control is cbMode because the tab order starts with it, not because of its place in
  // the layout.
  const TEffectControl& mode = model.controls[0];
  EXPECT_EQ(mode.FindEntry("fold"), 1);
  // Only the whole text matches; a leading part such as this one finds nothing.
  EXPECT_EQ(mode.FindEntry("Fol"), -1);
}

// A view of a made-up editor, for the reading's refusals.
class FakeView : public TEditorView {
 public:
  std::vector<TEffectControl> controls;
  // No control has index -1, so by default every choice is accepted.
  int refusedControl = -1;
  std::vector<std::pair<int, int>> chosen;

  int ControlCount() const override { return static_cast<int>(controls.size()); }
  TEffectControl Describe(int control) const override {
    return controls[static_cast<std::size_t>(control)];
  }
  // A refused choice is not recorded, so Parameter goes on answering from the choice before it.
  bool Choose(int control, int entry) override {
    if (control == refusedControl) return false;
    chosen.emplace_back(control, entry);
    return true;
  }
  // The value encodes both the index asked for and the entry chosen last, whichever control that
  // was: parameter 4 after entry 2 gives 402. Before any choice it is -1.
  float Parameter(int index) const override {
    return chosen.empty() ? -1.0f : static_cast<float>(100 * index + chosen.back().second);
  }
};

TEffectControl Control(const char* objectName, int parameter, int entries) {
  TEffectControl c;
  c.objectName = objectName;
  c.parameter = parameter;
  c.entries = Entries(entries);
  return c;
}

// The numbers prove the order of calls: each value must be read right after its own entry is
// chosen. If all choices were made first, the last one, entry 1 of the second control, would give
// 401 for each entry of the first.
TEST(EffectModelTest, EveryEntrysValueIsReadByChoosingIt) {
  FakeView view;
  view.controls = {Control("a", 4, 3), Control("b", 1, 2)};
  const std::vector<TEffectControl> controls = ReadControls(view);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].values, (std::vector<float>{400, 401, 402}));
  EXPECT_EQ(controls[1].values, (std::vector<float>{100, 101}));
}

TEST(EffectModelTest, AnEditorTheModelCannotDescribeIsRefused) {
  struct Case {
    const char* what;
    std::vector<TEffectControl> controls;
    int refused;
  };
  const Case cases[] = {
      {"a control without entries", {Control("a", 0, 3), Control("b", 1, 0)}, -1},
      {"two controls setting one parameter", {Control("a", 2, 3), Control("b", 2, 3)}, -1},
      {"an entry the editor refuses", {Control("a", 0, 3), Control("b", 1, 3)}, 1},
  };
  // Each case gets a new view, so choices recorded in one cannot supply values in the next.
  for (const Case& c : cases) {
    FakeView view;
    view.controls = c.controls;
    view.refusedControl = c.refused;
    EXPECT_THROW(ReadControls(view), std::runtime_error) << c.what;
  }
}

// Hosts may send any float for an entry: the nearest entry (halves to even) within the list,
// NaN as the first entry; a toggle is on for anything above 0.
TEST(EffectModelTest, AHostValueBecomesTheNearestEntryWithinTheList) {
  // Nine entries make 8 the last valid index. The values stay unset, as EntryFor is given an
  // entry's position, not a stored parameter value.
  TEffectControl list = Control("list", 0, 9);
  TEffectControl toggle = Control("toggle", 1, 2);
  toggle.toggle = true;
  struct Case {
    const TEffectControl* control;
    float value;
    int entry;
  };
  // Rounding alone would give 9 for 8.6, so the result is also held to the last entry. The toggle
  // does not round: 0.2 is nearer to 0 but still means on.
  const Case cases[] = {
      {&list, 0.0f, 0},   {&list, 3.0f, 3},   {&list, 2.4f, 2},   {&list, 2.5f, 2},
      {&list, 3.5f, 4},   {&list, 8.0f, 8},   {&list, 8.6f, 8},   {&list, 1e9f, 8},
      {&list, -0.4f, 0},  {&list, -3.0f, 0},  {&list, NAN, 0},    {&list, INFINITY, 8},
      {&toggle, 0.0f, 0}, {&toggle, 1.0f, 1}, {&toggle, 0.2f, 1}, {&toggle, -1.0f, 0},
      {&toggle, NAN, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.control->EntryFor(c.value), c.entry) << c.control->objectName << " " << c.value;
}

// A run of spaces and punctuation becomes a single hyphen, and none is left at either end: the
// comma and space in the second case give one hyphen, and the outer spaces and closing bracket in
// the third give none.
TEST(EffectModelTest, SlugsAreLowerCaseWordsJoinedByHyphens) {
  const std::pair<const char*, const char*> cases[] = {
      {"Gildwood Preamp", "gildwood-preamp"},
      {"Pre EQ, Treble", "pre-eq-treble"},
      {"  Gain (dB) ", "gain-db"},
      {"", ""},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(Slug(text), slug) << text;
}

}  // namespace
