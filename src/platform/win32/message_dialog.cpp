/*
 * Shows a blocking error box captioned from the path of the module that contains this code, so
 * that a library loaded into a host shows its own name and not the executable's.
 */
#include "platform/win32/message_dialog.h"

#include <windows.h>

#include <string>

namespace {

std::string ModuleTitle() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ModuleTitle), &module);
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string title(path, n);
  const std::size_t slash = title.find_last_of("\\/");
  if (slash != std::string::npos) title.erase(0, slash + 1);
  const std::size_t dot = title.find_last_of('.');
  if (dot != std::string::npos) title.erase(dot);
  return title;
}

}  // namespace

void ShowMessageDialog(std::string_view text) {
  // The view may lack a terminating zero, which MessageBoxA needs.
  const std::string message(text);
  MessageBoxA(nullptr, message.c_str(), ModuleTitle().c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}
