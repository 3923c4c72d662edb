// Checking a blind editor form against the table a test writes for it. The check covers what
// every form shares (the borderless look, the title label, the lists' size, hint and item
// height, captions two pixels below their lists' tops, controls tagged with their parameters,
// repainting) and everything the table gives: names, places, captions, entries, group
// headings, the keyboard order, the window protocol's view and the starting state. A per-form
// test then states its table and tests only what its form does differently.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "framework/blind_editor.h"
#include "platform/host_window.h"
#include "platform/widgets.h"

namespace test_support {

// One control as the form must show it.
struct TExpectedControl {
  const char* name;
  int parameter;
  int left, top;
  const char* labelName;  // nullptr: no label (a check box carries its own caption)
  const char* caption;    // the label's caption, or the check box's
  int labelLeft, labelTop;
  std::vector<std::string> items;  // a list's entries; none for a check box
  TBlindKind kind = TBlindKind::List;
  int width = 0, height = 0;  // 0: the form's list width and 21
};

struct TExpectedHeading {
  const char* name;
  int left, top;
  const char* caption;
  std::vector<int> heads;  // the parameters whose controls it heads
};

struct TExpectedForm {
  const char* name = "";
  const char* caption = "";
  const char* title = "";
  int clientWidth = 0, clientHeight = 0;
  int titleWidth = 0;
  int listWidth = 73;
  std::vector<TExpectedHeading> headings = {};
  std::vector<TExpectedControl> controls = {};  // in parameter order
  std::vector<std::string> tabOrder = {};       // control names in keyboard order
  int firstTabOrder = 0;                        // TabOrder of the first of them
  std::vector<float> startValues = {};          // the form's values after FormCreate
  // The entry each control shows after FormCreate, in parameter order; "checked" or
  // "not checked" for a check box.
  std::vector<std::string> startShown = {};
};

// The text of the entry a control shows, as the window protocol reads it to a screen reader.
inline std::string ShownEntry(const TBlindEditForm& form, int parameter) {
  const TControl* control = form.ParameterControl(parameter);
  if (const auto* box = dynamic_cast<const TCheckBox*>(control))
    return box->Checked() ? "checked" : "not checked";
  const auto* list = dynamic_cast<const TComboBox*>(control);
  if (!list) return "(no control)";
  const int i = list->ItemIndex();
  if (i < 0 || i >= static_cast<int>(list->Items.size())) return "(none)";
  return list->Items[static_cast<std::size_t>(i)];
}

// Every entry shown, in parameter order.
inline std::vector<std::string> ShownEntries(const TBlindEditForm& form) {
  std::vector<std::string> shown;
  for (int p = 0; p < form.ParameterCount(); ++p) shown.push_back(ShownEntry(form, p));
  return shown;
}

inline std::string WindowText(DdxEditorWindow* w, int control, int which) {
  char text[128] = {};
  w->ControlText(w, control, which, text, sizeof text - 1);
  return text;
}

// Checks a form made by CreateBlindForm (its creation handler has run, no engine linked).
inline void ExpectFormMatches(TBlindEditForm& form, const TExpectedForm& expected) {
  EXPECT_EQ(form.Name(), expected.name);
  EXPECT_EQ(form.Caption, expected.caption);
  EXPECT_EQ(form.ClientWidth, expected.clientWidth);
  EXPECT_EQ(form.ClientHeight, expected.clientHeight);
  EXPECT_TRUE(form.BorderNone);
  EXPECT_FALSE(form.Scaled);
  EXPECT_FALSE(form.HorzScrollBarVisible);
  EXPECT_FALSE(form.VertScrollBarVisible);
  EXPECT_EQ(form.Color, TColor::clBtnFace);
  EXPECT_EQ(form.FontName, "MS Sans Serif");
  EXPECT_EQ(form.FontHeight, -11);
  EXPECT_EQ(form.Left, 0);
  EXPECT_EQ(form.Top, 0);
  EXPECT_EQ(form.Engine(), nullptr);

  ASSERT_NE(form.TitleLabel, nullptr);
  EXPECT_EQ(form.TitleLabel->Name(), "labTitle");
  EXPECT_EQ(form.TitleLabel->Caption, expected.title);
  EXPECT_EQ(form.TitleLabel->Left, 7);
  EXPECT_EQ(form.TitleLabel->Top, 8);
  EXPECT_EQ(form.TitleLabel->Width, expected.titleWidth);
  EXPECT_EQ(form.TitleLabel->Height, 13);

  // The title, the headings, one caption per labelled control and the controls: nothing else.
  std::size_t labels = 0;
  for (const TExpectedControl& c : expected.controls)
    if (c.labelName) ++labels;
  EXPECT_EQ(form.ControlCount(), 1 + expected.headings.size() + labels + expected.controls.size());
  ASSERT_EQ(form.ParameterCount(), static_cast<int>(expected.controls.size()));

  std::vector<const TLabel*> headingOf(expected.controls.size(), nullptr);
  for (const TExpectedHeading& h : expected.headings) {
    SCOPED_TRACE(h.name);
    const auto* label = dynamic_cast<const TLabel*>(form.FindControl(h.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption, h.caption);
    EXPECT_EQ(label->Left, h.left);
    EXPECT_EQ(label->Top, h.top);
    EXPECT_EQ(label->Height, 13);
    for (int p : h.heads) headingOf.at(static_cast<std::size_t>(p)) = label;
  }

  for (std::size_t p = 0; p < expected.controls.size(); ++p) {
    const TExpectedControl& c = expected.controls[p];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.parameter, static_cast<int>(p)) << "the table lists controls in parameter order";
    TControl* control = form.FindControl(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(form.ParameterControl(c.parameter), control);
    EXPECT_EQ(form.Kind(c.parameter), c.kind);
    EXPECT_EQ(control->Tag, c.parameter);
    EXPECT_EQ(control->Left, c.left);
    EXPECT_EQ(control->Top, c.top);
    EXPECT_EQ(control->Width, c.width ? c.width : expected.listWidth);
    EXPECT_EQ(control->Height, c.height ? c.height : 21);
    EXPECT_EQ(control->Heading, headingOf[p]);
    if (c.kind == TBlindKind::CheckBox) {
      const auto* box = dynamic_cast<const TCheckBox*>(control);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Caption, c.caption);
    } else {
      const auto* list = dynamic_cast<const TComboBox*>(control);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->Items, c.items);
      EXPECT_EQ(list->ItemHeight, 13);
      EXPECT_EQ(list->Hint, "Depth");
      EXPECT_TRUE(list->ShowHint);
      EXPECT_FALSE(list->ParentShowHint);
    }
    if (!c.labelName) {
      EXPECT_EQ(control->Label, nullptr);
      continue;
    }
    ASSERT_NE(control->Label, nullptr);
    EXPECT_EQ(control->Label->Name(), c.labelName);
    EXPECT_EQ(control->Label->Caption, c.caption);
    EXPECT_EQ(control->Label->Left, c.labelLeft);
    EXPECT_EQ(control->Label->Top, c.labelTop);
    EXPECT_EQ(control->Label->Height, 13);
  }

