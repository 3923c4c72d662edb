// Small recursive filters for one channel, one float32 sample per call: a cookbook biquad with
// eight responses, a one-pole low-pass, and a delay-line all-pass with its feedback-comb twin.
// State and coefficients are float32; sums are carried in double and rounded once per store.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "dsp/lanes.h"

DDX_LANES_BEGIN

// A per-sample filter behind a virtual face, for owners that hold filters of mixed kinds.
// Engines that know the concrete class call its non-virtual Tick instead.
class tFilterBase {
 public:
  virtual ~tFilterBase() = default;
  // Filters one input sample and returns one output sample.
  virtual float Process(float x) = 0;
  // Clears the history so that the next output depends on new input only.
  virtual void Reset() = 0;
};

// Response codes of tFilter. Codes above ftPeaking are accepted and give silence.
enum tFilterType : std::uint8_t {
  ftGain = 0,       // no filtering, gain only
  ftLowPass = 1,    // second-order low-pass
  ftHighPass = 2,   // second-order high-pass
  ftBandPass = 3,   // second-order band-pass, 0 dB peak
  ftNotch = 4,      // second-order notch
  ftLowShelf = 5,   // low shelf, slope 1
  ftHighShelf = 6,  // high shelf, slope 1
  ftPeaking = 7,    // peaking equaliser
};

// The step of a cookbook biquad of response Type, written once for every holder of the
// coefficients and the history (b0, b1, b2, a1, a2, x1, x2, y1, y2): a tFilter, whose fields
// and sample are floats, or a tBiquadRun, which holds them widened in one or two lanes (see
// dsp/lanes.h). Every product of two floats is exact in double; the terms are summed left to
// right and the sum is rounded once, to float. Where a coefficient is symmetric (b2 = b0,
// b2 = -b0, b1 = a1) the design leaves the duplicate unwritten and the shared one is read in
// its place. Each output has 1e-20 subtracted so that the recursion never decays into denormal
// numbers when the input falls silent. A code above ftPeaking gives 0.
template <std::uint8_t Type, class H, class S>
inline S BiquadStep(H& h, S x) {
  constexpr double kDenormalOffset = 1e-20;
  using lanes::Widen;
  const auto b0 = Widen(h.b0), b1 = Widen(h.b1), b2 = Widen(h.b2);
  const auto a1 = Widen(h.a1), a2 = Widen(h.a2);
  const auto in = Widen(x), x1 = Widen(h.x1), x2 = Widen(h.x2);
  const auto y1 = Widen(h.y1), y2 = Widen(h.y2);
  decltype(Widen(x)) y;
  if constexpr (Type == ftGain) {
    y = b0 * in - kDenormalOffset;
  } else if constexpr (Type == ftLowPass || Type == ftHighPass || Type == ftNotch) {
    y = b0 * in + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2 - kDenormalOffset;
  } else if constexpr (Type == ftBandPass) {
    y = b0 * in - b0 * x2 - a1 * y1 - a2 * y2 - kDenormalOffset;
  } else if constexpr (Type == ftLowShelf || Type == ftHighShelf) {
    y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 - kDenormalOffset;
  } else if constexpr (Type == ftPeaking) {
    y = b0 * in + a1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 - kDenormalOffset;
  } else {
    y = decltype(in){};
  }
  const S out = lanes::FloatOf(y);
  h.y2 = h.y1;
  h.y1 = out;
  h.x2 = h.x1;
  h.x1 = x;
  return out;
}

// Calls run with the response code type as a compile-time constant (std::integral_constant),
// every code above ftPeaking as ftPeaking + 1, and returns what it returns. Always inlined, so
// that a per-sample caller keeps its sample in a register instead of handing run a reference.
template <class F>
inline __attribute__((always_inline)) decltype(auto) WithResponse(std::uint8_t type, F&& run) {
  using C = std::uint8_t;
  switch (type) {
    case ftGain:
      return run(std::integral_constant<C, ftGain>{});
    case ftLowPass:
      return run(std::integral_constant<C, ftLowPass>{});
    case ftHighPass:
      return run(std::integral_constant<C, ftHighPass>{});
    case ftBandPass:
      return run(std::integral_constant<C, ftBandPass>{});
    case ftNotch:
      return run(std::integral_constant<C, ftNotch>{});
    case ftLowShelf:
      return run(std::integral_constant<C, ftLowShelf>{});
    case ftHighShelf:
      return run(std::integral_constant<C, ftHighShelf>{});
    case ftPeaking:
      return run(std::integral_constant<C, ftPeaking>{});
    default:
      return run(std::integral_constant<C, ftPeaking + 1>{});
  }
}

// Direct-form I biquad designed with the Audio EQ Cookbook formulas; BiquadStep is its step. A
// new filter is undesigned (b0 = 0) and outputs -1e-20 until Design is called with settings
// that differ from the constructed ones.
class tFilter : public tFilterBase {
 public:
  tFilter() = default;

