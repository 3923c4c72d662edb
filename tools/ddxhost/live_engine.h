// The real-time half of `ddxhost live`: one effect object that, once the stream runs, only the
// audio thread touches, and the lock-free queue through which the console's changes reach it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wave_format.h"

class PluginLibrary;

struct ParameterChange {
  std::int32_t index;
  float value;
};

// A ring of parameter changes from one producer thread (the console) to one consumer thread
// (the audio thread). A batch becomes visible whole, so that the changes of one action reach
// the same period. Neither side blocks, locks or allocates.
class ParameterQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  // Producer: adds the batch; false, adding nothing, when there is not room for all of it.
  bool Publish(const ParameterChange* changes, std::size_t count);
  // Consumer: calls apply(change) for every change published so far, oldest first.
  template <class Apply>
  void Drain(Apply&& apply) {
    const std::size_t end = written.load(std::memory_order_acquire);
    std::size_t at = read.load(std::memory_order_relaxed);
    for (; at != end; ++at) apply(slots[at % kCapacity]);
    read.store(at, std::memory_order_release);
  }

 private:
  std::array<ParameterChange, kCapacity> slots{};
  std::atomic<std::size_t> written{0};  // changes published, ever
  std::atomic<std::size_t> read{0};     // changes applied, ever
};

// An effect object driven in real time through the exports, in 32-bit float at a fixed rate
// and channel count. Set-up and tear-down run on the main thread while no audio runs; during
// the stream, Process runs on the audio thread and Publish on the console thread.
class LiveEffect {
 public:
  // Creates the effect and sets its format; room for blocks of up to maxFrames (longer periods
  // are processed in pieces of that length). Throws HostError when the effect refuses.
  LiveEffect(PluginLibrary& library, int channels, int rateHz, int maxFrames);
  ~LiveEffect();
  LiveEffect(const LiveEffect&) = delete;
  LiveEffect& operator=(const LiveEffect&) = delete;

  // Main thread, before Start: sets a parameter as a host restoring its settings does.
  void SetParameter(int index, float value);
  // Main thread, around the stream.
  void Start();
  void Stop();

  // Console thread: hands a batch of changes to the audio thread, which applies them at the
  // start of its next period. False when the queue is full; nothing is then handed over.
  bool Publish(const std::vector<ParameterChange>& changes) {
    return queue.Publish(changes.data(), changes.size());
  }

  // Audio thread, once before its first period: the library's first call on a new thread lays
  // out its thread-local storage, which allocates; a query that changes nothing makes it here
  // instead of inside a period.
  void PrepareAudioThread();

  // Audio thread: applies the changes published so far, then processes one period of frames
  // from in[c] into out[c] for each channel, through the effect in place. Takes no lock that
  // another thread holds, allocates nothing and does no I/O.
  void Process(const float* const* in, float* const* out, std::uint32_t frames);

  int Channels() const { return channels; }
  // The stream's format, as the effect was given it. Any thread.
  const WaveFormatEx& Format() const { return format; }

 private:
  PluginLibrary& library;
  void* effect = nullptr;
  int channels;
  std::uint32_t maxFrames;
  WaveFormatEx format;
  std::vector<float> interleaved;  // maxFrames frames of every channel
  ParameterQueue queue;
  bool running = false;
};
