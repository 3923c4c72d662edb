// tFormantShifter: moves the spectral envelope of a monophonic voice one pitch cycle at a time,
// keeping each cycle's length. The input goes into circular buffers; each time the voice
// completes a cycle, a cycle point is placed on the best upward zero crossing, the new cycle
// is stretched to a power-of-two length, its harmonics are rebuilt from the harmonics at
// 1/formantRatio of their frequency, and the result is shrunk back over the cycle. Read heads
// play the processed cycles back to back at the input's speed. The Fiend heads also blend the
// lower bins' phases towards random ±90°, which roughens the voice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "playback/cycle_analysis.h"
#include "playback/cycle_points.h"
#include "playback/cycle_resampler.h"
#include "playback/denormal_guard.h"
#include "playback/playback_head.h"

class tFormantShifter;

// The formant band of one cycle of L samples stretched to N, Hz (stretch and the widths
// aside), each rounded to float.
struct tCycleBand {
  float lo, fadeInEnd, fadeOutStart, stretch, rate, binWidth, fadeInWidth, fadeOutWidth;
};

// A playback head that reshapes each new cycle's spectral envelope before playing it.
class tFormantShiftedPlaybackHead : public tPlaybackHead {
 public:
  // owner: the shifter that supplies rate, spectrum and resampler; the five formant settings
  // as for SetFormantParameters. Crossfades are disabled.
  tFormantShiftedPlaybackHead(tFormantShifter* owner, float formantRatio, float lowFactor,
                              float highLimitHz, float fadeInFraction, float fadeOutFraction);

  // formantRatio: envelope factor, above 0 (1 leaves it in place); lowFactor: band start as a
  // multiple of f0; highLimitHz: band end, Hz; fadeInFraction, fadeOutFraction: 0 … 1, where
  // in the band the effect has faded in and starts to fade out.
  void SetFormantParameters(float formantRatio, float lowFactor, float highLimitHz,
                            float fadeInFraction, float fadeOutFraction);
  // bytes: size of each working array; grows both, never shrinks. Set-up code only.
  void EnsureSpectrumCapacity(std::int32_t bytes);
  // Rebuilds the owner's newest cycle [start, end) with the moved envelope into this head's
  // ring. Once per cycle on the audio thread; allocation-free once the arrays fit.
  void ReshapeCycle(std::int32_t start, std::int32_t end);

  tFormantShifter* owner = nullptr;
  float formantRatio = 1.0f;
  float lowFactor = 0.0f;
  float highLimit = 0.0f;  // Hz
  float fadeInFraction = 0.0f;
  float fadeOutFraction = 0.0f;
  std::unique_ptr<float[]> shaped;    // working copy of the spectrum
  std::unique_ptr<float[]> source;    // unchanged copy of the spectrum
  std::int32_t spectrumCapacity = 0;  // bytes in each array
  float roughness = 0.0f;             // 0 … 1; only the Fiend variant reads it

 protected:
  // Copies the owner's spectrum and returns the cycle's band; L and N come back too.
  tCycleBand Prepare(std::int32_t start, std::int32_t end, std::int32_t& L, std::int32_t& N);
  // The first bin from 1 on whose frequency is at least the band's start; every later bin's is
  // too, since a bin's frequency rises with its index.
  static std::int32_t FirstBinOfBand(const tCycleBand& band, std::int32_t N);
  // Mixes each bin of the band from bin first on with the harmonic nearest i/formantRatio,
  // where that differs from i.
  void MoveBand(const tCycleBand& band, std::int32_t first, std::int32_t N);
  // Blends the phases of the bins from first up to a quarter of N towards ±90° by roughness.
  void Roughen(const tCycleBand& band, std::int32_t first, std::int32_t N);
  // Transforms shaped back and writes it over the cycle in this head's ring.
  void Finish(std::int32_t start, std::int32_t end, std::int32_t N);
};

// A formant-shifted head that also roughens the phases of the lower bins.
class tFiendPlaybackHead : public tFormantShiftedPlaybackHead {
 public:
  using tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead;
  // As the plain variant, then each affected bin's phase is blended towards ±90° (a random
  // sign from the library sequence) by roughness.
  void ReshapeCycle(std::int32_t start, std::int32_t end);
};

class tFormantShifter {
 public:
  static constexpr int kHeads = 3;

  // rateHz: Hz, 0 while unknown (nothing is allocated until a real rate arrives);
  // fiendHeads: the heads roughen phases.
  tFormantShifter(std::int32_t rateHz, bool fiendHeads);
  tFormantShifter(const tFormantShifter&) = delete;
  tFormantShifter& operator=(const tFormantShifter&) = delete;

  // rateHz: Hz. Does nothing for the stored rate; otherwise re-derives every size,
  // reallocates what no longer fits and resets. Not while Process runs.
  void SetSampleRate(std::int32_t rateHz);
  // Empties the rings and the cycle points; the keeper keeps its filter history.
  void Reset();
  // Reset, and the keeper's history as well.
  void ClearHistory() {
    Reset();
    keeper.ClearHistory();
  }
  // True once a real rate has brought the rings.
  bool Ready() const { return sampleRate > 0 && ringLength > 0; }

