#include "platform/fpu.h"

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
namespace {

// x87 control word: exception masks in bits 0..5, precision in bits 8..9 (3: 64-bit
// significand), rounding in bits 10..11 (0: to nearest).
constexpr std::uint16_t kX87Masks = 0x003F;
constexpr std::uint16_t kX87PrecisionAndRounding = 0x0F00;
constexpr std::uint16_t kX87Extended = 0x0300;

std::uint16_t X87ControlWord() {
  std::uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

// Clears the x87 exception flags first, so that a word unmasking an exception whose flag is
// pending does not trap at the next x87 instruction.
void LoadX87ControlWord(std::uint16_t cw) {
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

std::uint16_t X87Convention(std::uint16_t cw) {
  return static_cast<std::uint16_t>((cw & ~kX87PrecisionAndRounding) | kX87Extended | kX87Masks);
}

#if defined(__SSE__) || defined(__x86_64__)
#define DDX_FPU_SSE 1
// SSE control and status register: flags in bits 0..5, masks in bits 7..12, rounding in bits
// 13..14 (0: to nearest); denormals-are-zero (bit 6) and flush-to-zero (bit 15) are the
// host's.
constexpr std::uint32_t kSseFlags = 0x003F;
constexpr std::uint32_t kSseMasks = 0x1F80;
constexpr std::uint32_t kSseRounding = 0x6000;

std::uint32_t SseRegister() {
  std::uint32_t csr = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
  return csr;
}

void LoadSseRegister(std::uint32_t csr) {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
}

std::uint32_t SseConvention(std::uint32_t csr) {
  return (csr | kSseMasks) & ~(kSseRounding | kSseFlags);
}
#endif

// Applies the convention to both registers, writing each only when that changes it: loading
// a control word stalls the processor, and with every mask set no pending flag can trap.
void ApplyConvention(std::uint16_t x87, [[maybe_unused]] std::uint32_t sse) {
  const std::uint16_t wantedX87 = X87Convention(x87);
  if (wantedX87 != x87) LoadX87ControlWord(wantedX87);
#if DDX_FPU_SSE
  const std::uint32_t wantedSse = SseConvention(sse);
  if (wantedSse != sse) LoadSseRegister(wantedSse);
#endif
}

}  // namespace

void MaskFloatingPointExceptions() {
#if DDX_FPU_SSE
  ApplyConvention(X87ControlWord(), SseRegister());
#else
  ApplyConvention(X87ControlWord(), 0);
#endif
}

TFloatingPointScope::TFloatingPointScope() : x87(X87ControlWord()) {
#if DDX_FPU_SSE
  sse = SseRegister();
#endif
  ApplyConvention(x87, sse);
}

TFloatingPointScope::~TFloatingPointScope() {
  if (X87ControlWord() != x87) LoadX87ControlWord(x87);
#if DDX_FPU_SSE
  if (SseRegister() != sse) LoadSseRegister(sse);
#endif
}

#else

void MaskFloatingPointExceptions() {
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
}

TFloatingPointScope::TFloatingPointScope() {
  std::fegetenv(&environment);
  MaskFloatingPointExceptions();
}

TFloatingPointScope::~TFloatingPointScope() {
  std::fesetenv(&environment);
}

#endif
