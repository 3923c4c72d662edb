#include "plugins/sizzlekid/sizzle_kid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "framework/registration.h"
#include "platform/fpu.h"
#include "plugins/sizzlekid/sizzle_kid_editor.h"

namespace {

// Bass cutoff, bass drive, bass mix, treble cutoff, treble drive, treble mix, mode, gain.
constexpr float kDefaults[tSizzleKid::kParameterCount] = {0.4f, 0.3f, 0.4f, 0.6f,
                                                          0.3f, 0.4f, 0.0f, 0.4f};

// Both band filters are second order, q 1 (a slight lift at the corner), no gain of their own.
constexpr float kBandQ = 1.0f;
constexpr float kBandGainDb = 0.0f;

// Scale of a shaped band before its wet gain; keeps every shaped band within ±0.9.
constexpr double kShapedLevel = 0.9;

inline float F(double x) {
  return static_cast<float>(x);
}

// Drive of a band for a drive setting v: 60·v dB, as a linear factor (1 … 1000).
float DriveGain(float v) {
  return F(std::pow(10.0, (static_cast<double>(v) * 60.0) / 20.0));
}

TDelphiDirectXPluginBase* CreateSizzleKid() {
  return new tSizzleKid();
}

const bool registered =
    (RegisterEffect("Sizzle Kid", "A aural exciter/enhancer that goes too far", "SizzleKid.htm",
                    "SizzleKid_Settings", "{3F564570-20C2-4C9D-B897-ACB47F0DA31C}",
                    "{47C75771-D307-4356-9E70-EE1BD79C8ADC}", &CreateSizzleKid,
                    &CreateBlindForm<TSizzleKidEditForm>),
     true);

}  // namespace

tSizzleKid::tSizzleKid() {
  MaskFloatingPointExceptions();
  (void)registered;
  SetAllowedChannels(SetBit(1) | SetBit(2));
  SetAllowedFormats(SetBit(sfFloat32) | SetBit(sfPcm16));
  for (std::int32_t i = 0; i < kParameterCount; ++i) {
    if (i == pMode)
      SetSquiggle(false);
    else
      StoreParam(i, kDefaults[i]);
  }
  UpdateFilters();
}

tSizzleKid::~tSizzleKid() = default;

std::int32_t tSizzleKid::SetInputFormat(const WaveFormatEx* format) {
  MaskFloatingPointExceptions();
  const std::int32_t result = TBlindEngine::SetInputFormat(format);
  UpdateFilters();
  return result;
}

std::int32_t tSizzleKid::SetParameter(std::int32_t index, float value) {
  MaskFloatingPointExceptions();
  const std::int32_t result = TBlindEngine::SetParameter(index, value);
  UpdateFilters();
  return result;
}

std::int32_t tSizzleKid::StopTransform() {
  MaskFloatingPointExceptions();
  trebleFilter[0].Reset();
  trebleFilter[1].Reset();
  bassFilter[0].Reset();
  bassFilter[1].Reset();
  return 0;
}

void tSizzleKid::StoreEditorValues(const TBlindEditForm& form) {
  for (std::int32_t i = 0; i < kParameterCount; ++i) {
    if (i == pMode)
      SetSquiggle(form.Flag(pMode));
    else
      StoreParam(i, form.Value(i));
  }
}

float tSizzleKid::BassCorner(float v) {
  return F(std::pow(2.0, 4.0 * v) * 50.0);
}

float tSizzleKid::TrebleCorner(float v) {
  return F(std::pow(2.0, 4.0 * v) * 1000.0);
}

float tSizzleKid::CornerLimit(std::int32_t sampleRate) {
  return F(0.45 * sampleRate);
}

