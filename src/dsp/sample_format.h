// The encodings of the interleaved sample blocks a stream can carry.
#pragma once

#include <cstdint>

// sfFloat32: IEEE float, full scale ±1.0; sfPcm16: signed 16-bit integers, full scale 32768;
// sfUnknown: a stream the effects do not accept.
enum TSampleFormat : std::uint8_t { sfUnknown = 0, sfFloat32 = 1, sfPcm16 = 2 };
