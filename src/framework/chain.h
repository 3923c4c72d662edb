// The chain driver: runs an engine's signal chain over a block. The chain is written once, as
// its stages in order, each a per-sample step over a lane type or an existing block step; the
// driver runs it fast: stage by stage over chunks of the block (each stage over the whole chunk
// before the next one starts, so that the processor overlaps consecutive samples of a recursion
// instead of waiting on one sample's path through every stage), with each stage's state copied
// into locals for the chunk and back after it, the channels of a stereo block side by side in
// the lanes of one register, and the instruction set chosen once per block.
//
// The same chain run frame by frame, every lane type double and each channel on its own, is the
// reference: chunks of one frame make every stage see its samples in the order of the plain
// per-sample chain, so the fast run must give its bits exactly. Tests compare the two.
//
// A chain is a callable chain(chunk), generic over the chunk's type. It reads and writes signals
// of the chunk: the block's samples (chunk.Samples()) and arrays of its own that hold values from
// one stage to a later one, frame 0 being the chunk's first; a chunk holds at most
// kChunkFrames frames. Its stages:
//   chunk.Frames(step, states...)    a step with history, frame by frame, the channels in the
//                                    lanes of chunk's frame type (double, or lanes::v2d for a
//                                    stereo block); each state's local copy comes in as an argument
//   chunk.FramesPipelined(read, first, second, states...)  the same for a step cut in three
//                                    parts, which the driver runs a frame apart
//   chunk.Turns(step, objects...)    a step with history on scalar objects of each channel, the
//                                    channels taking turns frame by frame
//   chunk.Samples(width, step)       a step without history, consecutive samples of a channel side
//                                    by side in lanes of the given width
//   chunk.SamplesOfFrames(width, step)  the same over signals that keep each frame's channels side
//                                    by side (TFrames), all channels as one stretch
// and plain code between them for a block step (a routine over the chunk's samples).
//
// The settings and signals a chain reads are best declared inside it, as locals of the chunk:
// what it reaches outside itself, through its captures, the compiler reads again after each
// store of samples (a store of lanes may alias anything), which costs a short block dearly.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "dsp/buffers.h"
#include "dsp/iir.h"
#include "dsp/lanes.h"

DDX_LANES_BEGIN

namespace chain {

// Frames a chunk holds at most: small enough that its signals stay in the first-level cache.
inline constexpr std::int32_t kChunkFrames = 256;

// A signal with one array per channel; frame i of channel c at channel[c][i].
struct TChannels {
  float* channel[2];
};

// A signal that keeps the channels of each frame side by side: frame i of channel c at
// frames[C·i + c], C the block's channel count.
struct TFrames {
  float* frames;
};

// How a chunk runs its stages: Frame, the lane type of frame steps (double for one channel,
// lanes::v2d for both channels of a stereo block); Width::T<D>, the lane type of sample steps,
// built from the instruction set's double vector D (double in the reference); kChannels, the
// block's channels.
template <class V, class D>
struct TFast {
  using Frame = V;
  template <class Width>
  using Samples = typename Width::template T<D>;
  static constexpr int kChannels = lanes::kLaneCount<V>;
};
template <int Channels>
struct TReference {
  using Frame = double;
  template <class Width>
  using Samples = double;
  static constexpr int kChannels = Channels;
};

// Widths of a sample step: two vectors side by side (four lanes on SSE2, eight on AVX2), or
// sixteen lanes at either (eight SSE2 vectors or four AVX2 ones), for long formulas whose
// independent chains the processor overlaps.
struct TTwoVectors {
  template <class D>
  using T = lanes::TPair<D>;
};
struct TSixteenLanes {
  template <class D>
  using T = lanes::TStack<D, 16>;
};
inline constexpr TTwoVectors kTwoVectors{};
inline constexpr TSixteenLanes kSixteenLanes{};

// One frame as a frame step sees it: frame i of the chunk, channels first, first + 1 ... in the
// lanes of V.
template <class V, int Channels>
struct TFrame {
  std::int32_t i;
  int first;

