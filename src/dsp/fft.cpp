// Radix-2 decimation-in-time FFT with twiddle factors from the trigonometric recurrence
// (w' = w + w*(wpr + i*wpi), wpr = -2 sin^2(theta/2), wpi = sin theta), and the real FFT built
// on it by the even/odd split.
//
// The recurrence is the one the plain in-loop routine runs; only its values are computed once
// per stage size and sign and kept in read-only tables instead of on every call. A stage's
// values do not depend on the transform size, so one table per stage level serves all sizes.
// The butterflies then read the table in whatever order suits the vector unit: within a stage
// every butterfly touches its own four floats, so the order cannot change a result.
//
// This unit holds the public routines and picks the kernel; the tables and the portable, AVX2
// and AVX-512 kernels live in fft_tables.cpp, fft_portable.cpp, fft_avx2.cpp and
// fft_avx512.cpp.
#include "dsp/fft.h"

#include <atomic>
#include <cstddef>
#include <mutex>

#include "dsp/fft_kernels.h"
#include "platform/instruction_set.h"

namespace {

using namespace fft_detail;
using fft_kernel::Kernel;

void ComplexOn(float* x, int level, int direction, Kernel kernel) {
#if DDX_HAVE_AVX512
  if (kernel == Kernel::kAvx512) {
    ComplexAvx512(x, level, direction);
    return;
  }
#endif
#if DDX_HAVE_AVX2
  if (kernel == Kernel::kAvx2) {
    ComplexAvx2(x, level, direction);
    return;
  }
#endif
  (void)kernel;
  ComplexPortable(x, level, direction);
}

void RealOn(float* x, int level, bool forward, Kernel kernel) {
  const size_t n = size_t{1} << level;
  const int direction = forward ? 0 : 1;
  const double c2 = forward ? -0.5 : 0.5;
  if (forward) ComplexOn(x, level, 0, kernel);
  // Each wider kernel takes as much of the split pass as its step fits, the next the rest.
  size_t first = 2;
#if DDX_HAVE_AVX2
#if DDX_HAVE_AVX512
  if (kernel == Kernel::kAvx512) first = RealSplitAvx512(x, level, direction, c2);
#endif
  if ((kernel == Kernel::kAvx2 || kernel == Kernel::kAvx512) && first <= n / 2)
    first = RealSplitAvx2(x, level, direction, c2, first);
#endif
  if (first <= n / 2) RealSplitPortable(x, n, first, c2, RealTwiddles(level, direction));
  const float h = x[0];
  if (forward) {
    x[0] = h + x[1];
    x[1] = h - x[1];
  } else {
    x[0] = FloatOf(0.5 * (static_cast<double>(h) + x[1]));
    x[1] = FloatOf(0.5 * (static_cast<double>(h) - x[1]));
    ComplexOn(x, level, 1, kernel);
  }
}

// Builds every table that a transform of 2^l complex values, l <= level, needs in either
// direction on any available kernel. Building the smaller sizes along with the largest keeps
// the promise that once the largest size has run, no size allocates.
void BuildTablesUpTo(int level) {
  const bool avx2 = fft_kernel::Available(Kernel::kAvx2);
  const bool avx512 = fft_kernel::Available(Kernel::kAvx512);
  for (int l = 0; l <= level; ++l) {
    Swaps(l);
    if (l >= 4) BlockPairs(l);
    for (int direction = 0; direction < 2; ++direction) {
      if (l < level) {
        StageTwiddles(l, direction);
        WideStageTwiddlesPortable(l, direction);
      }
      RealTwiddles(l, direction);
    }
#if DDX_HAVE_AVX2
    if (avx2) BuildAvx2Tables(l, level);
#else
    (void)avx2;
#endif
#if DDX_HAVE_AVX512
    if (avx512) BuildAvx512Tables(l, level);
#else
    (void)avx512;
#endif
  }
}

struct PreparedLevel {
  std::once_flag once;
  std::atomic<bool> done{false};
};

PreparedLevel gPrepared[kLevels];

// Makes sure the tables of all sizes up to 2^level exist. After the first call for a level this
// is one acquire load.
void EnsureTablesUpTo(int level) {
  PreparedLevel& prepared = gPrepared[level];
  if (prepared.done.load(std::memory_order_acquire)) return;
  std::call_once(prepared.once, [&] {
    BuildTablesUpTo(level);
    prepared.done.store(true, std::memory_order_release);
  });
}

// The kernel the public routines use: the instruction-set switch's choice. It is made here and
// not through lanes::Dispatch, which runs one template at two widths: the kernels are separate
// routines, each in a file of its own compiled for its instruction set, there are three levels
// (AVX-512 beside AVX2 and the portable one), and the kernel tests run every one by name.
Kernel BestKernel() {
  if (instruction_set::UseAvx512()) return Kernel::kAvx512;
  return instruction_set::UseAvx2() ? Kernel::kAvx2 : Kernel::kPortable;
}

}  // namespace

namespace fft_kernel {

bool Available(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPortable:
      return true;
    case Kernel::kAvx2:
      return instruction_set::ProcessorHasAvx2();
    case Kernel::kAvx512:
      return instruction_set::ProcessorHasAvx512();
  }
  return false;
}

void ComplexFFT(float* x, std::int32_t n, std::int32_t sign, Kernel kernel) {
  const int level = LevelOf(n);
  if (level < 0) return;
  EnsureTablesUpTo(level);
  if (sign == 1 || sign == -1) {
    ComplexOn(x, level, sign == 1 ? 0 : 1, kernel);
  } else {
    ComplexAnySign(x, level, sign);
  }
}

void RealFFT(float* x, std::int32_t n, std::int32_t sign, Kernel kernel) {
  const int level = LevelOf(n);
  if (level < 0) return;
  EnsureTablesUpTo(level);
  RealOn(x, level, sign == 1, kernel);
}

}  // namespace fft_kernel

void ComplexFFT(float* x, std::int32_t n, std::int32_t sign) {
  fft_kernel::ComplexFFT(x, n, sign, BestKernel());
}

void RealFFT(float* x, std::int32_t n, std::int32_t sign) {
  fft_kernel::RealFFT(x, n, sign, BestKernel());
}

void UnpackRealSpectrum(float* x, std::int32_t N) {
  x[N] = x[1];
  x[N + 1] = 0.0f;
  x[1] = 0.0f;
}

void PackRealSpectrum(float* x, std::int32_t N) {
  x[1] = x[N];
}

void PrepareFFT(std::int32_t n) {
  const int level = LevelOf(n);
  if (level >= 0) EnsureTablesUpTo(level);
}
