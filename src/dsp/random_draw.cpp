#include "dsp/random_draw.h"

#include <atomic>

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;
constexpr std::uint32_t kIncrement = 1u;
constexpr double kScale = 1.0 / 4294967296.0;

// The module-wide seed. Relaxed ordering is enough: the seed guards no other data, and the
// compare-exchange alone makes every step of the sequence go to exactly one caller.
std::atomic<std::uint32_t> seed{0};

// The affine map seed -> multiplier·seed + increment (mod 2^32) of some number of steps.
struct tLcgJump {
  std::uint32_t multiplier;
  std::uint32_t increment;
};

// The map of count steps, by repeated squaring of the one-step map: log2(count) squarings.
tLcgJump JumpOf(std::uint32_t count) {
  tLcgJump result{1u, 0u};                  // no step
  tLcgJump power{kMultiplier, kIncrement};  // 2^i steps
  while (count != 0) {
    if (count & 1u) {
      // power after result: s -> P·(R·s + r) + p.
      result = {power.multiplier * result.multiplier,
                power.multiplier * result.increment + power.increment};
    }
    power = {power.multiplier * power.multiplier,
             power.multiplier * power.increment + power.increment};
    count >>= 1;
  }
  return result;
}

}  // namespace

double RandomDraw() {
  std::uint32_t current = seed.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = current * kMultiplier + kIncrement;  // unsigned arithmetic wraps modulo 2^32
  } while (!seed.compare_exchange_weak(current, next, std::memory_order_relaxed,
                                       std::memory_order_relaxed));
  return static_cast<double>(next) * kScale;
}

void RandomDrawRun(double* out, std::int32_t count) {
  if (count <= 0) return;
  const tLcgJump jump = JumpOf(static_cast<std::uint32_t>(count));
  std::uint32_t start = seed.load(std::memory_order_relaxed);
  while (!seed.compare_exchange_weak(start, jump.multiplier * start + jump.increment,
                                     std::memory_order_relaxed, std::memory_order_relaxed)) {
  }
  // The reserved steps, worked out locally from the seed the run starts after.
  std::uint32_t s = start;
  for (std::int32_t i = 0; i < count; ++i) {
    s = s * kMultiplier + kIncrement;
    out[i] = static_cast<double>(s) * kScale;
  }
}

void ResetRandomSeed() {
  seed.store(0, std::memory_order_relaxed);
}
