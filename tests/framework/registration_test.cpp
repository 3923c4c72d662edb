// The registration record and the rules the exports keep around it: the guard against a
// library that registered nothing, the measuring editor's cache and its release at unload,
// and the barrier that keeps an engine's exceptions inside the library. The framework is
// linked statically here and this executable registers its own effect and editor classes.
#include "framework/registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ddx_exports.h"
#include "framework/plugin_base.h"
#include "platform/host_window.h"
#include "platform/message_box.h"
#include "platform/widgets.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> formsMade{0};
std::atomic<int> formsFreed{0};
bool exitWhenFreed = false;  // set in a death-test child: a freed form ends it with code 7

class CountingForm : public TForm {
 public:
  CountingForm() : TForm("CountingForm") {
    ClientWidth = 321;
    ClientHeight = 123;
    Add<TLabel>("labTitle");
    ++formsMade;
  }
  ~CountingForm() override {
    ++formsFreed;
    if (exitWhenFreed) std::_Exit(7);
  }
};

TForm* MakeCountingForm() {
  return new CountingForm();
}
TForm* lastForm = nullptr;
TForm* MakeRememberedForm() {
  lastForm = MakeCountingForm();
  return lastForm;
}

// Every operation a host can reach throws once armed.
class ThrowingEngine : public TDelphiDirectXPluginBase {
 public:
  std::int32_t ConnectEditor(TForm* editor) override {
    Fail();
    return TDelphiDirectXPluginBase::ConnectEditor(editor);
  }
  std::int32_t FocusEditor() override {
    Fail();
    return TDelphiDirectXPluginBase::FocusEditor();
  }
  float GetParameter(std::int32_t index) override {
    Fail();
    return TDelphiDirectXPluginBase::GetParameter(index);
  }
  std::int32_t CheckInputFormat(const WaveFormatEx* format) override {
    Fail();
    return TDelphiDirectXPluginBase::CheckInputFormat(format);
  }
  std::int32_t SetInputFormat(const WaveFormatEx* format) override {
    Fail();
    return TDelphiDirectXPluginBase::SetInputFormat(format);
  }
  std::int32_t SetParameter(std::int32_t index, float value) override {
    Fail();
    return TDelphiDirectXPluginBase::SetParameter(index, value);
  }
  std::int32_t GetParamsDirty() override {
    Fail();
    return TDelphiDirectXPluginBase::GetParamsDirty();
  }
  void SetParamsDirty(std::int32_t flag) override {
    Fail();
    TDelphiDirectXPluginBase::SetParamsDirty(flag);
  }
  std::int32_t StartTransform() override { return Fail(); }
  std::int32_t StopTransform() override { return Fail(); }
  std::int32_t TransformInPlace(void*, std::int32_t) override { return Fail(); }

  bool armed = false;

 private:
  std::int32_t Fail() {
    if (armed) throw std::runtime_error("engine failure");
    return 0;
  }
};

bool failConstruction = false;
TDelphiDirectXPluginBase* MakeThrowingEngine() {
  if (failConstruction) throw std::runtime_error("no memory");
  return new ThrowingEngine();
}

void Register(TEditorClass editorClass = &MakeCountingForm) {
  RegisterEffect("Test Effect", "a test effect", "Test.htm", "Test_Settings",
                 "{01020304-0506-0708-090A-0B0C0D0E0F10}", "{A1A2A3A4-B1B2-C1C2-D1D2-E1E2E3E4E5E6}",
                 &MakeThrowingEngine, editorClass);
}

TEST(RegistrationTest, RecordHoldsTheValuesOfTheLatestCall) {
  Register();
  EXPECT_TRUE(EffectRegistered());
  RegisterEffect("Other", "d", "h", "p", "{00000000-0000-0000-0000-000000000001}",
                 "{00000000-0000-0000-0000-000000000002}", &MakeThrowingEngine, &MakeCountingForm);
  const TEffectRegistration& r = EffectRegistration();
  EXPECT_EQ(r.Name, "Other");
  EXPECT_EQ(r.Description, "d");
  EXPECT_EQ(r.HelpFile, "h");
  EXPECT_EQ(r.PropertiesName, "p");
  EXPECT_EQ(r.EffectCLSID, "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(r.PropertiesCLSID, "{00000000-0000-0000-0000-000000000002}");
  EXPECT_EQ(r.EffectClass, &MakeThrowingEngine);
  EXPECT_EQ(r.EditorClass, &MakeCountingForm);
  Register();
  char name[32];
  DelphiEffectName(name, 31);
  EXPECT_STREQ(name, "Test Effect");
  std::uint8_t guid[16];
  DelphiPropertiesCLSID(guid);
  EXPECT_EQ(guid[0], 0xA4);
  EXPECT_EQ(guid[15], 0xE6);
}

// Each export that needs the registration ends the process with code 1 and the message when
// nothing was registered; the version query works regardless. Each case runs in a fresh
// process, in which nothing has registered.
TEST(RegistrationDeathTest, GuardedExportsEndTheProcessWithoutARegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*call)();
  };
  const std::vector<Case> cases = {
      {"EffectCLSID",
       [] {
         std::uint8_t g[16];
         DelphiEffectCLSID(g);
       }},
      {"PropertiesCLSID",
       [] {
         std::uint8_t g[16];
         DelphiPropertiesCLSID(g);
       }},
      {"EffectName",
       [] {
         char s[8];
         DelphiEffectName(s, 7);
       }},
      {"EffectDesc",
       [] {
         char s[8];
         DelphiEffectDesc(s, 7);
       }},
      {"EffectHelpFile",
       [] {
         char s[8];
         DelphiEffectHelpFile(s, 7);
       }},
      {"PropertiesName",
       [] {
         char s[8];
         DelphiPropertiesName(s, 7);
       }},
      {"CreateEffect", [] { DelphiCreateEffect(); }},
      {"CreateEditor",
       [] {
         void* w = nullptr;
         void* f = nullptr;
         DelphiCreateEditor(0, nullptr, &w, &f);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (EffectRegistered() || DelphiDDXSDKVersion() != 400) std::_Exit(2);
#if defined(_WIN32)
          // The system message box would wait for a user; its text is what is checked.
          SetMessageSink([](std::string_view text) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
          });
#endif
          std::int32_t size[2] = {0};  // unguarded: nothing to measure yet
          DelphiGetEditorSize(&size[0], &size[1]);
          if (size[0] != -1 || size[1] != -1) std::_Exit(3);
          c.call();
          std::_Exit(4);
        },
        testing::ExitedWithCode(1), "You have not called RegisterEffect")
        << c.name;
  }
}

