// The effect object as the host sees it: parameter store, dirty flag, format negotiation,
// transform dispatch and the link to a connected editor form.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/sample_format.h"
#include "platform/wave_format.h"

class TForm;
class tSmartBuffer;

// Classifies a host format record: sfFloat32 for tag 3 with 32 bits, sfPcm16 for tag 1 with
// 16 bits, sfUnknown for anything else. Channels and rate are copied as they stand.
void ReadWaveFormat(const WaveFormatEx* format, TSampleFormat& kind, std::int32_t& channels,
                    std::int32_t& sampleRate);

inline constexpr int kParamCount = 32;

// Sample rates, Hz, that CheckInputFormat accepts and a block is processed at. From 1 kHz up,
// every fixed band the engines use (the cycle trackers' 54 … 300 Hz, a 50 Hz hum, the 15 and
// 20 Hz DC blockers) lies well under half the rate; from about 4.9 MHz on, the longest cycle
// Growl Fiend tracks (a period of 37.5 Hz) would outgrow its rings. Every rate people record
// at lies well inside.
inline constexpr std::int32_t kMinSampleRate = 1000;
inline constexpr std::int32_t kMaxSampleRate = 4000000;

// The largest input magnitude an engine is handed, +120 dB over full scale. No signal comes
// near it; a sample beyond is a fault of its source, and limiting it keeps every engine's
// arithmetic (squares, spectra, gains of up to 80 dB) inside the float range.
inline constexpr float kInputLimit = 1e6f;

// Threading contract. The host entry points serialise every call that changes engine state
// (format, parameters, start and stop, editor connection) on the per-effect lock; the
// transform holds the same lock for the duration of its block, so a recomputation waits for
// at most one block and never meets a running one. The lock is recursive because the editor
// calls back into its engine on the thread that is already inside an engine call. Parameter
// values and the dirty flag are atomic so that reading them never waits for a block.
class TDelphiDirectXPluginBase {
 public:
  TDelphiDirectXPluginBase();
  virtual ~TDelphiDirectXPluginBase();
  TDelphiDirectXPluginBase(const TDelphiDirectXPluginBase&) = delete;
  TDelphiDirectXPluginBase& operator=(const TDelphiDirectXPluginBase&) = delete;

  // Stores the form (or none) and, for a form, runs EditorConnected. Returns 0.
  virtual std::int32_t ConnectEditor(TForm* editor);
  // Asks every control placed directly on a connected form to repaint. Returns 0.
  virtual std::int32_t FocusEditor();
  // The stored value of index 0..31; 0.0 for any other index. Any thread, never blocks.
  virtual float GetParameter(std::int32_t index);
  // -1 when the stream format is one this effect processes (an allowed sample format and
  // channel count, at a rate from kMinSampleRate to kMaxSampleRate), 0 when not.
  virtual std::int32_t CheckInputFormat(const WaveFormatEx* format);
  // Records the stream format without judging it. Returns 0.
  virtual std::int32_t SetInputFormat(const WaveFormatEx* format);
  // Stores a value (indices outside 0..31 are ignored), pushes it into a connected editor
  // and marks the store dirty. Returns 0.
  virtual std::int32_t SetParameter(std::int32_t index, float value);
  // -1 when a value was stored since the host last cleared the flag, else 0.
  virtual std::int32_t GetParamsDirty();
  // Sets the dirty flag for any non-zero flag, clears it for 0.
  virtual void SetParamsDirty(std::int32_t flag);
  // Hook run after a form has been connected.
  virtual void EditorConnected();
  // Hook run by SetParameter while a form is connected.
  virtual void ParameterToEditor(std::int32_t index, float value);
  virtual std::int32_t StartTransform();
  virtual std::int32_t StopTransform();
  // Processes frames interleaved frames in place, in the format of the last SetInputFormat.
  virtual std::int32_t TransformInPlace(void* buffer, std::int32_t frames) = 0;
  // Frames by which the output lags the input at the current settings and format, as the last
  // block left them; 0 for an effect without delay. Under the effect lock; never blocks or
  // allocates.
  virtual std::int32_t LatencyFrames() const { return 0; }
  // Frames by which the output will lag the input once the next block has run, when it and
  // the blocks after it are blockFrames long: LatencyFrames, unless the engine has yet to
  // choose how it takes blocks (after a start or a new setting) by their length. Under the
  // effect lock; never blocks or allocates.
  virtual std::int32_t LatencyForBlocks(std::int32_t /*blockFrames*/) const {
    return LatencyFrames();
  }
  // Makes room for blocks of up to frames frames in the current format, so that none of them
  // allocates, the first one included. Host thread, under the effect lock; may allocate. The
  // base keeps no block memory.
  virtual void ReserveBlocks(std::int32_t /*frames*/) {}

