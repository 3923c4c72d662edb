// The floating-point convention: every arithmetic exception masked, pending flags cleared.
#pragma once

// Masks all six floating-point exceptions (invalid, denormal, divide by zero, overflow,
// underflow, precision) in the SSE control register and, on x86, in the x87 control word,
// and clears pending exception flags. Rounding stays at nearest, ties to even. After this call
// no arithmetic traps: a division by zero gives an infinity, an invalid operation a NaN.
// Cheap enough to call at every host entry; any thread.
void MaskFloatingPointExceptions();