// The whole life of the module-wide cache, in order, since it cannot be reset.
TEST(EditorCacheTest, MeasuringFormIsCachedOnceAndAdoptedOnce) {
  Register(&MakeRememberedForm);
  DdxHostWindow host{DDX_WINDOW_PROTOCOL_VERSION, nullptr, nullptr};
  void* window = nullptr;
  void* form = nullptr;

  // Without a measurement every creation makes a new form.
  DelphiCreateEditor(0, &host, &window, &form);
  TForm* first = static_cast<TForm*>(form);
  DelphiCreateEditor(0, &host, &window, &form);
  TForm* second = static_cast<TForm*>(form);
  EXPECT_EQ(formsMade.load(), 2);
  EXPECT_NE(first, second);

  std::int32_t width = 0, height = 0;
  EXPECT_EQ(DelphiGetEditorSize(&width, &height), 0);
  EXPECT_EQ(width, 321);
  EXPECT_EQ(height, 123);
  TForm* measured = lastForm;
  EXPECT_FALSE(measured->Visible);
  EXPECT_EQ(formsMade.load(), 3);
  // The hidden form stays the cache's until it is handed out: no effect can be given it.
  void* early = DelphiCreateEffect();
  DelphiConnectEditor(early, measured);
  EXPECT_EQ(static_cast<TDelphiDirectXPluginBase*>(early)->GetEditor(), nullptr);
  DelphiFreeEffect(early);
  DelphiGetEditorSize(&width, &height);
  EXPECT_EQ(formsMade.load(), 3);  // measured once

  // The first creation after the measurement adopts the hidden form and embeds it.
  measured->Left = 40;
  measured->Top = 50;
  window = form = nullptr;
  EXPECT_EQ(DelphiCreateEditor(0, &host, &window, &form), 0);
  EXPECT_EQ(form, measured);
  EXPECT_EQ(window, measured->Handle());
  EXPECT_EQ(formsMade.load(), 3);
  EXPECT_TRUE(measured->Visible);
  EXPECT_EQ(measured->Left, 0);
  EXPECT_EQ(measured->Top, 0);
  EXPECT_EQ(measured->ParentWindow(), &host);

  DelphiCreateEditor(0, &host, &window, &form);
  EXPECT_NE(form, measured);
  EXPECT_EQ(formsMade.load(), 4);

  // Later measurements report the stored size without touching any form, even a freed one.
  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  DelphiConnectEditor(effect, measured);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(formsFreed.load(), 1);
  EXPECT_EQ(static_cast<TDelphiDirectXPluginBase*>(effect)->GetEditor(), nullptr);
  width = height = 0;
  DelphiGetEditorSize(&width, &height);
  EXPECT_EQ(width, 321);
  EXPECT_EQ(height, 123);
  EXPECT_EQ(formsMade.load(), 4);

  // Destroying with no editor connected frees nothing.
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);
  EXPECT_EQ(formsFreed.load(), 1);
  // Freeing an effect frees the editor still connected to it, as destroying it would.
  DelphiConnectEditor(effect, second);
  DelphiFreeEffect(effect);
  EXPECT_EQ(formsFreed.load(), 2);
  delete first;
  delete static_cast<TForm*>(form);
}

