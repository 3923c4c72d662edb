#include "platform/memory_probe.h"

#include <windows.h>

// The system copies the bytes and reports memory that cannot be read as a failure.
bool CopyReadableMemory(const void* address, void* out, std::size_t size) {
  if (size == 0) return true;
  SIZE_T copied = 0;
  return ReadProcessMemory(GetCurrentProcess(), address, out, size, &copied) && copied == size;
}
