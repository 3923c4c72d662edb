/*
 * Construction and Setup share one path that ends in Reset, so a new ring starts without the old
 * one's positions.
 */
#include "playback/playback_head.h"

#include <utility>

tPlaybackHead::tPlaybackHead(bool fadeEnabled) {
  Setup(0, 0, nullptr, fadeEnabled, std::string());
}

void tPlaybackHead::Setup(std::int32_t newRingLength, std::int32_t newMaxFade, float* newRing,
                          bool newFadeEnabled, std::string newLabel) {
  ringLength = newRingLength;
  maxFade = newMaxFade;
  ring = newRing;
  fadeEnabled = newFadeEnabled;
  label = std::move(newLabel);
  Reset();
}

void tPlaybackHead::Reset() {
  cycleStart = 0;
  cycleEnd = 0;
  cycleLength = 0;
  readPos = 0;
  stepCount = 0;
  previousEnd = 0;
  // With both fade values at 0, FadedRead returns its input without touching ring, which may be
  // null.
  fadePos = 0;
  fadeLength = 0;
  active = false;
  muted = false;
}
