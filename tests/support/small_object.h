// An object of a few bytes that a host hands over as a parent window, with nothing after it
// that could pass for the rest of a record.
//
// A heap object of exactly its size cannot promise that: the bytes after it belong to its heap
// block and hold whatever was left there. When the object holds the start of the protocol's
// first word, the probe must read on past it (nothing so far rules a record out), and once in
// a while the leftover bytes complete the word and the probe rightly takes them for a record,
// whose callback is then whatever was left there too. So the object starts a zeroed block the
// size of a record, aligned as one, and no zero continues the protocol's first word. Under
// AddressSanitizer the block past the object is poisoned, so that a read of those bytes through
// a pointer is still caught; the probe's own reads go through the system and see the zeros.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/host_window.h"

#if defined(__SANITIZE_ADDRESS__)
#define DDX_SMALL_OBJECT_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DDX_SMALL_OBJECT_POISON 1
#endif
#endif
#if defined(DDX_SMALL_OBJECT_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace test_support {

class SmallObject {
 public:
  // size bytes copied from bytes; size must be smaller than the protocol's first word.
  SmallObject(const unsigned char* bytes, std::size_t size)
      : block(std::make_unique<unsigned char[]>(kBlock)), size(size) {
    if (size >= sizeof(DdxHostWindow::version)) throw std::length_error("no small object");
    std::memcpy(block.get(), bytes, size);
#if defined(DDX_SMALL_OBJECT_POISON)
    ASAN_POISON_MEMORY_REGION(block.get() + size, kBlock - size);
#endif
  }
  ~SmallObject() {
#if defined(DDX_SMALL_OBJECT_POISON)
    ASAN_UNPOISON_MEMORY_REGION(block.get() + size, kBlock - size);
#endif
  }
  SmallObject(const SmallObject&) = delete;
  SmallObject& operator=(const SmallObject&) = delete;

  void* Address() const {
    return block.get();
  }

 private:
  static constexpr std::size_t kBlock = sizeof(DdxHostWindow);
  // operator new's blocks are aligned for any record of the protocol.
  static_assert(alignof(DdxHostWindow) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  std::unique_ptr<unsigned char[]> block;  // zeroed
  std::size_t size;
};

}  // namespace test_support
