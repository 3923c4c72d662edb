#include "platform/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host_window.h"

namespace {

// A host window that records which controls reported a change.
struct RecordingHost {
  DdxHostWindow window{DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
  std::vector<int> changed;

  static void Changed(DdxHostWindow* w, std::int32_t control) {
    static_cast<RecordingHost*>(w->context)->changed.push_back(control);
  }
};

// A form with two groups that both have a "Treble" list, one ungrouped list, a check box and
// a label outside the tab order. Controls are created out of tab order on purpose.
class TestForm : public TForm {
 public:
  TestForm() : TForm("TestForm") {
    TitleLabel = Add<TLabel>("labTitle");
    TitleLabel->Caption = "Test Form V1.0";
    auto* pre = Add<TLabel>("labPre");
    pre->Caption = "Pre EQ";
    auto* post = Add<TLabel>("labPost");
    post->Caption = "Post EQ";

    auto* postTrebleLabel = Add<TLabel>("Label2");
    postTrebleLabel->Caption = "Treble";
    postTreble = Add<TComboBox>("cbPostTreble");
    postTreble->Items = {"-6db", "0db", "+6db"};
    postTreble->TabOrder = 1;
    postTreble->Label = postTrebleLabel;
    postTreble->Heading = post;
    postTreble->Hint = "Depth";

    auto* preTrebleLabel = Add<TLabel>("Label1");
    preTrebleLabel->Caption = "Treble";
    preTreble = Add<TComboBox>("cbPreTreble");
    preTreble->Items = {"-6db", "0db", "+6db"};
    preTreble->TabOrder = 0;
    preTreble->Label = preTrebleLabel;
    preTreble->Heading = pre;

    auto* gainLabel = Add<TLabel>("Label3");
    gainLabel->Caption = "Gain";
    gain = Add<TComboBox>("cbGain");
    gain->Items = {"Off", "1", "2", "3"};
    gain->TabOrder = 2;  // same as the box: creation order decides between the two
    gain->Label = gainLabel;
    gain->Heading = post;  // a heading alone does not prefix a unique label

    box = Add<TCheckBox>("chkBypass");
    box->Caption = "Bypass";
    box->TabOrder = 2;
    box->Tag = 7;
    gain->Tag = 3;

    outside = Add<TComboBox>("cbHidden");  // TabOrder -1: not in the keyboard order
    outside->Items = {"a"};
  }

  void FormPaint() override { ++paints; }

