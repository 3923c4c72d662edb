// Candidate cycle starts of a voice: the upward zero crossings of the raw signal, each
// weighted by the area of the negative lobe of a 1 kHz low-passed copy that ended with it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/iir.h"

// Slots of the candidate ring.
inline constexpr std::int32_t ZCrossingSlots = 16;

// Ring of the 16 newest candidates; the 17th overwrites the oldest.
class tZCrossingList {
 public:
  tZCrossingList();

  // Empties every slot: position -1, weight 0.
  void Clear() {
    last = -1;
    positions.fill(-1);
    weights.fill(0.0f);
  }
  // position: ring index of the candidate; weight: signed lobe area.
  void Add(std::int32_t position, float weight) {
    last = (last + 1) & (ZCrossingSlots - 1);
    positions[last] = position;
    weights[last] = weight;
  }
  // Position of the slot with the largest |weight|, the lower slot on a tie whatever the age;
  // -1 when empty (slot 0 then wins with its empty position).
  std::int32_t Best() const {
    float best = -1.0f;
    std::int32_t bestPosition = -1;
    for (std::int32_t i = 0; i < ZCrossingSlots; ++i) {
      const float magnitude = std::fabs(weights[i]);
      if (magnitude > best) {
        best = magnitude;
        bestPosition = positions[i];
      }
    }
    return bestPosition;
  }

  std::int32_t last = -1;                                // slot of the newest entry; -1 when empty
  std::array<std::int32_t, ZCrossingSlots> positions{};  // -1 in an empty slot
  std::array<float, ZCrossingSlots> weights{};           // 0 in an empty slot
};

// Records raw upward zero crossings as candidates when the low-passed signal rises through
// zero, weighted by the low-passed area since it last fell through zero, and answers the
// candidate after the deepest negative lobe. Positions are the owner's ring indices; they are
// stored, never computed with.
class tZeroCrossingAnalyser {
 public:
  // The low-pass is undesigned until SetSampleRate.
  tZeroCrossingAnalyser();

  // rateHz: Hz. Designs the 1 kHz low-pass (q 0.25); must precede processing.
  void SetSampleRate(std::int32_t rateHz);
  // Forgets the lobe area and the crossings seen; candidates and filter stay.
  void ClearState() {
    area = 0.0f;
    previousFiltered = 0.0f;
    previousInput = 0.0f;
    lastRawUp = -1;
    lastRawDown = -1;
  }
  // ClearState, empties the candidates and clears the filter history.
  void Reset();
  // full: also ClearState. Empties the candidates.
  void ClearCandidates(bool full) {
    if (full) ClearState();
    candidates.Clear();
  }
  // Position of the candidate after the deepest negative lobe, -1 when there is none.
  std::int32_t BestCandidate() const { return candidates.Best(); }

  // position: ring index at which the owner stored x; x: the raw sample.
  void Process(std::int32_t position, float x) { Analyse(position, x, lowPass.Tick(x)); }
  // Process with the low-passed sample f = lowPass.Tick(x) already computed, for owners that
  // run the low-pass over a stretch of samples first.
  void Analyse(std::int32_t position, float x, float f) {
    if (x > 0.0f && previousInput <= 0.0f) {
      lastRawUp = position;
    } else if (x < 0.0f && previousInput >= 0.0f) {
      lastRawDown = position;
    }
    if (f > 0.0f && previousFiltered <= 0.0f && lastRawUp >= 0) {
      candidates.Add(lastRawUp, area);
      area = 0.0f;
    } else if (f < 0.0f && previousFiltered >= 0.0f && lastRawDown >= 0) {
      area = 0.0f;
    }
    previousFiltered = f;
    previousInput = x;
    area = static_cast<float>(double(area) + f);  // the boundary sample opens the new lobe
  }

  tZCrossingList candidates;
  float area = 0.0f;  // low-passed sum since the last lobe boundary
  tFilter lowPass;
  float previousFiltered = 0.0f;
  float previousInput = 0.0f;
  std::int32_t lastRawUp = -1;    // position of the latest raw upward crossing, -1 if none
  std::int32_t lastRawDown = -1;  // position of the latest raw downward crossing, -1 if none
};
