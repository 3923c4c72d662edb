// tGrowlFiend: the death-metal vocal effect. The formant shifter moves the voice's envelope up
// by 2.0 … 1.4 and roughens its phases, the octaver plays the result at half speed (an octave
// lower, which brings the envelope down an octave again), and a slew limiter muffles it. Mono
// inside: a stereo stream is mixed to mono and the result goes to both channels.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/dynamics.h"
#include "framework/engine_base.h"
#include "playback/formant_shifter.h"
#include "playback/octaver.h"

// The blocks of tGrowlFiend: the engine's state, private to it (tests look at it through
// TEngineProbe).
struct tGrowlFiendState {
  tFormantShifter shifter{0, true};
  tOctaver octaver{0, true, true};
  tSlewLimiter slew{0, 10000.0f, 100.0f, 0.5f};
};

class tGrowlFiend : public TEngineBase, private tGrowlFiendState {
 public:
  static constexpr int kParameterCount = 3;
  // Parameter indices.
  enum TParameter : std::int32_t { pBalls, pThroat, pMuffling };
  // The values a new engine stores, by index.
  static constexpr float kDefaults[kParameterCount] = {0.7f, 0.5f, 0.2f};

  tGrowlFiend();
  ~tGrowlFiend() override;

  // Host thread, under the effect lock: clears the octaver's buffers and cycle state; the
  // shifter keeps its buffers. Allocates nothing.
  std::int32_t StopTransform() override;
  // Audio thread, after a block that came out non-finite: empties the shifter's and the
  // octaver's rings, cycle state and filter histories and restarts the slew limiter.
  void ClearHistory() override;
  // Under the effect lock (a new format, ApplyEditorValues): the slew limiter's rate and the
  // rates of octaver and shifter; a new rate reallocates the rings, so this may allocate. Never
  // meets a running block, which holds the same lock.
  void UpdateAll() override;
  // The signal chain over the working buffer. Parameters are read once, at its start.
  void ProcessBuffer(tSmartBuffer& block) override;

  // Envelope factor of the shifter for a Balls value v (0 … 1): 2.0 − 0.6·v, rounded to float.
  static float FormantRatio(float balls);

 protected:
  // Before a format with a real rate the rings do not exist: a block passes untouched.
  bool ReadyForBlocks() const override { return shifter.Ready() && octaver.Ready(); }

 private:
  friend class TEngineProbe;
  using TState = tGrowlFiendState;
};
