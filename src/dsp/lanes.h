// Lane types for per-sample formulas written once as templates over their number type. A
// formula takes V = double (one sample; the reference) or a short vector of doubles (several
// channels or samples side by side; the fast path) and uses only the operators and the helpers
// below, which behave the same in every lane as in the scalar. Floats are held in doubles
// wherever a formula stores a float, so every rounding happens where the scalar's does.
//
// Vectors: v2d (two doubles, SSE2, the baseline of every x86-64 processor), v4d (four, inside a
// function compiled for AVX2: see Dispatch), v4f (four floats), and TPair of any of them, two
// vectors worked on side by side. No fused multiply-adds at any width, so every width gives the
// same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/instruction_set.h"

#if DDX_BASELINE_SSE2
#include <emmintrin.h>
#endif

// The vectors live only inside inlined helpers, so GCC's warning that passing them by value
// differs with and without AVX does not concern them. It is reported where a template is
// instantiated: in the header that defines it, whose vector templates sit between
// DDX_LANES_BEGIN and DDX_LANES_END, or at the end of the source file that instantiates them at
// AVX2 width, which names DDX_LANES_FILE once after its includes (a source file's pragma reaches
// no other file).
#define DDX_LANES_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#define DDX_LANES_END _Pragma("GCC diagnostic pop")
#define DDX_LANES_FILE _Pragma("GCC diagnostic ignored \"-Wpsabi\"")

#define DDX_VECTOR_INLINE inline __attribute__((always_inline))

