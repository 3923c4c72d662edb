#include "platform/thread_slot.h"

#if defined(_WIN32)
#include <windows.h>

TThreadSlot::TThreadSlot() : index(TlsAlloc()) {
  valid = index != TLS_OUT_OF_INDEXES;
}

TThreadSlot::~TThreadSlot() {
  if (valid) TlsFree(index);
  valid = false;
}

// TlsGetValue clears the thread's last error; the host's is given back.
void* TThreadSlot::Get() const {
  if (!valid) return nullptr;
  const DWORD error = GetLastError();
  void* value = TlsGetValue(index);
  SetLastError(error);
  return value;
}

bool TThreadSlot::Set(void* value) {
  return valid && TlsSetValue(index, value);
}

#else

TThreadSlot::TThreadSlot() {
  // No destructor runs when a thread ends: the slot holds a pointer, not what it points to.
  valid = pthread_key_create(&key, nullptr) == 0;
}

TThreadSlot::~TThreadSlot() {
  if (valid) pthread_key_delete(key);
  valid = false;
}

void* TThreadSlot::Get() const {
  return valid ? pthread_getspecific(key) : nullptr;
}

bool TThreadSlot::Set(void* value) {
  return valid && pthread_setspecific(key, value) == 0;
}

#endif
