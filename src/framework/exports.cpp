// The host entry points. Each one applies the floating-point convention for the length of the
// call (the host gets its own control word back), forwards to the registration record or to
// the effect object, and lets no exception escape. Calls that
// change engine state run under the effect's lock (see TDelphiDirectXPluginBase); a host
// window hears of the editor changes they make only after that lock is released, so a host
// may take locks of its own in its callback and call back in from it.
#include <mutex>

#include "framework/ddx_exports.h"
#include "framework/plugin_base.h"
#include "framework/registration.h"
#include "platform/copy_text.h"
#include "platform/fpu.h"
#include "platform/guid.h"
#include "platform/widgets.h"

namespace {

TDelphiDirectXPluginBase* AsEffect(void* handle) {
  return static_cast<TDelphiDirectXPluginBase*>(handle);
}

// Runs f on the effect under its lock; fallback when there is no effect or f throws. The
// caller has opened the floating-point scope.
template <class Result, class F>
Result Locked(void* handle, Result fallback, F f) noexcept {
  TDelphiDirectXPluginBase* effect = AsEffect(handle);
  if (!effect) return fallback;
  THostReportDeferral deferral;  // outlives the guard: reports go out after the unlock
  try {
    std::lock_guard<std::recursive_mutex> guard(effect->EngineLock());
    return f(*effect);
  } catch (...) {
    return fallback;
  }
}

std::int32_t CopyString(const std::string& field, char* dest, std::int32_t maxChars) noexcept {
  CheckEffectRegistered();
  CopyText(field, dest, maxChars);
  return 0;
}

std::int32_t CopyGuid(const std::string& field, std::uint8_t* guid16) noexcept {
  CheckEffectRegistered();
  if (guid16) ParseBracedGuid(field, guid16);
  return 0;
}

// The hidden editor made for measuring, adopted by the first DelphiCreateEditor after it.
struct TEditorCache {
  TForm* CachedEditor = nullptr;
  bool CachedEditorUsed = false;
  std::int32_t EditorWidth = -1;
  std::int32_t EditorHeight = -1;
  std::mutex lock;

  // Library unload: frees the measuring instance if nobody adopted it.
  ~TEditorCache() {
    TFloatingPointScope fpu;
    if (CachedEditor && !CachedEditorUsed) delete CachedEditor;
  }
};
TEditorCache editorCache;

// Takes the effect's form away, if it has one, and cuts the form's link back to the effect so
// that a later choice in it cannot reach the effect. Under the effect's lock; returns the form.
TForm* TakeEditor(TDelphiDirectXPluginBase& effect) {
  TForm* form = effect.GetEditor();
  effect.ConnectEditor(nullptr);
  if (form) form->Unlink();
  return form;
}

// True when a form a host passes is one it may connect: a form alive now (not one already
// freed, for instance with the effect that showed it) and not the hidden measuring instance,
// which stays the cache's until DelphiCreateEditor hands it out. Only compares addresses.
bool Connectable(const TForm* form) {
  if (!TForm::IsLive(form)) return false;
  std::lock_guard<std::mutex> guard(editorCache.lock);
  return form != editorCache.CachedEditor || editorCache.CachedEditorUsed;
}

}  // namespace

DDX_EXPORT std::int32_t DDX_CALL DelphiDDXSDKVersion() {
  TFloatingPointScope fpu;
  return kDDXSDKVersion;
}

DDX_EXPORT std::int32_t DDX_CALL DelphiEffectCLSID(std::uint8_t* guid16) {
  TFloatingPointScope fpu;
  return CopyGuid(EffectRegistration().EffectCLSID, guid16);
}

DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesCLSID(std::uint8_t* guid16) {
  TFloatingPointScope fpu;
  return CopyGuid(EffectRegistration().PropertiesCLSID, guid16);
}

DDX_EXPORT std::int32_t DDX_CALL DelphiEffectName(char* dest, std::int32_t maxChars) {
  TFloatingPointScope fpu;
  return CopyString(EffectRegistration().Name, dest, maxChars);
}

