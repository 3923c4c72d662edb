/*
 * Follows the engine's delay by replaying its decisions: a parameter change is only noted, the
 * next block puts it into effect, and the first block after that or after a restart settles
 * whether blocks are collected. LatencyFrames computes the delay from this state without changing
 * it.
 */
#include "lv2/latency.h"

#include <cmath>

namespace {

// Granularity index of a parameter value: 5·v to nearest, halves to even, limited to 0 … 5.
std::int32_t GranularityIndex(float value) {
  const double r = std::nearbyint(5.0 * static_cast<double>(value));
  if (!(r >= 0.0)) return 0;
  return r > 5.0 ? 5 : static_cast<std::int32_t>(r);
}

}  // namespace

TFrameGateLatency::TFrameGateLatency(std::int32_t sampleRate)
    : rateMultiplier(sampleRate <= 50000 ? 1 : (sampleRate <= 100000 ? 2 : 4)) {}

std::int32_t TFrameGateLatency::FrameLength(std::int32_t granularity) const {
  // At 44100 Hz, index 5 gives 4096 and index 3 gives 4096 >> 2 = 1024. The index must lie in 0 …
  // 5, as GranularityIndex ensures, or the shift count could turn negative.
  return (rateMultiplier * 4096) >> (5 - granularity);
}

void TFrameGateLatency::Restart() {
  decided = false;
  accumulating = false;
}

void TFrameGateLatency::ParameterSent(std::int32_t index, float value) {
  if (index != kGranularityParameter) return;
  const std::int32_t g = GranularityIndex(value);
  // Compared with the last value sent, not the one applied, so a change that is undone before the
  // next block still causes a renewal.
  if (g != sentGranularity) renewPending = true;
  sentGranularity = g;
}

void TFrameGateLatency::BlockSent(std::int32_t frames) {
  if (renewPending) {
    renewPending = false;
    appliedGranularity = sentGranularity;
    decided = false;
  }
  if (decided) return;
  decided = true;
  const std::int32_t n = FrameLength(appliedGranularity);
  accumulating = frames <= static_cast<std::int32_t>(std::nearbyint(1.2 * n));
}

std::int32_t TFrameGateLatency::LatencyFrames() const {
  const std::int32_t n = FrameLength(appliedGranularity);
  // Overlap minus fade: round(0.375·N) − round(0.0625·N), which is 5N/16 for these N.
  std::int32_t frames = static_cast<std::int32_t>(std::nearbyint(0.375 * n)) -
                        static_cast<std::int32_t>(std::nearbyint(0.0625 * n));
  // For N = 4096 the base delay is 1536 − 256 = 1280 frames; collecting adds 4915, making 6195.
  if (accumulating) frames += static_cast<std::int32_t>(std::nearbyint(1.2 * n));
  return frames;
}

std::unique_ptr<TLatencyRule> LatencyRuleFor(const std::string& effectName,
                                             std::int32_t sampleRate) {
  if (effectName == "Dew Prism") return std::make_unique<TFrameGateLatency>(sampleRate);
  return nullptr;
}
