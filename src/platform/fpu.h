// The floating-point convention: every arithmetic exception masked, rounding to nearest,
// pending flags cleared; and the scope that keeps it for the length of a host call.
#pragma once

#include <cstdint>
#if !defined(__x86_64__) && !defined(__i386__)
#include <cfenv>
#endif

// Applies the convention on the calling thread: all six floating-point exceptions (invalid,
// denormal, divide by zero, overflow, underflow, precision) masked and rounding to nearest,
// ties to even, in the SSE control register and, on x86, in the x87 control word (with
// extended precision for its intermediates); the SSE exception flags are cleared (the x87 ones
// when its control word had to change). Flush-to-zero and denormals-are-zero are left as they
// are. After this call no arithmetic traps and every result rounds as the engines are written
// for. Writes a register only when that changes it, so it is cheap enough to call at the top
// of every engine routine; any thread. It does not give the caller its registers back: host
// entry points use TFloatingPointScope.
void MaskFloatingPointExceptions();

// Opened first thing at every entry point a host calls: saves the calling thread's control
// registers and applies the convention; when the call returns, the host gets its own control
// word back exactly (x87 and SSE as the platform has them; on 32-bit Windows both), with the
// SSE flags it had on entry. x87 flags raised inside the call are cleared, so that a host
// that unmasks x87 exceptions does not trap on them. Any thread; never allocates or blocks.
class TFloatingPointScope {
 public:
  TFloatingPointScope();
  ~TFloatingPointScope();
  TFloatingPointScope(const TFloatingPointScope&) = delete;
  TFloatingPointScope& operator=(const TFloatingPointScope&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  std::uint32_t sse = 0;  // the caller's SSE control and status register
  std::uint16_t x87 = 0;  // the caller's x87 control word
#else
  std::fenv_t environment;  // the caller's floating-point environment
#endif
};