  float ParamValue(std::int32_t index) const;
  // The value an engine derives its settings from: the stored value limited to 0 … 1, where
  // every formula is defined and every block it sets up is stable, and the engine's default
  // for NaN (0 when it named none). The store keeps what the host set. Any thread.
  float SettingValue(std::int32_t index) const;
  // Stores a value and marks the store dirty, without telling the editor.
  void StoreParam(std::int32_t index, float value);

  void SetAllowedChannels(std::uint8_t channels) { AllowedChannels = channels; }
  std::uint8_t GetAllowedChannels() const { return AllowedChannels; }
  void SetAllowedFormats(std::uint8_t formats) { AllowedFormats = formats; }
  std::uint8_t GetAllowedFormats() const { return AllowedFormats; }

  TSampleFormat GetFormatKind() const { return FormatKind; }
  std::int32_t GetChannels() const { return Channels; }
  std::int32_t GetSampleRate() const { return SampleRate; }
  TForm* GetEditor() const { return Editor; }

  // The per-effect lock described above.
  std::recursive_mutex& EngineLock() { return engineLock->mutex; }
  // The lock as a shared object, for a form that may still wait on it while the effect is
  // being freed: the lock outlives the effect for as long as someone holds it.
  struct TEngineLock {
    std::recursive_mutex mutex;
  };
  std::shared_ptr<TEngineLock> SharedEngineLock() const { return engineLock; }

 protected:
  // True when the stored stream format is one CheckInputFormat accepts; a block in any
  // other format is left untouched, since it cannot be read safely or served at that rate.
  bool StreamAccepted() const;
  // Names the engine's defaults, indexed like the store, for SettingValue. The table must
  // outlive the object (a static table). Construction only.
  void UseDefaults(const float* defaults, std::int32_t count);

  // The guards every engine's transform runs around its processing, so that one bad sample
  // cannot spoil an effect for good.
  // Audio thread, on the loaded working buffer: every NaN or infinite sample becomes 0, and a
  // finite one beyond ±kInputLimit is limited to it. A block that needs neither costs one
  // scan; allocation-free.
  static void ConditionInput(tSmartBuffer& block);
  // Audio thread, on the processed working buffer before it is stored: when a sample is not
  // finite, every such sample becomes 0 and ClearHistory runs, so that state which has gone
  // non-finite does not reach the blocks that follow. Returns whether that happened. One scan
  // for a finite block; allocation-free.
  bool GuardOutput(tSmartBuffer& block);
  // Clears the history of every DSP block (filter states, delay lines, rings, detectors,
  // envelopes), as if the stream had restarted from silence; settings stay. Runs on the audio
  // thread inside a block, under the effect lock; must not allocate. The base has no history.
  virtual void ClearHistory() {}
  // Sets and clears updatingEditor around pushes into the form, also when one fails.
  class TEditorUpdate {
   public:
    explicit TEditorUpdate(TDelphiDirectXPluginBase& owner) : owner(owner) {
      owner.updatingEditor = true;
    }
    ~TEditorUpdate() { owner.updatingEditor = false; }
    TEditorUpdate(const TEditorUpdate&) = delete;
    TEditorUpdate& operator=(const TEditorUpdate&) = delete;

   private:
    TDelphiDirectXPluginBase& owner;
  };
  // Entered by every engine's TransformInPlace. Refuses a block while another runs on this
  // object (the re-entry rule: that block passes untouched) and otherwise holds the engine
  // lock until the block is done.
  class TTransformScope {
   public:
    explicit TTransformScope(TDelphiDirectXPluginBase& owner);
    ~TTransformScope();
    TTransformScope(const TTransformScope&) = delete;
    TTransformScope& operator=(const TTransformScope&) = delete;
    bool Entered() const { return entered; }

   private:
    TDelphiDirectXPluginBase& owner;
    bool entered;
  };

  std::array<std::atomic<float>, kParamCount> Params;
  std::atomic<bool> ParamsDirty{false};
  std::uint8_t AllowedFormats = 0;
  std::uint8_t AllowedChannels = 0;
  TSampleFormat FormatKind = sfUnknown;
  std::int32_t Channels = 0;
  std::int32_t SampleRate = 0;
  TForm* Editor = nullptr;
  // A block is being processed on this object.
  std::atomic<bool> busy{false};
  // The engine is writing values into the editor; the editor's write-back is ignored.
  bool updatingEditor = false;

 private:
  std::shared_ptr<TEngineLock> engineLock = std::make_shared<TEngineLock>();
  const float* defaultValues = nullptr;  // the engine's defaults, defaultCount of them
  std::int32_t defaultCount = 0;
};

// Bit for a format code or channel count in the one-byte sets.
constexpr std::uint8_t SetBit(int n) {
  return static_cast<std::uint8_t>(1u << n);
}
