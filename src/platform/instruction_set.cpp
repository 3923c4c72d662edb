#include "platform/instruction_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace instruction_set {

namespace {

bool DetectAvx2() {
#if DDX_HAVE_AVX2
  __builtin_cpu_init();  // safe even before the run-time's own start-up code has run
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// Read once: the environment is not touched again, so no block ever calls getenv.
bool PortableRequested() {
  const char* value = std::getenv("DDX_SIMD");
  return value != nullptr && std::strcmp(value, "portable") == 0;
}

struct TChoice {
  bool processorHasAvx2;
  bool avx2Wanted;
};

const TChoice& Choice() {
  static const TChoice choice = [] {
    const bool has = DetectAvx2();
    return TChoice{has, has && !PortableRequested()};
  }();
  return choice;
}

// Settles the choice while the library loads, before any block can run.
const bool choiceMadeAtLoad = (Choice(), true);

std::atomic<bool> avx2Allowed{true};

}  // namespace

bool ProcessorHasAvx2() {
  return Choice().processorHasAvx2;
}

bool UseAvx2() {
  (void)choiceMadeAtLoad;
  return Choice().avx2Wanted && avx2Allowed.load(std::memory_order_relaxed);
}

void AllowAvx2(bool allow) {
  avx2Allowed.store(allow, std::memory_order_relaxed);
}

}  // namespace instruction_set
