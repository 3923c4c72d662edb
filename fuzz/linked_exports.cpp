// The entry points of the effect library linked into this program, as a host table.
#include "framework/ddx_exports.h"
#include "framework/plugin_base.h"
#include "fuzz/host_sequence.h"
#include "platform/widgets.h"

namespace {

// The cast from void* is unchecked, so effect must be null or point to a TDelphiDirectXPluginBase;
// null gives null.
void* EditorOf(void* effect) {
  return effect ? static_cast<TDelphiDirectXPluginBase*>(effect)->GetEditor() : nullptr;
}

// Passes the address on without dereferencing it here, because the host may ask about a form
// already freed.
bool FormLive(const void* form) {
  return TForm::IsLive(form);
}

}  // namespace

// The table keeps the library pointer, not a copy of the text, so the string must outlive it.
DdxExports LinkedExports(const char* library) {
  // Filled by position, in the order DdxExports declares its fields. Neighbours such as
  // checkInputFormat and setInputFormat share a type, so swapping them would still compile.
  return DdxExports{library,
                    &DelphiEffectName,
                    &DelphiEffectCLSID,
                    &DelphiPropertiesCLSID,
                    &DelphiCreateEffect,
                    &DelphiFreeEffect,
                    &DelphiCheckInputFormat,
                    &DelphiSetInputFormat,
                    &DelphiSetParameter,
                    &DelphiGetParameter,
                    &DelphiGetParamsDirty,
                    &DelphiSetParamsDirty,
                    &DelphiStartTransform,
                    &DelphiStopTransform,
                    &DelphiTransformInPlace,
                    &DelphiGetEditorSize,
                    &DelphiCreateEditor,
                    &DelphiConnectEditor,
                    &DelphiFocusEditor,
                    &DelphiDestroyEditor,
                    &EditorOf,
                    &FormLive};
}
