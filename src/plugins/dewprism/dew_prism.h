// TDewPrism: a spectral gate for liquid, glassy sounds. The signal is cut into overlapping
// frames (TChannel, tBufferCalculator), each frame is transformed with the real FFT, every bin
// whose magnitude lies below a threshold is removed (Cut) or every bin is reduced by the
// threshold (Reduce), and the frames are transformed back and joined. Noise and drive come
// before the gate; after it the engine can output the residue instead, applies an output gain
// and removes DC with a 20 Hz high-pass.
//
// Blocks are processed either directly (host blocks longer than the accumulator) or through
// an accumulator of fixed length M that trades M samples of latency for fixed-size work. The
// output is the input delayed by 5N/16 samples, plus M in the accumulating mode. A full
// accumulator is not processed at once: its noise and drive, and the settings, are taken when
// it fills, and its frames and high-pass run as its samples are played out, a block ahead, so
// that the work spreads over the blocks that play it.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/iir.h"
#include "framework/engine_base.h"
#include "plugins/dewprism/bin_gate.h"
#include "plugins/dewprism/buffer_calculator.h"
#include "plugins/dewprism/channel.h"

// The blocks, set-up and progress of TDewPrism: the engine's state, private to it (tests look at
// it through TEngineProbe).
struct TDewPrismState {
  // Block modes.
  enum : std::uint8_t { bmUndecided = 0, bmDirect = 1, bmAccumulating = 2 };
  // The settings one block's frames read, taken when its processing starts.
  struct TFrameSettings {
    float gain = 1.0f;
    bool residuals = false;
    float depth = 0.5f;
    float contour = 0.5f;
    bool reduce = false;
  };

  // Frames share 3/8 of their length with the next one and fade in and out over 1/16 of it.
  static constexpr float kOverlapFraction = 0.375f;
  static constexpr float kFadeFraction = 0.0625f;
  // Frame size at granularity 5 and rate multiplier 1.
  static constexpr std::int32_t kBaseFrameSize = 4096;

  tBufferCalculator calculator;
  TChannel channel{true, kOverlapFraction, kFadeFraction, kBaseFrameSize};
  tSmartBuffer headCopy{true, 4096};
  tGateThresholds gateThresholds;
  tFilter highPass[2];
  std::int32_t rateMultiplier = 1;
  std::int32_t accumulatorLength = 4915;
  std::uint8_t blockMode = bmUndecided;
  bool granularityChanged = false;
  std::int32_t granularity = 5;  // the index last applied to the processing
  tSmartBuffer accumulator{true, 4915};
  tSmartBuffer outputStore{true, 4915};
  // Progress through the current block's plan: frames done, the handed-on count of the next
  // frame, and how far the high-pass has run; pending while the output store is unfinished.
  TFrameSettings frameSettings;
  std::int32_t framesDone = 0;
  std::int32_t handedOn = 0;
  std::int32_t highPassed = 0;
  bool pending = false;
  // Frames transformed so far (one per frame and channel): how the work of the accumulating
  // mode is spread over blocks.
  std::int64_t framesTransformed = 0;
};

class TDewPrism : public TEngineBase, private TDewPrismState {
 public:
  static constexpr int kParameterCount = 8;
  // Parameter indices.
  enum TParameter : std::int32_t {
    pNoise,
    pDistortion,
    pMode,
    pGranularity,
    pDepth,
    pContour,
    pResiduals,
    pGain
  };
  // The values a new engine stores, by index: no noise or drive, Cut, the longest frames, the
  // middle depth and contour, no residue, unity gain.
  static constexpr float kDefaults[kParameterCount] = {0.0f, 0.0f, 0.0f, 1.0f,
                                                       0.5f, 0.5f, 0.0f, 0.5f};
  // Block modes.
  using TDewPrismState::bmAccumulating;
  using TDewPrismState::bmDirect;
  using TDewPrismState::bmUndecided;

  TDewPrism();
  ~TDewPrism() override;

