// tSmartBuffer: the float working buffer between a host's interleaved block and an engine.
// One or two de-interleaved channels of float32 samples, full scale ±1.0, grow-only storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/sample_format.h"

class tSmartBuffer {
 public:
  // Creates a buffer with one (stereo false) or two channels and room for capacity samples
  // per channel; Length is 0.
  tSmartBuffer(bool stereo, std::int32_t capacity);
  ~tSmartBuffer();
  tSmartBuffer(const tSmartBuffer&) = delete;
  tSmartBuffer& operator=(const tSmartBuffer&) = delete;

  // Releases both channels; Length is left as it is.
  void FreeStorage();
  // Grows the storage to n samples per channel (zero-filled, earlier contents lost); a
  // smaller n keeps storage and contents.
  void SetCapacity(std::int32_t n);
  // Makes room for n samples and sets Length to n.
  void SetLength(std::int32_t n);
  // Switches between one and two channels; a switch gives fresh, zeroed storage.
  void SetStereo(bool stereo);
  // Takes the other buffer's channel count, at least its capacity and its Length.
  void MatchShape(const tSmartBuffer& source);
  // Zeroes the first Length samples of each channel.
  void Clear();
  // Copies aCount samples of aSource, from aFromPos, to aToPos (see the .cpp for the
  // clipping rules). aChannel is 0 (left), 1 (right) or 2 (matching channels). Raises
  // std::invalid_argument for a negative position; the buffer is then unchanged.
  void LoadFrom(const tSmartBuffer& aSource, std::int32_t aChannel, std::int32_t aFromPos,
                std::int32_t aCount, std::int32_t aToPos, bool aExtend);
  void LoadFrom(const tSmartBuffer& aSource, std::int32_t aFromPos, std::int32_t aCount,
                std::int32_t aToPos, bool aExtend) {
    LoadFrom(aSource, 2, aFromPos, aCount, aToPos, aExtend);
  }
  // Reads frames interleaved host frames (16-bit PCM for sfPcm16, float32 for anything else),
  // at any address, aligned for its samples or not. With adaptStereo the buffer takes the stream's
  // shape: stereo exactly for 2 channels. Applies the floating-point convention first.
  void LoadInterleaved(const void* data, TSampleFormat format, std::int32_t channels,
                       std::int32_t frames, bool adaptStereo);
  // Writes min(frames, Length) frames back into the host block (at any address); 16-bit
  // output saturates.
  // Applies the floating-point convention first.
  void StoreInterleaved(void* data, TSampleFormat format, std::int32_t channels,
                        std::int32_t frames) const;
  // LoadInterleaved and StoreInterleaved for a caller that has applied the floating-point
  // convention itself and changed no control register since (the transform frame, once per
  // block): the same conversions without touching the control registers again.
  void LoadInterleavedMasked(const void* data, TSampleFormat format, std::int32_t channels,
                             std::int32_t frames, bool adaptStereo);
  void StoreInterleavedMasked(void* data, TSampleFormat format, std::int32_t channels,
                              std::int32_t frames) const;

  bool Stereo = false;
  std::int32_t Capacity = 0;
  float* Left = nullptr;
  float* Right = nullptr;
  std::int32_t Length = 0;
  float* Channel[2] = {nullptr, nullptr};

 private:
  std::unique_ptr<float[]> leftStorage;
  std::unique_ptr<float[]> rightStorage;
};

// The one interleave: the interleaved stereo float frames [0 .. 2n) at frames split into left
// and right, and left and right joined into frames, bit for bit; frames may be at any address,
// aligned for floats or not. Four frames at a time: whole-vector stores let vector reads of the
// channels that follow take the stored values without waiting for single stores to drain.
void SplitStereoFrames(const void* frames, float* left, float* right, std::size_t n);
void JoinStereoFrames(const float* left, const float* right, void* frames, std::size_t n);

// One float sample as a 16-bit host sample: x·32767 rounded to nearest (ties to even),
// saturated to −32768 … 32767; NaN and infinities give 0.
std::int16_t FloatToPcm16(float x);
