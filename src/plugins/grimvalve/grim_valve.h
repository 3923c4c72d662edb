// tGrimValve: a vacuum-tube amplifier construction kit. Per sample and channel: pre tone
// stack, tube defects (noise, 50 Hz hum, power-rail sag), slew limiter, driven soft clipper,
// slew limiter, 15 Hz DC blocker, output gain, cabinet comb and resonance peak with rectifier
// buzz, post tone stack and a soft output limiter. The drive decides how much of the defects
// enters before the clipper and how much after it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/buffers.h"
#include "dsp/differentiator.h"
#include "dsp/dynamics.h"
#include "dsp/iir.h"
#include "dsp/peak_stepper.h"
#include "framework/engine_base.h"

// The blocks and settings of tGrimValve, [left, right] where paired: the engine's state,
// private to it (tests look at it through TEngineProbe).
struct tGrimValveState {
  tFilter preTreble[2];
  tFilter preMid[2];
  tFilter preBass[2];
  tDecayRailLimiter rail{0, 0.2f, 0.5f};  // one for both channels
  tSlewLimiter preSlew[2]{{0, 3000.0f, 100.0f, 0.5f}, {0, 3000.0f, 100.0f, 0.5f}};
  tSlewLimiter postSlew[2]{{0, 50000.0f, 500.0f, 0.5f}, {0, 50000.0f, 500.0f, 0.5f}};
  tFilter dcBlock[2];
  tCombFilter cabinet[2]{{0, 10.0f, 0.1f}, {0, 10.0f, 0.1f}};
  tFilter reso[2];
  tFilter buzzLowPass[2];
  tWavePeakStepper buzzStepper[2]{tWavePeakStepper(0), tWavePeakStepper(0)};
  tWaveDifferentiator buzzDifferentiator[2];
  tFilter postTreble[2];
  tFilter postMid[2];
  tFilter postBass[2];

  // Settings worked out by the update routines.
  bool noiseOn = false;
  float noiseLevel = 0.0f;  // peak-to-peak amplitude of the uniform noise
  bool humOn = false;
  float humLevel = 0.0f;  // peak amplitude of the hum
  float humPhase = 0.0f;  // radians, 0 to 2π; the oscillator's state, read-only outside
  float humStep = 0.0f;   // radians per sample (50 Hz)
  bool preSlewOn = false;
  bool postSlewOn = false;
  float driveGain = 0.0f;   // linear gain into the clipper
  float outputGain = 0.0f;  // linear gain after the clipping stage
  float buzzLevel = 0.0f;   // linear
  bool buzzOn = false;
};

class tGrimValve : public TEngineBase, private tGrimValveState {
 public:
  static constexpr int kParameterCount = 20;
  // Parameter indices, in the order of the store and the editor.
  enum TParameter : std::int32_t {
    pPreTreble,
    pPreMidFreq,
    pPreMid,
    pPreBass,
    pNoise,
    pHum,
    pRailDecayTime,
    pRailDecay,
    pPreClipSlew,
    pClipDrive,
    pPostClipSlew,
    pGainAdjust,
    pCabinetSize,
    pResoFreq,
    pResoAmount,
    pBuzz,
    pPostTreble,
    pPostMidFreq,
    pPostMid,
    pPostBass
  };
  // The values a new engine stores, by index.
  static constexpr float kDefaults[kParameterCount] = {
      0.5f, 0.5f, 0.5f, 0.5f,   // pre tone stack: treble, mid frequency, mids, bass
      0.1f, 0.1f, 0.5f, 0.15f,  // noise, hum, rail decay time, rail decay
      0.1f, 0.5f, 0.1f, 0.5f,   // pre slew, drive, post slew, gain adjust
      0.5f, 0.5f, 0.2f, 0.1f,   // cabinet size, reso frequency, reso amount, buzz
      0.5f, 0.5f, 0.5f, 0.5f,   // post tone stack
  };

  // Any thread: builds the blocks for rate 0, stores the defaults (the store is dirty) and
  // computes every setting. Allocates.
  tGrimValve();
  ~tGrimValve() override;

