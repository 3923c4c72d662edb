// Latency of an effect as the wrapper reports it to an LV2 host. The wrapper drives an engine
// only through the host interface, which has no latency query, so it follows the few events
// that move an engine's delay (a restart, a parameter, the length of the blocks it hands over)
// and applies the engine's rule to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TLatencyRule {
 public:
  virtual ~TLatencyRule() = default;
  // The stream starts afresh (a new engine, or a stop before the next start).
  virtual void Restart() = 0;
  // The wrapper sent value to parameter index.
  virtual void ParameterSent(std::int32_t index, float value) = 0;
  // The wrapper hands the engine a block of frames; called before the block runs.
  virtual void BlockSent(std::int32_t frames) = 0;
  // The delay of the output against the input, in frames, after the last block.
  virtual std::int32_t LatencyFrames() const = 0;
};

// The rule of the spectral gate: frames of N = 128·2^g samples (g the granularity index 0 … 5,
// N doubled above 50000 Hz and again above 100000 Hz) delay the output by 5N/16 frames; when
// the first block after a restart or a change of granularity is no longer than the
// accumulator (1.2·N rounded), the engine collects fixed-size blocks and adds that length.
// Never blocks or allocates after construction.
class TFrameGateLatency : public TLatencyRule {
 public:
  static constexpr std::int32_t kGranularityParameter = 3;

  explicit TFrameGateLatency(std::int32_t sampleRate);
  void Restart() override;
  void ParameterSent(std::int32_t index, float value) override;
  void BlockSent(std::int32_t frames) override;
  std::int32_t LatencyFrames() const override;

  // Frame length N for granularity index g at this rate.
  std::int32_t FrameLength(std::int32_t granularity) const;

 private:
  std::int32_t rateMultiplier;
  std::int32_t sentGranularity = 5;     // index of the last value sent
  std::int32_t appliedGranularity = 5;  // index the engine runs with
  bool renewPending = false;            // the next block renews the frame set-up
  bool decided = false;                 // the engine has chosen how to take blocks
  bool accumulating = false;
};

// The rule of the effect with this display name, or nullptr for an effect without delay.
std::unique_ptr<TLatencyRule> LatencyRuleFor(const std::string& effectName,
                                             std::int32_t sampleRate);
