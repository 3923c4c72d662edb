// A plug-in library loaded by file name and driven only through its 23 exports, for the test
// hosts that run the same checks on the Linux and the Windows build.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "framework/ddx_api.h"

// Loads the library in its constructor and looks up every export at once, so a constructed object
// has no null function pointer and callers need not test for one. Each member pointer bears the
// name of its export, and calls through it read like direct calls. There is no destructor that
// unloads: the library stays loaded until Unload is called or the process ends.
struct HostLibrary {
  explicit HostLibrary(const std::string& path) {
#if defined(_WIN32)
    module = LoadLibraryA(path.c_str());
#else
    // RTLD_NOW binds all symbols here, so an unresolved function shows up as a failed load and not
    // in the middle of a test. RTLD_LOCAL keeps the library's symbols from serving libraries
    // loaded later.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!module) Fail("cannot load " + path);
    Resolve("DelphiDDXSDKVersion", DelphiDDXSDKVersion);
    Resolve("DelphiEffectCLSID", DelphiEffectCLSID);
    Resolve("DelphiPropertiesCLSID", DelphiPropertiesCLSID);
    Resolve("DelphiEffectName", DelphiEffectName);
    Resolve("DelphiEffectDesc", DelphiEffectDesc);
    Resolve("DelphiEffectHelpFile", DelphiEffectHelpFile);
    Resolve("DelphiPropertiesName", DelphiPropertiesName);
    Resolve("DelphiCreateEffect", DelphiCreateEffect);
    Resolve("DelphiFreeEffect", DelphiFreeEffect);
    Resolve("DelphiCheckInputFormat", DelphiCheckInputFormat);
    Resolve("DelphiSetInputFormat", DelphiSetInputFormat);
    Resolve("DelphiSetParameter", DelphiSetParameter);
    Resolve("DelphiGetParameter", DelphiGetParameter);
    Resolve("DelphiGetParamsDirty", DelphiGetParamsDirty);
    Resolve("DelphiSetParamsDirty", DelphiSetParamsDirty);
    Resolve("DelphiStartTransform", DelphiStartTransform);
    Resolve("DelphiStopTransform", DelphiStopTransform);
    Resolve("DelphiTransformInPlace", DelphiTransformInPlace);
    Resolve("DelphiGetEditorSize", DelphiGetEditorSize);
    Resolve("DelphiCreateEditor", DelphiCreateEditor);
    Resolve("DelphiConnectEditor", DelphiConnectEditor);
    Resolve("DelphiFocusEditor", DelphiFocusEditor);
    Resolve("DelphiDestroyEditor", DelphiDestroyEditor);
  }

  // Unloads the library, so that loading it again starts it afresh (its random sequence from
  // the start, its editor cache empty). Nothing of it may be used afterwards.
  void Unload() {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
    module = nullptr;
  }

  // Ends the process with status 2, which editor_host keeps apart from the 1 of a failed check.
  // std::exit does not run the destructors of the caller's local objects.
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(2);
  }

  // Fn is deduced from the member passed in, and the address is cast to it unchecked. Only the
  // name is verified, so the types in ddx_api.h must match what the library really exports.
  template <class Fn>
  void Resolve(const char* name, Fn& fn) {
#if defined(_WIN32)
    auto* symbol = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    void* symbol = dlsym(module, name);
#endif
    if (!symbol) Fail(std::string("the library lacks ") + name);
    fn = reinterpret_cast<Fn>(symbol);
  }

  // Tells the function of 511 bytes out of 512. The last one stays zero and ends the string even
  // if all the others are filled.
  std::string Text(DelphiStringFn fn) const {
    char text[512] = {};
    fn(text, static_cast<std::int32_t>(sizeof(text) - 1));
    return text;
  }

  // Holds an HMODULE or a dlopen handle, depending on the platform. Unload resets this pointer but
  // leaves the function pointers below as they were.
  void* module = nullptr;
  DelphiDDXSDKVersionFn DelphiDDXSDKVersion = nullptr;
  DelphiGuidFn DelphiEffectCLSID = nullptr;
  DelphiGuidFn DelphiPropertiesCLSID = nullptr;
  DelphiStringFn DelphiEffectName = nullptr;
  DelphiStringFn DelphiEffectDesc = nullptr;
  DelphiStringFn DelphiEffectHelpFile = nullptr;
  DelphiStringFn DelphiPropertiesName = nullptr;
  DelphiCreateEffectFn DelphiCreateEffect = nullptr;
  DelphiEffectFn DelphiFreeEffect = nullptr;
  DelphiFormatFn DelphiCheckInputFormat = nullptr;
  DelphiFormatFn DelphiSetInputFormat = nullptr;
  DelphiSetParameterFn DelphiSetParameter = nullptr;
  DelphiGetParameterFn DelphiGetParameter = nullptr;
  DelphiEffectFn DelphiGetParamsDirty = nullptr;
  DelphiSetParamsDirtyFn DelphiSetParamsDirty = nullptr;
  DelphiEffectFn DelphiStartTransform = nullptr;
  DelphiEffectFn DelphiStopTransform = nullptr;
  DelphiTransformInPlaceFn DelphiTransformInPlace = nullptr;
  DelphiGetEditorSizeFn DelphiGetEditorSize = nullptr;
  DelphiCreateEditorFn DelphiCreateEditor = nullptr;
  DelphiConnectEditorFn DelphiConnectEditor = nullptr;
  DelphiEffectFn DelphiFocusEditor = nullptr;
  DelphiEffectFn DelphiDestroyEditor = nullptr;
};