  // One input sample; afterwards outputs[i] holds the next sample of each enabled head.
  void Process(float x);
  // Process for each of the count samples of in, with head 0's output of each written to
  // out[0 … count − 1] (which may be in itself); outputs holds the last sample's. The filters
  // of the cycle analysis run side by side in vector lanes, a few samples ahead of the cycle
  // logic in the same loop (a very short block runs sample by sample).
  void ProcessBlock(const float* in, float* out, std::int32_t count);

  // Passed to heads[0] only; see tFormantShiftedPlaybackHead::SetFormantParameters.
  void SetFormantParameters(float formantRatio, float lowFactor, float highLimitHz,
                            float fadeInFraction, float fadeOutFraction) {
    heads[0].SetFormantParameters(formantRatio, lowFactor, highLimitHz, fadeInFraction,
                                  fadeOutFraction);
  }
  // amount: 0 … 1, for every enabled head when the heads are Fiend heads.
  void SetRoughness(float amount) {
    if (!fiendHeads) return;
    for (int i = 0; i < kHeads; ++i)
      if (headEnabled[i]) heads[i].roughness = amount;
  }

  bool fiendHeads = false;
  std::array<bool, kHeads> headEnabled{true, true, true};
  tZeroCrossingAnalyser analyser;
  std::array<std::unique_ptr<float[]>, kHeads> rings;
  std::int32_t sampleRate = 0;  // Hz
  std::int32_t ringLength = 0;  // 32768, 65536 or 131072
  std::int32_t mask = 0;        // ringLength − 1
  std::int32_t writeIndex = 0;
  std::int32_t forcedSpacing = 0;  // longest gap between cycle points (37.5 Hz), samples
  std::int32_t forcedPos = -1;     // position of a forced cycle point; −1 = none
  float previousState = -0.1f;     // keeper state of the previous sample
  tCircBuffCyclePoints points;
  std::array<float, kHeads> outputs{};
  tCycleResampler resampler;
  std::int32_t spectrumLength = 0;      // N of the newest cycle
  std::int32_t halfSpectrumLength = 0;  // N/2
  std::unique_ptr<float[]> spectrum;    // the newest cycle's spectrum, unpacked
  std::int32_t spectrumBytes = 0;       // allocated size of spectrum
  std::int32_t minCycleLength = 0;      // a point this close after the last is refused
  tExtremeKeeper keeper;
  // Every head is stored as the Fiend class, which adds no state; fiendHeads picks which
  // variant of ReshapeCycle runs.
  std::array<tFiendPlaybackHead, kHeads> heads;

 private:
  // ProcessBlock with the filters in the four lanes of V, beside the cycle logic.
  template <class V>
  void ProcessLanes(const float* in, float* out, std::int32_t count);

  // Process after the filters: x is the guarded input sample, band its band limit through the
  // keeper's filters and lowPassed the analyser's low-pass of it.
  __attribute__((always_inline)) void Step(float x, float band, float lowPassed);
  // Processes the cycle that the newest cycle point completed.
  void OnNewCycle();
};

inline void tFormantShifter::Process(float xIn) {
  const float x = static_cast<float>(double(xIn) + DenormalGuard);
  Step(x, tExtremeKeeper::Band(keeper.highPass, keeper.lowPass1, keeper.lowPass2, x),
       analyser.lowPass.Tick(x));
}

inline __attribute__((always_inline)) void tFormantShifter::Step(float x, float band,
                                                                 float lowPassed) {
  const std::int32_t w = writeIndex;
  rings[0][w] = x;
  rings[1][w] = x;
  rings[2][w] = x;
  const float s = keeper.Detect(band);
  analyser.Analyse(w, x, lowPassed);

  bool trigger = false;
  std::int32_t candidate = 0;
  if (s >= 0.0f && previousState < 0.0f) {
    const std::int32_t c = analyser.BestCandidate();
    analyser.ClearCandidates(false);
    if (c >= 0) {
      candidate = c;
      trigger = true;
    }
  }
  if (!trigger && w == forcedPos) {
    trigger = true;
    candidate = w;
    analyser.ClearCandidates(true);
  }
  if (trigger && points.HasPoints() &&
      points.DistanceFromLast(candidate, ringLength) <= minCycleLength)
    trigger = false;
  if (trigger) {
    points.Add(candidate);
    forcedPos = (w + forcedSpacing) & mask;
    OnNewCycle();
  }

  if (points.ready) {
    for (auto& head : heads)
      if (!head.active) head.StartCycle(points, "Initial primer");
  }
  previousState = s;
  writeIndex = (w + 1) & mask;

  for (int i = 0; i < kHeads; ++i) {
    if (!headEnabled[i]) continue;
    tPlaybackHead& h = heads[i];
    outputs[i] = rings[i][h.readPos];
    h.readPos = (h.readPos + 1) & mask;
    h.fadePos += 1;
    if (h.readPos == h.cycleEnd && h.active) h.StartCycle(points, "Reached end");
  }
}
