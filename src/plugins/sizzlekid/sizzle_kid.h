// tSizzleKid: an aural exciter. Each channel gives up a bass band (biquad low-pass) and a
// treble band (biquad high-pass, then differentiated); each band is driven into a soft clipper
// or a sine ("Squiggle") and mixed back beside or instead of the clean band.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/differentiator.h"
#include "dsp/iir.h"
#include "framework/engine_base.h"
#include "plugins/sizzlekid/sizzle_kid_tick.h"

// The blocks of tSizzleKid, in order of creation: the engine's state, private to it (tests
// look at it through TEngineProbe).
struct tSizzleKidState {
  tFilter trebleFilter[2];  // high-passes, left then right
  tFilter bassFilter[2];    // low-passes, left then right
  tWaveDifferentiator trebleDifferentiator[2];
};

class tSizzleKid : public TEngineBase, private tSizzleKidState {
 public:
  static constexpr int kParameterCount = 8;
  // Parameter indices.
  enum TParameter : std::int32_t {
    pBassCutoff,
    pBassDrive,
    pBassMix,
    pTrebleCutoff,
    pTrebleDrive,
    pTrebleMix,
    pMode,
    pGain
  };
  // The values a new engine stores, by index: bass cutoff, drive and mix, treble cutoff, drive
  // and mix, the clip mode, gain.
  static constexpr float kDefaults[kParameterCount] = {0.4f, 0.3f, 0.4f, 0.6f,
                                                       0.3f, 0.4f, 0.0f, 0.4f};

  // Dry weight of the clean band and gain of the shaped band for one mix setting.
  struct TMixWeights {
    float dry;
    float wet;
  };

  tSizzleKid();
  ~tSizzleKid() override;

  // Any host thread, under the effect lock: clears the four biquads' histories; the
  // differentiators keep their last input. Never allocates. Returns 0.
  std::int32_t StopTransform() override;
  // The host's processing thread, after a block that came out non-finite: clears the four
  // biquads and the differentiators. Never allocates.
  void ClearHistory() override;
  // True when the mode parameter is above 0.5: the bands are shaped by a sine.
  bool IsSquiggle() const { return ParamValue(pMode) > 0.5f; }
  // Stores the mode as 1.0 (squiggle) or 0.0 (clip), marking the store dirty. Under the
  // effect lock.
  void SetSquiggle(bool squiggle) { StoreParam(pMode, squiggle ? 1.0f : 0.0f); }

  // Designs the bass low-pass (50 to 800 Hz) and treble high-pass (1 to 16 kHz) of both
  // channels from the current parameters and SampleRate. Click-free: histories are kept.
  // Under the effect lock; never allocates.
  void UpdateFilters();
  void UpdateAll() override { UpdateFilters(); }
  // The host's processing thread, inside the transform frame: both bands of the working buffer.
  void ProcessBuffer(tSmartBuffer& block) override;

  // Corner of the bass low-pass for a cutoff setting v (0 … 1): 50·2^(4v) Hz, rounded to float.
  static float BassCorner(float v);
  // Corner of the treble high-pass for a cutoff setting v (0 … 1): 1000·2^(4v) Hz.
  static float TrebleCorner(float v);
  // The highest corner designed at a sample rate (Hz): 0.45 of the rate. A corner at or above
  // half the rate would put the biquad's poles outside the unit circle.
  static float CornerLimit(std::int32_t sampleRate);
  // Mix setting m (0 … 1): below 0.2 a crossfade, the shaped band at unity gain, wet = 5m and
  // dry = 1 − wet; from 0.2 on the clean band is gone and the shaped band rises from 0 dB by
  // 2 dB per 0.1 (+16 dB at 1).
  static TMixWeights MixWeights(float m);
  // 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float. Runs from −1 to +1 for any x.
  static float SoftClip(double x);
  // One shaped sample: 0.9·sin(drive·v) (squiggle) or 0.9·SoftClip(drive·v), rounded to float.
  // Lies within ±0.9 for any drive and v.
  static float ShapeSample(bool squiggle, float drive, float v);
  // ShapeSample over count samples, in to out; the result is exactly that of ShapeSample for
  // every sample. The two may be the same array.
  static void ShapeBand(bool squiggle, float drive, const float* in, float* out,
                        std::int32_t count);

 private:
  friend class TEngineProbe;
  using TState = tSizzleKidState;

  // Any parameter (the host's mode too: 0 … 1, above 0.5 is "Squiggle") redesigns the band
  // filters. Never allocates.
  void ParameterChanged(std::int32_t, float) override { UpdateFilters(); }
  // The drives, weights and gain of the mix, from the current parameters; recomputed only when
  // one of them has changed since the last block.
  void UpdateMix();

  // The chain's signals between its stages, a chunk of each channel.
  alignas(32) float trebleBand[2][chain::kChunkFrames];
  alignas(32) float trebleSlope[2][chain::kChunkFrames];  // the differentiated treble band
  alignas(32) float bassBand[2][chain::kChunkFrames];

  // The mix of the last block and the parameter values it was made from.
  sizzle_kid::TMix mix{};
  bool mixReady = false;
  float mixInputs[6] = {};
};
