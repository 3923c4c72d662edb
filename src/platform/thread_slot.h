// One pointer per thread, kept in a key of the system's instead of in a thread_local.
//
// A thread_local of a library that a host loads lives in a block the dynamic loader allocates
// for each thread on its first access. A leak checker has to find those blocks to scan them,
// and clang 14's LeakSanitizer finds them by a guess from their address: when a block happens
// to start 16 bytes into a page it reads the allocator's bookkeeping as the block's bounds and
// scans through unmapped memory, and the host dies at exit although nothing leaked. The
// plug-in libraries therefore keep no thread_local of their own. A slot takes one of the
// system's per-thread keys when the library loads and gives it back when the library unloads,
// so that a host may load and unload a library any number of times.
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#endif

class TThreadSlot {
 public:
  // Takes a key from the system; when none is left the slot stays empty (Get is always null,
  // Set always fails).
  TThreadSlot();
  ~TThreadSlot();
  TThreadSlot(const TThreadSlot&) = delete;
  TThreadSlot& operator=(const TThreadSlot&) = delete;

  // The calling thread's pointer: null until that thread sets one. Any thread; never blocks or
  // allocates.
  void* Get() const;
  // Sets the calling thread's pointer; false when the slot has no key. Any thread; never
  // blocks. The system may allocate once per thread, the first time it holds a pointer there.
  bool Set(void* value);

 private:
  bool valid = false;
#if defined(_WIN32)
  unsigned long index = 0;  // a TLS index (DWORD)
#else
  pthread_key_t key{};
#endif
};
