// A hostile host: decodes a byte string as a sequence of host calls on one effect library and
// checks, after every call, the promises the entry points make to any host. Shared by the
// fuzz targets, the replay of the kept inputs in the ordinary test suite, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/ddx_api.h"

// The entry points of one library, plus two looks inside: which form an effect is connected
// to, so that the host knows which form a DestroyEditor or FreeEffect frees whatever the link
// rules are, and whether a form still lives at an address.
struct DdxExports {
  const char* library;  // short name, for messages
  DelphiStringFn effectName;
  DelphiGuidFn effectClsid;
  DelphiGuidFn propertiesClsid;
  DelphiCreateEffectFn createEffect;
  DelphiEffectFn freeEffect;
  DelphiFormatFn checkInputFormat;
  DelphiFormatFn setInputFormat;
  DelphiSetParameterFn setParameter;
  DelphiGetParameterFn getParameter;
  DelphiEffectFn getParamsDirty;
  DelphiSetParamsDirtyFn setParamsDirty;
  DelphiEffectFn startTransform;
  DelphiEffectFn stopTransform;
  DelphiTransformInPlaceFn transformInPlace;
  DelphiGetEditorSizeFn getEditorSize;
  DelphiCreateEditorFn createEditor;
  DelphiConnectEditorFn connectEditor;
  DelphiEffectFn focusEditor;
  DelphiEffectFn destroyEditor;
  void* (*editorOf)(void* effect);
  bool (*formLive)(const void* form);
};

// The entry points of the library linked into this program.
DdxExports LinkedExports(const char* library);

// Runs one input. Returns an empty string when every promise held, else a one-line account
// of the first one broken. With trace set, every host call is printed to stderr as it is made.
std::string RunHostSequence(const DdxExports& exports, const std::uint8_t* data, std::size_t size,
                            bool trace = false);

// Frames of finite input an effect may take to give finite output again after a bad sample or
// a hostile parameter value: half a second at the stream's rate, but never fewer than
// kMinRecoveryFrames (frame-based engines need a few frames at any rate) nor more than
// kMaxRecoveryFrames.
inline constexpr std::int64_t kMinRecoveryFrames = 16384;
inline constexpr std::int64_t kMaxRecoveryFrames = 96000;
std::int64_t RecoveryFrames(std::uint32_t sampleRate);

// A float sample beyond this magnitude counts as bad input, like a NaN or an infinity.
inline constexpr float kHugeSample = 1.0e6f;