  // Host thread, under the effect lock: the next block decides its mode afresh and the
  // channel restarts from silence; the high-pass keeps its history. Returns 0.
  std::int32_t StopTransform() override;
  // Audio thread, after a block that came out non-finite: StopTransform's clearing, and the
  // high-pass, the accumulator and the output store as well.
  void ClearHistory() override;
  // Under the effect lock: the frames' delay of the output (5N/16 of the applied frame size),
  // plus the accumulator's length while blocks are collected into it.
  std::int32_t LatencyFrames() const override;
  // Under the effect lock: LatencyFrames, or, while the next block is to renew the frames or
  // choose the mode, the latency that block will leave when it is blockFrames long.
  std::int32_t LatencyForBlocks(std::int32_t blockFrames) const override;
  // Host thread, under the effect lock: the working buffer, the frame list and the channel's
  // copy of the input made ready for direct blocks of up to frames frames. May allocate.
  void ReserveBlocks(std::int32_t frames) override;

  // Sets the rate multiplier (1 up to 50000 Hz, 2 up to 100000 Hz, 4 above), the accumulator
  // length and the 20 Hz high-pass from SampleRate, and makes room for the largest frames and
  // accumulator at that rate.
  void UpdateRate();
  // Params[2] > 0.5.
  bool IsReduce() const;
  // Stores 1.0 (Reduce) or 0.0 (Cut) in parameter 2.
  void SetMode(bool reduce);
  // 5·Params[3] rounded to nearest (halves to even), limited to 0 … 5.
  std::int32_t GetGranularity() const;
  // index: 0 … 5 (limited to that range). Stores index/5 and marks the frame set-up for
  // renewal at the next block when the stored value changes.
  void SetGranularity(std::int32_t index);
  // Params[6] > 0.5.
  bool IsResiduals() const;
  // Stores 1.0 or 0.0 in parameter 6.
  void SetResiduals(bool on);

  // Runs the whole effect over one float block in place: the working buffer in the direct mode,
  // the accumulator in the accumulating one.
  void ProcessBuffer(tSmartBuffer& block) override;
  // Gates one channel's frame in place: x holds the forward transform of N real samples in
  // N + 2 floats; the result is packed again for the inverse transform.
  void ProcessSpectrum(float* x, std::int32_t N);

  // Frame size in samples for granularity index g (0 … 5) and a rate multiplier (1, 2, 4).
  static std::int32_t FrameSizeFor(std::int32_t granularity, std::int32_t rateMultiplier);

 protected:
  // Index 3 shows the applied index/5; the others as the pattern does.
  void PushToEditor(TBlindEditForm& form, std::int32_t index) override;
  // Stores every form value; the granularity as its rounded index, the flags as 1.0 or 0.0.
  void StoreEditorValues(const TBlindEditForm& form) override;
  // Every setting is read at the start of a block; nothing to recompute.
  void UpdateAll() override {}
  // A new format: UpdateRate, after a pending accumulator is finished at the old rate. Does
  // not renew the frame set-up of a running stream; may allocate.
  void FormatChanged() override;
  // The value is stored as sent; a new granularity index (index 3) takes effect at the next
  // block. Does not allocate.
  void ParameterChanged(std::int32_t index, float previous) override;
  // Renews the frame set-up when the granularity changed, lets the first block after a restart
  // choose the mode, and runs the block directly or through the accumulator.
  void RunBlock(tSmartBuffer& block) override;

 private:
  friend class TEngineProbe;
  using TState = TDewPrismState;

  // N of the granularity last applied and the rate.
  std::int32_t FrameSize() const { return FrameSizeFor(granularity, rateMultiplier); }
  TFrameSettings CurrentSettings() const;
  // ProcessSpectrum at the given settings.
  void GateSpectrum(float* x, std::int32_t N, const TFrameSettings& settings);
  // ProcessBuffer in steps: Begin takes the settings, applies noise and drive and plans the
  // frames; RunFrame runs the next frame; HighPass filters positions from … to − 1, in order.
  void BeginFrames(tSmartBuffer& block);
  void RunFrame(tSmartBuffer& block);
  void HighPass(tSmartBuffer& block, std::int32_t from, std::int32_t to);
  // The output store is pending while its frames or high-pass are not all done. Advance makes
  // its positions below to final; Finish makes all of them final.
  void AdvancePending(std::int32_t to);
  void FinishPending() { AdvancePending(outputStore.Length); }
  void ProcessAccumulated(tSmartBuffer& block);
  // Hop of the smallest frames at the current rate: the most frames a block can need.
  std::int32_t MinimumHop() const;
  // The frames' delay of the output for frames of n samples: 5n/16.
  std::int32_t FrameDelay(std::int32_t n) const;
  // Noise and drive before the gate, over C channels of L samples.
  void PreProcess(tSmartBuffer& block, int channels, float noise, float distortion);
};