  // rateHz: stream rate, Hz (0 while the rate is unknown: settings are stored, coefficients
  // left alone); type: a tFilterType code; frequencyHz: corner or centre, 0 to rateHz/2;
  // quality: q above 0 (ignored by the shelves); gainDecibels: dB. Does nothing when all five
  // equal the last design. Never touches the history, so a running filter can be redesigned
  // every block without a click.
  void Design(std::int32_t rateHz, std::uint8_t type, float frequencyHz, float quality,
              float gainDecibels);

  // Filters one sample: BiquadStep of the designed response.
  float Tick(float x) {
    return WithResponse(filterType, [&](auto type) { return BiquadStep<type()>(*this, x); });
  }
  // Filters count samples from in to out (the same array or disjoint ones): the results and
  // the history of count calls of Tick, with the response chosen once and the coefficients and
  // history held in registers (see tBiquadRun).
  void ProcessBlock(const float* in, float* out, std::int32_t count);
  float Process(float x) override { return Tick(x); }
  // Zeroes x1, x2, y1, y2; coefficients and settings stay.
  void Reset() override;

  float x1 = 0.0f;     // previous input
  float x2 = 0.0f;     // input two steps back
  float y1 = 0.0f;     // previous output
  float y2 = 0.0f;     // output two steps back
  float a0Inv = 0.0f;  // 1/a0 of the last design; not read when filtering
  float a1 = 0.0f;     // feedback coefficients, divided by a0
  float a2 = 0.0f;
  float b0 = 0.0f;  // feed-forward coefficients, divided by a0
  float b1 = 0.0f;
  float b2 = 0.0f;
  float frequency = 0.0f;  // Hz, of the last design
  float q = 0.0f;
  float gainDb = 0.0f;
  std::uint8_t filterType = ftGain;
  std::int32_t sampleRate = 44100;  // Hz
};

// The frequency to design a tFilter with at rateHz: one at or above half the rate, where the
// cookbook design puts a pole outside the unit circle and the filter runs away to infinity
// whatever its input, is moved to 0.45 of the rate (rounded to float); a lower one, or any
// frequency while the rate is unknown (0 or less), comes back as it is.
float BelowHalfRate(float frequencyHz, std::int32_t rateHz);

// A working copy of tFilters' coefficients and history with the response fixed at compile
// time, for loops that run filters side by side: a plain local object whose fields the
// compiler keeps in registers, which it cannot do for a filter the sample arrays might alias.
// V is double for one filter, or lanes::v2d for two (two channels, or two sections) in the
// lanes of one register; the fields are held widened (exactly), so that each step converts
// only its input and output. Tick is BiquadStep, so each lane gives exactly tFilter::Tick of
// its filter while that filter's filterType is Type (any code above ftPeaking stands for every
// invalid one); StoreHistory hands the history back.
template <std::uint8_t Type, class V = double>
struct tBiquadRun {
  // filters: one per lane.
  explicit tBiquadRun(const tFilter* filters)
      : b0(Gather(filters, &tFilter::b0)),
        b1(Gather(filters, &tFilter::b1)),
        b2(Gather(filters, &tFilter::b2)),
        a1(Gather(filters, &tFilter::a1)),
        a2(Gather(filters, &tFilter::a2)),
        x1(Gather(filters, &tFilter::x1)),
        x2(Gather(filters, &tFilter::x2)),
        y1(Gather(filters, &tFilter::y1)),
        y2(Gather(filters, &tFilter::y2)) {}
  explicit tBiquadRun(const tFilter& filter) requires(lanes::kLaneCount<V> == 1)
      : tBiquadRun(&filter) {}

  // x: floats widened, one per lane; returns the outputs, floats widened.
  V Tick(V x) { return BiquadStep<Type>(*this, x); }

  // Writes each lane's history back into its filter (one per lane).
  void StoreHistory(tFilter* filters) const {
    for (int c = 0; c < lanes::kLaneCount<V>; ++c) {
      filters[c].x1 = static_cast<float>(lanes::Lane(x1, c));
      filters[c].x2 = static_cast<float>(lanes::Lane(x2, c));
      filters[c].y1 = static_cast<float>(lanes::Lane(y1, c));
      filters[c].y2 = static_cast<float>(lanes::Lane(y2, c));
    }
  }
  void StoreHistory(tFilter& filter) const requires(lanes::kLaneCount<V> == 1) {
    StoreHistory(&filter);
  }

  V b0, b1, b2, a1, a2;  // as in the filters; the ones a response does not read are unused
  V x1, x2, y1, y2;      // history, widened

 private:
  static V Gather(const tFilter* filters, float tFilter::*field) {
    return lanes::FromLanes<V>([&](int c) { return filters[c].*field; });
  }
};

