// Short-vector building blocks for block routines whose results must equal a per-sample
// scalar formula bit for bit: lane types for SSE2 (two doubles) and AVX2 (four), pairs of
// vectors worked on side by side, e^x and sin x by short polynomials, and the rounding test
// that decides where a polynomial's result may stand in for the library function's.
//
// The polynomials are accurate to a few units in the last place of a double, well inside the
// 2^-46 margin used by RoundedSafely. When every double within that margin of a result rounds
// to the same float, that float is the one the library exp/sin would have given, since both
// lie inside the margin. Lanes that fail the test (values close to a float rounding boundary,
// tiny values, out-of-range arguments, NaN) must take the scalar formula, so that a block
// routine's output is identical to the per-sample formula whatever the vector width.
//
// Everything here is inlined into the caller, so one template serves a plain function (SSE2)
// and a function declared DDX_TARGET_AVX2 (platform/instruction_set.h). Only the width differs
// (no fused multiply-adds), so both give the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The vectors live only inside inlined helpers, so the warning that passing them by value
// differs with and without AVX does not concern them. GCC reports it where a template is
// instantiated, which can be anywhere in the including file, so it is off for that whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vector_shaping {

using v2d = double __attribute__((vector_size(16)));
using v2l = decltype(v2d{} < v2d{});  // 64-bit lane masks
using v2f = float __attribute__((vector_size(8)));
using v2i = int __attribute__((vector_size(8)));
using v4d = double __attribute__((vector_size(32)));
using v4l = decltype(v4d{} < v4d{});
using v4f = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

#define DDX_VECTOR_INLINE inline __attribute__((always_inline))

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
DDX_VECTOR_PAIR_OPERATOR(<<)
DDX_VECTOR_PAIR_OPERATOR(==)
DDX_VECTOR_PAIR_OPERATOR(!=)
DDX_VECTOR_PAIR_OPERATOR(<)
DDX_VECTOR_PAIR_OPERATOR(<=)
DDX_VECTOR_PAIR_OPERATOR(>)
#undef DDX_VECTOR_PAIR_OPERATOR

template <class V>
DDX_VECTOR_INLINE TPair<V> operator-(TPair<V> x) {
  return {-x.a, -x.b};
}

// Lane count, and the integer, float and float-sized integer vectors with as many lanes.
template <class V>
struct TLanes;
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

// BitCast: the same bits as another vector type of the same size. Convert: each lane converted
// to the other type's element (double ↔ float rounds to nearest). Select: m ? x : y by lane.
template <class To, class From>
struct TVectorOps {
  static DDX_VECTOR_INLINE To BitCast(From x) { return (To)x; }
  static DDX_VECTOR_INLINE To Convert(From x) { return __builtin_convertvector(x, To); }
};
template <class To, class From>
struct TVectorOps<TPair<To>, TPair<From>> {
  static DDX_VECTOR_INLINE TPair<To> BitCast(TPair<From> x) { return {(To)x.a, (To)x.b}; }
  static DDX_VECTOR_INLINE TPair<To> Convert(TPair<From> x) {
    return {TVectorOps<To, From>::Convert(x.a), TVectorOps<To, From>::Convert(x.b)};
  }
};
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
  return {m.a ? x.a : y.a, m.b ? x.b : y.b};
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

template <class V>
DDX_VECTOR_INLINE V Splat(double x) {
  return V{} + x;
}
template <class V>
DDX_VECTOR_INLINE V Abs(V x) {
  using I = typename TLanes<V>::I;
  return BitCast<V>(BitCast<I>(x) & 0x7fffffffffffffffLL);
}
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

// Adding and removing it rounds a double below 2^51 to an integer, ties to even; the integer
// then sits in the low bits of the sum.
constexpr double kRoundMagic = 0x1.8p52;

template <class V>
DDX_VECTOR_INLINE V RoundToInteger(V x) {
  return (x + kRoundMagic) - kRoundMagic;
}
// The integer held by an integral double below 2^51, as a 64-bit integer.
template <class V>
DDX_VECTOR_INLINE typename TLanes<V>::I IntegerBits(V integral) {
  using I = typename TLanes<V>::I;
  return BitCast<I>(integral + kRoundMagic) - BitCast<I>(Splat<V>(kRoundMagic));
}

// ±1/k! as compile-time constants: kInvFact for the exponential series, kAlt with the signs of
// the sine and cosine series.
constexpr double InverseFactorial(int k) {
  double f = 1.0;
  for (int i = 2; i <= k; ++i) f *= i;
  return 1.0 / f;
}
template <int K>
constexpr double kInvFact = InverseFactorial(K);
template <int K>
constexpr double kAlt = ((K / 2) % 2 ? -1.0 : 1.0) * InverseFactorial(K);

// e^x for |x| <= 40: x = n·ln2 + r with |r| <= ln2/2 (Cody–Waite, ln2 in two parts, the first
// with 32 significant bits so that n·ln2Hi is exact), e^r by its Taylor series to r^12, summed
// by Estrin's scheme to keep the dependency chain short.
template <class V>
DDX_VECTOR_INLINE V Exp40(V x) {
  constexpr double kLog2e = 0x1.71547652b82fep+0;
  constexpr double kLn2Hi = 0x1.62e42feep-1;
  constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
  const V n = RoundToInteger(x * kLog2e);
  const V r = (x - n * kLn2Hi) - n * kLn2Lo;
  const V r2 = r * r;
  const V r4 = r2 * r2;
  const V r8 = r4 * r4;
  const V s0 = (1.0 + r) + (kInvFact<2> + kInvFact<3> * r) * r2;
  const V s1 = (kInvFact<4> + kInvFact<5> * r) + (kInvFact<6> + kInvFact<7> * r) * r2;
  const V s2 = (kInvFact<8> + kInvFact<9> * r) + (kInvFact<10> + kInvFact<11> * r) * r2;
  const V p = (s0 + s1 * r4) + (s2 + kInvFact<12> * r4) * r8;
  const V scale = BitCast<V>((IntegerBits(n) + 1023) << 52);
  return p * scale;
}