void tSizzleKid::UpdateFilters() {
  MaskFloatingPointExceptions();
  float bassHz = BassCorner(ParamValue(pBassCutoff));
  float trebleHz = TrebleCorner(ParamValue(pTrebleCutoff));
  // At low stream rates (the highest treble corner is 16 kHz) a corner could reach half the
  // rate, where the cookbook design turns unstable; hold it below. Until the host names a
  // rate the designs only record their settings, so nothing is limited then.
  if (SampleRate > 0) {
    bassHz = std::min(bassHz, CornerLimit(SampleRate));
    trebleHz = std::min(trebleHz, CornerLimit(SampleRate));
  }
  for (int ch = 0; ch < 2; ++ch) {
    bassFilter[ch].Design(SampleRate, ftLowPass, bassHz, kBandQ, kBandGainDb);
    trebleFilter[ch].Design(SampleRate, ftHighPass, trebleHz, kBandQ, kBandGainDb);
  }
}

tSizzleKid::TMixWeights tSizzleKid::MixWeights(float m) {
  // Compared in double: a stored 0.2 lies slightly above 0.2 and is already fully wet.
  if (static_cast<double>(m) < 0.2) {
    const float wet = F(5.0 * m);
    return {F(1.0 - wet), wet};
  }
  return {0.0f, F(std::pow(10.0, ((static_cast<double>(m) - 0.2) * 20.0) / 20.0))};
}

float tSizzleKid::SoftClip(double x) {
  // e^x overflows to infinity for a large drive, which gives exactly 1; no trap, no NaN.
  return F(1.0 - 2.0 / (std::exp(x) + 1.0));
}

float tSizzleKid::ShapeSample(bool squiggle, float drive, float v) {
  const double driven = static_cast<double>(drive) * v;  // exact: two floats
  return squiggle ? F(kShapedLevel * std::sin(driven)) : F(kShapedLevel * SoftClip(driven));
}

