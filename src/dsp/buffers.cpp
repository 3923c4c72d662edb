/*
 * Moves audio between a host's interleaved 16-bit or float block and one or two separate float
 * channels. A load sizes the buffer, optionally adapts its channel count, then converts into Left
 * and Right; a store runs the other way and leaves the buffer untouched. Left, Right and Channel
 * are raw views into the two owned arrays, so a call that reallocates ends the life of pointers
 * taken earlier. The plain load and store apply the floating-point convention, then hand over to
 * their Masked forms.
 */
#include "dsp/buffers.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "dsp/lanes.h"
#include "platform/fpu.h"

namespace {

// Sample i of a host block of T samples, and the store of one. A host may pass a block at any
// address, aligned for its samples or not, so every access is a memcpy of one sample, which
// compiles to the plain (unaligned) load or store.
template <class T>
inline T HostSample(const void* block, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(block) + i * sizeof(T), sizeof(T));
  return v;
}
template <class T>
inline void PutHostSample(void* block, std::size_t i, T v) {
  std::memcpy(static_cast<unsigned char*>(block) + i * sizeof(T), &v, sizeof(T));
}

// Four floats at any address, aligned for floats or not.
inline lanes::v4f LoadFour(const unsigned char* p) {
  lanes::v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreFour(unsigned char* p, lanes::v4f v) {
  std::memcpy(p, &v, sizeof v);
}

// The join, inlined into the block store, which every stereo block passes through.
inline void JoinFrames(const float* left, const float* right, void* frames, std::size_t n) {
  auto* f = static_cast<unsigned char*>(frames);
  std::size_t i = 0;
  // Written as i + 4 <= n because n is unsigned: n - 4 would wrap for n below 4. With n = 6, one
  // vector pass takes frames 0 to 3 and the scalar loop takes 4 and 5.
  for (; i + 4 <= n; i += 4) {
    const lanes::v4f l = LoadFour(reinterpret_cast<const unsigned char*>(left + i));
    const lanes::v4f r = LoadFour(reinterpret_cast<const unsigned char*>(right + i));
    // Shuffle indices 0 to 3 pick from l and 4 to 7 from r, so this gives l0 r0 l1 r1 and the next
    // line l2 r2 l3 r3. A stereo float frame is 8 bytes, hence the offset 8 * i.
    StoreFour(f + 8 * i, __builtin_shufflevector(l, r, 0, 4, 1, 5));
    StoreFour(f + 8 * i + 16, __builtin_shufflevector(l, r, 2, 6, 3, 7));
  }
  for (; i < n; ++i) {
    PutHostSample(frames, 2 * i, left[i]);
    PutHostSample(frames, 2 * i + 1, right[i]);
  }
}

}  // namespace

void SplitStereoFrames(const void* frames, float* left, float* right, std::size_t n) {
  const auto* f = static_cast<const unsigned char*>(frames);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const lanes::v4f a = LoadFour(f + 8 * i);       // l0 r0 l1 r1
    const lanes::v4f b = LoadFour(f + 8 * i + 16);  // l2 r2 l3 r3
    // Even indices collect the left samples, l0 l1 from a and l2 l3 from b; the odd ones below
    // collect the right.
    StoreFour(reinterpret_cast<unsigned char*>(left + i),
              __builtin_shufflevector(a, b, 0, 2, 4, 6));
    StoreFour(reinterpret_cast<unsigned char*>(right + i),
              __builtin_shufflevector(a, b, 1, 3, 5, 7));
  }
  for (; i < n; ++i) {
    left[i] = HostSample<float>(frames, 2 * i);
    right[i] = HostSample<float>(frames, 2 * i + 1);
  }
}

void JoinStereoFrames(const float* left, const float* right, void* frames, std::size_t n) {
  JoinFrames(left, right, frames, n);
}

// Capacity starts at 0 through its member initialiser, so a capacity of 0 or less allocates
// nothing and leaves the pointers null.
tSmartBuffer::tSmartBuffer(bool stereo, std::int32_t capacity) : Stereo(stereo) {
  SetCapacity(capacity);
}

tSmartBuffer::~tSmartBuffer() {
  FreeStorage();
}

void tSmartBuffer::FreeStorage() {
  // Stereo survives the release, and Capacity drops to 0, which is what makes a following
  // SetCapacity allocate again.
  if (Capacity <= 0) return;
  leftStorage.reset();
  rightStorage.reset();
  Left = Right = nullptr;
  Channel[0] = Channel[1] = nullptr;
  Capacity = 0;
}

