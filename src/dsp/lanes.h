// Lane types for per-sample formulas written once as templates over their number type. A
// formula takes V = double (one sample; the reference) or a short vector of doubles (several
// channels or samples side by side; the fast path) and uses only the operators and the helpers
// below, which behave the same in every lane as in the scalar. Floats are held in doubles
// wherever a formula stores a float, so every rounding happens where the scalar's does.
//
// Vectors: v2d (two doubles, SSE2) and v4d (four, inside a function declared DDX_TARGET_AVX2,
// platform/instruction_set.h), and TPair of either, two vectors worked on side by side. No
// fused multiply-adds at any width, so every width gives the same bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/instruction_set.h"

#if DDX_BASELINE_SSE2
#include <emmintrin.h>
#endif

// The vectors live only inside inlined helpers, so the warning that passing them by value
// differs with and without AVX does not concern them. GCC reports it where a template is
// instantiated, which can be anywhere in the including file, so it is off for that whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

#define DDX_VECTOR_INLINE inline __attribute__((always_inline))

namespace lanes {

using v2d = double __attribute__((vector_size(16)));
using v2l = decltype(v2d{} < v2d{});  // 64-bit lane masks
using v2f = float __attribute__((vector_size(8)));
using v2i = int __attribute__((vector_size(8)));
using v4d = double __attribute__((vector_size(32)));
using v4l = decltype(v4d{} < v4d{});
using v4f = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

// Two vectors worked on side by side. Every operation is issued for both halves in turn, which
// gives the processor two independent dependency chains to overlap (the polynomials and the
// division are long chains).
template <class V>
struct TPair {
  V a, b;
};

#define DDX_VECTOR_PAIR_OPERATOR(op)                                             \
  template <class V, class W>                                                    \
  DDX_VECTOR_INLINE auto operator op(TPair<V> x, TPair<W> y) {                   \
    return TPair<decltype(x.a op y.a)>{x.a op y.a, x.b op y.b};                  \
  }                                                                              \
  template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>> \
  DDX_VECTOR_INLINE auto operator op(TPair<V> x, S y) {                          \
    return TPair<decltype(x.a op y)>{x.a op y, x.b op y};                        \
  }                                                                              \
  template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>> \
  DDX_VECTOR_INLINE auto operator op(S x, TPair<V> y) {                          \
    return TPair<decltype(x op y.a)>{x op y.a, x op y.b};                        \
  }
DDX_VECTOR_PAIR_OPERATOR(+)
DDX_VECTOR_PAIR_OPERATOR(-)
DDX_VECTOR_PAIR_OPERATOR(*)
DDX_VECTOR_PAIR_OPERATOR(/)
DDX_VECTOR_PAIR_OPERATOR(&)
DDX_VECTOR_PAIR_OPERATOR(|)
DDX_VECTOR_PAIR_OPERATOR(^)
DDX_VECTOR_PAIR_OPERATOR(<<)
DDX_VECTOR_PAIR_OPERATOR(==)
DDX_VECTOR_PAIR_OPERATOR(!=)
DDX_VECTOR_PAIR_OPERATOR(<)
DDX_VECTOR_PAIR_OPERATOR(<=)
DDX_VECTOR_PAIR_OPERATOR(>)
DDX_VECTOR_PAIR_OPERATOR(>=)
#undef DDX_VECTOR_PAIR_OPERATOR

template <class V>
DDX_VECTOR_INLINE TPair<V> operator-(TPair<V> x) {
  return {-x.a, -x.b};
}
template <class V>
DDX_VECTOR_INLINE TPair<V> operator~(TPair<V> x) {
  return {~x.a, ~x.b};
}

// Lane count, and the integer, float and float-sized integer vectors with as many lanes.
template <class V>
struct TLanes;
template <>
struct TLanes<double> {
  static constexpr int N = 1;
};
template <>
struct TLanes<v2d> {
  static constexpr int N = 2;
  using I = v2l;
  using F = v2f;
  using FI = v2i;
};
template <>
struct TLanes<v4d> {
  static constexpr int N = 4;
  using I = v4l;
  using F = v4f;
  using FI = v4i;
};
template <class V>
struct TLanes<TPair<V>> {
  static constexpr int N = 2 * TLanes<V>::N;
  using I = TPair<typename TLanes<V>::I>;
  using F = TPair<typename TLanes<V>::F>;
  using FI = TPair<typename TLanes<V>::FI>;
};

// True for a vector lane type, false for the scalar double.
template <class V>
inline constexpr bool kIsVector = !std::is_arithmetic_v<V>;

// BitCast: the same bits as another vector type of the same size. Convert: each lane converted
// to the other type's element (double ↔ float rounds to nearest). Select: m ? x : y by lane.
template <class To, class From>
struct TVectorOps {
  static DDX_VECTOR_INLINE To BitCast(From x) { return (To)x; }
  static DDX_VECTOR_INLINE To Convert(From x) { return __builtin_convertvector(x, To); }
};
template <class To, class From>
struct TVectorOps<TPair<To>, TPair<From>> {
  static DDX_VECTOR_INLINE TPair<To> BitCast(TPair<From> x) {
    return {TVectorOps<To, From>::BitCast(x.a), TVectorOps<To, From>::BitCast(x.b)};
  }
  static DDX_VECTOR_INLINE TPair<To> Convert(TPair<From> x) {
    return {TVectorOps<To, From>::Convert(x.a), TVectorOps<To, From>::Convert(x.b)};
  }
};
#if DDX_BASELINE_SSE2
// Two doubles to two floats and back as the single SSE2 instructions. Left to itself, GCC
// widens a two-float vector to four inside an AVX2 function, at twice the latency, and the
// one-pole recursions round to float at every step.
template <>
struct TVectorOps<v2f, v2d> {
  static DDX_VECTOR_INLINE v2f Convert(v2d x) {
    const __m128 f = _mm_cvtpd_ps(x);
    v2f low;
    std::memcpy(&low, &f, sizeof low);
    return low;
  }
};
template <>
struct TVectorOps<v2d, v2f> {
  static DDX_VECTOR_INLINE v2d Convert(v2f x) {
    double bits;
    std::memcpy(&bits, &x, sizeof bits);
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(bits)));
  }
};
// Four floats to four doubles as two SSE2 halves in registers: GCC otherwise lowers this
// conversion through memory inside an AVX2 function of a file compiled for the baseline.
template <>
struct TVectorOps<v4d, v4f> {
  static DDX_VECTOR_INLINE v4d Convert(v4f x) {
    __m128 f;
    std::memcpy(&f, &x, sizeof f);
    const v2d low = _mm_cvtps_pd(f);
    const v2d high = _mm_cvtps_pd(_mm_movehl_ps(f, f));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
  }
};
#endif

