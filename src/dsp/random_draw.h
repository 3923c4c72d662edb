// The library's random sequence: a 32-bit linear congruential generator,
//   seed := seed * 134775813 + 1 (mod 2^32),   draw = seed / 2^32, in [0, 1).
// The seed is 0 when the library is loaded and is never re-seeded, so every load produces the
// same sequence. It is module-wide: all effect objects of one library draw from it in turn, and
// each plug-in library, which compiles its own copy of this unit, has a sequence of its own.
#pragma once

#include <cstdint>

// Advances the sequence and returns the new draw, seed / 2^32 (exact in double). Lock-free and
// allocation-free; any thread, also the audio thread. Concurrent callers each get a distinct
// step of the one sequence.
double RandomDraw();

// Takes the next count steps of the sequence at once (none for count <= 0) and writes their
// draws to out[0..count-1], in order: the values count calls of RandomDraw would return when
// no other thread draws in between. The run is reserved with one atomic update, so the steps
// are consecutive even while other threads draw. Lock-free and allocation-free; any thread.
void RandomDrawRun(double* out, std::int32_t count);

// Puts the seed back to 0, as at library load. For tests only: the engines never re-seed.
void ResetRandomSeed();
