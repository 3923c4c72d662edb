#include "platform/fpu.h"

#include <cfenv>
#include <cstdint>

void MaskFloatingPointExceptions() {
#if defined(__x86_64__) || defined(__i386__)
  // x87: exception mask bits 0..5 set; precision and rounding fields left as they are.
  std::uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  cw = static_cast<std::uint16_t>(cw | 0x3F);
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#if defined(__SSE__) || defined(__x86_64__)
  // SSE: mask bits 7..12 set, sticky flags 0..5 cleared; flush-to-zero untouched.
  std::uint32_t csr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
  csr = (csr | 0x1F80u) & ~0x3Fu;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
#endif
#else
  std::feclearexcept(FE_ALL_EXCEPT);
#endif
}
