// Who may reach whom between effects, editor forms and host windows, through the entry points
// as a host calls them: a form reaches only the effect it is connected to now, an effect only
// its current form, and a form the host destroys from inside one of its own reports is freed
// once that report returns. Run under AddressSanitizer as well, which turns any reach into
// freed memory into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/blind_editor.h"
#include "framework/ddx_exports.h"
#include "framework/engine_base.h"
#include "framework/registration.h"
#include "platform/host_window.h"

namespace {

std::vector<std::string> Entries(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back("e" + std::to_string(i));
  return items;
}

const float kStart[] = {0.0f, 0.0f, 0.0f};

// Two 9-entry lists (value i/8) and a check box, in tab order.
const TBlindFormLayout kLayout = {
    .formName = "LifetimeForm",
    .caption = "Lifetime",
    .title = "Lifetime V1.0 (edition for the blind)",
    .clientWidth = 200,
    .clientHeight = 100,
    .titleWidth = 180,
    .controls =
        {
            {"cbLevel", 0, 100, 10, "Label1", "Level", 10, Entries(9)},
            {"cbTone", 1, 100, 40, "Label2", "Tone", 10, Entries(9)},
            {"chkBright", 2, 100, 70, nullptr, "Bright", 0, {}, TBlindKind::CheckBox},
        },
    .startValues = kStart,
};

std::atomic<int> formsAlive{0};

class LifetimeForm : public TBlindEditForm {
 public:
  LifetimeForm() : TBlindEditForm(kLayout) { ++formsAlive; }
  ~LifetimeForm() override { --formsAlive; }
};

class LifetimeEngine : public TEngineBase {
 public:
  std::int32_t TransformInPlace(void*, std::int32_t) override { return 0; }
  void ProcessBuffer(tSmartBuffer&) override {}
  void UpdateAll() override {}
};

void Register() {
  RegisterEffect(
      "Lifetime", "a test effect", "Lifetime.htm", "Lifetime_Settings",
      "{01020304-0506-0708-090A-0B0C0D0E0F10}", "{A1A2A3A4-B1B2-C1C2-D1D2-E1E2E3E4E5E6}",
      +[]() -> TDelphiDirectXPluginBase* { return new LifetimeEngine(); },
      &CreateBlindForm<LifetimeForm>);
}

// A host window whose reports run a callback of the test's choosing.
struct Host {
  DdxHostWindow window{DDX_WINDOW_PROTOCOL_VERSION, this, &Changed};
  std::function<void(int control)> onChange;
  int reports = 0;

