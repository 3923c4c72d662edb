#include "dsp/random_draw.h"

#include <atomic>

namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

// The module-wide seed. Relaxed ordering is enough: the seed guards no other data, and the
// compare-exchange alone makes every step of the sequence go to exactly one caller.
std::atomic<std::uint32_t> seed{0};

}  // namespace

double RandomDraw() {
  std::uint32_t current = seed.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = current * kMultiplier + 1u;  // unsigned arithmetic wraps modulo 2^32
  } while (!seed.compare_exchange_weak(current, next, std::memory_order_relaxed,
                                       std::memory_order_relaxed));
  return static_cast<double>(next) * (1.0 / 4294967296.0);
}

void ResetRandomSeed() {
  seed.store(0, std::memory_order_relaxed);
}
