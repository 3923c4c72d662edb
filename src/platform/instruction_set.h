// The one switch for instruction sets beyond the target's baseline.
//
// Compile time: DDX_HAVE_AVX2 is 1 where a routine compiled for AVX2 can be built beside the
// baseline ones (GCC or Clang on x86), and such a routine is declared DDX_TARGET_AVX2; the same
// holds for AVX-512 (its foundation instructions, 512-bit vectors) with DDX_HAVE_AVX512 and
// DDX_TARGET_AVX512. All other code is compiled for the target's baseline (SSE2 on x86-64) and
// runs on any processor of the target.
//
// Run time: a dispatcher calls its AVX2 routine only while UseAvx2() is true, and its AVX-512
// routine only while UseAvx512() is true. Every such routine gives the same bits as the
// portable routine it stands in for, so the choice changes speed only. Setting the environment
// variable DDX_SIMD before a library or program is loaded fixes its widest level for its whole
// life: "portable" keeps it on the portable routines, "avx2" stops it at AVX2, so that each
// path can be measured and tested on a processor that has more.
#pragma once

#include <atomic>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define DDX_HAVE_AVX2 1
#define DDX_TARGET_AVX2 __attribute__((target("avx2")))
#define DDX_HAVE_AVX512 1
#define DDX_TARGET_AVX512 __attribute__((target("avx512f,avx2")))
#else
#define DDX_HAVE_AVX2 0
#define DDX_TARGET_AVX2
#define DDX_HAVE_AVX512 0
#define DDX_TARGET_AVX512
#endif

// DDX_BASELINE_SSE2 is 1 where every routine may use SSE2 (x86-64, or x86 built with it): the
// short double vectors then map onto its registers one to one.
#if defined(__SSE2__)
#define DDX_BASELINE_SSE2 1
#else
#define DDX_BASELINE_SSE2 0
#endif

namespace instruction_set {

// True when this processor runs AVX2 instructions (and this build has AVX2 routines). Any
// thread; never blocks after the first call.
bool ProcessorHasAvx2();

namespace detail {
// UseAvx2's answer, settled while the library loads and switched by AllowAvx2 (false until the
// load has settled it, which only keeps a dispatcher on its portable routine).
extern std::atomic<bool> avx2InUse;
}  // namespace detail

// True when the dispatchers may pick their AVX2 routines: the processor has AVX2, DDX_SIMD was
// not "portable" at load, and AllowAvx2(false) is not in force. One relaxed load, inline, so
// that a dispatch costs a short block no call; any thread, including the audio thread.
inline bool UseAvx2() {
  return detail::avx2InUse.load(std::memory_order_relaxed);
}

// Lets the dispatchers of this library or program use AVX2 where UseAvx2 would otherwise allow
// it (the default), or keeps them on the portable routines (false). For tests and benchmarks
// that compare the two paths in one process; takes effect from the next dispatch. Any thread.
void AllowAvx2(bool allow);

// True when this processor runs AVX-512 foundation instructions, the system saves their
// registers, and this build has AVX-512 routines. Any thread; never blocks after the first call.
bool ProcessorHasAvx512();

// True when the dispatchers may pick their AVX-512 routines: UseAvx2() holds, the processor has
// AVX-512, and DDX_SIMD was neither "portable" nor "avx2" at load. Any thread, including the
// audio thread.
bool UseAvx512();

}  // namespace instruction_set