DDX_EXPORT std::int32_t DDX_CALL DelphiEffectDesc(char* dest, std::int32_t maxChars) {
  TFloatingPointScope fpu;
  return CopyString(EffectRegistration().Description, dest, maxChars);
}

DDX_EXPORT std::int32_t DDX_CALL DelphiEffectHelpFile(char* dest, std::int32_t maxChars) {
  TFloatingPointScope fpu;
  return CopyString(EffectRegistration().HelpFile, dest, maxChars);
}

DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesName(char* dest, std::int32_t maxChars) {
  TFloatingPointScope fpu;
  return CopyString(EffectRegistration().PropertiesName, dest, maxChars);
}

DDX_EXPORT void* DDX_CALL DelphiCreateEffect() {
  TFloatingPointScope fpu;
  CheckEffectRegistered();
  try {
    return EffectRegistration().EffectClass();
  } catch (...) {
    return nullptr;
  }
}

DDX_EXPORT std::int32_t DDX_CALL DelphiFreeEffect(void* effect) {
  TFloatingPointScope fpu;
  TDelphiDirectXPluginBase* object = AsEffect(effect);
  if (!object) return 0;
  try {
    TForm* form;
    {
      // Waits for a running block, and for a recomputation on another thread, to finish.
      std::lock_guard<std::recursive_mutex> guard(object->EngineLock());
      form = TakeEditor(*object);
    }
    // A form still connected goes with its effect, as DelphiDestroyEditor would free it: a
    // host that frees an effect without destroying its editor first leaves nothing behind.
    // Its address is then no form a host may connect, so a later DelphiConnectEditor and
    // DelphiDestroyEditor with it do nothing. (A form made by other code stays its maker's.)
    if (form && form->ReleasedWithEffect) form->Release();
    delete object;
  } catch (...) {
  }
  return 0;
}

