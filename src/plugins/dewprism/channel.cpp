#include "plugins/dewprism/channel.h"

#include <cmath>
#include <cstring>

#include "dsp/lanes.h"
#include "platform/message_box.h"

namespace {

// Samples a frame holds beyond N: the spectrum's last bin while unpacked, and two spare.
constexpr std::int32_t kFrameSpare = 4;
constexpr std::int32_t kSpectrumSpare = 2;
constexpr float kClipLevel = 0.995f;

// Rounds to nearest, halves to even.
std::int32_t Nearest(double x) {
  return static_cast<std::int32_t>(std::nearbyint(x));
}

// Zeroes the whole storage of both channels.
void ZeroStorage(tSmartBuffer& b) {
  const auto bytes = static_cast<std::size_t>(b.Capacity) * sizeof(float);
  if (b.Left) std::memset(b.Left, 0, bytes);
  if (b.Right) std::memset(b.Right, 0, bytes);
}

// The crossfade's weight at offset steps into a fade of span steps: offset/span, rounded to
// float. It depends only on the frame size, so it is tabulated once per frame size.
inline double CrossfadeWeight(std::int32_t offset, double span) {
  return lanes::FloatOf(offset / span);
}

// One crossfade position: the frame's sample x weighted by w, the previous tail's sample by
// 1 - w. V: double, or a lane type for several positions at once.
template <class V>
inline V CrossfadeStep(V w, V x, V previous) {
  return w * x + (1.0 - w) * previous;
}

}  // namespace

TChannel::TChannel(bool withPrevTail, float overlapFraction, float fadeFraction,
                   std::int32_t frameSize)
    : overlapFraction(overlapFraction),
      fadeFraction(fadeFraction),
      frame(true, 8),
      head(true, 8),
      prevTail(withPrevTail ? std::make_unique<tSmartBuffer>(true, 8) : nullptr),
      inputCopy(true, 8) {
  SetFrameSize(frameSize);
}

std::int32_t TChannel::OverlapFor(std::int32_t n) const {
  return Nearest(static_cast<double>(n) * overlapFraction);
}

std::int32_t TChannel::FadeFor(std::int32_t n) const {
  return Nearest(static_cast<double>(n) * fadeFraction);
}

void TChannel::SetFrameSize(std::int32_t n) {
  if (n != frameSize) {
    frameSize = n;
    overlap = OverlapFor(n);
    fade = FadeFor(n);
    const std::int32_t span = overlap - 2 * fade;
    crossfadeWeights.resize(span > 0 ? static_cast<std::size_t>(span) : 0);
    for (std::int32_t i = 0; i < span; ++i)
      crossfadeWeights[static_cast<std::size_t>(i)] = CrossfadeWeight(i, span);
  }
  frame.SetCapacity(n + kFrameSpare);
  head.SetCapacity(n);
  if (prevTail) prevTail->SetCapacity(n);
  frame.SetLength(n + kSpectrumSpare);
  head.SetLength(n);
  if (prevTail) prevTail->SetLength(n);
}

void TChannel::Reserve(std::int32_t maxFrameSize, std::int32_t maxBlockLength) {
  crossfadeWeights.reserve(static_cast<std::size_t>(maxFrameSize));
  frame.SetCapacity(maxFrameSize + kFrameSpare);
  head.SetCapacity(maxFrameSize);
  if (prevTail) prevTail->SetCapacity(maxFrameSize);
  inputCopy.SetCapacity(maxBlockLength);
}

void TChannel::SetStereo(bool s) {
  if (s == stereo) return;
  stereo = s;
  // A new layout starts from silence, as if the buffers had been made afresh.
  ZeroStorage(frame);
  ZeroStorage(head);
  if (prevTail) ZeroStorage(*prevTail);
}

void TChannel::Clear() {
  // All of the storage, not only up to each Length: a later, larger frame size must not bring
  // back samples from before the clear.
  ZeroStorage(frame);
  ZeroStorage(head);
  if (prevTail) ZeroStorage(*prevTail);
  ZeroStorage(inputCopy);
}