void tSmartBuffer::SetCapacity(std::int32_t n) {
  if (Capacity >= n) return;
  // The old arrays go before the new ones are requested, so both never coexist. Capacity and the
  // views are set after both allocations, so if one throws, the buffer reports capacity 0 with
  // null views.
  FreeStorage();
  const auto size = static_cast<std::size_t>(n);
  leftStorage = std::make_unique<float[]>(size);  // value-initialised: zero-filled
  if (Stereo) rightStorage = std::make_unique<float[]>(size);
  Capacity = n;
  Left = leftStorage.get();
  Right = rightStorage.get();
  Channel[0] = Left;
  Channel[1] = Right;
}

void tSmartBuffer::SetLength(std::int32_t n) {
  SetCapacity(n);
  Length = n;
}

void tSmartBuffer::SetStereo(bool stereo) {
  if (stereo == Stereo) return;
  // Saved first because FreeStorage zeroes Capacity. Stereo must change before SetCapacity, which
  // consults it to decide whether to allocate the right channel.
  const std::int32_t capacity = Capacity;
  FreeStorage();
  Stereo = stereo;
  SetCapacity(capacity);
}

void tSmartBuffer::MatchShape(const tSmartBuffer& source) {
  // A differing channel count reallocates at exactly the source's capacity, even if this buffer
  // had more room. Samples are not copied; without a reallocation the old ones stay.
  if (Capacity < source.Capacity || Stereo != source.Stereo) {
    FreeStorage();
    Stereo = source.Stereo;
    SetCapacity(source.Capacity);
  }
  SetLength(source.Length);
}

void tSmartBuffer::Clear() {
  // Length can be positive with no storage, since FreeStorage leaves it alone; the Capacity test
  // keeps memset off null pointers.
  if (Capacity <= 0 || Length <= 0) return;
  const auto n = static_cast<std::size_t>(Length);
  std::memset(Left, 0, n * sizeof(float));
  if (Stereo) std::memset(Right, 0, n * sizeof(float));
}

void tSmartBuffer::LoadFrom(const tSmartBuffer& aSource, std::int32_t aChannel,
                            std::int32_t aFromPos, std::int32_t aCount, std::int32_t aToPos,
                            bool aExtend) {
  if (aFromPos < 0)
    throw std::invalid_argument("tSmartBuffer.LoadFrom called with aFromPos = " +
                                std::to_string(aFromPos));
  if (aToPos < 0)
    throw std::invalid_argument("tSmartBuffer.LoadFrom called with aToPos = " +
                                std::to_string(aToPos));
  // The copy never allocates: extending may fill up to Capacity, otherwise writes stop at the
  // current Length. A start at or past either end returns with Length unchanged, even when
  // extending.
  const std::int32_t limit = aExtend ? Capacity : Length;
  if (aFromPos >= aSource.Length || aToPos >= limit) return;
  // The count is cut to what the source holds, then to the room here. With a source Length of 100,
  // aFromPos 90 and aCount 20, 10 remain; with limit 64 and aToPos 60, 4 are copied.
  if (aFromPos + aCount > aSource.Length) aCount = aSource.Length - aFromPos;
  if (aToPos + aCount > limit) aCount = limit - aToPos;
  if (aCount > 0) {
    const auto bytes = static_cast<std::size_t>(aCount) * sizeof(float);
    const int c0 = aChannel == 2 ? 0 : aChannel;
    // memmove: the source may be this buffer, with overlapping ranges.
    std::memmove(Left + aToPos, aSource.Channel[c0] + aFromPos, bytes);
    if (Stereo) {
      // A mono source feeds its one channel to both sides. From a stereo source, 2 pairs right
      // with right, while 0 or 1 puts that one channel on both sides.
      const int c1 = aSource.Stereo ? (aChannel == 2 ? 1 : aChannel) : c0;
      std::memmove(Right + aToPos, aSource.Channel[c1] + aFromPos, bytes);
    }
  }
  if (aExtend) Length = aToPos + aCount;
}

void tSmartBuffer::LoadInterleaved(const void* data, TSampleFormat format, std::int32_t channels,
                                   std::int32_t frames, bool adaptStereo) {
  MaskFloatingPointExceptions();
  LoadInterleavedMasked(data, format, channels, frames, adaptStereo);
}