DDX_EXPORT std::int32_t DDX_CALL DelphiCheckInputFormat(void* effect, const WaveFormatEx* format) {
  TFloatingPointScope fpu;
  if (!format) return kDelphiFalse;
  return Locked(effect, kDelphiFalse,
                [&](TDelphiDirectXPluginBase& e) { return e.CheckInputFormat(format); });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiSetInputFormat(void* effect, const WaveFormatEx* format) {
  TFloatingPointScope fpu;
  if (!format) return 0;
  return Locked(effect, 0, [&](TDelphiDirectXPluginBase& e) { return e.SetInputFormat(format); });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiSetParameter(void* effect, std::int32_t index, float value) {
  TFloatingPointScope fpu;
  return Locked(effect, 0,
                [&](TDelphiDirectXPluginBase& e) { return e.SetParameter(index, value); });
}

DDX_EXPORT float DDX_CALL DelphiGetParameter(void* effect, std::int32_t index) {
  TFloatingPointScope fpu;
  TDelphiDirectXPluginBase* object = AsEffect(effect);
  if (!object) return 0.0f;
  try {
    return object->GetParameter(index);  // atomic values: never waits for a block
  } catch (...) {
    return 0.0f;
  }
}

DDX_EXPORT std::int32_t DDX_CALL DelphiGetParamsDirty(void* effect) {
  TFloatingPointScope fpu;
  TDelphiDirectXPluginBase* object = AsEffect(effect);
  if (!object) return kDelphiFalse;
  try {
    return object->GetParamsDirty();  // an atomic flag: never waits for a block
  } catch (...) {
    return kDelphiFalse;
  }
}

DDX_EXPORT std::int32_t DDX_CALL DelphiSetParamsDirty(void* effect, std::int32_t flag) {
  TFloatingPointScope fpu;
  TDelphiDirectXPluginBase* object = AsEffect(effect);
  if (!object) return 0;
  try {
    object->SetParamsDirty(flag);
  } catch (...) {
  }
  return 0;
}

DDX_EXPORT std::int32_t DDX_CALL DelphiStartTransform(void* effect) {
  TFloatingPointScope fpu;
  return Locked(effect, 0, [](TDelphiDirectXPluginBase& e) { return e.StartTransform(); });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiStopTransform(void* effect) {
  TFloatingPointScope fpu;
  return Locked(effect, 0, [](TDelphiDirectXPluginBase& e) { return e.StopTransform(); });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiTransformInPlace(void* effect, void* buffer,
                                                        std::int32_t frames) {
  TFloatingPointScope fpu;
  TDelphiDirectXPluginBase* object = AsEffect(effect);
  if (!object || !buffer) return 0;
  try {
    // The engine takes the lock itself, after its re-entry check.
    return object->TransformInPlace(buffer, frames);
  } catch (...) {
    return 0;
  }
}

DDX_EXPORT std::int32_t DDX_CALL DelphiGetEditorSize(std::int32_t* width, std::int32_t* height) {
  TFloatingPointScope fpu;
  try {
    std::lock_guard<std::mutex> guard(editorCache.lock);
    if (editorCache.EditorWidth == -1) {
      TForm* form = EffectRegistration().EditorClass ? EffectRegistration().EditorClass() : nullptr;
      if (form) {
        editorCache.CachedEditor = form;
        form->Visible = false;
        editorCache.EditorWidth = form->ClientWidth;
        editorCache.EditorHeight = form->ClientHeight;
      }
    }
    if (width) *width = editorCache.EditorWidth;
    if (height) *height = editorCache.EditorHeight;
  } catch (...) {
  }
  return 0;
}

DDX_EXPORT std::int32_t DDX_CALL DelphiCreateEditor(std::int32_t, void* parentWindow,
                                                    void** editorWindow, void** editorForm) {
  TFloatingPointScope fpu;
  CheckEffectRegistered();
  try {
    TForm* form = nullptr;
    {
      std::lock_guard<std::mutex> guard(editorCache.lock);
      if (editorCache.CachedEditor && !editorCache.CachedEditorUsed) {
        form = editorCache.CachedEditor;
        editorCache.CachedEditorUsed = true;
      }
    }
    if (!form && EffectRegistration().EditorClass) form = EffectRegistration().EditorClass();
    if (form) {
      form->ReleasedWithEffect = true;
      form->Visible = false;
      form->SetParentWindow(parentWindow);
      form->Left = 0;
      form->Top = 0;
      form->Visible = true;
    }
    if (editorWindow) *editorWindow = form ? form->WindowHandle() : nullptr;
    if (editorForm) *editorForm = form;
  } catch (...) {
    if (editorWindow) *editorWindow = nullptr;
    if (editorForm) *editorForm = nullptr;
  }
  return 0;
}

DDX_EXPORT std::int32_t DDX_CALL DelphiConnectEditor(void* effect, void* editorForm) {
  TFloatingPointScope fpu;
  auto* form = static_cast<TForm*>(editorForm);
  if (!effect) return 0;
  try {
    if (form && !Connectable(form)) return 0;  // the effect keeps the form it has
    // A form belongs to one effect at a time: take it away from the one that holds it now,
    // under that effect's lock and before this one's, so that two locks are never held at
    // once.
    if (form) form->Unlink();
  } catch (...) {
  }
  return Locked(effect, 0, [&](TDelphiDirectXPluginBase& e) {
    // The form connected so far reaches the effect no more.
    TakeEditor(e);
    return e.ConnectEditor(form);
  });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiFocusEditor(void* effect) {
  TFloatingPointScope fpu;
  return Locked(effect, 0, [](TDelphiDirectXPluginBase& e) { return e.FocusEditor(); });
}

DDX_EXPORT std::int32_t DDX_CALL DelphiDestroyEditor(void* effect) {
  TFloatingPointScope fpu;
  TForm* form = Locked(effect, static_cast<TForm*>(nullptr), &TakeEditor);
  if (form) {
    // Disables, hides and frees the form; when the host calls this from the form's own
    // report, the form is freed as soon as that report returns.
    try {
      form->Release();
    } catch (...) {
    }
  }
  return 0;
}