  DDX_VECTOR_INLINE V Load(const TChannels& s) const {
    return lanes::LoadFrame<V>(s.channel + first, i);
  }
  DDX_VECTOR_INLINE void Store(const TChannels& s, V x) const {
    lanes::StoreFrame(s.channel + first, i, x);
  }
  DDX_VECTOR_INLINE V Load(const TFrames& s) const {
    return lanes::Load<V>(s.frames + Channels * i + first);
  }
  DDX_VECTOR_INLINE void Store(const TFrames& s, V x) const {
    lanes::Store(s.frames + Channels * i + first, x);
  }
  // The block's channel in lane `lane`.
  int Channel(int lane) const { return first + lane; }
};

// Consecutive samples as a sample step sees them, in the lanes of U: from sample i of channel c
// (of a TChannels signal), or from position i of the stretch of TFrames signals.
template <class U>
struct TSamples {
  std::int32_t i;
  int c;

  DDX_VECTOR_INLINE U Load(const TChannels& s) const { return lanes::Load<U>(s.channel[c] + i); }
  DDX_VECTOR_INLINE void Store(const TChannels& s, U x) const { lanes::Store(s.channel[c] + i, x); }
  DDX_VECTOR_INLINE U Load(const TFrames& s) const { return lanes::Load<U>(s.frames + i); }
  DDX_VECTOR_INLINE void Store(const TFrames& s, U x) const { lanes::Store(s.frames + i, x); }
};

template <class Mode>
class TChunk {
 public:
  using Frame = typename Mode::Frame;
  static constexpr int kChannels = Mode::kChannels;

  TChunk(const TChannels& samples, std::int32_t length) : samples(samples), length(length) {}

  // Frames in the chunk, and the block's channels.
  std::int32_t Length() const { return length; }
  static constexpr int Channels() { return kChannels; }
  // The block's samples at the chunk.
  const TChannels& Samples() const { return samples; }

  // step(frame, local...) for every frame of the chunk in order, the channels in the lanes of
  // Frame (a stereo block's in one register; each channel alone in the reference), with each
  // state's local copy for those channels, written back after the chunk. A state s offers
  // s.Local<V>(first channel) and s.Save(local, first channel).
  template <class Step, class... States>
  DDX_VECTOR_INLINE void Frames(Step&& step, const States&... states) {
    constexpr int kLanes = lanes::kLaneCount<Frame>;
    for (int first = 0; first < kChannels; first += kLanes) {
      WithLocals(
          first,
          [&](auto&... locals) __attribute__((always_inline)) {
            for (std::int32_t i = 0; i < length; ++i)
              step(TFrame<Frame, kChannels>{i, first}, locals...);
          },
          states...);
    }
  }

  // A frame step cut in three parts, run a frame apart like Frames runs a whole step: each pass
  // takes part 0 of frame i + 1, part 1 of frame i and part 2 of frame i − 1, so that the
  // processor keeps three frames in flight where one frame's path through the step would be too
  // long a chain. read(frame) gives part 1's input, first(frame, input, local...) part 2's,
  // second(frame, that, local...) ends the step. Every part still sees its frames in order, so
  // the results are Frames' with the step's parts one after another.
  template <class Read, class First, class Second, class... States>
  DDX_VECTOR_INLINE void FramesPipelined(Read&& read, First&& first, Second&& second,
                                         const States&... states) {
    constexpr int kLanes = lanes::kLaneCount<Frame>;
    using F = TFrame<Frame, kChannels>;
    for (int c = 0; c < kChannels; c += kLanes) {
      WithLocals(
          c,
          [&](auto&... locals) __attribute__((always_inline)) {
            const std::int32_t n = length;
            auto between = first(F{0, c}, read(F{0, c}), locals...);
            auto input = read(F{n > 1 ? 1 : 0, c});
            for (std::int32_t i = 1; i + 1 < n; ++i) {
              const auto after = read(F{i + 1, c});
              const auto next = first(F{i, c}, input, locals...);
              second(F{i - 1, c}, between, locals...);
              between = next;
              input = after;
            }
            if (n > 1) {
              const auto next = first(F{n - 1, c}, input, locals...);
              second(F{n - 2, c}, between, locals...);
              between = next;
            }
            second(F{n - 1, c}, between, locals...);
          },
          states...);
    }
  }