template <class To, class From>
DDX_VECTOR_INLINE To BitCast(From x) {
  return TVectorOps<To, From>::BitCast(x);
}
template <class To, class From>
DDX_VECTOR_INLINE To Convert(From x) {
  return TVectorOps<To, From>::Convert(x);
}
template <class M, class V>
DDX_VECTOR_INLINE V Select(M m, V x, V y) {
  return m ? x : y;
}
template <class M, class V>
DDX_VECTOR_INLINE TPair<V> Select(TPair<M> m, TPair<V> x, TPair<V> y) {
  return {Select(m.a, x.a, y.a), Select(m.b, x.b, y.b)};
}
template <class V>
DDX_VECTOR_INLINE auto Lane(V x, int i) {
  return x[i];
}
template <class V>
DDX_VECTOR_INLINE auto Lane(TPair<V> x, int i) {
  constexpr int kHalf = sizeof(V) / sizeof(x.a[0]);
  return i < kHalf ? x.a[i] : x.b[i - kHalf];
}
// True when every lane of a float-sized mask is set.
template <class FI>
DDX_VECTOR_INLINE bool AllSet(FI m) {
  std::uint64_t parts[sizeof(FI) / 8];
  std::memcpy(parts, &m, sizeof parts);
  std::uint64_t all = ~std::uint64_t{0};
  for (std::uint64_t p : parts) all &= p;
  return all == ~std::uint64_t{0};
}
template <class FI>
DDX_VECTOR_INLINE bool AllSet(TPair<FI> m) {
  return AllSet(m.a & m.b);
}
// True when no lane of a mask is set.
template <class M>
DDX_VECTOR_INLINE bool AllClear(M m) {
  std::uint64_t parts[sizeof(M) / 8];
  std::memcpy(parts, &m, sizeof parts);
  std::uint64_t any = 0;
  for (std::uint64_t p : parts) any |= p;
  return any == 0;
}
template <class M>
DDX_VECTOR_INLINE bool AllClear(TPair<M> m) {
  return AllClear(m.a | m.b);
}

