/*
 * Feeds one effect object with audio and with parameter changes that come from another thread. The
 * constructor settles the format and sizes the interleaving buffer, Start begins the stream, and
 * Process drains the queue before it hands over samples, so a change never lands in the middle of
 * a period. The queue's two counters only grow, and their difference is the number of slots in
 * use.
 */
#include "live_engine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host_error.h"
#include "plugin_library.h"

bool ParameterQueue::Publish(const ParameterChange* changes, std::size_t count) {
  const std::size_t at = written.load(std::memory_order_relaxed);
  // With 300 written and 100 read, 200 slots are in use: a batch of 57 is refused, one of 56 fills
  // slots 44 to 99. The acquire ensures that the slots about to be overwritten have been applied.
  const std::size_t used = at - read.load(std::memory_order_acquire);
  if (count > kCapacity - used) return false;
  for (std::size_t i = 0; i < count; ++i) slots[(at + i) % kCapacity] = changes[i];
  // Stored after the slots are filled, with release, so a consumer that sees the new count also
  // sees the changes.
  written.store(at + count, std::memory_order_release);
  return true;
}

LiveEffect::LiveEffect(PluginLibrary& library, int channels, int rateHz, int maxFrames)
    : library(library),
      channels(channels),
      maxFrames(static_cast<std::uint32_t>(maxFrames)),
      format(MakeWaveFormat(kWaveFormatIeeeFloat, static_cast<std::uint16_t>(channels),
                            static_cast<std::uint32_t>(rateHz), 32)),
      interleaved(static_cast<std::size_t>(maxFrames) * static_cast<std::size_t>(channels)) {
  effect = library.DelphiCreateEffect();
  if (!effect) throw HostError("'" + library.Path() + "' could not create its effect");
  if (library.DelphiCheckInputFormat(effect, &format) == 0) {
    // A constructor that throws gets no destructor call, so the effect is freed here.
    library.DelphiFreeEffect(effect);
    throw HostError(library.Name() + " does not take " + std::to_string(channels) +
                    "-channel float audio at " + std::to_string(rateHz) + " Hz");
  }
  library.DelphiSetInputFormat(effect, &format);
}

LiveEffect::~LiveEffect() {
  Stop();
  library.DelphiFreeEffect(effect);
}

void LiveEffect::SetParameter(int index, float value) {
  library.DelphiSetParameter(effect, index, value);
}

void LiveEffect::Start() {
  library.DelphiStartTransform(effect);
  running = true;
}

void LiveEffect::Stop() {
  if (running) library.DelphiStopTransform(effect);
  running = false;
}

void LiveEffect::PrepareAudioThread() {
  library.DelphiCheckInputFormat(effect, &format);
}

void LiveEffect::Process(const float* const* in, float* const* out, std::uint32_t frames) {
  queue.Drain(
      [this](const ParameterChange& c) { library.DelphiSetParameter(effect, c.index, c.value); });
  // A period longer than the room made at start is processed in pieces; JACK's periods rarely
  // grow past it, and growing the buffer here would allocate.
  for (std::uint32_t done = 0; done < frames;) {
    // With room for 1024 frames, a period of 2500 goes through as 1024, 1024 and 452.
    const std::uint32_t n = std::min(frames - done, maxFrames);
    if (channels == 1) {
      float* block = out[0] + done;
      // Input and output may be the same buffer, which memcpy does not allow.
      if (block != in[0] + done) std::memcpy(block, in[0] + done, n * sizeof(float));
      library.DelphiTransformInPlace(effect, block, static_cast<std::int32_t>(n));
    } else {
      float* block = interleaved.data();
      for (std::uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) block[i * channels + c] = in[c][done + i];
      library.DelphiTransformInPlace(effect, block, static_cast<std::int32_t>(n));
      for (std::uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) out[c][done + i] = block[i * channels + c];
    }
    done += n;
  }
}
