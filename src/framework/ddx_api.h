// The host entry points of a plug-in library, as C pointer types. A host resolves them by name
// and calls them through these types; it links nothing of the plug-in's own. ddx_exports.h
// declares the entry points themselves and checks them against these types, so a signature
// changed on one side only does not compile.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/wave_format.h"

extern "C" {
// Shapes shared by several entry points.
using DelphiGuidFn = std::int32_t(DDX_CALL*)(std::uint8_t* guid16);
using DelphiStringFn = std::int32_t(DDX_CALL*)(char* dest, std::int32_t maxChars);
using DelphiEffectFn = std::int32_t(DDX_CALL*)(void* effect);
using DelphiFormatFn = std::int32_t(DDX_CALL*)(void* effect, const WaveFormatEx* format);

// One type per entry point, named after it.
using DelphiDDXSDKVersionFn = std::int32_t(DDX_CALL*)();
using DelphiEffectCLSIDFn = DelphiGuidFn;
using DelphiPropertiesCLSIDFn = DelphiGuidFn;
using DelphiEffectNameFn = DelphiStringFn;
using DelphiEffectDescFn = DelphiStringFn;
using DelphiEffectHelpFileFn = DelphiStringFn;
using DelphiPropertiesNameFn = DelphiStringFn;
using DelphiCreateEffectFn = void*(DDX_CALL*)();
using DelphiFreeEffectFn = DelphiEffectFn;
using DelphiCheckInputFormatFn = DelphiFormatFn;
using DelphiSetInputFormatFn = DelphiFormatFn;
using DelphiSetParameterFn = std::int32_t(DDX_CALL*)(void* effect, std::int32_t index, float value);
using DelphiGetParameterFn = float(DDX_CALL*)(void* effect, std::int32_t index);
using DelphiGetParamsDirtyFn = DelphiEffectFn;
using DelphiSetParamsDirtyFn = std::int32_t(DDX_CALL*)(void* effect, std::int32_t flag);
using DelphiStartTransformFn = DelphiEffectFn;
using DelphiStopTransformFn = DelphiEffectFn;
using DelphiTransformInPlaceFn = std::int32_t(DDX_CALL*)(void* effect, void* buffer,
                                                         std::int32_t frames);
using DelphiGetEditorSizeFn = std::int32_t(DDX_CALL*)(std::int32_t* width, std::int32_t* height);
using DelphiCreateEditorFn = std::int32_t(DDX_CALL*)(std::int32_t reserved, void* parentWindow,
                                                     void** editorWindow, void** editorForm);
using DelphiConnectEditorFn = std::int32_t(DDX_CALL*)(void* effect, void* editorForm);
using DelphiFocusEditorFn = DelphiEffectFn;
using DelphiDestroyEditorFn = DelphiEffectFn;
}

// The value DelphiDDXSDKVersion reports.
inline constexpr std::int32_t kDDXSDKVersion = 400;

// Results at the boundary: -1 for true, 0 for false.
inline constexpr std::int32_t kDelphiTrue = -1;
inline constexpr std::int32_t kDelphiFalse = 0;
