// Reading memory at an address a host hands over that may be anything: a pointer to a record,
// a window id that is only a number, a pointer to an object of another kind.
#pragma once

#include <cstddef>

// Copies size bytes at address into out when the system says every one of them can be read,
// and returns true; returns false when any cannot (nothing faults; out may then hold part of
// them). The bytes are read by the system, never through a pointer of this program, and no
// byte outside them is read. Any thread; makes system calls, so not for the audio path.
bool CopyReadableMemory(const void* address, void* out, std::size_t size);