DDX_LANES_BEGIN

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
struct TLanes<float> {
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
template <>
struct TLanes<v4f> {
  static constexpr int N = 4;
  using I = v4i;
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

// Lanes of a lane type: 1 for double, 2 for v2d, and so on.
template <class V>
inline constexpr int kLaneCount = TLanes<V>::N;

// True for a vector lane type, false for the scalar double or float.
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

// Lane i of x, a value or a mask of any lane type or of its float or integer counterpart (i
// below its lane count), taken out in registers: a vector stored whole and read back a lane at
// a time would make each read wait until the store has left the processor's queue. The value
// itself for a scalar.
template <class S>
requires std::is_arithmetic_v<S> DDX_VECTOR_INLINE S Lane(S x, int) {
  return x;
}
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE auto Lane(V x, int i) {
  return x[i];
}
template <class V>
DDX_VECTOR_INLINE auto Lane(TPair<V> x, int i) {
  constexpr int kHalf = sizeof(V) / sizeof(Lane(V{}, 0));
  return i < kHalf ? Lane(x.a, i) : Lane(x.b, i - kHalf);
}

// Lane i of a mask (a bool for a scalar) as a bool.
template <class M>
DDX_VECTOR_INLINE bool LaneSet(M m, int i) {
  return Lane(m, i) != 0;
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
// True when any lane of a mask (or the bool of a scalar comparison) is set.
template <class M>
DDX_VECTOR_INLINE bool AnySet(M m) {
  if constexpr (std::is_same_v<M, bool>)
    return m;
  else
    return !AllClear(m);
}

// The negation of a mask: of a bool, or of every lane of a vector mask (lanes all ones or all
// zeros, as comparisons give them).
DDX_VECTOR_INLINE bool Not(bool m) {
  return !m;
}
template <class M>
requires(!std::is_same_v<M, bool>) DDX_VECTOR_INLINE M Not(M m) {
  return ~m;
}

// x where the mask m is set, +0 elsewhere: a select against zero, as a bitwise and, so that no
// lane's choice becomes a branch.
template <class M, class V>
DDX_VECTOR_INLINE V KeepWhere(M m, V x) {
  return BitCast<V>(BitCast<M>(x) & m);
}

// Bit l set where lane l of a four-lane float mask is set.
DDX_VECTOR_INLINE int MaskBits(v4i m) {
#if DDX_BASELINE_SSE2
  return _mm_movemask_ps(BitCast<v4f>(m));
#else
  return (m[0] != 0) | (m[1] != 0) << 1 | (m[2] != 0) << 2 | (m[3] != 0) << 3;
#endif
}

template <class V>
DDX_VECTOR_INLINE V Splat(double x) {
  return V{} + x;
}
DDX_VECTOR_INLINE double Abs(double x) {
  return std::fabs(x);
}
template <class V>
DDX_VECTOR_INLINE V Abs(V x) {
  using I = typename TLanes<V>::I;
  return BitCast<V>(BitCast<I>(x) & 0x7fffffffffffffffLL);
}

// The magnitude of x with the sign of s, lane by lane.
DDX_VECTOR_INLINE double CopySign(double x, double s) {
  return std::copysign(x, s);
}
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V CopySign(V x, V s) {
  using I = typename TLanes<V>::I;
  constexpr long long kMagnitude = 0x7fffffffffffffffLL;
  return BitCast<V>((BitCast<I>(x) & kMagnitude) | (BitCast<I>(s) & ~kMagnitude));
}

// The square root of each of four floats, exactly as std::sqrt gives it for one.
DDX_VECTOR_INLINE v4f FloatSqrt(v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_sqrt_ps(x);
#else
  return v4f{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// The one rounding helper: x rounded to the nearest float where a formula stores a float, held
// as a double in every lane (exact). A float variable takes the result as it is.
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

// Widening is exact: a float field as a formula reads it, a double (a lane value, whose floats
// are held in doubles already, comes back as it is); and the two low or the two high of four
// floats as two doubles. Narrow rounds two pairs of doubles to four floats. On SSE2 each
// conversion is the one instruction, which reads or writes the low half of its register as it
// is.
DDX_VECTOR_INLINE double Widen(float x) {
  return x;
}
template <class V>
requires(!std::is_same_v<V, float>) DDX_VECTOR_INLINE V Widen(V x) {
  return x;
}
DDX_VECTOR_INLINE v2d WidenLow(v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_cvtps_pd(x);
#else
  return Convert<v2d>(__builtin_shufflevector(x, x, 0, 1));
#endif
}
DDX_VECTOR_INLINE v2d WidenHigh(v4f x) {
#if DDX_BASELINE_SSE2
  return _mm_cvtps_pd(_mm_movehl_ps(x, x));
#else
  return Convert<v2d>(__builtin_shufflevector(x, x, 2, 3));
#endif
}
DDX_VECTOR_INLINE v4f Narrow(v2d low, v2d high) {
#if DDX_BASELINE_SSE2
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
#else
  return __builtin_shufflevector(Convert<v2f>(low), Convert<v2f>(high), 0, 1, 2, 3);
#endif
}
// Two pairs of doubles rounded to four floats, taken in turns: a0, b0, a1, b1.
DDX_VECTOR_INLINE v4f NarrowInterleaved(v2d a, v2d b) {
#if DDX_BASELINE_SSE2
  return _mm_unpacklo_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
#else
  return __builtin_shufflevector(Convert<v2f>(a), Convert<v2f>(b), 0, 2, 1, 3);
#endif
}

template <std::size_t Bytes>
struct TFloatAligned;
template <>
struct TFloatAligned<8> {
  typedef float T __attribute__((vector_size(8), aligned(4)));
};
template <>
struct TFloatAligned<16> {
  typedef float T __attribute__((vector_size(16), aligned(4)));
};

// Load: the consecutive floats at p in V's lanes, widened where V holds doubles. Store: V's
// lanes at p, rounded to float. A pair moves each half on its own, which keeps the halves in
// registers instead of a stack copy.
template <class V>
struct TMemoryOps {
  using F = typename TLanes<V>::F;
  // F at the alignment of one float: the access is typed as floats, so the compiler knows it
  // leaves pointers and other non-float values alone (a copy through memcpy may change any
  // object, which would make it reload every pointer after every store), and it is right at any
  // float's address.
  using FAtFloat = typename TFloatAligned<sizeof(F)>::T;
  static DDX_VECTOR_INLINE V Load(const float* p) {
    const F f = *reinterpret_cast<const FAtFloat*>(p);
    return Convert<V>(f);
  }
  static DDX_VECTOR_INLINE void Store(float* p, V x) {
    *reinterpret_cast<FAtFloat*>(p) = Convert<F>(x);
  }
};
template <>
struct TMemoryOps<double> {
  static DDX_VECTOR_INLINE double Load(const float* p) { return *p; }
  static DDX_VECTOR_INLINE void Store(float* p, double x) { *p = static_cast<float>(x); }
};
template <>
struct TMemoryOps<float> {
  static DDX_VECTOR_INLINE float Load(const float* p) { return *p; }
  static DDX_VECTOR_INLINE void Store(float* p, float x) { *p = x; }
};
template <class V>
struct TMemoryOps<TPair<V>> {
  static DDX_VECTOR_INLINE TPair<V> Load(const float* p) {
    return {TMemoryOps<V>::Load(p), TMemoryOps<V>::Load(p + kLaneCount<V>)};
  }
  static DDX_VECTOR_INLINE void Store(float* p, TPair<V> x) {
    TMemoryOps<V>::Store(p, x.a);
    TMemoryOps<V>::Store(p + kLaneCount<V>, x.b);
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
// The consecutive doubles at p in V's lanes (one for double).
template <class V>
DDX_VECTOR_INLINE V LoadDoubles(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lanes from one value per lane, picked by lane index: value(c) for c = 0, 1, ..., put
// together in registers (an array stored lane by lane and loaded whole would stall on the loads
// waiting for the stores). V is a lane type or its float or integer counterpart; value gives
// its element.
template <class V, class F>
DDX_VECTOR_INLINE V FromLanes(F&& value) {
  if constexpr (std::is_arithmetic_v<V>) {
    return static_cast<V>(value(0));
  } else if constexpr (requires { V{}.a; }) {
    using H = decltype(V{}.a);
    constexpr int kHalf = sizeof(H) / sizeof(Lane(H{}, 0));
    return V{FromLanes<H>(value), FromLanes<H>([&](int c) { return value(c + kHalf); })};
  } else {
    using E = decltype(Lane(V{}, 0));
    return [&]<int... c>(std::integer_sequence<int, c...>) __attribute__((always_inline)) {
      return V{static_cast<E>(value(c))...};
    }
    (std::make_integer_sequence<int, sizeof(V) / sizeof(E)>{});
  }
}

// first, first + 1, ... in the lanes.
template <class V>
DDX_VECTOR_INLINE V Iota(std::int32_t first) {
  return double(first) + FromLanes<V>([](int c) { return double(c); });
}
// Integers with the lanes of V: std::int32_t for double. Lanes that hold indices hold them as
// doubles; every index a formula computes is an integer far below 2^52, exact in a double.
template <class V>
struct TIndices {
  using T = typename TLanes<V>::FI;
};
template <>
struct TIndices<double> {
  using T = std::int32_t;
};
template <class V>
using Indices = typename TIndices<V>::T;

// The whole part of x (from 0 to below 2^31 in every lane), as integers in k and returned as
// doubles.
DDX_VECTOR_INLINE double WholePart(double x, std::int32_t& k) {
  k = static_cast<std::int32_t>(x);
  return k;
}
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V WholePart(V x, Indices<V>& k) {
  k = Convert<Indices<V>>(x);
  return Convert<V>(k);
}

// The float base[k + offset] for the integer k in each lane, widened: the floats are put
// together first and widened in one conversion.
template <class V, class K>
DDX_VECTOR_INLINE V Gather(const float* base, K k, std::int32_t offset = 0) {
  if constexpr (std::is_arithmetic_v<V>) {
    return base[k + offset];
  } else {
    using F = typename TLanes<V>::F;
    return Convert<V>(FromLanes<F>([&](int c) { return base[Lane(k, c) + offset]; }));
  }
}

// The integer nearest x, halves to even, with the sign of x: std::nearbyint in the default
// rounding mode, lane by lane. Below 2^52 in magnitude, adding and taking away 2^52 (with the
// sign of x) rounds to an integer, since the sum's unit in the last place is 1; every double
// from 2^52 up, and an infinity or a NaN, is returned as it is.
DDX_VECTOR_INLINE double NearestInteger(double x) {
  constexpr double kUnit = 0x1p52;
  if (!(std::fabs(x) < kUnit)) return x;
  const double shift = std::copysign(kUnit, x);
  return std::copysign((x + shift) - shift, x);
}
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V NearestInteger(V x) {
  constexpr double kUnit = 0x1p52;
  const V shift = CopySign(Splat<V>(kUnit), x);
  return Select(Abs(x) < kUnit, CopySign((x + shift) - shift, x), x);
}

// Each lane through a scalar step of its own: step(lane value, lane index), in lane order.
template <class V, class F>
DDX_VECTOR_INLINE V EachLane(V x, F step) {
  if constexpr (kLaneCount<V> == 1) {
    return static_cast<double>(step(x, 0));
  } else {
    const double left = step(x[0], 0);
    const double right = step(x[1], 1);
    return V{left, right};
  }
}
// Frame i of one array per channel, a channel per lane (channel[0] for the first lane, ...),
// widened; and x rounded to float into frame i of the arrays.
template <class V>
DDX_VECTOR_INLINE V LoadFrame(const float* const* channel, std::int32_t i) {
  if constexpr (kLaneCount<V> == 2)
    return Convert<V>(v2f{channel[0][i], channel[1][i]});
  else
    return FromLanes<V>([&](int c) { return channel[c][i]; });
}
template <class V>
DDX_VECTOR_INLINE void StoreFrame(float* const* channel, std::int32_t i, V x) {
  for (int c = 0; c < kLaneCount<V>; ++c) channel[c][i] = static_cast<float>(Lane(x, c));
}

// V's lane type at half the width: a pair's half, and the scalar below a single vector.
template <class V>
struct THalf {
  using T = double;
};
template <>
struct THalf<v4f> {
  using T = float;
};
template <class V>
struct THalf<TPair<V>> {
  using T = V;
};

// Runs body at lane width V over the samples from start to count − 1: body.template
// operator()<V>(i) handles the kLaneCount<V> samples from i on. What is left over goes at half
// the width (a pair's half), and so on down to one sample at a time (as double, or as float for
// float lanes). For formulas without history, whose lanes are consecutive samples.
template <class V, class Body>
DDX_VECTOR_INLINE void ForEachSample(std::int32_t count, Body&& body, std::int32_t start = 0) {
  if constexpr (!kIsVector<V>) {
    for (std::int32_t i = start; i < count; ++i) body.template operator()<V>(i);
  } else {
    constexpr int kWidth = kLaneCount<V>;
    using Half = typename THalf<V>::T;
    std::int32_t i = start;
    for (; i + kWidth <= count; i += kWidth) body.template operator()<V>(i);
    if constexpr (!kIsVector<Half>)
      for (; i < count; ++i) body.template operator()<Half>(i);
    else if (i < count)
      ForEachSample<Half>(count, body, i);
  }
}

// N doubles a step as vectors V side by side: V itself when it holds N lanes, else pairs of
// half as many (N a power of two, at least V's lanes).
template <class V, int N>
struct TStackOf {
  using T = TPair<typename TStackOf<V, N / 2>::T>;
};
template <class V, int N>
requires(N == kLaneCount<V>) struct TStackOf<V, N> {
  using T = V;
};
template <class V, int N>
using TStack = typename TStackOf<V, N>::T;

// How much of what a dispatched body calls is compiled into the function chosen for it:
// everything that can be (kWhole: a chain of short steps whose vectors must never cross a real
// call), or the body alone, its always_inline helpers with it and its other calls left to the
// compiler (kBody: the playback blocks' loops, whose vector helpers are all always_inline and
// which call into large routines now and then, such as the cycle logic beside a filter run,
// which would otherwise be copied in whole).
enum class TInlining { kWhole, kBody };

// The one place where block routines choose their instruction set: runs
// body.template operator()<D>() with D = v4d inside a function compiled for AVX2 while
// instruction_set::UseAvx2() holds, and with D = v2d (the SSE2 baseline) otherwise. The body
// builds its lane types from D (TPair<D>, TStack<D, 16>) and is inlined into that function
// whole, with everything it calls that can be (kWhole), so that its vectors never cross a real
// call; with kBody only the body itself is inlined, and it must be always_inline.
template <class Body>
__attribute__((flatten)) void RunAtBaseline(Body& body) {
  body.template operator()<v2d>();
}
#if DDX_HAVE_AVX2
template <class Body>
DDX_TARGET_AVX2 __attribute__((flatten)) void RunAtAvx2(Body& body) {
  body.template operator()<v4d>();
}
template <class Body>
DDX_TARGET_AVX2 void RunBodyAtAvx2(Body& body) {
  body.template operator()<v4d>();
}
#endif
template <TInlining How = TInlining::kWhole, class Body>
DDX_VECTOR_INLINE void Dispatch(Body&& body) {
#if DDX_HAVE_AVX2
  if (instruction_set::UseAvx2()) {
    if constexpr (How == TInlining::kWhole)
      return RunAtAvx2(body);
    else
      return RunBodyAtAvx2(body);
  }
#endif
  if constexpr (How == TInlining::kWhole)
    RunAtBaseline(body);
  else
    body.template operator()<v2d>();
}

}  // namespace lanes

DDX_LANES_END
