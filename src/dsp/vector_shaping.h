// The primitives that per-sample formulas need rounded exactly as the scalar library rounds
// them, at every lane type of dsp/lanes.h: the soft clip 1 − 2/(e^x + 1) and a scaled sine,
// both rounded to float. For V = double they are the formulas themselves, on the library's exp
// and sin; for a vector V they are short polynomials with a rounding test, and the lanes that
// fail the test take the scalar formula, so that a formula written once over V gives the same
// bits at every width.
//
// The polynomials are accurate to a few units in the last place of a double, well inside the
// 2^-46 margin used by ExactOrScalar. When every double within that margin of a result rounds
// to the same float, that float is the one the library exp/sin would have given, since both
// lie inside the margin. Near zero, where a float is finer than that margin, the soft clip
// instead proves which double the library's e^x is (it is 1 + t rounded, and the test checks
// that t lies well away from a rounding boundary) and the sine is its argument; so quiet
// signals stay on the vector path. Lanes that fail (values close to a rounding boundary,
// out-of-range arguments, NaN) take the scalar formula.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/lanes.h"

DDX_LANES_BEGIN

namespace vector_shaping {

using namespace lanes;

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

// sin x for |x| < 2^13: x = k·π + r with |r| <= π/2 (Cody–Waite, π in three parts, the first
// two with 33 significant bits so that their products with k are exact), then the sine series
// to r^19 summed by Estrin's scheme, its sign flipped for an odd k. The first term left out is
// under 2^-51 of the sine at r = ±π/2, and smaller nearer 0. The range keeps r accurate
// relative to itself even next to a multiple of π, where it is smallest; the drives reach 1000,
// so larger arguments are rare and take the library sine.
template <class V>
DDX_VECTOR_INLINE V Sin8192(V x) {
  constexpr double kOneOverPi = 0x1.45f306dc9c883p-2;
  constexpr double kPiA = 0x1.921fb544p+1;
  constexpr double kPiB = 0x1.0b4611a6p-33;
  constexpr double kPiC = 0x1.3198a2e037073p-68;
  const V k = RoundToInteger(x * kOneOverPi);
  const V r = ((x - k * kPiA) - k * kPiB) - k * kPiC;
  const V t = r * r;
  const V t2 = t * t;
  const V t4 = t2 * t2;
  // sin r = r + r·t·(−1/3! + t/5! − … − t^8/19!)
  const V s = r + r * t *
                      (((kAlt<3> + kAlt<5> * t) + (kAlt<7> + kAlt<9> * t) * t2) +
                       ((kAlt<11> + kAlt<13> * t) + (kAlt<15> + kAlt<17> * t) * t2) * t4 +
                       kAlt<19> * (t4 * t4));
  // The parity of k is the low bit of k + kRoundMagic (two's complement in its low bits); an
  // odd k flips the sign bit. Bit operations only: SSE2 has no 64-bit integer compare.
  using I = typename TLanes<V>::I;
  const I bits = BitCast<I>(k + kRoundMagic);
  return BitCast<V>(BitCast<I>(s) ^ ((bits & 1LL) << 63));
}

constexpr double kMargin = 0x1p-46;

// The floats nearest y as V, in the lanes where every double within margin of y rounds to the
// same float as y (the same bits: −0 and +0 differ); the other lanes are replaced by
// scalar(the lane of x). Rounding to nearest never reverses an order, so where the two ends of
// the margin round to the same float, y rounds to it too: the end below is the result there.
template <class V, class Scalar>
DDX_VECTOR_INLINE V ExactOrScalar(V x, V y, V margin, Scalar scalar) {
  using L = TLanes<V>;
  typename L::F f = Convert<typename L::F>(y - margin);
  const typename L::F above = Convert<typename L::F>(y + margin);
  const typename L::FI exact = BitCast<typename L::FI>(f) == BitCast<typename L::FI>(above);
  if (!AllSet(exact)) [[unlikely]] {
    float fixed[L::N];
    double arguments[L::N];
    std::int32_t ok[L::N];
    std::memcpy(fixed, &f, sizeof fixed);
    std::memcpy(arguments, &x, sizeof arguments);
    std::memcpy(ok, &exact, sizeof ok);
    for (int lane = 0; lane < L::N; ++lane)
      if (!ok[lane]) fixed[lane] = scalar(arguments[lane]);
    std::memcpy(&f, fixed, sizeof f);
  }
  return Convert<V>(f);
}

// 1 − 2/(e^x + 1), i.e. tanh(x/2), rounded to float. Runs from −1 to +1 for any x; e^x
// overflows to infinity for a large x, which gives exactly 1, without a trap or a NaN.
inline float SoftClip(double x) {
  return static_cast<float>(1.0 - 2.0 / (std::exp(x) + 1.0));
}

// SoftClip in every lane, exactly, as floats held in V. Beyond ±40 the formula gives exactly
// ±1 in double: e^x + 1 rounds to e^x (or e^x to 0 in the sum), whatever e^x is, including 0
// and infinity. Within 2^-12 of 0, e^x is 1 + t rounded, with t = x + x²/2 + x³/6 + x⁴/24
// (within 2^-64 of e^x − 1): it is the library's e^x wherever 1 + t lies more than 2^-60 (under
// 1/128 of a unit in the last place) inside the rounding interval of its double. NaN lanes
// compute the value of 0 and fail the test.
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V SoftClip(V x) {
  using I = typename TLanes<V>::I;
  const auto clip = [](V e) __attribute__((always_inline)) {
    return 1.0 - 2.0 / (e + 1.0);
  };
  const auto exact = [x](V sc, V margin) __attribute__((always_inline)) {
    return ExactOrScalar(x, sc, margin, [](double v) { return SoftClip(v); });
  };
  const V ax = Abs(x);
  // Most stretches have every lane from 2^-12 to 40 in magnitude (a NaN has not), which needs
  // neither the series near 0 nor the limit beyond ±40: the general case below gives the
  // same there.
  if (AllSet((ax >= 0x1p-12) & (ax <= 40.0))) return exact(clip(Exp40(x)), Splat<V>(kMargin));
  const I tiny = ax < 0x1p-12;
  const auto polynomial = [&]() __attribute__((always_inline)) {
    return Exp40(Select(ax <= 40.0, x, Splat<V>(0.0)));
  };
  V e, margin;
  if (AllClear(tiny)) {
    e = polynomial();
    margin = Splat<V>(kMargin);
  } else {
    const V t = x + x * x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0)));
    const V s = 1.0 + t;
    const V err = t - (s - 1.0);  // exact: 1 + t = s + err
    // Half the distance to s's neighbour on err's side: doubles are twice as dense below 1.
    const V half =
        Select((s > 1.0) | ((s == 1.0) & (err >= 0.0)), Splat<V>(0x1p-53), Splat<V>(0x1p-54));
    // Where s is proven the library's e^x the result is exact: no margin. Elsewhere an
    // infinite margin fails the test.
    const V tinyMargin = Select(Abs(err) < half - 0x1p-60, Splat<V>(0.0), Splat<V>(INFINITY));
    // A quiet stretch has every lane near 0 and skips the polynomial.
    if (AllSet(tiny)) {
      e = s;
      margin = tinyMargin;
    } else {
      e = Select(tiny, s, polynomial());
      margin = Select(tiny, tinyMargin, Splat<V>(kMargin));
    }
  }
  // Beyond ±40, ±1 by the sign of x (x is not 0 there), as 1 with x's sign bit.
  const V unit = BitCast<V>((BitCast<I>(x) & ~0x7fffffffffffffffLL) | BitCast<I>(Splat<V>(1.0)));
  return exact(Select(ax > 40.0, unit, clip(e)), margin);
}

