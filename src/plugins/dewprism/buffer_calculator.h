// tBufferCalculator: plans how a block of L new samples is cut into overlapping frames of N
// samples that share O samples with each other. For every frame k = 1 … count it gives where
// the frame's new samples start in the block and how many there are, and which input samples
// the frame hands on to the next one (the next block, for the last frame).
#pragma once

#include <cstdint>
#include <vector>

// A growable array of signed 32-bit integers.
using tIntArr = std::vector<std::int32_t>;

class tBufferCalculator {
 public:
  // Tables of 20 entries, holding the plan for L = 200, N = 128, O = 32.
  tBufferCalculator();

  // Rebuilds the plan for blockLength L >= 0, frameSize N >= 1 and overlap O (0 <= O < N),
  // all in samples (an O of N or more advances by one sample per frame). Does nothing when the
  // three equal the current plan. Grows the tables by 20 entries at a time as far as the block
  // needs; growth within Reserve'd room allocates nothing.
  void Calculate(std::int32_t blockLength, std::int32_t frameSize, std::int32_t overlap);

  // Makes room for plans of up to entries frames without allocating later. Set-up code only;
  // the tables' readable length is unchanged.
  void Reserve(std::int32_t entries);

  std::int32_t count() const { return count_; }
  std::int32_t BlockLength() const { return blockLength; }
  std::int32_t FrameSize() const { return frameSize; }
  std::int32_t Overlap() const { return overlap; }
  // Readable length of each table; entry 0 is never used.
  std::int32_t Capacity() const { return capacity; }

  // Frame k, 1 … count. An index outside the tables raises std::out_of_range.
  // Block position of the first new sample of frame k.
  std::int32_t FrameStart(std::int32_t k) const { return Entry(frameStart, k); }
  // Number of new block samples in frame k.
  std::int32_t FrameNew(std::int32_t k) const { return Entry(frameNew, k); }
  // Block position of the first input sample frame k hands on.
  std::int32_t TailStart(std::int32_t k) const { return Entry(tailStart, k); }
  // Number of input samples frame k hands on.
  std::int32_t TailLength(std::int32_t k) const { return Entry(tailLength, k); }
  // Block position from which frame k writes its output stretch: 0 for the first frame, else
  // the O-th sample after the first one frame k − 1 handed on. Frame k rewrites what earlier
  // frames wrote from there on, so once frames 1 … k − 1 are stored the block is final below
  // OutputStart(k), and all of it once the last frame is stored.
  std::int32_t OutputStart(std::int32_t k) const { return k == 1 ? 0 : TailStart(k - 1) + overlap; }

 private:
  static std::int32_t Entry(const tIntArr& table, std::int32_t k) {
    return table.at(static_cast<std::size_t>(k));
  }
  void Grow();
  // A tail that would start before the block starts at 0 and is shortened by as much.
  void Normalise(std::int32_t i);

  std::int32_t blockLength = 0;
  std::int32_t frameSize = 0;
  std::int32_t overlap = 0;
  std::int32_t count_ = 0;
  std::int32_t capacity = 0;
  tIntArr frameStart;
  tIntArr frameNew;
  tIntArr tailStart;
  tIntArr tailLength;
};