void TChannel::LoadFrame(const tBufferCalculator& calc, std::int32_t k, const tSmartBuffer& block,
                         bool clearFirst) {
  if (k == 1) {
    // The block is overwritten with output as the frames advance; the samples handed on are
    // read from this copy of the unprocessed block. It is sized by the block's length, not its
    // storage, so that alternating blocks (host block, accumulator) allocate nothing.
    inputCopy.SetLength(block.Length);
    inputCopy.LoadFrom(block, 0, block.Length, 0, true);
  }
  const std::int32_t handedOn = k == 1 ? overlap : calc.TailLength(k - 1);
  const std::int32_t fresh = calc.FrameNew(k);
  if (frame.Capacity < handedOn) ShowMessage("error 1");
  if (frame.Capacity < handedOn + fresh) ShowMessage("error 2");
  if (clearFirst) frame.Clear();
  // Every copy is clipped to the lengths of source and destination; frame positions that no
  // copy reaches keep what they held.
  frame.LoadFrom(head, 0, handedOn, 0, false);
  frame.LoadFrom(block, calc.FrameStart(k), fresh, handedOn, false);
  const std::int32_t tail = calc.TailLength(k);
  if (k == calc.count() && tail < overlap) {
    // A block shorter than the overlap (a single frame, as O < N/2) hands on fewer than O
    // samples of its own: keep the last O − tail samples handed on so far in front of them,
    // so that the next block still starts from the O input samples before it.
    head.LoadFrom(head, tail, overlap - tail, 0, false);
    head.LoadFrom(inputCopy, calc.TailStart(k), tail, overlap - tail, false);
  } else {
    head.LoadFrom(inputCopy, calc.TailStart(k), tail, 0, false);
  }
  ApplyEdgeFades();
}

void TChannel::ApplyEdgeFades() {
  const std::int32_t n = frameSize;
  const std::int32_t f = fade;
  if (f <= 0) return;
  if (f - 1 >= frame.Capacity) {
    ShowMessage("error 5");
    return;
  }
  if (n - 1 >= frame.Capacity || n - f < 0) {
    ShowMessage("error 6");
    return;
  }
  for (int c = 0; c < ChannelCount(); ++c) {
    float* x = frame.Channel[c];
    for (std::int32_t i = 0; i < f; ++i) {
      const float w = static_cast<float>(static_cast<double>(i) / f);
      x[i] = w * x[i];
      x[n - 1 - i] = w * x[n - 1 - i];
    }
  }
}

void TChannel::Scale(bool clip, std::int32_t multiplier, float gain) {
  const std::int32_t n = frameSize;
  if (n - 1 >= frame.Capacity) {
    ShowMessage("error 7");
    return;
  }
  const std::int32_t divisor = multiplier * n / 2;  // integer division, towards zero
  const float factor = static_cast<float>(static_cast<double>(gain) / divisor);
  for (int c = 0; c < ChannelCount(); ++c) {
    float* x = frame.Channel[c];
    if (clip) {
      for (std::int32_t i = 0; i < n; ++i) {
        float v = x[i] * factor;
        if (v > kClipLevel)
          v = kClipLevel;
        else if (v < -kClipLevel)
          v = -kClipLevel;
        x[i] = v;
      }
    } else {
      lanes::ForEachSample<lanes::v4f>(
          n, [&]<class V>(std::int32_t i) { lanes::Store(x + i, lanes::Load<V>(x + i) * factor); });
    }
  }
}

void TChannel::CrossfadeWithPrevious() {
  if (!prevTail) return;
  const std::int32_t f = fade;
  const std::int32_t end = overlap - fade;  // one past the last faded position
  if (end <= f) return;
  if (end - 1 >= frame.Capacity || end > prevTail->Capacity) {
    ShowMessage("error 8");
    return;
  }
  const double* weights = crossfadeWeights.data();
  for (int c = 0; c < ChannelCount(); ++c) {
    float* x = frame.Channel[c];
    const float* previous = prevTail->Channel[c];
    lanes::ForEachSample<lanes::TPair<lanes::v2d>>(
        end,
        [&]<class V>(std::int32_t i) {
          const V w = lanes::LoadDoubles<V>(weights + (i - f));
          lanes::Store(x + i,
                       CrossfadeStep(w, lanes::Load<V>(x + i), lanes::Load<V>(previous + i)));
        },
        f);
  }
}

void TChannel::StoreFrame(const tBufferCalculator& calc, std::int32_t k, tSmartBuffer& block,
                          std::uint8_t mode) {
  const std::int32_t n = frameSize;
  if (mode == 0 || mode == 2) {
    if (frame.Capacity < n) ShowMessage("error 3");
    CrossfadeWithPrevious();
    if (prevTail) {
      // The processed samples for the instants that the next frame's positions 0 … t − 1
      // stand for. Within a block, and at the end of a block of N samples or more, these are
      // the frame's last t samples. The last frame of a shorter block holds input only up to
      // position handedOn + FrameNew(k), and the next block's first frame starts O samples
      // before the block's end: its tail is taken from there.
      const std::int32_t handedOn = k == 1 ? overlap : calc.TailLength(k - 1);
      std::int32_t t = calc.TailLength(k);
      std::int32_t from = n - t;
      if (k == calc.count()) {
        t = overlap;
        from = handedOn + calc.FrameNew(k) - overlap;
      }
      if (from < 0) from = 0;
      prevTail->LoadFrom(frame, from, t, 0, false);
    }
  }
  if (mode == 1 || mode == 2) {
    if (frame.Capacity < fade + n - overlap) ShowMessage("error 4");
    block.LoadFrom(frame, fade, n - overlap, calc.OutputStart(k), false);
  }
}
