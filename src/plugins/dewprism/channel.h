// TChannel: the overlap channel between a host's blocks and the analysis frames. It assembles
// each frame of N samples from the O input samples handed on by the previous frame and the new
// samples of the block, shapes the frame with a trapezoid window (linear ramps of F samples at
// both ends), scales it after the inverse transform, crossfades its start with the processed
// tail of the previous frame and writes the finished stretch back into the block. The output
// is the processed input delayed by O − F samples, continuously across blocks of any length.
//
// One block runs: tBufferCalculator::Calculate(L, N, O); then for k = 1 … count: LoadFrame,
// the owner's spectral work on Frame(), Scale, StoreFrame(mode 0), the owner's changes to frame
// positions F … F + N − O − 1, StoreFrame(mode 1). Every call works on all channels in use.
//
// The buffers always hold two channels, so that switching the stream between mono and stereo
// allocates nothing; in mono only channel 0 is processed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/buffers.h"
#include "plugins/dewprism/buffer_calculator.h"

class TChannel {
 public:
  // withPrevTail: keep the previous frame's processed tail for the crossfade (without it, use
  // StoreFrame mode 1 only). overlapFraction O/N and fadeFraction F/N: fixed fractions of the
  // frame size, 0 … 1. frameSize: N in samples, >= 1. Starts mono.
  TChannel(bool withPrevTail, float overlapFraction, float fadeFraction, std::int32_t frameSize);
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // N in samples, >= 1. Derives O and F (rounded to nearest, halves to even). Storage only
  // grows; samples stay unless a buffer had to grow.
  void SetFrameSize(std::int32_t frameSize);
  // Makes room for frames of up to maxFrameSize samples and blocks of up to maxBlockLength
  // samples, so that later frame-size changes and blocks allocate nothing. Set-up code only.
  void Reserve(std::int32_t maxFrameSize, std::int32_t maxBlockLength);
  // Follows the stream's layout. A change of layout clears every buffer.
  void SetStereo(bool stereo);
  // Zeroes all of the storage of the frame, the handed-on input, the previous tail and the
  // input copy, so that processing restarts from silence at any later frame size.
  void Clear();

  // Assembles frame k of the plan from the handed-on samples and the block's new ones, keeps
  // frame k's own hand-on samples and applies the edge fades. clearFirst zeroes the frame
  // first. At k = 1 the whole unprocessed block is copied aside.
  void LoadFrame(const tBufferCalculator& calc, std::int32_t k, const tSmartBuffer& block,
                 bool clearFirst);
  // Multiplies frame positions 0 … N − 1 by gain / ((multiplier·N) div 2); with clip, limits
  // the result to ±0.995. Scale(false, 1, 1.0) undoes the inverse transform's factor N/2.
  void Scale(bool clip, std::int32_t multiplier, float gain);
  // mode 0: crossfade with the previous tail and keep this frame's tail; mode 1: write frame
  // positions F … F + N − O − 1 into the block; mode 2: both; any other mode: nothing.
  void StoreFrame(const tBufferCalculator& calc, std::int32_t k, tSmartBuffer& block,
                  std::uint8_t mode);
  // Trapezoid window: frame[i] and frame[N − 1 − i] times i/F for i = 0 … F − 1.
  void ApplyEdgeFades();
  // Fades the frame in over positions F … O − F − 1 from the previous frame's tail.
  void CrossfadeWithPrevious();

  // O and F for frames of frameSize samples, as SetFrameSize derives them. The output of
  // frames of that size lags the input by OverlapFor − FadeFor samples.
  std::int32_t OverlapFor(std::int32_t frameSize) const;
  std::int32_t FadeFor(std::int32_t frameSize) const;

  std::int32_t FrameSize() const { return frameSize; }
  std::int32_t Overlap() const { return overlap; }
  std::int32_t Fade() const { return fade; }
  float OverlapFraction() const { return overlapFraction; }
  float FadeFraction() const { return fadeFraction; }
  bool Stereo() const { return stereo; }
  // 2 in stereo, 1 in mono.
  int ChannelCount() const { return stereo ? 2 : 1; }
  // The working frame: length N + 2, room for the unpacked spectrum.
  tSmartBuffer& Frame() { return frame; }
  const tSmartBuffer& Frame() const { return frame; }
  // The input samples handed on to the next frame; length N.
  const tSmartBuffer& Head() const { return head; }
  // The previous frame's processed tail, or none.
  const tSmartBuffer* PrevTail() const { return prevTail.get(); }

 private:
  float overlapFraction;
  float fadeFraction;
  std::int32_t frameSize = 0;
  std::int32_t overlap = 0;
  std::int32_t fade = 0;
  bool stereo = false;
  tSmartBuffer frame;
  tSmartBuffer head;
  std::unique_ptr<tSmartBuffer> prevTail;
  tSmartBuffer inputCopy;
  // Weight of the frame's sample at each position of the crossfade, for the current frame size.
  std::vector<double> crossfadeWeights;
};