  // step(frame, object...) for every frame of the chunk, on each channel in turn, with copies of
  // that channel's objects (objects[c] of each array), written back after the chunk; the frame
  // holds one channel's float. For recursions on scalar objects, which the channels then
  // overlap. A frame's channels take their turns one after another, the first first.
  template <class Step, class... Objects>
  DDX_VECTOR_INLINE void Turns(Step&& step, Objects (&... objects)[2]) {
    WithCopies(
        [&](const auto&... copies) __attribute__((always_inline)) {
          for (std::int32_t i = 0; i < length; ++i) {
            const auto turn = [&](auto c) __attribute__((always_inline)) {
              step(TFrame<float, kChannels>{i, c()}, copies[c()]...);
            };
            [&]<int... C>(std::integer_sequence<int, C...>) __attribute__((always_inline)) {
              (turn(std::integral_constant<int, C>{}), ...);
            }
            (std::make_integer_sequence<int, kChannels>{});
          }
        },
        objects...);
  }

  // step(at) over the samples of each channel, consecutive samples side by side in the lanes of
  // the width (one at a time at double in the reference), at.Load and at.Store reaching them
  // in TChannels signals.
  template <class Width, class Step>
  DDX_VECTOR_INLINE void Samples(Width, Step&& step) {
    using U = typename Mode::template Samples<Width>;
    for (int c = 0; c < kChannels; ++c) {
      lanes::ForEachSample<U>(
          length, [&]<class W>(std::int32_t i) __attribute__((always_inline)) {
            step(TSamples<W>{i, c});
          });
    }
  }

  // step(at) over the channels · frames of TFrames signals as one stretch, side by side in the
  // lanes of the width.
  template <class Width, class Step>
  DDX_VECTOR_INLINE void SamplesOfFrames(Width, Step&& step) {
    using U = typename Mode::template Samples<Width>;
    lanes::ForEachSample<U>(
        kChannels * length, [&]<class W>(std::int32_t i) __attribute__((always_inline)) {
          step(TSamples<W>{i, 0});
        });
  }

 private:
  // body(local...) with a local copy of every state for the lanes from channel first.
  template <class Body>
  static DDX_VECTOR_INLINE void WithLocals(int, Body&& body) {
    body();
  }
  template <class Body, class State, class... Rest>
  static DDX_VECTOR_INLINE void WithLocals(int first, Body&& body, const State& state,
                                           const Rest&... rest) {
    auto local = state.template Local<Frame>(first);
    WithLocals(
        first, [&](auto&... others) __attribute__((always_inline)) { body(local, others...); },
        rest...);
    state.Save(local, first);
  }

  // The copies of one array's objects, a channel each (a mono block's second is its first).
  template <class T>
  struct TCopies {
    T* copy[2];
    T& operator[](int c) const { return *copy[c]; }
  };
  // body(copies...) with copies of the channels' objects from every array (a mono block copies
  // only the left one), written back after it. Each copy is a local of its own, which the
  // compiler keeps in registers.
  template <class Body>
  static DDX_VECTOR_INLINE void WithCopies(Body&& body) {
    body();
  }
  template <class Body, class T, class... Rest>
  static DDX_VECTOR_INLINE void WithCopies(Body&& body, T (&objects)[2], Rest (&... rest)[2]) {
    T left = objects[0];
    if constexpr (kChannels == 2) {
      T right = objects[1];
      WithCopies(
          [&](const auto&... others) __attribute__((always_inline)) {
            body(TCopies<T>{{&left, &right}}, others...);
          },
          rest...);
      objects[1] = right;
    } else {
      WithCopies(
          [&](const auto&... others) __attribute__((always_inline)) {
            body(TCopies<T>{{&left, &left}}, others...);
          },
          rest...);
    }
    objects[0] = left;
  }

  TChannels samples;
  std::int32_t length;
};

// The state of biquads of a fixed response, one per channel, as tBiquadRun locals; each filter
// must have that response (checked in debug builds).
template <std::uint8_t Type>
struct TBiquads {
  tFilter* filters;