void tSmartBuffer::LoadInterleavedMasked(const void* data, TSampleFormat format,
                                         std::int32_t channels, std::int32_t frames,
                                         bool adaptStereo) {
  // The shape is settled before the empty-block test, so a block of 0 frames still sets Length to
  // 0. SetStereo may reallocate, but it keeps the capacity just ensured and does not touch Length.
  SetLength(frames);
  if (adaptStereo) SetStereo(channels == 2);
  if (frames <= 0) return;
  const auto n = static_cast<std::size_t>(frames);
  if (format == sfPcm16) {
    // A power of two, so every 16-bit value converts exactly: -32768 gives -1.0 and 16384 gives
    // 0.5.
    constexpr float kScale = 1.0f / 32768.0f;
    const auto sample = [data](std::size_t i) {
      return static_cast<float>(HostSample<std::int16_t>(data, i)) * kScale;
    };
    if (channels == 2 && Stereo) {
      for (std::size_t i = 0; i < n; ++i) {
        Left[i] = sample(2 * i);
        Right[i] = sample(2 * i + 1);
      }
    } else if (channels == 2) {
      // A mono buffer keeps the left sample of each stereo frame; the right one is dropped, not
      // mixed in.
      for (std::size_t i = 0; i < n; ++i) Left[i] = sample(2 * i);
    } else {
      // Any channel count other than 2 is read as one sample per frame. A stereo buffer gets the
      // converted samples copied to the right, which spares a second conversion.
      for (std::size_t i = 0; i < n; ++i) Left[i] = sample(i);
      if (Stereo) std::memcpy(Right, Left, n * sizeof(float));
    }
    return;
  }
  if (channels == 2 && Stereo) {
    SplitStereoFrames(data, Left, Right, n);
  } else if (channels == 2) {
    for (std::size_t i = 0; i < n; ++i) Left[i] = HostSample<float>(data, 2 * i);
  } else {
    // Float samples are taken over bit for bit, with no scaling or clipping.
    std::memcpy(Left, data, n * sizeof(float));
    if (Stereo) std::memcpy(Right, data, n * sizeof(float));
  }
}

// 1.0 gives 32767 and -1.0 gives -32767; -32768 needs an input slightly below -1.0. NaN has to be
// caught first, because it would fail both range tests and reach the cast.
std::int16_t FloatToPcm16(float x) {
  // The product is exact in double; nearbyint rounds it to nearest, ties to even. Saturating
  // rather than wrapping keeps an over-full-scale peak from flipping into a click of the
  // opposite sign.
  if (!std::isfinite(x)) return 0;
  const double scaled = std::nearbyint(static_cast<double>(x) * 32767.0);
  // The range tests precede the cast because converting a double outside the 16-bit range is
  // undefined.
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(scaled);
}

void tSmartBuffer::StoreInterleaved(void* data, TSampleFormat format, std::int32_t channels,
                                    std::int32_t frames) const {
  MaskFloatingPointExceptions();
  StoreInterleavedMasked(data, format, channels, frames);
}

void tSmartBuffer::StoreInterleavedMasked(void* data, TSampleFormat format, std::int32_t channels,
                                          std::int32_t frames) const {
  // Host frames past Length are not written and keep what they held.
  const std::int32_t count = frames < Length ? frames : Length;
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (format == sfPcm16) {
    if (channels == 2 && Stereo) {
      for (std::size_t i = 0; i < n; ++i) {
        PutHostSample(data, 2 * i, FloatToPcm16(Left[i]));
        PutHostSample(data, 2 * i + 1, FloatToPcm16(Right[i]));
      }
    } else if (channels == 2) {
      for (std::size_t i = 0; i < n; ++i) {
        // Converted once and written to both sides, so a mono buffer gives identical left and
        // right samples.
        const std::int16_t q = FloatToPcm16(Left[i]);
        PutHostSample(data, 2 * i, q);
        PutHostSample(data, 2 * i + 1, q);
      }
    } else {
      // With a channel count other than 2, Left alone is written, even from a stereo buffer.
      for (std::size_t i = 0; i < n; ++i) PutHostSample(data, i, FloatToPcm16(Left[i]));
    }
    return;
  }
  // The float path does not saturate: samples beyond ±1.0 reach the host as they are.
  if (channels == 2 && Stereo) {
    JoinFrames(Left, Right, data, n);
  } else if (channels == 2) {
    for (std::size_t i = 0; i < n; ++i) {
      PutHostSample(data, 2 * i, Left[i]);
      PutHostSample(data, 2 * i + 1, Left[i]);
    }
  } else {
    std::memcpy(data, Left, n * sizeof(float));
  }
}