// level·sin x rounded to float, for a level from 0 to 1.
inline float ScaledSin(double level, double x) {
  return static_cast<float>(level * std::sin(x));
}

// ScaledSin in every lane, exactly, as floats held in V. Below 2^-30 the sine is its argument
// (the next term is under 2^-60 of it), which also keeps the sign of a zero; out of range and
// NaN lanes compute sin 0 = 0, whose margin of one subnormal straddles −0 and +0, so they fail
// the test.
template <class V>
requires kIsVector<V> DDX_VECTOR_INLINE V ScaledSin(double level, V x) {
  using L = TLanes<V>;
  using I = typename L::I;
  const V ax = Abs(x);
  const I tiny = ax < 0x1p-30;
  const auto polynomial = [&]() __attribute__((always_inline)) {
    return level * Sin8192(Select(ax < 8192.0, x, Splat<V>(0.0)));
  };
  const auto polynomialMargin = [](V y) __attribute__((always_inline)) {
    return Abs(y) * kMargin + 0x1p-1074;
  };
  V y, margin;
  if (AllClear(tiny)) {
    y = polynomial();
    margin = polynomialMargin(y);
  } else if (AllSet(tiny)) {
    // A quiet stretch has every lane near 0 and skips the polynomial.
    y = level * x;
    margin = Splat<V>(0.0);
  } else {
    y = Select(tiny, level * x, polynomial());
    margin = Select(tiny, Splat<V>(0.0), polynomialMargin(y));
  }
  return ExactOrScalar(x, y, margin, [level](double v) { return ScaledSin(level, v); });
}

// SoftClip(in[i]) for count samples, in to out, exactly; the two may be the same array. The
// width is V's: TPair<v2d> for SSE2, TPair<v4d> inside an AVX2 function.
template <class V>
DDX_VECTOR_INLINE void SoftClipSpan(const float* in, float* out, std::int32_t count) {
  ForEachSample<V>(
      count, [&]<class W>(std::int32_t i)
                 __attribute__((always_inline)) { Store(out + i, W(SoftClip(Load<W>(in + i)))); });
}

// SoftClipSpan at the widest width the instruction-set switch allows (lanes::Dispatch). Any
// thread; never allocates.
void SoftClipBlock(const float* in, float* out, std::int32_t count);

}  // namespace vector_shaping

DDX_LANES_END
