// What every plug-in format's wrapper does with the effect registered in this library, so that
// a format's own code is only its entry points, ports and descriptions: it makes the engine for
// a 32-bit float stream of one or two channels, sends a control's entry as the parameter value
// that choosing the same entry in the editor stores (the effect model's values), and runs host
// blocks of any length through TransformInPlace in pieces it has made room for, interleaving
// separate channel buffers around it.
//
// Threading: Create, Restart, Stop and the destructor come from the host's instantiation
// thread and may allocate. SetControls, Process and Latency come from the audio thread: they
// neither allocate nor wait for anything but the engine's own lock, which no other thread
// takes (no editor is connected). Every call is made inside a TFloatingPointScope of the
// format's entry point; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/effect_model.h"
#include "platform/wave_format.h"

class TDelphiDirectXPluginBase;

// What a host states of its block lengths; 0 for not stated.
struct TBlockLengths {
  std::uint32_t maximum = 0;
  std::uint32_t nominal = 0;
};

class TEffectAdapter {
 public:
  // The longest piece handed to the engine when the host states no maximum; a longer host
  // block runs in pieces of this length.
  static constexpr std::uint32_t kDefaultPieceFrames = 8192;
  // The most frames made room for, whatever maximum a host states (2^20, 24 s at 44.1 kHz).
  static constexpr std::uint32_t kLargestPieceFrames = std::uint32_t{1} << 20;
  // The block length the latency is first reported for when the host states none: hosts that
  // say nothing of their blocks mostly run short ones.
  static constexpr std::uint32_t kAssumedBlockFrames = 512;

  // An adapter around a new engine in a float stream of channels (1 or 2) at rate, with room
  // for the host's longest block (a stated maximum up to kLargestPieceFrames, else
  // kDefaultPieceFrames); nullptr when no effect is registered, the rate is not a whole number
  // of hertz or the engine refuses the stream. Never throws.
  static std::unique_ptr<TEffectAdapter> Create(std::uint32_t channels, double rate,
                                                TBlockLengths lengths) noexcept;
  ~TEffectAdapter();
  TEffectAdapter(const TEffectAdapter&) = delete;
  TEffectAdapter& operator=(const TEffectAdapter&) = delete;

  const TEffectModel& Model() const { return *model; }
  std::uint32_t Channels() const { return channels; }
  // The longest piece of a host block handed to the engine at once.
  std::uint32_t PieceFrames() const { return pieceFrames; }

  // A new run of blocks, from the state of a new effect: an engine that has run or been set
  // since it was made is replaced by a new one, and every control's entry is sent again with
  // the next SetControls. (The library-wide random sequence goes on, as it does for a second
  // instance.) When no new engine can be made, the old one goes on as a stop left it.
  void Restart() noexcept;
  // The run of blocks ends; the engine clears its history as a stop does.
  void Stop() noexcept;

  // Sends the entry of every control whose entry changed since it was last sent, under the
  // engine's lock. values: one per control of the model, counted in entries (see
  // TEffectControl::EntryFor); a null one leaves its control as it is.
  void SetControls(std::span<const float* const> values) noexcept;
  // Runs frames frames (any number, 0 included) from in to out, one buffer per channel;
  // in[c] may be out[c].
  void Process(const float* const* in, float* const* out, std::uint32_t frames) noexcept;
  // The delay in frames of the last block run; before the first block, and while a new
  // setting waits for the next, the delay blocks of the expected length will have (the
  // host's nominal length, else its maximum, else kAssumedBlockFrames).
  std::int32_t Latency() noexcept;

 private:
  TEffectAdapter() = default;
  // A new engine in the adapter's format with room for its longest piece, or nullptr when the
  // engine refuses the format.
  std::unique_ptr<TDelphiDirectXPluginBase> MakeEngine() const;

  std::unique_ptr<TDelphiDirectXPluginBase> engine;
  const TEffectModel* model = nullptr;
  WaveFormatEx format{};
  std::uint32_t channels = 1;
  std::uint32_t pieceFrames = kDefaultPieceFrames;
  std::uint32_t expectedFrames = kAssumedBlockFrames;
  // The engine has neither run nor been sent a setting since it was made.
  bool fresh = true;
  std::vector<int> sentEntry;      // entry last sent per control; -1 for none yet
  std::vector<float> interleaved;  // pieceFrames stereo frames; empty for mono
};
