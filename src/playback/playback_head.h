// One read head of a cycle player: the cycle it plays, where it reads, and the crossfade from
// the material after the end of the cycle it left. The owner steps the head itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "playback/cycle_points.h"
#include "playback/denormal_guard.h"

class tPlaybackHead {
 public:
  // fadeEnabled: crossfade at cycle changes and jumps. No ring until Setup.
  explicit tPlaybackHead(bool fadeEnabled);

  // ringLength: samples, a power of two (0 while there is no ring); maxFade: longest
  // crossfade, samples, 0 or more; ring: the owner's buffer of ringLength floats, not owned;
  // fadeEnabled: crossfades used at all; label: name for tracing. Ends in Reset.
  void Setup(std::int32_t ringLength, std::int32_t maxFade, float* ring, bool fadeEnabled,
             std::string label);
  // Back to no cycle at position 0, inactive and unmuted; the set-up values stay.
  void Reset();

  // fadeLength from the current cycle: the shorter of maxFade and the cycle, 0 without fades.
  void UpdateFadeLength() { fadeLength = fadeEnabled ? std::min(maxFade, cycleLength) : 0; }

  // Plays the newest complete cycle, [SecondLast, Last), from its start. A cycle that begins
  // where the old one ended starts with no fade; any other with a full crossfade. reason names
  // the occasion for tracing only.
  void StartCycle(const tCircBuffCyclePoints& cyclePoints,
                  [[maybe_unused]] std::string_view reason) {
    previousEnd = cycleEnd;
    cycleStart = cyclePoints.SecondLast();
    cycleEnd = cyclePoints.Last();
    cycleLength = cycleEnd - cycleStart;
    if (cycleLength < 1) cycleLength += ringLength;
    readPos = cycleStart;
    active = true;
    stepCount = 0;
    fadePos = previousEnd == cycleStart && fadeEnabled ? maxFade : 0;
    UpdateFadeLength();
  }

  // position: ring index to read next, inside the current cycle; mute: read silence for the
  // new material. Starts a fresh crossfade out of what follows the cycle's end; the cycle and
  // stepCount stay.
  void JumpTo(std::int32_t position, bool mute) {
    previousEnd = cycleEnd;
    fadePos = 0;
    UpdateFadeLength();
    readPos = position;
    active = true;
    muted = mute;
  }

  // s: the new sample, normally ring[readPos]. While the fade runs, s weighted by
  // fadePos/fadeLength plus the material after previousEnd weighted by the rest; s otherwise.
  float FadedRead(float s) const {
    if (fadePos < fadeLength) {
      const float g = static_cast<float>(double(fadePos) / fadeLength);
      const float old = ring[(previousEnd + fadePos) & (ringLength - 1)];
      return static_cast<float>(double(g) * s + DenormalGuard + (1.0 - g) * old);
    }
    return s;
  }

  std::string label;             // name for tracing; never read by the processing
  std::int32_t cycleStart = 0;   // ring index where the current cycle begins
  std::int32_t cycleEnd = 0;     // ring index where it ends, exclusive
  std::int32_t cycleLength = 0;  // cycleEnd - cycleStart wrapped into 1 … ringLength
  std::int32_t readPos = 0;      // ring index read next
  bool active = false;           // a cycle has been started since Reset
  std::int32_t stepCount = 0;    // owner's counter; 0 at every StartCycle
  std::int32_t previousEnd = 0;  // end of the cycle left; start of the fade-out material
  std::int32_t fadePos = 0;      // crossfade progress, ring samples
  std::int32_t fadeLength = 0;   // no fade while fadePos >= fadeLength
  bool muted = false;            // owner reads silence for the new material
  float* ring = nullptr;         // owner's buffer
  std::int32_t ringLength = 0;   // samples
  std::int32_t maxFade = 0;      // samples
  bool fadeEnabled = false;
};