  TComboBox* preTreble;
  TComboBox* postTreble;
  TComboBox* gain;
  TComboBox* outside;
  TCheckBox* box;
  int paints = 0;
};

std::string Text(DdxEditorWindow* w, int control, int which, int maxChars = 100) {
  std::vector<char> buffer(static_cast<std::size_t>(maxChars) + 1, '#');
  const std::int32_t length = w->ControlText(w, control, which, buffer.data(), maxChars);
  if (length < 0) return "<bad>";
  return buffer.data();
}

std::string Item(DdxEditorWindow* w, int control, int item) {
  char buffer[64];
  if (w->ItemText(w, control, item, buffer, 63) < 0) return "<bad>";
  return buffer;
}

TEST(TComboBoxTest, ProgramSelectionRaisesNoChangeButAUsersDoes) {
  TestForm form;
  int changes = 0;
  form.gain->OnChange = [&](TControl* sender) {
    EXPECT_EQ(sender, form.gain);
    ++changes;
  };
  EXPECT_EQ(form.gain->ItemIndex(), -1);  // a new list shows no entry

  form.gain->SetItemIndex(2);
  EXPECT_EQ(form.gain->ItemIndex(), 2);
  EXPECT_EQ(changes, 0);

  // A position outside the entries selects none, still without an event.
  form.gain->SetItemIndex(4);
  EXPECT_EQ(form.gain->ItemIndex(), -1);
  form.gain->SetItemIndex(-3);
  EXPECT_EQ(form.gain->ItemIndex(), -1);
  EXPECT_EQ(changes, 0);

  EXPECT_TRUE(form.gain->UserSelect(1));
  EXPECT_EQ(form.gain->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  // A user re-picking the shown entry still reports it.
  EXPECT_TRUE(form.gain->UserSelect(1));
  EXPECT_EQ(changes, 2);

  // Outside the entries, or on a disabled list, a user's pick does nothing.
  EXPECT_FALSE(form.gain->UserSelect(4));
  EXPECT_FALSE(form.gain->UserSelect(-1));
  form.gain->Enabled = false;
  EXPECT_FALSE(form.gain->UserSelect(0));
  EXPECT_EQ(form.gain->ItemIndex(), 1);
  EXPECT_EQ(changes, 2);
}

TEST(TCheckBoxTest, ProgramChangeReportsAClickLikeAUsers) {
  TestForm form;
  RecordingHost host;
  form.SetParentWindow(&host.window);
  std::vector<bool> clicks;
  form.box->OnClick = [&](TControl*) { clicks.push_back(form.box->Checked()); };

  form.box->SetChecked(true);  // by program
  form.box->SetChecked(true);  // no change: no click
  DdxEditorWindow* w = form.Handle();
  EXPECT_EQ(w->Choose(w, 3, 0), 0);  // by a user, through the window
  EXPECT_EQ(w->Choose(w, 3, 0), 0);  // no change: no click
  EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
  // The host hears of both changes, under the box's place in the tab order.
  EXPECT_EQ(host.changed, (std::vector<int>{3, 3}));
  EXPECT_EQ(w->Choose(w, 3, 2), -1);
  form.box->Enabled = false;
  EXPECT_EQ(w->Choose(w, 3, 1), -1);
  EXPECT_FALSE(form.box->Checked());
}

TEST(TFormTest, TabOrderSortsFocusableControlsAndKeepsCreationOrderAmongEquals) {
  TestForm form;
  const std::vector<TControl*> order = form.TabOrderList();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], form.preTreble);
  EXPECT_EQ(order[1], form.postTreble);
  EXPECT_EQ(order[2], form.gain);
  EXPECT_EQ(order[3], form.box);
  EXPECT_EQ(form.FindControl("cbHidden"), form.outside);
  EXPECT_EQ(form.FindControl("nothing"), nullptr);
  EXPECT_EQ(form.ControlCount(), 11u);
  for (std::size_t i = 0; i < form.ControlCount(); ++i)
    EXPECT_EQ(form.Control(i)->Parent, &form) << i;
}

// Two lists announced as "Treble" are told apart by their group heading; a unique label is
// announced on its own even when it has a heading.
TEST(TFormTest, AccessibleNamesPrefixTheHeadingOnlyForDuplicateLabels) {
  TestForm form;
  EXPECT_EQ(form.AccessibleName(form.preTreble), "Pre EQ, Treble");
  EXPECT_EQ(form.AccessibleName(form.postTreble), "Post EQ, Treble");
  EXPECT_EQ(form.AccessibleName(form.gain), "Gain");
  EXPECT_EQ(form.AccessibleName(form.box), "Bypass");        // its own caption
  EXPECT_EQ(form.AccessibleName(form.outside), "cbHidden");  // nothing better: the name

  // A duplicate without a heading has nothing to be told apart by.
  form.postTreble->Heading = nullptr;
  EXPECT_EQ(form.AccessibleName(form.postTreble), "Treble");
  EXPECT_EQ(form.AccessibleName(form.preTreble), "Pre EQ, Treble");
}

TEST(TFormTest, WindowProtocolReadsControlsInTabOrder) {
  TestForm form;
  form.preTreble->SetItemIndex(2);
  DdxEditorWindow* w = form.Handle();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->version, DDX_EDITOR_WINDOW_VERSION);

  char title[64];
  EXPECT_EQ(w->Title(w, title, 63), 14);
  EXPECT_STREQ(title, "Test Form V1.0");

  ASSERT_EQ(w->ControlCount(w), 4);
  EXPECT_EQ(w->ControlKind(w, 0), ddxKindList);
  EXPECT_EQ(w->ControlKind(w, 3), ddxKindCheckBox);
  EXPECT_EQ(w->ControlKind(w, 4), -1);
  EXPECT_EQ(w->ControlKind(w, -1), -1);
  EXPECT_EQ(w->ControlTag(w, 2), 3);
  EXPECT_EQ(w->ControlTag(w, 3), 7);
  EXPECT_EQ(w->ControlTag(w, 0), 0);
  EXPECT_EQ(w->ControlTag(w, 4), -1);