template <class V>
DDX_VECTOR_INLINE V Splat(double x) {
  return V{} + x;
}
template <class V>
DDX_VECTOR_INLINE V Abs(V x) {
  using I = typename TLanes<V>::I;
  return BitCast<V>(BitCast<I>(x) & 0x7fffffffffffffffLL);
}

// The float nearest x, held as a double in every lane: where a formula stores a float.
DDX_VECTOR_INLINE double FloatOf(double x) {
  return static_cast<float>(x);
}
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V FloatOf(V x) {
  return Convert<V>(Convert<typename TLanes<V>::F>(x));
}
#if DDX_BASELINE_SSE2
DDX_VECTOR_INLINE v2d FloatOf(v2d x) {
  return _mm_cvtps_pd(_mm_cvtpd_ps(x));
}
template <class V>
DDX_VECTOR_INLINE TPair<V> FloatOf(TPair<V> x) {
  return {FloatOf(x.a), FloatOf(x.b)};
}
#endif

// Load: the floats at p, widened to V's lanes. Store: V's lanes rounded to float, at p. A pair
// moves each half on its own, which keeps the halves in registers instead of a stack copy.
template <class V>
struct TMemoryOps {
  static DDX_VECTOR_INLINE V Load(const float* p) {
    typename TLanes<V>::F f;
    std::memcpy(&f, p, sizeof f);
    return Convert<V>(f);
  }
  static DDX_VECTOR_INLINE void Store(float* p, V x) {
    const auto f = Convert<typename TLanes<V>::F>(x);
    std::memcpy(p, &f, sizeof f);
  }
};
template <>
struct TMemoryOps<double> {
  static DDX_VECTOR_INLINE double Load(const float* p) { return *p; }
  static DDX_VECTOR_INLINE void Store(float* p, double x) { *p = static_cast<float>(x); }
};
template <class V>
struct TMemoryOps<TPair<V>> {
  static DDX_VECTOR_INLINE TPair<V> Load(const float* p) {
    return {TMemoryOps<V>::Load(p), TMemoryOps<V>::Load(p + TLanes<V>::N)};
  }
  static DDX_VECTOR_INLINE void Store(float* p, TPair<V> x) {
    TMemoryOps<V>::Store(p, x.a);
    TMemoryOps<V>::Store(p + TLanes<V>::N, x.b);
  }
};
template <class V>
DDX_VECTOR_INLINE V Load(const float* p) {
  return TMemoryOps<V>::Load(p);
}
template <class V>
DDX_VECTOR_INLINE void Store(float* p, V x) {
  TMemoryOps<V>::Store(p, x);
}

template <class V>
struct THalf {
  using T = double;
};
template <class V>
struct THalf<TPair<V>> {
  using T = V;
};

// Runs body at lane width V over the samples from start to count − 1: body.template
// operator()<V>(i) handles the TLanes<V>::N samples from i on. What is left over goes at half
// the width (a pair's half), and so on down to one sample at a time as double. For formulas
// without history, whose lanes are consecutive samples.
template <class V, class Body>
DDX_VECTOR_INLINE void ForEachSample(std::int32_t count, Body&& body, std::int32_t start = 0) {
  if constexpr (std::is_same_v<V, double>) {
    for (std::int32_t i = start; i < count; ++i) body.template operator()<double>(i);
  } else {
    constexpr int kWidth = TLanes<V>::N;
    std::int32_t i = start;
    for (; i + kWidth <= count; i += kWidth) body.template operator()<V>(i);
    if constexpr (std::is_same_v<typename THalf<V>::T, double>)
      for (; i < count; ++i) body.template operator()<double>(i);
    else if (i < count)
      ForEachSample<typename THalf<V>::T>(count, body, i);
  }
}

}  // namespace lanes
