// Declarations of the 23 host entry points, for tests that link the framework statically and
// call them as plain functions (the dlopen tests resolve them by name instead).
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/wave_format.h"

// Effects, windows and forms cross this boundary as untyped pointers. DelphiCreateEffect makes the
// handle that the per-effect calls take first, and DelphiFreeEffect ends it. A format must be set
// before blocks are processed, and a form from DelphiCreateEditor serves an effect once
// DelphiConnectEditor has joined the two.
DDX_EXPORT std::int32_t DDX_CALL DelphiDDXSDKVersion();
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectCLSID(std::uint8_t* guid16);
DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesCLSID(std::uint8_t* guid16);
// dest needs room for maxChars characters plus the closing zero, which is written even when
// maxChars is 0 or negative.
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectName(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectDesc(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiEffectHelpFile(char* dest, std::int32_t maxChars);
DDX_EXPORT std::int32_t DDX_CALL DelphiPropertiesName(char* dest, std::int32_t maxChars);
DDX_EXPORT void* DDX_CALL DelphiCreateEffect();
DDX_EXPORT std::int32_t DDX_CALL DelphiFreeEffect(void* effect);
// Answers -1 for an accepted format and 0 for a refused one.
DDX_EXPORT std::int32_t DDX_CALL DelphiCheckInputFormat(void* effect, const WaveFormatEx* format);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetInputFormat(void* effect, const WaveFormatEx* format);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetParameter(void* effect, std::int32_t index, float value);
DDX_EXPORT float DDX_CALL DelphiGetParameter(void* effect, std::int32_t index);
DDX_EXPORT std::int32_t DDX_CALL DelphiGetParamsDirty(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiSetParamsDirty(void* effect, std::int32_t flag);
DDX_EXPORT std::int32_t DDX_CALL DelphiStartTransform(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiStopTransform(void* effect);
// frames counts whole frames, so 512 stereo frames span 1024 samples.
DDX_EXPORT std::int32_t DDX_CALL DelphiTransformInPlace(void* effect, void* buffer,
                                                        std::int32_t frames);
DDX_EXPORT std::int32_t DDX_CALL DelphiGetEditorSize(std::int32_t* width, std::int32_t* height);
DDX_EXPORT std::int32_t DDX_CALL DelphiCreateEditor(std::int32_t reserved, void* parentWindow,
                                                    void** editorWindow, void** editorForm);
// A null editorForm disconnects the current form without freeing it.
DDX_EXPORT std::int32_t DDX_CALL DelphiConnectEditor(void* effect, void* editorForm);
DDX_EXPORT std::int32_t DDX_CALL DelphiFocusEditor(void* effect);
DDX_EXPORT std::int32_t DDX_CALL DelphiDestroyEditor(void* effect);
