// The host entry points of a plug-in library, as C signatures. A host resolves them by name
// and calls them through these pointer types; it links nothing of the plug-in's own.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/wave_format.h"

extern "C" {
using DelphiDDXSDKVersionFn = std::int32_t(DDX_CALL*)();
using DelphiGuidFn = std::int32_t(DDX_CALL*)(std::uint8_t* guid16);
using DelphiStringFn = std::int32_t(DDX_CALL*)(char* dest, std::int32_t maxChars);
using DelphiCreateEffectFn = void*(DDX_CALL*)();
using DelphiEffectFn = std::int32_t(DDX_CALL*)(void* effect);
using DelphiFormatFn = std::int32_t(DDX_CALL*)(void* effect, const WaveFormatEx* format);
using DelphiSetParameterFn = std::int32_t(DDX_CALL*)(void* effect, std::int32_t index, float value);
using DelphiGetParameterFn = float(DDX_CALL*)(void* effect, std::int32_t index);
using DelphiSetParamsDirtyFn = std::int32_t(DDX_CALL*)(void* effect, std::int32_t flag);
using DelphiTransformInPlaceFn = std::int32_t(DDX_CALL*)(void* effect, void* buffer,
                                                         std::int32_t frames);
using DelphiGetEditorSizeFn = std::int32_t(DDX_CALL*)(std::int32_t* width, std::int32_t* height);
using DelphiCreateEditorFn = std::int32_t(DDX_CALL*)(std::int32_t reserved, void* parentWindow,
                                                     void** editorWindow, void** editorForm);
using DelphiConnectEditorFn = std::int32_t(DDX_CALL*)(void* effect, void* editorForm);
}

// The value DelphiDDXSDKVersion reports.
inline constexpr std::int32_t kDDXSDKVersion = 400;

// Results at the boundary: -1 for true, 0 for false.
inline constexpr std::int32_t kDelphiTrue = -1;
inline constexpr std::int32_t kDelphiFalse = 0;
