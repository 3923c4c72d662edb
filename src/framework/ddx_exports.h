// The 23 host entry points of a plug-in library, declared once. exports.cpp defines them and
// code linked with the framework (the tests) calls them through these declarations; a host
// that loads a library resolves them by name with the pointer types of ddx_api.h, which are
// checked here against the declarations, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/ddx_api.h"
#include "platform/export.h"
#include "platform/wave_format.h"

// Identity queries: any thread, never block.
DDX_EXPORT std::int32_t DDX_CALL DelphiDDXSDKVersion();
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectCLSID(std::uint8_t* guid16);
DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesCLSID(std::uint8_t* guid16);
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectName(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectDesc(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectHelpFile(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesName(char* dest, std::int32_t maxChars);

// Effects. Calls that change an effect wait for its lock (at most one block).
DDX_EXPORT void* DDX_CALL DelphiCreateEffect();
DDX_EXPORT std::int32_t DDX_CALL DelphiFreeEffect(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiCheckInputFormat(void* effect, const WaveFormatEx* format);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetInputFormat(void* effect, const WaveFormatEx* format);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetParameter(void* effect, std::int32_t index, float value);
DDX_EXPORT float DDX_CALL DelphiGetParameter(void* effect, std::int32_t index);
DDX_EXPORT std::int32_t DDX_CALL DelphiGetParamsDirty(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetParamsDirty(void* effect, std::int32_t flag);
DDX_EXPORT std::int32_t DDX_CALL DelphiStartTransform(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiStopTransform(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiTransformInPlace(void* effect, void* buffer,
                                                        std::int32_t frames);

// Editors.
DDX_EXPORT std::int32_t DDX_CALL DelphiGetEditorSize(std::int32_t* width, std::int32_t* height);
DDX_EXPORT std::int32_t DDX_CALL DelphiCreateEditor(std::int32_t reserved, void* parentWindow,
                                                    void** editorWindow, void** editorForm);
DDX_EXPORT std::int32_t DDX_CALL DelphiConnectEditor(void* effect, void* editorForm);
DDX_EXPORT std::int32_t DDX_CALL DelphiFocusEditor(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiDestroyEditor(void* effect);

#define DDX_CHECK_EXPORT(name)                             \
  static_assert(std::is_same_v<decltype(&name), name##Fn>, \
                #name " does not match its pointer type in ddx_api.h")
DDX_CHECK_EXPORT(DelphiDDXSDKVersion);
DDX_CHECK_EXPORT(DelphiEffectCLSID);
DDX_CHECK_EXPORT(DelphiPropertiesCLSID);
DDX_CHECK_EXPORT(DelphiEffectName);
DDX_CHECK_EXPORT(DelphiEffectDesc);
DDX_CHECK_EXPORT(DelphiEffectHelpFile);
DDX_CHECK_EXPORT(DelphiPropertiesName);
DDX_CHECK_EXPORT(DelphiCreateEffect);
DDX_CHECK_EXPORT(DelphiFreeEffect);
DDX_CHECK_EXPORT(DelphiCheckInputFormat);
DDX_CHECK_EXPORT(DelphiSetInputFormat);
DDX_CHECK_EXPORT(DelphiSetParameter);
DDX_CHECK_EXPORT(DelphiGetParameter);
DDX_CHECK_EXPORT(DelphiGetParamsDirty);
DDX_CHECK_EXPORT(DelphiSetParamsDirty);
DDX_CHECK_EXPORT(DelphiStartTransform);
DDX_CHECK_EXPORT(DelphiStopTransform);
DDX_CHECK_EXPORT(DelphiTransformInPlace);
DDX_CHECK_EXPORT(DelphiGetEditorSize);
DDX_CHECK_EXPORT(DelphiCreateEditor);
DDX_CHECK_EXPORT(DelphiConnectEditor);
DDX_CHECK_EXPORT(DelphiFocusEditor);
DDX_CHECK_EXPORT(DelphiDestroyEditor);
#undef DDX_CHECK_EXPORT