// At unload the hidden form is freed if nobody adopted it, and left alone if it was handed out.
TEST(EditorCacheDeathTest, UnloadFreesOnlyAnUnadoptedMeasuringForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Register();
        exitWhenFreed = true;
        std::int32_t size[2];
        DelphiGetEditorSize(&size[0], &size[1]);
        std::exit(0);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EXIT(
      {
        Register();
        exitWhenFreed = true;
        std::int32_t size[2];
        DelphiGetEditorSize(&size[0], &size[1]);
        void* handles[2];
        DelphiCreateEditor(0, nullptr, &handles[0], &handles[1]);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// No exception of an engine crosses an export: each call returns its neutral result, and the
// effect's lock is free again afterwards.
TEST(ExportBarrierTest, EngineExceptionsStayInsideTheLibrary) {
  Register();
  failConstruction = true;
  void* none = nullptr;
  EXPECT_NO_THROW(none = DelphiCreateEffect());
  EXPECT_EQ(none, nullptr);
  failConstruction = false;

  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  static_cast<ThrowingEngine*>(effect)->armed = true;
  const WaveFormatEx format = MakeWaveFormat(3, 2, 44100, 32);
  float block[4] = {1, 2, 3, 4};
  CountingForm form;
  EXPECT_EQ(DelphiCheckInputFormat(effect, &format), 0);
  EXPECT_EQ(DelphiSetInputFormat(effect, &format), 0);
  EXPECT_EQ(DelphiSetParameter(effect, 0, 0.5f), 0);
  EXPECT_EQ(DelphiGetParameter(effect, 0), 0.0f);
  EXPECT_EQ(DelphiStartTransform(effect), 0);
  EXPECT_EQ(DelphiTransformInPlace(effect, block, 2), 0);
  EXPECT_EQ(DelphiStopTransform(effect), 0);
  EXPECT_EQ(DelphiConnectEditor(effect, &form), 0);
  EXPECT_EQ(DelphiFocusEditor(effect), 0);
  EXPECT_EQ(DelphiDestroyEditor(effect), 0);

  auto other = std::async(std::launch::async, [&] {
    static_cast<ThrowingEngine*>(effect)->armed = false;
    return DelphiSetParameter(effect, 1, 0.25f);
  });
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready) << "a failed call kept the lock";
  EXPECT_EQ(DelphiGetParameter(effect, 1), 0.25f);
  DelphiFreeEffect(effect);
}

TEST(ExportBarrierTest, DirtyFlagExportsContainAThrowingEngine) {
  Register();
  void* effect = DelphiCreateEffect();
  ASSERT_NE(effect, nullptr);
  static_cast<ThrowingEngine*>(effect)->armed = true;
  std::int32_t dirty = 1;
  EXPECT_NO_THROW(dirty = DelphiGetParamsDirty(effect));
  EXPECT_EQ(dirty, 0);
  std::int32_t result = 1;
  EXPECT_NO_THROW(result = DelphiSetParamsDirty(effect, 1));
  EXPECT_EQ(result, 0);
  static_cast<ThrowingEngine*>(effect)->armed = false;
  DelphiFreeEffect(effect);
}

TEST(ExportBarrierTest, FailingEditorClassGivesNoEditor) {
  Register(+[]() -> TForm* { throw std::runtime_error("no window"); });
  void* window = &window;
  void* form = &form;
  std::int32_t result = 1;
  EXPECT_NO_THROW(result = DelphiCreateEditor(0, nullptr, &window, &form));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(form, nullptr);
}

// Null handles and pointers are answered with the neutral result.
TEST(ExportBarrierTest, NullArgumentsAreHarmless) {
  const WaveFormatEx format = MakeWaveFormat(3, 2, 44100, 32);
  EXPECT_EQ(DelphiCheckInputFormat(nullptr, &format), 0);
  EXPECT_EQ(DelphiSetInputFormat(nullptr, &format), 0);
  EXPECT_EQ(DelphiSetParameter(nullptr, 0, 1.0f), 0);
  EXPECT_EQ(DelphiGetParameter(nullptr, 0), 0.0f);
  EXPECT_EQ(DelphiGetParamsDirty(nullptr), 0);
  EXPECT_EQ(DelphiSetParamsDirty(nullptr, 1), 0);
  EXPECT_EQ(DelphiStartTransform(nullptr), 0);
  EXPECT_EQ(DelphiStopTransform(nullptr), 0);
  EXPECT_EQ(DelphiTransformInPlace(nullptr, nullptr, 4), 0);
  EXPECT_EQ(DelphiConnectEditor(nullptr, nullptr), 0);
  EXPECT_EQ(DelphiFocusEditor(nullptr), 0);
  EXPECT_EQ(DelphiDestroyEditor(nullptr), 0);
  EXPECT_EQ(DelphiFreeEffect(nullptr), 0);
  Register();
  void* effect = DelphiCreateEffect();
  EXPECT_EQ(DelphiCheckInputFormat(effect, nullptr), 0);
  EXPECT_EQ(DelphiSetInputFormat(effect, nullptr), 0);
  EXPECT_EQ(DelphiTransformInPlace(effect, nullptr, 4), 0);
  EXPECT_EQ(DelphiEffectName(nullptr, 4), 0);
  EXPECT_EQ(DelphiEffectCLSID(nullptr), 0);
  DelphiFreeEffect(effect);
}

}  // namespace
