// The floating-point convention: every arithmetic exception masked, pending flags cleared.
#pragma once

// Masks all six floating-point exceptions (invalid, denormal, divide by zero, overflow,
// underflow, precision) in the SSE control register and, on x86, in the x87 control word,
// and clears the SSE exception flags (the x87 ones when a mask had to be set: with every mask
// set no flag can trap). Rounding stays at nearest, ties to even. After this call no
// arithmetic traps: a division by zero gives an infinity, an invalid operation a NaN. Writes
// a register only when that changes it, so it is cheap enough to call at every host entry;
// any thread.
void MaskFloatingPointExceptions();