  static void Changed(DdxHostWindow* w, std::int32_t control) {
    auto* host = static_cast<Host*>(w->context);
    ++host->reports;
    if (host->onChange) host->onChange(control);
  }
};

struct Editor {
  void* form = nullptr;
  DdxEditorWindow* window = nullptr;
};

Editor NewEditor(Host& host) {
  Editor editor;
  void* window = nullptr;
  EXPECT_EQ(DelphiCreateEditor(0, &host.window, &window, &editor.form), 0);
  editor.window = static_cast<DdxEditorWindow*>(window);
  EXPECT_NE(editor.window, nullptr);
  return editor;
}

int Shown(const Editor& editor, int control) {
  return editor.window->Selection(editor.window, control);
}

// Frees a form the test no longer has an effect for, the way a host must: through an effect.
void DestroyThroughNewEffect(const Editor& editor) {
  void* effect = DelphiCreateEffect();
  DelphiConnectEditor(effect, editor.form);
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

class EditorLifetimeTest : public testing::Test {
 protected:
  void SetUp() override {
    Register();
    aliveBefore = formsAlive.load();
  }
  void TearDown() override { EXPECT_EQ(formsAlive.load(), aliveBefore) << "a form was leaked"; }

  Host host;
  int aliveBefore = 0;
};

// Connecting another form, or none, takes the old form away from the effect: a choice in it
// then changes neither the effect's values nor, once the effect is freed, anything at all.
TEST_F(EditorLifetimeTest, AReplacedFormNoLongerReachesItsEffect) {
  for (const bool byAnotherForm : {false, true}) {
    SCOPED_TRACE(byAnotherForm ? "replaced by another form" : "replaced by none");
    void* effect = DelphiCreateEffect();
    const Editor first = NewEditor(host);
    DelphiConnectEditor(effect, first.form);
    Editor second;
    if (byAnotherForm) {
      second = NewEditor(host);
      ASSERT_EQ(second.window->Choose(second.window, 1, 8), 0);  // its own value: 1.0
    }
    DelphiConnectEditor(effect, second.form);
    DelphiSetParameter(effect, 0, 0.25f);
    DelphiSetParameter(effect, 1, 0.5f);
    DelphiSetParamsDirty(effect, 0);

    ASSERT_EQ(first.window->Choose(first.window, 0, 4), 0);
    EXPECT_EQ(DelphiGetParameter(effect, 0), 0.25f);
    EXPECT_EQ(DelphiGetParameter(effect, 1), 0.5f);
    EXPECT_EQ(DelphiGetParamsDirty(effect), 0);
    if (byAnotherForm) {
      EXPECT_EQ(Shown(second, 0), 2);  // the current form does show it
    }

    if (byAnotherForm) DelphiDestroyEditor(effect);
    DelphiFreeEffect(effect);
    // Nothing left to reach: the choice stays in the form.
    ASSERT_EQ(first.window->Choose(first.window, 0, 5), 0);
    EXPECT_EQ(Shown(first, 0), 5);
    DestroyThroughNewEffect(first);
  }
}

// A form connected to a second effect leaves the first: destroying the first effect's editor
// then frees nothing, and the form goes on serving the second until that one destroys it.
TEST_F(EditorLifetimeTest, AFormMovedToAnotherEffectBelongsToThatOneOnly) {
  void* first = DelphiCreateEffect();
  void* second = DelphiCreateEffect();
  const Editor editor = NewEditor(host);
  DelphiConnectEditor(first, editor.form);
  DelphiConnectEditor(second, editor.form);
  const int alive = formsAlive.load();

  EXPECT_EQ(DelphiDestroyEditor(first), 0);
  EXPECT_EQ(formsAlive.load(), alive);
  DelphiSetParameter(second, 0, 1.0f);
  EXPECT_EQ(Shown(editor, 0), 8);
  DelphiSetParameter(first, 0, 0.5f);  // reaches no form
  EXPECT_EQ(Shown(editor, 0), 8);

  DelphiSetParamsDirty(first, 0);
  DelphiSetParamsDirty(second, 0);
  ASSERT_EQ(editor.window->Choose(editor.window, 1, 2), 0);
  EXPECT_EQ(DelphiGetParameter(second, 1), 0.25f);
  EXPECT_EQ(DelphiGetParamsDirty(second), -1);
  EXPECT_EQ(DelphiGetParamsDirty(first), 0);

  EXPECT_EQ(DelphiDestroyEditor(second), 0);
  EXPECT_EQ(formsAlive.load(), alive - 1);
  DelphiFreeEffect(first);
  DelphiFreeEffect(second);
}

// Reconnecting the form an effect already has keeps it working.
TEST_F(EditorLifetimeTest, ReconnectingTheSameFormKeepsTheLink) {
  void* effect = DelphiCreateEffect();
  const Editor editor = NewEditor(host);
  DelphiConnectEditor(effect, editor.form);
  DelphiConnectEditor(effect, editor.form);
  ASSERT_EQ(editor.window->Choose(editor.window, 0, 8), 0);
  EXPECT_EQ(DelphiGetParameter(effect, 0), 1.0f);
  DelphiSetParameter(effect, 0, 0.0f);
  EXPECT_EQ(Shown(editor, 0), 0);
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

// A host may destroy the editor from inside the report of a change, whatever made the change:
// the form is freed once the report returns, not under the code that is still changing it.
TEST_F(EditorLifetimeTest, DestroyingTheEditorFromItsOwnReportIsSafe) {
  struct Case {
    const char* trigger;
    std::function<void(void* effect, const Editor& editor)> change;
  };
  const std::vector<Case> cases = {
      {"host sets a list", [](void* e, const Editor&) { DelphiSetParameter(e, 0, 1.0f); }},
      {"host sets the box", [](void* e, const Editor&) { DelphiSetParameter(e, 2, 1.0f); }},
      {"user picks an entry", [](void*, const Editor& ed) { ed.window->Choose(ed.window, 1, 3); }},
      {"user ticks the box", [](void*, const Editor& ed) { ed.window->Choose(ed.window, 2, 1); }},
      {"connecting fills the form",
       [](void* e, const Editor& ed) {
         DelphiConnectEditor(e, nullptr);
         DelphiSetParameter(e, 1, 0.75f);
         DelphiConnectEditor(e, ed.form);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    void* effect = DelphiCreateEffect();
    const Editor editor = NewEditor(host);
    DelphiConnectEditor(effect, editor.form);
    const int alive = formsAlive.load();
    int destroyed = 0;
    host.reports = 0;
    host.onChange = [&](int) {
      if (destroyed++ == 0) {
        EXPECT_EQ(DelphiDestroyEditor(effect), 0);
      }
      EXPECT_EQ(formsAlive.load(), alive) << "freed while its report runs";
    };
    c.change(effect, editor);
    host.onChange = nullptr;
    EXPECT_GE(host.reports, 1);
    EXPECT_EQ(formsAlive.load(), alive - 1);
    // The effect has no editor any more; it goes on working.
    EXPECT_EQ(DelphiSetParameter(effect, 0, 0.5f), 0);
    EXPECT_EQ(DelphiGetParameter(effect, 0), 0.5f);
    EXPECT_EQ(DelphiDestroyEditor(effect), 0);
    EXPECT_EQ(formsAlive.load(), alive - 1);
    DelphiFreeEffect(effect);
  }
}

// A host may free an effect without destroying its editor first, even from the editor's own
// report: the form goes with the effect (once the report returns), and its address then names
// no form, so handing it to another effect connects nothing and destroying that effect's
// editor frees nothing.
TEST_F(EditorLifetimeTest, FreeingAnEffectFreesTheEditorStillConnected) {
  struct Case {
    const char* how;
    std::function<void(void* effect, const Editor& editor)> free;
  };
  const std::vector<Case> cases = {
      {"by the host", [](void* e, const Editor&) { EXPECT_EQ(DelphiFreeEffect(e), 0); }},
      {"from the report of a user's choice",
       [this](void* e, const Editor& ed) {
         const int alive = formsAlive.load();
         int freed = 0;
         host.onChange = [&](int) {
           if (freed++ == 0) {
             EXPECT_EQ(DelphiFreeEffect(e), 0);
           }
           EXPECT_EQ(formsAlive.load(), alive) << "freed while its report runs";
         };
         EXPECT_EQ(ed.window->Choose(ed.window, 1, 3), 0);
         host.onChange = nullptr;
         EXPECT_EQ(freed, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    void* effect = DelphiCreateEffect();
    const Editor editor = NewEditor(host);
    DelphiConnectEditor(effect, editor.form);
    c.free(effect, editor);
    EXPECT_EQ(formsAlive.load(), aliveBefore);

    void* other = DelphiCreateEffect();
    const Editor own = NewEditor(host);
    DelphiConnectEditor(other, own.form);
    EXPECT_EQ(DelphiConnectEditor(other, editor.form), 0);
    EXPECT_EQ(static_cast<TDelphiDirectXPluginBase*>(other)->GetEditor(), own.form);
    EXPECT_EQ(DelphiDestroyEditor(other), 0);
    EXPECT_EQ(formsAlive.load(), aliveBefore);
    DelphiConnectEditor(other, editor.form);
    EXPECT_EQ(DelphiDestroyEditor(other), 0);
    EXPECT_EQ(DelphiFreeEffect(other), 0);
    EXPECT_EQ(formsAlive.load(), aliveBefore);
  }
}

// A host window hears of a change once, after the change is complete: the effect already holds
// the chosen value when the report arrives.
TEST_F(EditorLifetimeTest, ReportsArriveAfterTheChoiceHasReachedTheEffect) {
  void* effect = DelphiCreateEffect();
  const Editor editor = NewEditor(host);
  DelphiConnectEditor(effect, editor.form);
  std::vector<float> seen;
  std::vector<int> controls;
  host.onChange = [&](int control) {
    controls.push_back(control);
    seen.push_back(DelphiGetParameter(effect, 1));
  };
  ASSERT_EQ(editor.window->Choose(editor.window, 1, 6), 0);
  EXPECT_EQ(controls, std::vector<int>{1});
  EXPECT_EQ(seen, std::vector<float>{0.75f});
  host.onChange = nullptr;
  DelphiDestroyEditor(effect);
  DelphiFreeEffect(effect);
}

}  // namespace