  // The keyboard order, on the form and through the window protocol a host and a screen
  // reader use.
  std::vector<std::string> order;
  for (const TControl* c : form.TabOrderList()) order.push_back(c->Name());
  EXPECT_EQ(order, expected.tabOrder);
  DdxEditorWindow* w = form.Handle();
  ASSERT_EQ(w->ControlCount(w), static_cast<int>(expected.tabOrder.size()));
  for (int k = 0; k < static_cast<int>(expected.tabOrder.size()); ++k) {
    SCOPED_TRACE(expected.tabOrder[static_cast<std::size_t>(k)]);
    const TControl* control = form.FindControl(expected.tabOrder[static_cast<std::size_t>(k)]);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->TabOrder, expected.firstTabOrder + k);
    EXPECT_EQ(WindowText(w, k, ddxTextName), control->Name());
    EXPECT_EQ(w->ControlTag(w, k), control->Tag);
    const bool box = dynamic_cast<const TCheckBox*>(control) != nullptr;
    EXPECT_EQ(w->ControlKind(w, k), box ? ddxKindCheckBox : ddxKindList);
    if (!box) {
      EXPECT_EQ(WindowText(w, k, ddxTextHint), "Depth");
    }
  }
  char title[128] = {};
  w->Title(w, title, sizeof title - 1);
  EXPECT_EQ(std::string(title), expected.title);

  // The starting state FormCreate leaves.
  ASSERT_EQ(expected.startValues.size(), expected.controls.size());
  for (int p = 0; p < form.ParameterCount(); ++p)
    EXPECT_EQ(form.Value(p), expected.startValues[static_cast<std::size_t>(p)]) << p;
  EXPECT_EQ(ShownEntries(form), expected.startShown);

  // Painting the form repaints every parameter control once, and nothing else.
  std::vector<std::size_t> before;
  for (std::size_t i = 0; i < form.ControlCount(); ++i)
    before.push_back(form.Control(i)->Invalidations());
  form.Paint();
  for (std::size_t i = 0; i < form.ControlCount(); ++i) {
    const TControl* c = form.Control(i);
    const bool parameter =
        c->Tag >= 0 && c->Tag < form.ParameterCount() && form.ParameterControl(c->Tag) == c;
    EXPECT_EQ(c->Invalidations(), before[i] + (parameter ? 1 : 0)) << c->Name();
  }
}

}  // namespace test_support
