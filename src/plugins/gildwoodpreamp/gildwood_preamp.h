// tGildwoodPreamp: a three-band warmth preamp. Each channel is split into bass, mids and
// treble by one-pole low-passes; the mid band is driven into a soft saturation curve and the
// three bands are mixed back with a gain each.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/iir.h"
#include "framework/blind_editor.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_tick.h"

class tGildwoodPreamp : public TBlindEngine {
 public:
  static constexpr int kParameterCount = 6;
  // Parameter indices.
  enum : std::int32_t { pBassGain, pCentreFreq, pWidth, pDrive, pMidGain, pTrebleGain };

  tGildwoodPreamp();
  ~tGildwoodPreamp() override;

  // Host thread, under the effect lock: records the format and recomputes the crossovers.
  std::int32_t SetInputFormat(const WaveFormatEx* format) override;
  // Host thread, under the effect lock: stores the value and recomputes the crossovers.
  std::int32_t SetParameter(std::int32_t index, float value) override;
  // Audio thread, after a block that came out non-finite: clears the four filters of both
  // channels.
  void ClearHistory() override;
  // Audio thread: processes one block in place; allocates only for a block longer than any
  // before. A block entered while another runs on this object passes untouched.
  std::int32_t TransformInPlace(void* data, std::int32_t frames) override;

  // Computes and applies the four cut-off frequencies from the current parameters.
  void UpdateCrossovers();
  void UpdateAll() override { UpdateCrossovers(); }

  // Band edges for a centre position c and width position w (both 0 … 1), in Hz.
  static void CrossoverFrequencies(float c, float w, float& lowX, float& highX);
  // 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float.
  static float SoftClip(float x);

 private:
  // Frames per pass: the four filter recursions of both channels run over a chunk first, then
  // the saturation and the mix (which have no history) over the whole chunk at once.
  static constexpr std::int32_t kChunk = 256;

  // The gains, drive and mix weights of the blend, from the current parameters; recomputed
  // only when one of them has changed since the last block.
  void UpdateBlend();
  void ProcessBuffer();

  tSmartBuffer buffer{true, 8192};
  tFirstOrderIIR lowBand[2];
  tFirstOrderIIR lowSplit[2];
  tFirstOrderIIR midBand[2];
  tFirstOrderIIR highSplit[2];

  // The blend of the last block and the parameter values it was made from.
  gildwood_preamp::TBlend blend{};
  bool saturate = false;
  bool blendReady = false;
  float blendInputs[4] = {};

  // Per-chunk bands of each channel, left then right.
  alignas(32) float bassChunk[2][kChunk];
  alignas(32) float midChunk[2][kChunk];
  alignas(32) float trebleChunk[2][kChunk];
};