namespace {

// The shaping of a whole chunk, several samples at a time. The curves are evaluated with short
// polynomials that are accurate to a few units in the last place of a double, well inside the
// 2^-46 margin used below. Each result is then tested: when every double within the margin
// rounds to the same float, the float is the one the library exp/sin would have given, since
// both lie inside that margin. Samples that fail the test (values close to a float rounding
// boundary, tiny values, out-of-range arguments, NaN) take ShapeSample itself, so the output is
// identical to the per-sample formula, sample for sample, whatever the vector width.
//
// The vectors live only inside this file's inlined helpers, so the warning that passing them
// by value differs with and without AVX does not concern them.
#pragma GCC diagnostic ignored "-Wpsabi"
using v2d = double __attribute__((vector_size(16)));
using v2l = decltype(v2d{} < v2d{});  // 64-bit lane masks
using v2f = float __attribute__((vector_size(8)));
using v2i = int __attribute__((vector_size(8)));
using v4d = double __attribute__((vector_size(32)));
using v4l = decltype(v4d{} < v4d{});
using v4f = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

#define SIZZLE_INLINE inline __attribute__((always_inline))

// Two vectors worked on side by side. Every operation is issued for both halves in turn, which
// gives the processor two independent dependency chains to overlap (the polynomials and the
// division are long chains).
template <class V>
struct TPair {
  V a, b;
};

#define SIZZLE_PAIR_OPERATOR(op)                                                 \
  template <class V, class W>                                                    \
  SIZZLE_INLINE auto operator op(TPair<V> x, TPair<W> y) {                       \
    return TPair<decltype(x.a op y.a)>{x.a op y.a, x.b op y.b};                  \
  }                                                                              \
  template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>> \
  SIZZLE_INLINE auto operator op(TPair<V> x, S y) {                              \
    return TPair<decltype(x.a op y)>{x.a op y, x.b op y};                        \
  }                                                                              \
  template <class V, class S, class = std::enable_if_t<std::is_arithmetic_v<S>>> \
  SIZZLE_INLINE auto operator op(S x, TPair<V> y) {                              \
    return TPair<decltype(x op y.a)>{x op y.a, x op y.b};                        \
  }
SIZZLE_PAIR_OPERATOR(+)
SIZZLE_PAIR_OPERATOR(-)
SIZZLE_PAIR_OPERATOR(*)
SIZZLE_PAIR_OPERATOR(/)
SIZZLE_PAIR_OPERATOR(&)
SIZZLE_PAIR_OPERATOR(<<)
SIZZLE_PAIR_OPERATOR(==)
SIZZLE_PAIR_OPERATOR(!=)
SIZZLE_PAIR_OPERATOR(<)
SIZZLE_PAIR_OPERATOR(<=)
SIZZLE_PAIR_OPERATOR(>)
#undef SIZZLE_PAIR_OPERATOR

template <class V>
SIZZLE_INLINE TPair<V> operator-(TPair<V> x) {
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
  static SIZZLE_INLINE To BitCast(From x) { return (To)x; }
  static SIZZLE_INLINE To Convert(From x) { return __builtin_convertvector(x, To); }
};
template <class To, class From>
struct TVectorOps<TPair<To>, TPair<From>> {
  static SIZZLE_INLINE TPair<To> BitCast(TPair<From> x) { return {(To)x.a, (To)x.b}; }
  static SIZZLE_INLINE TPair<To> Convert(TPair<From> x) {
    return {TVectorOps<To, From>::Convert(x.a), TVectorOps<To, From>::Convert(x.b)};
  }
};
template <class To, class From>
SIZZLE_INLINE To BitCast(From x) {
  return TVectorOps<To, From>::BitCast(x);
}
template <class To, class From>
SIZZLE_INLINE To Convert(From x) {
  return TVectorOps<To, From>::Convert(x);
}
template <class M, class V>
SIZZLE_INLINE V Select(M m, V x, V y) {
  return m ? x : y;
}
template <class M, class V>
SIZZLE_INLINE TPair<V> Select(TPair<M> m, TPair<V> x, TPair<V> y) {
  return {m.a ? x.a : y.a, m.b ? x.b : y.b};
}
template <class V>
SIZZLE_INLINE auto Lane(V x, int i) {
  return x[i];
}
template <class V>
SIZZLE_INLINE auto Lane(TPair<V> x, int i) {
  constexpr int kHalf = sizeof(V) / sizeof(x.a[0]);
  return i < kHalf ? x.a[i] : x.b[i - kHalf];
}
// True when every lane of a float-sized mask is set.
template <class FI>
SIZZLE_INLINE bool AllSet(FI m) {
  std::uint64_t parts[sizeof(FI) / 8];
  std::memcpy(parts, &m, sizeof parts);
  std::uint64_t all = ~std::uint64_t{0};
  for (std::uint64_t p : parts) all &= p;
  return all == ~std::uint64_t{0};
}
template <class FI>
SIZZLE_INLINE bool AllSet(TPair<FI> m) {
  return AllSet(m.a & m.b);
}

template <class V>
SIZZLE_INLINE V Splat(double x) {
  return V{} + x;
}
template <class V>
SIZZLE_INLINE V Abs(V x) {
  using I = typename TLanes<V>::I;
  return BitCast<V>(BitCast<I>(x) & 0x7fffffffffffffffLL);
}
template <class V>
SIZZLE_INLINE V Load(const float* p) {
  typename TLanes<V>::F f;
  std::memcpy(&f, p, sizeof f);
  return Convert<V>(f);
}
template <class V>
SIZZLE_INLINE void Store(float* p, V x) {
  const auto f = Convert<typename TLanes<V>::F>(x);
  std::memcpy(p, &f, sizeof f);
}

// Adding and removing it rounds a double below 2^51 to an integer, ties to even; the integer
// then sits in the low bits of the sum.
constexpr double kRoundMagic = 0x1.8p52;

template <class V>
SIZZLE_INLINE V RoundToInteger(V x) {
  return (x + kRoundMagic) - kRoundMagic;
}
// The integer held by an integral double below 2^51, as a 64-bit integer.
template <class V>
SIZZLE_INLINE typename TLanes<V>::I IntegerBits(V integral) {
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
SIZZLE_INLINE V Exp40(V x) {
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
SIZZLE_INLINE V Sin8192(V x) {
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
SIZZLE_INLINE V ToFloatAndBack(V x) {
  return Convert<V>(Convert<typename TLanes<V>::F>(x));
}

// The floats of y − margin and y + margin, and the lanes in which they are the same float (the
// same bits: −0 and +0 differ). In those lanes every double within margin of y rounds to it.
template <class V>
SIZZLE_INLINE typename TLanes<V>::FI RoundedSafely(V y, V margin, typename TLanes<V>::F& f) {
  using L = TLanes<V>;
  f = Convert<typename L::F>(y - margin);
  const typename L::F above = Convert<typename L::F>(y + margin);
  return BitCast<typename L::FI>(f) == BitCast<typename L::FI>(above);
}

constexpr double kMargin = 0x1p-46;

template <bool Squiggle, class V>
SIZZLE_INLINE void ShapeChunk(float drive, const float* in, float* out, std::int32_t count) {
  using L = TLanes<V>;
  using I = typename L::I;
  using F = typename L::F;
  using FI = typename L::FI;
  std::int32_t i = 0;
  for (; i + L::N <= count; i += L::N) {
    const V x = static_cast<double>(drive) * Load<V>(in + i);
    const V ax = Abs(x);
    F shaped;
    FI exact;
    if constexpr (Squiggle) {
      // Out of range and NaN lanes compute sin 0 = 0, whose margin of one subnormal straddles
      // −0 and +0: they fail the test. So does an exact 0, which only ±0 gives.
      const I inRange = ax < 8192.0;
      const V y = kShapedLevel * Sin8192(Select(inRange, x, Splat<V>(0.0)));
      exact = RoundedSafely(y, Abs(y) * kMargin + 0x1p-1074, shaped);
    } else {
      // Beyond ±40 the formula gives exactly ±1 in double: e^x + 1 rounds to e^x (or e^x to 0
      // in the sum), whatever e^x is, including 0 and infinity. NaN lanes compute the value of
      // 0, which fails the test.
      const I inRange = ax <= 40.0;
      const V e = Exp40(Select(inRange, x, Splat<V>(0.0)));
      V sc = 1.0 - 2.0 / (e + 1.0);
      sc = Select(ax > 40.0, Select(x < 0.0, Splat<V>(-1.0), Splat<V>(1.0)), sc);
      F scf;
      exact = RoundedSafely(sc, Splat<V>(kMargin), scf);
      shaped = Convert<F>(kShapedLevel * Convert<V>(scf));
    }
    if (!AllSet(exact)) {
      // Read the inputs before out is written: the two may be the same array.
      float fixed[L::N];
      std::memcpy(fixed, &shaped, sizeof fixed);
      for (int lane = 0; lane < L::N; ++lane)
        if (!Lane(exact, lane))
          fixed[lane] = tSizzleKid::ShapeSample(Squiggle, drive, in[i + lane]);
      std::memcpy(&shaped, fixed, sizeof fixed);
    }
    std::memcpy(out + i, &shaped, sizeof shaped);
  }
  for (; i < count; ++i) out[i] = tSizzleKid::ShapeSample(Squiggle, drive, in[i]);
}

// The weights of the mix, widened once per block.
struct TMix {
  double bassDry, bassWet, trebleDry, trebleWet, outGain;
};

// One mixed sample: the clean rest of the signal, the clean bands by their dry weights and the
// shaped bands by their wet gains, summed in this order; then the output gain.
SIZZLE_INLINE float MixSample(const TMix& m, float x, float treble, float bass, float shapedT,
                              float shapedB) {
  const float rest = F(static_cast<double>(x) - bass - treble);
  const float y = F(m.bassDry * bass + rest + m.trebleDry * treble + m.bassWet * shapedB +
                    m.trebleWet * shapedT);
  return F(m.outGain * y);
}

// MixSample over a chunk, with the same operations in the same order in every lane.
template <class V>
SIZZLE_INLINE void MixChunkOf(const TMix& m, float* samples, const float* treble, const float* bass,
                              const float* shapedT, const float* shapedB, std::int32_t count) {
  constexpr int kLanes = TLanes<V>::N;
  std::int32_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const V x = Load<V>(samples + i), t = Load<V>(treble + i), b = Load<V>(bass + i);
    const V rest = ToFloatAndBack((x - b) - t);
    const V y =
        ToFloatAndBack(m.bassDry * b + rest + m.trebleDry * t + m.bassWet * Load<V>(shapedB + i) +
                       m.trebleWet * Load<V>(shapedT + i));
    Store(samples + i, m.outGain * y);
  }
  for (; i < count; ++i)
    samples[i] = MixSample(m, samples[i], treble[i], bass[i], shapedT[i], shapedB[i]);
}

// The chunk routines for plain SSE2 (two lanes per vector) and, on processors that have it,
// AVX2 (four). Only the width differs (no fused multiply-adds), so the results agree bit for
// bit.
template <bool Squiggle>
void ShapeChunkSse2(float drive, const float* in, float* out, std::int32_t count) {
  ShapeChunk<Squiggle, TPair<v2d>>(drive, in, out, count);
}
void MixChunkSse2(const TMix& m, float* samples, const float* treble, const float* bass,
                  const float* shapedT, const float* shapedB, std::int32_t count) {
  MixChunkOf<TPair<v2d>>(m, samples, treble, bass, shapedT, shapedB, count);
}

#if defined(__x86_64__) || defined(__i386__)
#define SIZZLE_HAVE_AVX2 1
template <bool Squiggle>
__attribute__((target("avx2"))) void ShapeChunkAvx2(float drive, const float* in, float* out,
                                                    std::int32_t count) {
  ShapeChunk<Squiggle, TPair<v4d>>(drive, in, out, count);
}
__attribute__((target("avx2"))) void MixChunkAvx2(const TMix& m, float* samples,
                                                  const float* treble, const float* bass,
                                                  const float* shapedT, const float* shapedB,
                                                  std::int32_t count) {
  MixChunkOf<TPair<v4d>>(m, samples, treble, bass, shapedT, shapedB, count);
}

std::atomic<bool> wideVectorsAllowed{true};

bool HasAvx2() {
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return avx2 && wideVectorsAllowed.load(std::memory_order_relaxed);
}
#endif

template <bool Squiggle>
void ShapeBandOf(float drive, const float* in, float* out, std::int32_t count) {
#ifdef SIZZLE_HAVE_AVX2
  if (HasAvx2()) return ShapeChunkAvx2<Squiggle>(drive, in, out, count);
#endif
  ShapeChunkSse2<Squiggle>(drive, in, out, count);
}

void MixChunk(const TMix& m, float* samples, const float* treble, const float* bass,
              const float* shapedT, const float* shapedB, std::int32_t count) {
#ifdef SIZZLE_HAVE_AVX2
  if (HasAvx2()) return MixChunkAvx2(m, samples, treble, bass, shapedT, shapedB, count);
#endif
  MixChunkSse2(m, samples, treble, bass, shapedT, shapedB, count);
}

}  // namespace

void tSizzleKid::AllowWideVectors(bool allow) {
#ifdef SIZZLE_HAVE_AVX2
  wideVectorsAllowed.store(allow, std::memory_order_relaxed);
#else
  (void)allow;
#endif
}

void tSizzleKid::ShapeBand(bool squiggle, float drive, const float* in, float* out,
                           std::int32_t count) {
  if (squiggle)
    ShapeBandOf<true>(drive, in, out, count);
  else
    ShapeBandOf<false>(drive, in, out, count);
}

// The filters and differentiators of a chunk; both channels in one pass, so that the four
// filter recursions overlap. The channels share nothing. The blocks are worked on as local
// copies, which the compiler can keep in registers (the band arrays are floats too and could
// otherwise alias their state), and written back after the chunk.
template <bool Stereo>
__attribute__((flatten)) void tSizzleKid::FilterChunk(std::int32_t start, std::int32_t count) {
  tFilter treble0 = trebleFilter[0], bass0 = bassFilter[0];
  tFilter treble1 = trebleFilter[1], bass1 = bassFilter[1];
  tWaveDifferentiator slope0 = trebleDifferentiator[0], slope1 = trebleDifferentiator[1];
  const float* in0 = buffer.Channel[0] + start;
  const float* in1 = Stereo ? buffer.Channel[1] + start : nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x0 = in0[i];
    const float t0 = treble0.Tick(x0);
    trebleBand[0][i] = t0;
    trebleSlope[0][i] = slope0.Process(t0);
    bassBand[0][i] = bass0.Tick(x0);
    if constexpr (Stereo) {
      const float x1 = in1[i];
      const float t1 = treble1.Tick(x1);
      trebleBand[1][i] = t1;
      trebleSlope[1][i] = slope1.Process(t1);
      bassBand[1][i] = bass1.Tick(x1);
    }
  }
  trebleFilter[0] = treble0;
  bassFilter[0] = bass0;
  trebleDifferentiator[0] = slope0;
  if constexpr (Stereo) {
    trebleFilter[1] = treble1;
    bassFilter[1] = bass1;
    trebleDifferentiator[1] = slope1;
  }
}

template <bool Squiggle>
void tSizzleKid::ProcessChunks(const TBlockSettings& s) {
  const int channels = buffer.Stereo ? 2 : 1;
  const TMix mix = {s.bass.dry, s.bass.wet, s.treble.dry, s.treble.wet, s.outGain};
  for (std::int32_t start = 0; start < buffer.Length; start += kChunk) {
    const std::int32_t count = std::min(kChunk, buffer.Length - start);
    if (channels == 2)
      FilterChunk<true>(start, count);
    else
      FilterChunk<false>(start, count);
    for (int ch = 0; ch < channels; ++ch) {
      ShapeBandOf<Squiggle>(s.trebleDrive, trebleSlope[ch], shapedTreble[ch], count);
      ShapeBandOf<Squiggle>(s.bassDrive, bassBand[ch], shapedBass[ch], count);
      MixChunk(mix, buffer.Channel[ch] + start, trebleBand[ch], bassBand[ch], shapedTreble[ch],
               shapedBass[ch], count);
    }
  }
}

void tSizzleKid::ProcessBuffer() {
  const bool squiggle = IsSquiggle();
  TBlockSettings s;
  s.bassDrive = DriveGain(ParamValue(pBassDrive));
  s.trebleDrive = DriveGain(ParamValue(pTrebleDrive));
  // The soft clipper is tanh of half its argument: doubling the drive makes it tanh(drive·x).
  if (!squiggle) {
    s.bassDrive *= 2.0f;
    s.trebleDrive *= 2.0f;
  }
  s.bass = MixWeights(ParamValue(pBassMix));
  s.treble = MixWeights(ParamValue(pTrebleMix));
  s.outGain = F(std::pow(10.0, ((static_cast<double>(ParamValue(pGain)) - 0.5) * 20.0) / 20.0));
  if (squiggle)
    ProcessChunks<true>(s);
  else
    ProcessChunks<false>(s);
}

std::int32_t tSizzleKid::TransformInPlace(void* data, std::int32_t frames) {
  MaskFloatingPointExceptions();
  TTransformScope scope(*this);
  if (!scope.Entered() || !StreamAccepted()) return 0;
  buffer.LoadInterleaved(data, FormatKind, Channels, frames, true);
  ProcessBuffer();
  buffer.StoreInterleaved(data, FormatKind, Channels, frames);
  return 0;
}