  template <class V>
  DDX_VECTOR_INLINE tBiquadRun<Type, V> Local(int first) const {
    for (int c = 0; c < lanes::kLaneCount<V>; ++c) assert(filters[first + c].filterType == Type);
    return tBiquadRun<Type, V>(filters + first);
  }
  template <class V>
  DDX_VECTOR_INLINE void Save(const tBiquadRun<Type, V>& local, int first) const {
    local.StoreHistory(filters + first);
  }
};
template <std::uint8_t Type>
TBiquads<Type> Biquads(tFilter (&filters)[2]) {
  return {filters};
}

// The state of objects of one kind, one per channel, as locals Run<V> made from the objects of
// the local's lanes (Run<V>(objects + first channel)) and handed back by their StoreHistory.
template <template <class> class Run, class T>
struct TRuns {
  T* objects;

  template <class V>
  DDX_VECTOR_INLINE Run<V> Local(int first) const {
    return Run<V>(objects + first);
  }
  template <class V>
  DDX_VECTOR_INLINE void Save(const Run<V>& local, int first) const {
    local.StoreHistory(objects + first);
  }
};
template <template <class> class Run, class T>
TRuns<Run, T> Runs(T (&objects)[2]) {
  return {objects};
}

// The state of one object that every channel shares, as a local Run made from it and handed
// back by its StoreHistory, whatever the lanes.
template <class Run, class T>
struct TShared {
  T* object;

  template <class V>
  DDX_VECTOR_INLINE Run Local(int) const {
    return Run(*object);
  }
  DDX_VECTOR_INLINE void Save(const Run& local, int) const { local.StoreHistory(*object); }
};
template <class Run, class T>
TShared<Run, T> Shared(T& object) {
  return {&object};
}

// The channel count of a chunk type, as a constant.
template <class Chunk>
inline constexpr int kChannelsOf = std::remove_reference_t<Chunk>::kChannels;

// f(std::bool_constant<flag>...): settings that choose a stage's form become compile-time
// constants, for an `if constexpr` inside the chain.
template <class F>
DDX_VECTOR_INLINE void WithSwitches(F&& f) {
  f();
}
template <class F, class... Rest>
DDX_VECTOR_INLINE void WithSwitches(F&& f, bool flag, Rest... rest) {
  const auto next = [&](auto on) __attribute__((always_inline)) {
    WithSwitches(
        [&](auto... others) __attribute__((always_inline)) { f(on, others...); }, rest...);
  };
  if (flag)
    next(std::true_type{});
  else
    next(std::false_type{});
}

// Runs chain over frames from … to − 1 of the block chunk by chunk (chunks of kChunkFrames
// frames, the last one shorter), the channels of a stereo block side by side, at the widest
// instruction set the switch allows.
template <class Chain>
void Run(tSmartBuffer& block, Chain& chain, std::int32_t from, std::int32_t to) {
  // One routine per channel layout and instruction set, each with only its own path.
  const auto chunks = [&]<class V>() __attribute__((always_inline)) {
    lanes::Dispatch([&]<class D>() __attribute__((always_inline)) {
      float* const left = block.Left;
      float* const right = lanes::kLaneCount<V> == 2 ? block.Right : nullptr;
      for (std::int32_t start = from; start < to; start += kChunkFrames) {
        const std::int32_t n = to - start < kChunkFrames ? to - start : kChunkFrames;
        TChunk<TFast<V, D>> chunk({{left + start, right ? right + start : nullptr}}, n);
        chain(chunk);
      }
    });
  };
  if (block.Stereo)
    chunks.template operator()<lanes::v2d>();
  else
    chunks.template operator()<double>();
}

// The reference: chain over frames from … to − 1 of the block frame by frame, every lane type
// double and each channel on its own. Gives the bits Run gives.
template <class Chain>
void RunReference(tSmartBuffer& block, Chain& chain, std::int32_t from, std::int32_t to) {
  const auto frames = [&]<int C>() {
    for (std::int32_t i = from; i < to; ++i) {
      TChunk<TReference<C>> chunk({{block.Left + i, C == 2 ? block.Right + i : nullptr}}, 1);
      chain(chunk);
    }
  };
  if (block.Stereo)
    frames.template operator()<2>();
  else
    frames.template operator()<1>();
}

}  // namespace chain

DDX_LANES_END