// One-pole low-pass with a zero at half the sample rate: y = b·x + b·x1 + a·y1, unity gain at
// 0 Hz. The pole comes from k = arctan(π·f/fs), not the bilinear tangent, so towards half the
// sample rate the corner falls below the nominal frequency. No denormal offset.
class tFirstOrderIIR : public tFilterBase {
 public:
  // 44100 Hz, 100 Hz.
  tFirstOrderIIR() { SetCutoff(44100, 100.0f); }

  // rateHz: stream rate, Hz; frequencyHz: corner, 0 to rateHz/2. Clears the history.
  void SetCutoff(std::int32_t rateHz, float frequencyHz);

  float Tick(float x) {
    double bx1 = double(b) * x1, out = y1;
    const float y = static_cast<float>(Step<double>(x, b, a, bx1, out));
    x1 = x;
    y1 = y;
    return y;
  }
  float Process(float x) override { return Tick(x); }
  void Reset() override {
    x1 = 0.0f;
    y1 = 0.0f;
  }

  // The step y = b·x + b·x1 + a·y1, rounded to float, on any lane type of dsp/lanes.h (floats
  // held in doubles): one filter at double, several filters side by side, a lane each. bx1 is
  // b·x1, the previous step's b·x (the same exact product of two floats), so that a running
  // filter multiplies twice per step.
  template <class V>
  static DDX_VECTOR_INLINE V Step(V x, V b, V a, V& bx1, V& y1) {
    const V bx = b * x;
    const V y = lanes::FloatOf(bx + bx1 + a * y1);
    bx1 = bx;
    y1 = y;
    return y;
  }

  std::int32_t sampleRate = 0;  // Hz
  float frequency = 0.0f;       // Hz
  float x1 = 0.0f;              // previous input
  float y1 = 0.0f;              // previous output
  float b = 0.0f;               // input coefficient
  float a = 0.0f;               // feedback coefficient
};

// Length of the all-pass delay line; every index is reduced modulo this, so the line cannot
// be overrun and a delay of 0 samples acts as a full line of 4096.
inline constexpr std::int32_t AllPassBufferSize = 4096;

// Schroeder all-pass section on a circular delay line, (z^-D - g)/(1 - g·z^-D). TickComb runs
// the same line as a feedback comb, 1/(1 - g·z^-D).
class tAllPass : public tFilterBase {
 public:
  // rateHz: Hz; delayMilliseconds: ms, the delay rounds to whole samples; loopGain: the loop
  // coefficient g, |g| < 1 for a stable loop.
  tAllPass(std::int32_t rateHz, float delayMilliseconds, float loopGain) {
    SetDelay(rateHz, delayMilliseconds, loopGain);
  }

  // Same arguments as the constructor. Always clears the delay line, also when nothing
  // changed.
  void SetDelay(std::int32_t rateHz, float delayMilliseconds, float loopGain);

  // All-pass step: v = x + g·d goes into the line, y = d - g·v comes out.
  float Tick(float x) {
    const float d = buffer[ReadIndex()];
    const float v = static_cast<float>(double(x) + double(gain) * d);
    buffer[writeIndex] = v;
    Advance();
    return static_cast<float>(d - double(gain) * v);
  }
  // Feedback-comb step: the value written into the line is the output.
  float TickComb(float x) {
    const float d = buffer[ReadIndex()];
    const float v = static_cast<float>(double(x) + double(gain) * d);
    buffer[writeIndex] = v;
    Advance();
    return v;
  }

  float Process(float x) override { return Tick(x); }
  // Zeroes the whole delay line and restarts writing at position 0.
  void Reset() override;

  float delayMs = 0.0f;         // ms
  std::int32_t delay = 0;       // samples
  float gain = 0.0f;            // loop coefficient
  std::int32_t sampleRate = 0;  // Hz
  std::array<float, AllPassBufferSize> buffer{};
  std::int32_t writeIndex = 0;  // 0 .. AllPassBufferSize - 1

 private:
  static constexpr std::uint32_t kIndexMask = AllPassBufferSize - 1;

  // Position of the sample written delay steps ago. Unsigned, so that any delay, however
  // large or negative, wraps modulo the line length instead of overflowing.
  std::uint32_t ReadIndex() const {
    return (std::uint32_t(writeIndex) + std::uint32_t(AllPassBufferSize) - std::uint32_t(delay)) &
           kIndexMask;
  }
  void Advance() { writeIndex = std::int32_t((std::uint32_t(writeIndex) + 1u) & kIndexMask); }
};

// Feedback comb on the all-pass delay line: Process runs TickComb.
class tCombFilter : public tAllPass {
 public:
  using tAllPass::tAllPass;
  float Process(float x) override { return TickComb(x); }
};

DDX_LANES_END
