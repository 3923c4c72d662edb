#include "platform/fpu.h"

#include <cfenv>
#include <cstdint>

void MaskFloatingPointExceptions() {
#if defined(__x86_64__) || defined(__i386__)
  // x87: exception mask bits 0..5 set; precision and rounding fields left as they are. Loading
  // the control word (and clearing the flags before it) stalls the processor, so both happen
  // only when a mask is missing; with every mask set no flag can be pending unmasked.
  std::uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  if ((cw & 0x3F) != 0x3F) {
    cw = static_cast<std::uint16_t>(cw | 0x3F);
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
  }
#if defined(__SSE__) || defined(__x86_64__)
  // SSE: mask bits 7..12 set, sticky flags 0..5 cleared; flush-to-zero untouched. Written only
  // when that changes the register.
  std::uint32_t csr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
  const std::uint32_t masked = (csr | 0x1F80u) & ~0x3Fu;
  if (masked != csr) __asm__ __volatile__("ldmxcsr %0" : : "m"(masked));
#endif
#else
  std::feclearexcept(FE_ALL_EXCEPT);
#endif
}
