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

// The processor's AVX-512 foundation; the run-time library's check includes the system's
// support for the wide registers.
bool DetectAvx512() {
#if DDX_HAVE_AVX512
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
#else
  return false;
#endif
}

// DDX_SIMD equals name. Read once: the environment is not touched again, so no block ever
// calls getenv.
bool Requested(const char* name) {
  const char* value = std::getenv("DDX_SIMD");
  return value != nullptr && std::strcmp(value, name) == 0;
}

struct TChoice {
  bool processorHasAvx2;
  bool avx2Wanted;
  bool processorHasAvx512;
  bool avx512Wanted;
};

const TChoice& Choice() {
  static const TChoice choice = [] {
    const bool has = DetectAvx2();
    const bool avx2 = has && !Requested("portable");
    const bool has512 = has && DetectAvx512();
    return TChoice{has, avx2, has512, avx2 && has512 && !Requested("avx2")};
  }();
  return choice;
}

}  // namespace

// Settles the choice while the library loads, before any block can run.
std::atomic<bool> detail::avx2InUse{Choice().avx2Wanted};

bool ProcessorHasAvx2() {
  return Choice().processorHasAvx2;
}

void AllowAvx2(bool allow) {
  detail::avx2InUse.store(allow && Choice().avx2Wanted, std::memory_order_relaxed);
}

bool ProcessorHasAvx512() {
  return Choice().processorHasAvx512;
}

bool UseAvx512() {
  return Choice().avx512Wanted && UseAvx2();
}

}  // namespace instruction_set