// sin x for |x| < 2^13: x = k·π/2 + r with |r| <= π/4 (Cody–Waite, π/2 in three parts, the
// first two with 33 significant bits so that their products with k are exact), then the sine
// series to r^15 or the cosine series to r^16 by the quadrant, both summed by Estrin's scheme.
// The range keeps r accurate relative to itself even next to a multiple of π/2, where it is
// smallest; the drives reach 1000, so larger arguments are rare and take the library sine.
template <class V>
DDX_VECTOR_INLINE V Sin8192(V x) {
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kPiOver2A = 0x1.921fb544p+0;
  constexpr double kPiOver2B = 0x1.0b4611a6p-34;
  constexpr double kPiOver2C = 0x1.3198a2e037073p-69;
  const V k = RoundToInteger(x * kTwoOverPi);
  const V r = ((x - k * kPiOver2A) - k * kPiOver2B) - k * kPiOver2C;
  const V t = r * r;
  const V t2 = t * t;
  const V t4 = t2 * t2;
  // sin r = r + r·t·(−1/3! + t/5! − … − t^6/15!)
  const V s = r + r * t *
                      ((kAlt<3> + kAlt<5> * t) + (kAlt<7> + kAlt<9> * t) * t2 +
                       ((kAlt<11> + kAlt<13> * t) + kAlt<15> * t2) * t4);
  // cos r = 1 − t/2! + t^2/4! − … + t^8/16!
  const V c = ((1.0 + kAlt<2> * t) + (kAlt<4> + kAlt<6> * t) * t2) +
              ((kAlt<8> + kAlt<10> * t) + (kAlt<12> + kAlt<14> * t) * t2) * t4 +
              kAlt<16> * (t4 * t4);
  const auto quadrant = IntegerBits(k) & 3LL;
  const V y = Select((quadrant & 1LL) != 0LL, c, s);
  return Select((quadrant & 2LL) != 0LL, -y, y);
}

// Rounds to float and back: exact both ways.
template <class V>
DDX_VECTOR_INLINE V ToFloatAndBack(V x) {
  return Convert<V>(Convert<typename TLanes<V>::F>(x));
}

// The floats of y − margin and y + margin, and the lanes in which they are the same float (the
// same bits: −0 and +0 differ). In those lanes every double within margin of y rounds to it.
template <class V>
DDX_VECTOR_INLINE typename TLanes<V>::FI RoundedSafely(V y, V margin, typename TLanes<V>::F& f) {
  using L = TLanes<V>;
  f = Convert<typename L::F>(y - margin);
  const typename L::F above = Convert<typename L::F>(y + margin);
  return BitCast<typename L::FI>(f) == BitCast<typename L::FI>(above);
}

constexpr double kMargin = 0x1p-46;

// float(1 − 2/(e^x + 1)) in every lane, i.e. tanh(x/2) rounded to float, into f; returns the
// lanes in which f is exactly what SoftClip gives. Beyond ±40 the formula gives exactly ±1 in
// double: e^x + 1 rounds to e^x (or e^x to 0 in the sum), whatever e^x is, including 0 and
// infinity. NaN lanes compute the value of 0 and fail the test.
template <class V>
DDX_VECTOR_INLINE typename TLanes<V>::FI SoftClipLanes(V x, typename TLanes<V>::F& f) {
  using I = typename TLanes<V>::I;
  const V ax = Abs(x);
  const I inRange = ax <= 40.0;
  const V e = Exp40(Select(inRange, x, Splat<V>(0.0)));
  V sc = 1.0 - 2.0 / (e + 1.0);
  sc = Select(ax > 40.0, Select(x < 0.0, Splat<V>(-1.0), Splat<V>(1.0)), sc);
  return RoundedSafely(sc, Splat<V>(kMargin), f);
}

// 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float; the scalar formula the block routines
// reproduce. Runs from −1 to +1 for any x; e^x overflows to infinity for a large x, which
// gives exactly 1, without a trap or a NaN.
inline float SoftClip(double x) {
  return static_cast<float>(1.0 - 2.0 / (std::exp(x) + 1.0));
}

// SoftClip(in[i]) for count samples, in to out, exactly, L::N samples at a time; the two may
// be the same array. The width is V's: TPair<v2d> for SSE2, TPair<v4d> inside an AVX2 function.
template <class V>
DDX_VECTOR_INLINE void SoftClipSpan(const float* in, float* out, std::int32_t count) {
  using L = TLanes<V>;
  std::int32_t i = 0;
  for (; i + L::N <= count; i += L::N) {
    typename L::F clipped;
    const typename L::FI exact = SoftClipLanes(Load<V>(in + i), clipped);
    if (!AllSet(exact)) {
      // Read the inputs before out is written: the two may be the same array.
      float fixed[L::N];
      std::memcpy(fixed, &clipped, sizeof fixed);
      for (int lane = 0; lane < L::N; ++lane)
        if (!Lane(exact, lane)) fixed[lane] = SoftClip(in[i + lane]);
      std::memcpy(&clipped, fixed, sizeof fixed);
    }
    std::memcpy(out + i, &clipped, sizeof clipped);
  }
  for (; i < count; ++i) out[i] = SoftClip(in[i]);
}

// SoftClipSpan at the widest width instruction_set::UseAvx2 allows. Any thread; never
// allocates.
void SoftClipBlock(const float* in, float* out, std::int32_t count);

}  // namespace vector_shaping
