// Fast Fourier transforms on caller-owned float32 arrays, in place: a radix-2 decimation-in-time
// complex FFT (bit reversal first, twiddle factors from the trigonometric recurrence), a real FFT
// of 2n samples built on a complex FFT of n values with the usual split pass, and the two moves
// of the half-sample-rate value between the packed and the unpacked real spectrum.
//
// Sign convention: the forward direction (+1) uses the positive exponent,
//   Z_m = sum_k z_k * exp(+2*pi*i*k*m/n),
// and neither direction scales. Every stored intermediate (twiddle factor, butterfly temporary,
// result) is float32; each expression is evaluated in double and rounded once when stored.
//
// Results are bit-identical to the plain routine that runs the recurrence inside the butterfly
// loops (a NaN stays a NaN, though which payload survives is the processor's choice). For speed
// the recurrence's values are computed once per size and sign and kept in shared read-only
// tables, together with the bit-reversal order. The first transform at a size builds the tables
// of that size and of every smaller one under std::call_once (PrepareFFT can do it ahead of
// time); after that a transform only reads them, behind one acquire load, so it neither
// allocates nor locks, and any number of threads may transform at the same time.
#pragma once

#include <cstdint>

// Replaces the n complex values in x[0 .. 2n-1] (real part at x[2k], imaginary part at
// x[2k+1]) by their unscaled discrete Fourier transform in the direction of sign (+1 or -1).
// n: a power of two >= 1; any other n leaves x untouched. Allocates nothing once this size or a
// larger one has been transformed or prepared; may be called from any thread.
void ComplexFFT(float* x, std::int32_t n, std::int32_t sign);

// sign = 1: replaces the 2n real samples in x[0 .. 2n-1] by their packed half spectrum,
//   x[0] = F_0, x[1] = F_n (half the sample rate), x[2k], x[2k+1] = Re, Im F_k for 0 < k < n,
//   with F_k = sum_j s_j * exp(+2*pi*i*j*k/(2n)).
// Any other sign: the inverse, packed spectrum -> the 2n samples multiplied by n.
// n: half the number of real samples, a power of two >= 1; any other n leaves x untouched.
// Allocates nothing once this size or a larger one has been transformed or prepared; may be
// called from any thread.
void RealFFT(float* x, std::int32_t n, std::int32_t sign);

// Moves the half-sample-rate value of a packed spectrum of N real samples out of x[1] into the
// complex slot of bin N/2: x[N] = x[1], x[N+1] = 0, x[1] = 0. x must hold N + 2 floats.
void UnpackRealSpectrum(float* x, std::int32_t N);

// Moves the half-sample-rate value back for the inverse transform: x[1] = x[N]. x[N] and x[N+1]
// are left as they are.
void PackRealSpectrum(float* x, std::int32_t N);

// Builds the tables that ComplexFFT and RealFFT of every size up to n use, in both directions,
// so that even the first transform allocates nothing. Optional: the first transform at a size
// builds what is missing itself. Call from set-up code (it allocates, and waits while another
// thread builds the same tables). n: a power of two >= 1; anything else is ignored.
void PrepareFFT(std::int32_t n);

// The interchangeable kernels behind the transforms. The public routines pick the fastest one
// that the instruction-set switch allows (platform/instruction_set.h); every kernel gives
// bit-identical results, which the tests check by running each of them.
namespace fft_kernel {

enum class Kernel {
  kPortable,  // plain C++, any processor
  kAvx2,      // 256-bit vectors, x86-64 processors with AVX2
  kAvx512,    // 512-bit vectors for the later stages, x86-64 processors with AVX-512
};

// True when kernel can run on this processor.
bool Available(Kernel kernel);

// ComplexFFT and RealFFT on a chosen kernel, which must be available.
void ComplexFFT(float* x, std::int32_t n, std::int32_t sign, Kernel kernel);
void RealFFT(float* x, std::int32_t n, std::int32_t sign, Kernel kernel);

}  // namespace fft_kernel