  // Host thread, under the effect lock: clears the tone stacks, the hum phase, the rail, the
  // cabinet, the resonance and the buzz stepper. The slew limiters, the DC blockers, the buzz
  // differentiators and the noise sequence run on. Returns 0.
  std::int32_t StopTransform() override;
  // Audio thread, after a block that came out non-finite: StopTransform's clearing (the hum
  // restarts at phase 0), and the slew limiters, DC blockers, buzz differentiators and the
  // rail's envelope as well. The noise sequence runs on.
  void ClearHistory() override;
  // Runs by SetParameter while an editor is connected: shows every stored value in the form
  // (not only the changed one), with the form's write-back held off.
  void ParameterToEditor(std::int32_t index, float value) override;

  // Group update routines: each reads the store and SampleRate and sets up its blocks. A new
  // format recomputes every group; a parameter the host sets, its own group. UpdateDefects may
  // allocate for a hum cycle longer than any before (a higher rate).
  void UpdatePreEq();    // parameters 0..3
  void UpdateDefects();  // 4, 5; restarts the hum at phase 0
  void UpdateRail();     // 6, 7
  void UpdateSlew();     // 8, 10 and the DC blockers; a changed amount zeroes that limiter
  void UpdateDrive();    // 9, 11
  void UpdateCabinet();  // 12..15; clears the comb delay lines
  void UpdatePostEq();   // 16..19
  // All groups, in the order above.
  void UpdateAll() override;

  // Audio thread, inside the transform frame: runs the chain over a buffer in place.
  void ProcessBuffer(tSmartBuffer& target) override;

  // 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float.
  static float SoftClip(float x);
  // Share of the defects and of the sag that enters before the clipper, for a drive value p
  // (0 to 1): (1 − p)³, rounded to float. The rest, 1 − k, enters after it.
  static float DriveCrossfade(float p) {
    const double undriven = 1.0 - static_cast<double>(p);
    return static_cast<float>(undriven * undriven * undriven);
  }
  // The "on" test of the defect and slew stages: only 0 and negative values switch them off.
  static bool StageOn(float p) { return static_cast<double>(p) > 1e-20; }

 protected:
  // Recomputes the group of the parameter at index.
  void ParameterChanged(std::int32_t index, float previous) override;

 private:
  friend class TEngineProbe;
  using TState = tGrimValveState;

  // The chain's values between its stages, a chunk long: the random draws (left and right of
  // each frame side by side), each sample's noise values, its hum value, the rail level after
  // it, and the buzz low-pass output, then its spikes.
  static constexpr std::int32_t kChunk = chain::kChunkFrames;
  std::array<double, 2 * kChunk> draws{};     // the chunk's random draws, left and right
  std::array<float, kChunk> noiseValue[2]{};  // the noise values of the chunk's samples
  std::array<float, kChunk> humValue{};       // the hum value of each sample
  std::array<float, kChunk> railLevel{};      // the rail level after each sample was tracked
  std::array<float, kChunk> buzzValue[2]{};   // the buzz low-pass output, then its spikes

  // The hum oscillator only ever starts from phase 0 and steps by a fixed humStep, so its
  // phases and values repeat with the period of one 50 Hz cycle. UpdateDefects works that
  // cycle out once (the values the oscillator would compute, bit for bit); the chain then
  // reads it instead of evaluating a sine and an exponential per sample.
  static constexpr std::size_t kHumCycleLimit = 1 << 16;  // covers rates up to about 3 MHz
  void PrepareHumCycle();
  // Fills humValue with the next n hum values and advances the oscillator.
  void NextHumValues(std::int32_t n);
  // The hum value at a phase: SoftClip(2·sin φ)·humLevel = tanh(sin φ)·humLevel.
  float HumAt(float phase) const;
  // The oscillator's step from phase (radians) by step: the sum rounded to float, restarting
  // at 0 (not at the sum minus 2π) once it reaches 2π; wrapped tells whether it restarted.
  static float NextHumPhase(float phase, float step, bool& wrapped) {
    const float next = static_cast<float>(static_cast<double>(phase) + step);
    wrapped = !(next < 2.0 * std::numbers::pi);
    return wrapped ? 0.0f : next;
  }
  std::vector<float> humCyclePhase;  // phase at each step of the cycle, from 0
  std::vector<float> humCycleValue;  // hum value at each step
  std::size_t humIndex = 0;          // step of the cycle the oscillator is at

  // Designs one tone stack from four parameter values (0 to 1).
  void SetToneStack(tFilter (&treble)[2], tFilter (&mid)[2], tFilter (&bass)[2], float trebleValue,
                    float midFrequencyValue, float midValue, float bassValue);
};