  EXPECT_EQ(Text(w, 0, ddxTextName), "cbPreTreble");
  EXPECT_EQ(Text(w, 0, ddxTextLabel), "Pre EQ, Treble");
  EXPECT_EQ(Text(w, 1, ddxTextHint), "Depth");
  EXPECT_EQ(Text(w, 0, ddxTextValue), "+6db");
  EXPECT_EQ(Text(w, 1, ddxTextValue), "");  // no entry selected
  EXPECT_EQ(Text(w, 3, ddxTextValue), "not checked");
  EXPECT_EQ(Text(w, 3, ddxTextLabel), "Bypass");
  EXPECT_EQ(Text(w, 0, ddxTextGroup), "Pre EQ");
  EXPECT_EQ(Text(w, 2, ddxTextGroup), "Post EQ");  // a heading alone does not prefix its label
  EXPECT_EQ(Text(w, 3, ddxTextGroup), "");         // under no heading
  EXPECT_EQ(Text(w, 0, 7), "<bad>");
  EXPECT_EQ(Text(w, 9, ddxTextName), "<bad>");

  EXPECT_EQ(w->ItemCount(w, 2), 4);
  EXPECT_EQ(w->ItemCount(w, 3), 2);
  EXPECT_EQ(w->ItemCount(w, 4), -1);
  EXPECT_EQ(Item(w, 2, 0), "Off");
  EXPECT_EQ(Item(w, 2, 3), "3");
  EXPECT_EQ(Item(w, 2, 4), "<bad>");
  EXPECT_EQ(Item(w, 3, 1), "checked");
  EXPECT_EQ(Item(w, 3, 2), "<bad>");

  EXPECT_EQ(w->Selection(w, 0), 2);
  EXPECT_EQ(w->Selection(w, 1), -1);
  EXPECT_EQ(w->Selection(w, 3), 0);
  EXPECT_EQ(w->Selection(w, 5), -1);

  w->Paint(w);
  EXPECT_EQ(form.paints, 1);
}

TEST(TFormTest, WindowChooseActsAsAUserAndTheHostHearsEveryChange) {
  TestForm form;
  RecordingHost host;
  form.SetParentWindow(&host.window);
  EXPECT_EQ(form.ParentWindow(), &host.window);
  int changes = 0;
  form.postTreble->OnChange = [&](TControl*) { ++changes; };
  DdxEditorWindow* w = form.Handle();

  EXPECT_EQ(w->Choose(w, 1, 0), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form.postTreble->ItemIndex(), 0);
  EXPECT_EQ(w->Choose(w, 1, 3), -1);
  EXPECT_EQ(w->Choose(w, 7, 0), -1);
  EXPECT_EQ(changes, 1);

  // A program selection tells the host too (the host redraws), but raises no change event.
  form.preTreble->SetItemIndex(1);
  form.preTreble->SetItemIndex(1);  // unchanged: not reported
  form.outside->SetItemIndex(0);    // outside the tab order: nothing to report
  EXPECT_EQ(host.changed, (std::vector<int>{1, 0}));
  EXPECT_EQ(changes, 1);

  // A window of another protocol version is not adopted.
  DdxHostWindow foreign{DDX_WINDOW_PROTOCOL_VERSION + 1, nullptr, &RecordingHost::Changed};
  form.SetParentWindow(&foreign);
  EXPECT_EQ(form.ParentWindow(), nullptr);
  form.preTreble->SetItemIndex(0);  // no host: must not call the foreign callback
  form.SetParentWindow(nullptr);
  EXPECT_EQ(form.ParentWindow(), nullptr);
}

// The text rule of the protocol: at most maxChars bytes and a zero, the full length returned.
TEST(CopyWindowTextTest, CopiesAtMostMaxCharsAndReturnsTheFullLength) {
  struct Case {
    int maxChars;
    std::string written;
  };
  const std::vector<Case> cases = {{4, "Gain"}, {0, ""}, {-5, ""}, {6, "Gain 2"}, {100, "Gain 2"}};
  for (const Case& c : cases) {
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(CopyText("Gain 2", buffer, c.maxChars), 6) << c.maxChars;
    EXPECT_EQ(std::string(buffer), c.written) << c.maxChars;
    EXPECT_EQ(buffer[c.written.size() + 1], '#') << "wrote past the zero, maxChars " << c.maxChars;
  }
  EXPECT_EQ(CopyText("Gain 2", nullptr, 4), 6);  // a length query
}

}  // namespace
