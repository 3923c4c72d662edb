// tGildwoodPreamp: a three-band warmth preamp. Each channel is split into bass, mids and
// treble by one-pole low-passes; the mid band is driven into a soft saturation curve and the
// three bands are mixed back with a gain each.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/iir.h"
#include "framework/engine_base.h"
#include "plugins/gildwoodpreamp/gildwood_preamp_tick.h"

// The filters of tGildwoodPreamp, left then right, and the blend the parameters give: the
// engine's state, private to it (tests look at it through TEngineProbe).
struct tGildwoodPreampState {
  tFirstOrderIIR lowBand[2];
  tFirstOrderIIR lowSplit[2];
  tFirstOrderIIR midBand[2];
  tFirstOrderIIR highSplit[2];

  // The blend of the current parameters, and whether it saturates.
  gildwood_preamp::TBlend blend{};
  bool saturate = false;
};

class tGildwoodPreamp : public TEngineBase, private tGildwoodPreampState {
 public:
  static constexpr int kParameterCount = 6;
  // Parameter indices.
  enum TParameter : std::int32_t { pBassGain, pCentreFreq, pWidth, pDrive, pMidGain, pTrebleGain };
  // The values a new engine stores, by index: bass and mids flat and the treble 4 dB down, the
  // middle centre (800 Hz), a width of 3.5 octaves and a drive of 4.
  static constexpr float kDefaults[kParameterCount] = {0.5f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f};

  tGildwoodPreamp();
  ~tGildwoodPreamp() override;

  // Audio thread, after a block that came out non-finite: clears the four filters of both
  // channels.
  void ClearHistory() override;

  // Computes and applies the four cut-off frequencies from the current parameters. Under the
  // effect lock: after a new format, any parameter and an editor's choice.
  void UpdateCrossovers();
  // The crossovers and the blend: every parameter store ends here (the constructor, a new
  // format, a parameter from the host, an editor's choice), so a block reads both as they are.
  void UpdateAll() override {
    UpdateCrossovers();
    UpdateBlend();
  }
  // Audio thread, inside the transform frame: the three bands of the working buffer.
  void ProcessBuffer(tSmartBuffer& block) override;

  // The edges of the mid band, in Hz, for a centre and a width setting (both 0 … 1): a width
  // of 1 to 9 octaves around 200 to 3200 Hz, held within 50 Hz and 16 kHz.
  static void CrossoverFrequencies(float centre, float width, float& lowEdgeHz, float& highEdgeHz);
  // 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float.
  static float SoftClip(float x);

 private:
  friend class TEngineProbe;
  using TState = tGildwoodPreampState;

  // Every parameter feeds the crossovers.
  void ParameterChanged(std::int32_t, float) override { UpdateAll(); }
  // The gains, drive and mix weights of the blend (four powers), from the current parameters.
  // Computed with the crossovers rather than in every block, so that short blocks do not pay
  // for them.
  void UpdateBlend();

  // The chain's bands between its stages, a chunk of frames with the channels side by side.
  alignas(32) float bassChunk[2 * chain::kChunkFrames];
  alignas(32) float midChunk[2 * chain::kChunkFrames];
  alignas(32) float trebleChunk[2 * chain::kChunkFrames];
};
